"""tarvo-records-reconcile against a database of its own, the collector down throughout: which
records it checks, what it appends and when again, and how it logs in, by hand and as its
systemd unit runs it."""

import datetime
import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import collection  # noqa: E402
from collection import good_record  # noqa: E402


def iso(when):
    return when.strftime("%Y-%m-%dT%H:%M:%S.000Z")


def session_records(started, stopped):
    """A station session's start and stop records."""
    session = str(uuid.uuid4())
    start = {"recordId": str(uuid.uuid4()), "kind": "session", "event": "start",
             "sessionId": session, "startTime": iso(started), "host": "line-1", "tags": {}}
    stop = dict(start, recordId=str(uuid.uuid4()), event="stop", endTime=iso(stopped),
                reason="interrupted", exitCode=130)
    return [(json.dumps(r) + "\n").encode() for r in (start, stop)]


def ids_of(data):
    return [json.loads(line)["recordId"] for line in data.splitlines() if line.strip()]


class ReconcileTest(collection.ScratchCase):
    prefix = "tarvo-reconcile-"

    @classmethod
    def set_up(cls):
        cls.database = cls.database_with_tables()

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(dir=self.root))
        self.records = self.folder / "records.jsonl"
        self.resend = self.folder / "resend.jsonl"

    def reconcile(self, *args):
        return collection.reconcile(self.database, self.records, self.resend, *args)

    def test_a_session_longer_than_the_window_is_checked_by_its_stop(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        start, stop = session_records(now - datetime.timedelta(hours=5),
                                      now - datetime.timedelta(minutes=1))
        old_run = good_record(startTime=iso(now - datetime.timedelta(hours=3)),
                              endTime=iso(now - datetime.timedelta(hours=3)))
        self.records.write_bytes(start + old_run + stop)
        done = self.reconcile()
        self.assertEqual(done.returncode, 0, done)
        self.assertIn("checked 1 records", done.stdout)
        self.assertEqual(ids_of(self.resend.read_bytes()), ids_of(stop))

    def test_three_runs_during_an_outage_append_each_missing_record_once(self):
        lines = [good_record() for _ in range(6)]
        self.records.write_bytes(b"".join(lines))
        outputs = []
        for _ in range(3):
            done = self.reconcile()
            self.assertEqual(done.returncode, 0, done)
            outputs.append(done.stdout)
        self.assertEqual(sorted(ids_of(self.resend.read_bytes())), sorted(ids_of(b"".join(lines))))
        self.assertIn("the database lacks 6, sent again 6", outputs[0])
        for later in outputs[1:]:
            self.assertIn("the database lacks 6, sent again 0; 6 sent within the last 6 hours "
                          "wait in the station's queue", later)
        # Once the while has passed, what the database still lacks goes again; what it got
        # meanwhile does not.
        self.database.psql("".join(f"SELECT tarvo_insert_record('{line.decode().strip()}');\n"
                                   for line in lines[:2]), role="tarvo_collector")
        done = self.reconcile("--resend-after", "0")
        self.assertIn("the database lacks 4, sent again 4", done.stdout)
        self.assertEqual(len(ids_of(self.resend.read_bytes())), 10)

    def login_settings(self, **extra):
        """A settings file as records-reconcile.conf is, its values for this machine."""
        text = (collection.SHIPPED / "records-reconcile.conf").read_text()
        values = {"records": str(self.records), "resend": str(self.resend),
                  "conninfo": self.database.conninfo("tarvo_reconcile"), "settle": "0",
                  **extra}
        lines = []
        for line in text.splitlines():
            key = line.partition("=")[0]
            if not line.startswith("#") and key in values:
                line = f"{key}={values.pop(key)}"
            lines.append(line)
        lines += [f"{key}={value}" for key, value in values.items()]
        config = self.folder / "records-reconcile.conf"
        config.write_text("\n".join(lines) + "\n")
        return config

    def run_by_hand(self, config, **env):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("PG")}
        return subprocess.run([sys.executable, str(collection.RECONCILE), "--config",
                               str(config)], capture_output=True, text=True, timeout=120,
                              env={**environment, **env})

    def test_logs_in_with_the_pass_file_its_settings_or_its_conninfo_name(self):
        self.records.write_bytes(good_record())
        pass_file = self.database.pass_file(self.folder / "records-reconcile.pgpass")
        conninfo = self.database.conninfo("tarvo_reconcile")
        for name, settings in (
                ("passfile setting", {"passfile": str(pass_file)}),
                ("passfile= in conninfo", {"conninfo": f"{conninfo}?passfile={pass_file}"})):
            with self.subTest(name):
                done = self.run_by_hand(self.login_settings(**settings))
                self.assertEqual(done.returncode, 0, done)
                self.assertIn("checked 1 records", done.stdout)

    def test_a_login_refused_is_told_as_psql_tells_it(self):
        self.records.write_bytes(good_record())
        wrong = self.folder / "wrong.pgpass"
        wrong.write_text(f"127.0.0.1:{self.database.port}:*:tarvo_reconcile:not-it\n")
        wrong.chmod(0o600)
        open_to_all = self.database.pass_file(self.folder / "open.pgpass")
        open_to_all.chmod(0o644)
        for pass_file, says in ((wrong, ['password authentication failed for user '
                                         '"tarvo_reconcile"']),
                                (open_to_all, ["has group or world access",
                                               "no password supplied"])):
            with self.subTest(pass_file.name):
                done = self.run_by_hand(self.login_settings(passfile=str(pass_file)))
                self.assertEqual(done.returncode, 1, done)
                self.assertIn("the database cannot be asked; nothing was sent", done.stderr)
                for words in says:
                    self.assertIn(words, done.stderr)
                self.assertFalse(self.resend.exists())

    def test_its_unit_runs_it_with_the_pass_file_its_settings_name(self):
        """The service's ExecStart in the service's environment (systemd itself is not run
        here), with the installed paths replaced by this test's."""
        self.records.write_bytes(good_record())
        pass_file = self.database.pass_file(self.folder / "records-reconcile.pgpass")
        config = self.login_settings(passfile=str(pass_file))
        unit = (collection.SHIPPED / "tarvo-records-reconcile.service").read_text()
        environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"}
        command = None
        for line in unit.splitlines():
            key, _, value = line.partition("=")
            if key == "Environment":
                name, _, setting = value.partition("=")
                environment[name] = setting
            elif key == "ExecStart":
                command = shlex.split(value)
        self.assertEqual(command[:3], ["/usr/bin/tarvo-records-reconcile", "--config",
                                       "/etc/tarvo/records-reconcile.conf"])
        done = subprocess.run([sys.executable, str(collection.RECONCILE), "--config",
                               str(config)] + command[3:], capture_output=True, text=True,
                              timeout=120, env=environment)
        self.assertEqual(done.returncode, 0, done)
        self.assertIn("the database lacks 1, sent again 1", done.stdout)
