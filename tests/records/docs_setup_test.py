"""The database set up as docs/records.md says, its commands and lines copied from the page:
a fresh cluster, the roles and the SQL made by the page's commands as the postgres user, its
postgresql.conf, pg_hba.conf and pg_ident.conf lines where the page puts them. Only what
cannot be this machine's is replaced: the installed paths, the example addresses and the
password typed at the prompts."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import collection  # noqa: E402
from collection import good_record  # noqa: E402

PAGE = collection.ROOT / "docs" / "records.md"
PASSWORD = "typed-at-the-prompt"


def block_after(text, heading):
    """The first fenced block after heading, its lines."""
    rest = text[text.index(heading):]
    match = re.search(r"^```[a-z]*\n(.*?)^```", rest, re.MULTILINE | re.DOTALL)
    return match.group(1).splitlines()


def commands(lines):
    return [line.split("  #")[0].strip() for line in lines
            if line.strip() and not line.startswith("#")]


class DocsSetupTest(collection.ScratchCase):
    prefix = "tarvo-docs-setup-"

    @classmethod
    def set_up(cls):
        cls.page = PAGE.read_text()
        cls.examples = cls.root / "examples"
        shutil.copytree(collection.SHIPPED, cls.examples)
        cls.database = collection.Postgres(cls.root / "pg")
        cls.started.append(cls.database)  # started as the page says
        cls.set_up_as_the_page_says()

    @classmethod
    def set_up_as_the_page_says(cls):
        data = cls.database.data
        # postgresql.conf: the page's listen_addresses, the database host's address this one.
        [listen] = [line for line in block_after(cls.page, "**Logins from other hosts.**")
                    if line.startswith("listen_addresses")]
        with open(data / "postgresql.conf", "a") as f:
            f.write(listen.replace("10.0.5.1", "127.0.0.1") + "\n")
        # pg_hba.conf: the page's lines above the first line that is not a comment.
        hba_lines = block_after(cls.page, "In `pg_hba.conf`, these lines")
        hba_lines = [re.sub(r"10\.0\.\d+\.\d+/\d+", "127.0.0.1/32", line) for line in hba_lines]
        existing = (data / "pg_hba.conf").read_text().splitlines()
        first = next(i for i, line in enumerate(existing)
                     if line.strip() and not line.startswith("#"))
        (data / "pg_hba.conf").write_text(
            "\n".join(existing[:first] + hba_lines + existing[first:]) + "\n")
        ident = block_after(cls.page, "and in `pg_ident.conf` the map")
        with open(data / "pg_ident.conf", "a") as f:
            f.write("\n".join(ident) + "\n")
        cls.database.start(listen=None)
        env = dict(os.environ, PGHOST=str(cls.database.folder), PGPORT=str(cls.database.port))
        for command in commands(block_after(cls.page, "**Database** (as the `postgres` user):")):
            command = command.replace("/usr/share/doc/tarvo-cli/examples", str(cls.examples))
            done = subprocess.run(["runuser", "-u", "postgres", "--", "sh", "-c", command],
                                  input=f"{PASSWORD}\n{PASSWORD}\n", capture_output=True,
                                  text=True, env=env, timeout=120, start_new_session=True)
            if done.returncode != 0:
                raise AssertionError(f"{command}: {done.stderr}")

    def login(self, conninfo, sql, **env):
        return subprocess.run(["psql", "-X", "-w", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                               "-d", conninfo], input=sql, capture_output=True, text=True,
                              timeout=60, env={**os.environ, **env})

    def tcp(self, role):
        return f"postgresql://{role}@127.0.0.1:{self.database.port}/tarvo"

    def pass_file(self, role):
        path = self.root / f"{role}.pgpass"
        path.write_text(f"127.0.0.1:{self.database.port}:tarvo:{role}:{PASSWORD}\n")
        path.chmod(0o600)
        return str(path)

    def test_the_collector_logs_in_by_peer_on_the_socket_and_by_password_over_tcp(self):
        record = good_record().decode().strip()
        # This test runs as root, as rsyslog does on Debian: the page's map.
        peer = (f"postgresql:///tarvo?host={self.database.folder}&port={self.database.port}"
                "&user=tarvo_collector")
        for name, conninfo, env in (("peer", peer, {}),
                                    ("password", self.tcp("tarvo_collector"),
                                     {"PGPASSFILE": self.pass_file("tarvo_collector")})):
            with self.subTest(name):
                done = self.login(conninfo, f"SELECT tarvo_insert_record('{record}')", **env)
                self.assertEqual(done.returncode, 0, done.stderr)
                record = good_record().decode().strip()

    def test_the_reconciliation_logs_in_with_the_pages_pass_file(self):
        lines = commands(block_after(self.page, "and put the password in the pass file:"))
        pass_file = self.root / "records-reconcile.pgpass"
        for line in lines[:2]:
            line = (line.replace("/etc/tarvo/records-reconcile.pgpass", str(pass_file))
                    .replace("collector.example:5432", f"127.0.0.1:{self.database.port}")
                    .replace("THE-PASSWORD", PASSWORD))
            subprocess.run(["sh", "-c", line], check=True)
        self.assertEqual(pass_file.stat().st_mode & 0o777, 0o600)
        records = self.root / "records.jsonl"
        records.write_bytes(good_record())
        config = self.root / "records-reconcile.conf"
        config.write_text(f"records={records}\nresend={self.root / 'resend.jsonl'}\nsettle=0\n"
                          f"conninfo={self.tcp('tarvo_reconcile')}\npassfile={pass_file}\n")
        done = subprocess.run([sys.executable, str(collection.RECONCILE), "--config",
                               str(config)], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("the database lacks 1, sent again 1", done.stdout)

    def test_a_quality_reader_reads_the_views_and_changes_nothing(self):
        env = {"PGPASSFILE": self.pass_file("alice")}
        done = self.login(self.tcp("alice"), "SELECT count(*) FROM tarvo_station_sessions;\n"
                                             "SELECT count(*) FROM tarvo_record;", **env)
        self.assertEqual(done.returncode, 0, done.stderr)
        done = self.login(self.tcp("alice"), "DELETE FROM tarvo_record", **env)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("permission denied", done.stderr)
