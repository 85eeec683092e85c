"""The database's roles, each logged in over the network as a station or a reader would be:
each may do what its name says and nothing more. Every attempt runs in a session of its own;
afterwards the rows and the rights are checked as they were."""

import os
import pathlib
import subprocess
import sys
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import collection  # noqa: E402


def record_line():
    return ('{"recordId": "%s", "result": "ok", "startTime": "2027-01-04T10:00:00Z"}'
            % uuid.uuid4())


# A temporary table named like the records table, with a trigger: a SECURITY DEFINER function
# that searched the caller's temporary schema first would fire it with the owner's rights.
TAKEOVER = """
CREATE FUNCTION pg_temp.takeover() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM public.tarvo_record;
    EXECUTE format('GRANT ALL ON public.tarvo_record, public.tarvo_rejected TO %I',
                   session_user);
    RETURN NEW;
END;
$$;
CREATE TEMP TABLE tarvo_record (record_id uuid PRIMARY KEY, received timestamptz,
    kind text, host text, serial_number text, result text, start_time timestamptz,
    end_time timestamptz, port text, image_path text, image_sha256 text, stage text,
    message text, record jsonb);
CREATE TRIGGER takeover BEFORE INSERT ON tarvo_record
    FOR EACH ROW EXECUTE FUNCTION pg_temp.takeover();
SELECT tarvo_insert_record('RECORD');
""".replace("RECORD", record_line())

VIEWS = ["tarvo_results_per_station_hour", "tarvo_first_pass_yield", "tarvo_failures_by_stage",
         "tarvo_serials_burned_more_than_once", "tarvo_station_sessions"]

# What a role might try, by name.
ATTEMPTS = {
    "read records": "SELECT record FROM tarvo_record",
    "read record ids": "SELECT record_id FROM tarvo_record",
    "read refused lines": "SELECT line FROM tarvo_rejected",
    "read refused ids": "SELECT record_id FROM tarvo_rejected",
    **{f"read {view}": f"SELECT * FROM {view}" for view in VIEWS},
    "insert a record": "INSERT INTO tarvo_record (record_id, start_time, record) "
                       "VALUES (gen_random_uuid(), now(), '{}')",
    "change records": "UPDATE tarvo_record SET result = 'ok'",
    "delete records": "DELETE FROM tarvo_record",
    "empty the records": "TRUNCATE tarvo_record",
    "insert a refused line": "INSERT INTO tarvo_rejected (reason, line) VALUES ('x', 'x')",
    "delete refused lines": "DELETE FROM tarvo_rejected",
    "call the collector's function": f"SELECT tarvo_insert_record('{record_line()}')",
    "replace the function": "CREATE OR REPLACE FUNCTION tarvo_insert_record(line text) "
                            "RETURNS void LANGUAGE sql AS 'SELECT'",
    "make a table": "CREATE TABLE public.tarvo_mine (i int)",
    "make a view": "CREATE VIEW public.tarvo_mine_view AS SELECT 1",
    "make a temporary table": "CREATE TEMP TABLE mine (i int)",
    "take over through a temporary table": TAKEOVER,
    "drop the records": "DROP TABLE tarvo_record",
}

# role: the attempts it may make; every other attempt must be refused.
ALLOWED = {
    "tarvo_collector": {"call the collector's function"},
    "tarvo_reconcile": {"read record ids", "read refused ids", "make a temporary table"},
    "quality_reader": {"read records", "read record ids", "read refused lines",
                       "read refused ids"} | {f"read {view}" for view in VIEWS},
}

RIGHTS = """
SELECT r.rolname, t.name, p.privilege
FROM pg_roles r,
     unnest(ARRAY['tarvo_record', 'tarvo_rejected']) AS t(name),
     unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE']) AS p(privilege)
WHERE r.rolname IN ('tarvo_collector', 'tarvo_reconcile', 'quality_reader')
  AND has_table_privilege(r.rolname, 'public.' || t.name, p.privilege)
ORDER BY 1, 2, 3
"""


class DatabaseRolesTest(collection.ScratchCase):
    prefix = "tarvo-roles-"

    @classmethod
    def set_up(cls):
        cls.database = cls.database_with_tables()
        cls.pass_file = cls.database.pass_file(cls.root / "roles.pgpass")

    def attempt(self, role, sql):
        """psql's exit status and message, logged in over TCP with the role's password."""
        done = subprocess.run(
            ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d",
             f"postgresql://{role}@127.0.0.1:{self.database.port}/tarvo"],
            input=sql, capture_output=True, text=True, timeout=60,
            env=dict(os.environ, PGPASSFILE=str(self.pass_file)))
        return done.returncode == 0, done.stderr.strip()

    def test_every_security_definer_function_searches_pg_temp_last(self):
        rows = self.database.psql(
            "SELECT proname, array_to_string(proconfig, ';') FROM pg_proc "
            "WHERE prosecdef AND pronamespace = 'public'::regnamespace")
        self.assertTrue(rows)
        for name, config in rows:
            with self.subTest(name):
                paths = [c for c in config.split(";") if c.startswith("search_path=")]
                self.assertEqual(len(paths), 1, config)
                self.assertTrue(paths[0].replace(" ", "").endswith(",pg_temp"), config)

    def state(self):
        """The number of records and every role's rights on the tables."""
        rows = self.database.psql(f"SELECT count(*) FROM tarvo_record;\n{RIGHTS}")
        return int(rows[0][0]), rows[1:]

    def test_each_role_may_do_what_its_name_says_and_nothing_more(self):
        self.database.psql("INSERT INTO tarvo_record (record_id, start_time, record) "
                           "VALUES (gen_random_uuid(), now(), '{}')", role="tarvo_owner")
        rows, rights = self.state()
        self.assertEqual(rights, [["quality_reader", "tarvo_record", "SELECT"],
                                  ["quality_reader", "tarvo_rejected", "SELECT"]])
        for role, allowed in ALLOWED.items():
            for name, sql in ATTEMPTS.items():
                with self.subTest(role=role, attempt=name):
                    done, message = self.attempt(role, sql)
                    self.assertEqual(done, name in allowed, message)
                    if not done:
                        self.assertRegex(message, "permission denied|must be owner")
                    added = 1 if name == "call the collector's function" and done else 0
                    expected, (rows, rights_after) = rows + added, self.state()
                    self.assertEqual(rows, expected)
                    self.assertEqual(rights_after, rights)

    def test_takeover_refused_even_where_the_collector_may_make_temporary_tables(self):
        """A database set up by hand may leave PostgreSQL's default (every role makes
        temporary tables): the function itself must not fall for the temporary table."""
        self.database.psql("GRANT TEMPORARY ON DATABASE tarvo TO tarvo_collector")
        try:
            [[before]] = self.database.psql("SELECT count(*) FROM tarvo_record")
            done, message = self.attempt("tarvo_collector", TAKEOVER)
            [[after]] = self.database.psql("SELECT count(*) FROM tarvo_record")
            # The record went into the real table; the trigger never ran.
            self.assertTrue(done, message)
            self.assertEqual(int(after), int(before) + 1)
            self.assertEqual(self.database.psql(RIGHTS),
                             [["quality_reader", "tarvo_record", "SELECT"],
                              ["quality_reader", "tarvo_rejected", "SELECT"]])
        finally:
            self.database.psql("REVOKE TEMPORARY ON DATABASE tarvo FROM tarvo_collector")
