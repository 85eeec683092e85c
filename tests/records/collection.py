"""The records path of a line, on this machine only: a PostgreSQL cluster in a temporary
folder, a collector rsyslog and station rsyslogs as private instances on 127.0.0.1 (each
with its own configuration, work folder and queue), made from the configurations and the SQL
that Tarvo ships (res/records/), with only paths, ports and the database login replaced.

Each process is started here and stopped here; nothing of the system's is used."""

import json
import os
import pathlib
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SHIPPED = ROOT / "res" / "records"
PG_BIN = None
for version in ("17", "16", "15"):
    if pathlib.Path(f"/usr/lib/postgresql/{version}/bin/initdb").exists():
        PG_BIN = pathlib.Path(f"/usr/lib/postgresql/{version}/bin")
        break
RSYSLOGD = shutil.which("rsyslogd") or "/usr/sbin/rsyslogd"
RECONCILE = SHIPPED / "tarvo-records-reconcile"
PROGRAM = None  # tarvo-cli, set by the test run


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, timeout, what):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"waited {timeout} s for {what}")
        time.sleep(0.1)


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def replaced(text, replacements):
    """The shipped text with each of its settings replaced; a setting missing is an error, so
    that the test never runs a configuration other than the one shipped."""
    for old, new in replacements:
        if old not in text:
            raise AssertionError(f"the shipped configuration has no {old!r}")
        text = text.replace(old, new)
    return text


def as_postgres(command, **kwargs):
    return subprocess.run(["runuser", "-u", "postgres", "--"] + command, **kwargs)


class ScratchCase(unittest.TestCase):
    """A test class with a folder of its own (self.root, reachable by the cluster's user) and
    what it started (start_all) stopped again in reverse order, also when its set-up fails
    half-way. A class sets itself up in set_up."""

    prefix = "tarvo-records-"

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix=cls.prefix)
        cls.root = pathlib.Path(cls.scratch.name)
        cls.root.chmod(0o755)
        cls.started = []
        try:
            cls.set_up()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def set_up(cls):
        pass

    @classmethod
    def start_all(cls, *processes):
        """Starts each (a Postgres, a Collector, a StationShipper...) and stops it at the end."""
        for process in processes:
            process.start()
            cls.started.append(process)
        return processes[0] if len(processes) == 1 else processes

    @classmethod
    def database_with_tables(cls):
        """A cluster of the class's own with the shipped tables, roles and views."""
        database = cls.start_all(Postgres(cls.root / "pg"))
        database.create_database()
        return database

    @classmethod
    def tearDownClass(cls):
        for process in reversed(cls.started):
            process.stop()
        cls.scratch.cleanup()


class Postgres:
    """A cluster of its own: peer login on its private socket for the test, a password login
    over 127.0.0.1 for the collector, with the password only in a 0600 pass file."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir()
        shutil.chown(self.folder, "postgres", "postgres")
        self.data = self.folder / "data"
        self.port = free_port()
        self.password = secrets.token_hex(16)
        as_postgres([str(PG_BIN / "initdb"), "-D", str(self.data), "-U", "postgres",
                     "--auth-local=peer", "--auth-host=scram-sha-256", "-E", "UTF8",
                     "--no-locale"], check=True, capture_output=True)

    def start(self, listen="127.0.0.1"):
        """listen: the addresses it listens on; None, those of its postgresql.conf."""
        options = f"-p {self.port} -k {self.folder} -c fsync=off"
        if listen:
            options += f" -c listen_addresses={listen}"
        as_postgres([str(PG_BIN / "pg_ctl"), "-D", str(self.data), "-w", "-l",
                     str(self.folder / "server.log"), "-o", options, "start"], check=True,
                    capture_output=True)

    def stop(self):
        as_postgres([str(PG_BIN / "pg_ctl"), "-D", str(self.data), "-w", "-m", "fast", "stop"],
                    capture_output=True)

    def psql(self, sql, database="tarvo", role=None):
        """Rows of the last statement, columns split at '|'."""
        if role:
            sql = f"SET ROLE {role};\n{sql}"
        done = as_postgres(["psql", "-h", str(self.folder), "-p", str(self.port), "-d", database,
                            "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1"],
                           input=sql, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"psql: {done.stderr}")
        return [line.split("|") for line in done.stdout.splitlines() if line]

    def create_database(self, name="tarvo"):
        """The roles (once), the database and the shipped SQL, run as the database's owner."""
        if not self.psql("SELECT 1 FROM pg_roles WHERE rolname = 'tarvo_owner'",
                         database="postgres"):
            self.psql("CREATE ROLE tarvo_owner;\n"
                      "CREATE ROLE tarvo_quality;\n"
                      f"CREATE ROLE tarvo_collector LOGIN PASSWORD '{self.password}';\n"
                      f"CREATE ROLE tarvo_reconcile LOGIN PASSWORD '{self.password}';\n"
                      f"CREATE ROLE quality_reader LOGIN PASSWORD '{self.password}' "
                      "IN ROLE tarvo_quality;", database="postgres")
        self.psql(f"CREATE DATABASE {name} OWNER tarvo_owner;", database="postgres")
        sql = (SHIPPED / "tarvo-records.sql").read_text()
        self.psql(sql, database=name, role="tarvo_owner")

    def pass_file(self, path):
        path.write_text("".join(f"127.0.0.1:{self.port}:*:{role}:{self.password}\n"
                                for role in ("tarvo_collector", "tarvo_reconcile",
                                             "quality_reader")))
        path.chmod(0o600)
        return path

    def conninfo(self, role):
        return f"postgresql://{role}@127.0.0.1:{self.port}/tarvo"

    def record_ids(self, database="tarvo"):
        return [row[0] for row in self.psql("SELECT record_id FROM tarvo_record", database)]

    def rejected(self, database="tarvo"):
        return self.psql("SELECT reason, line FROM tarvo_rejected", database)


class Rsyslog:
    """A private rsyslogd: its own configuration, work folder, queues and pid file."""

    def __init__(self, name, folder, shipped_conf, replacements):
        self.name = name
        self.folder = pathlib.Path(folder)
        self.work = self.folder / "work"
        self.work.mkdir(parents=True)
        snippet = replaced((SHIPPED / shipped_conf).read_text(), replacements)
        (self.folder / shipped_conf).write_text(snippet)
        self.conf = self.folder / "rsyslog.conf"
        self.conf.write_text(f'global(workDirectory="{self.work}")\n'
                             f'include(file="{self.folder / shipped_conf}")\n')
        self.process = None
        self.log = None

    def start(self):
        check = subprocess.run([RSYSLOGD, "-N1", "-f", str(self.conf)], capture_output=True,
                               text=True)
        if check.returncode != 0 or "error" in check.stderr:
            raise AssertionError(f"{self.name}: rsyslogd -N1 refuses the configuration:\n"
                                 f"{check.stderr}")
        self.log = open(self.folder / "rsyslogd.log", "ab")
        self.process = subprocess.Popen(
            [RSYSLOGD, "-n", "-f", str(self.conf), "-i", str(self.folder / "rsyslogd.pid")],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self, sig=signal.SIGTERM):
        if not self.running():
            return
        self.process.send_signal(sig)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()

    def kill(self):
        self.stop(signal.SIGKILL)

    def output(self):
        path = self.folder / "rsyslogd.log"
        return path.read_text(errors="replace") if path.exists() else ""


def tls_listener(shipped_text):
    """The shipped collector's TLS input, as it is written there."""
    match = re.search(r'^input\(type="imrelp" port="20515".*?\]\)\n', shipped_text,
                      re.MULTILINE | re.DOTALL)
    if match is None:
        raise AssertionError("the shipped collector has no TLS listener on 20515")
    return match.group(0)


class Collector(Rsyslog):
    """changes: further (shipped text, replacement) pairs, for settings other than the shipped.
    tls: the TLS listener's (shipped text, replacement) pairs (its port, files and peers);
    without them it is left out, as a collector of plain RELP only has no certificates."""

    def __init__(self, folder, database, name="tarvo", changes=(), tls=None):
        folder = pathlib.Path(folder)
        folder.mkdir()
        self.port = free_port()
        self.quarantine = folder / "quarantine.log"
        pass_file = database.pass_file(folder / "collector.pgpass")
        listener = tls_listener((SHIPPED / "tarvo-collector.conf").read_text())
        super().__init__(folder.name, folder, "tarvo-collector.conf", [
            (listener, replaced(listener, tls) if tls else ""),
            ('input(type="imrelp" port="20514"', f'input(type="imrelp" port="{self.port}"'),
            ("postgresql://tarvo_collector@localhost/tarvo?"
             "passfile=/etc/rsyslog.d/tarvo-collector.pgpass",
             f"postgresql://tarvo_collector@127.0.0.1:{database.port}/{name}?"
             f"passfile={pass_file}"),
            ("/var/log/tarvo/quarantine.log", str(self.quarantine)),
            *changes,
        ])

    def start(self):
        super().start()
        wait_until(lambda: port_open(self.port) or not self.running(), 20,
                   "the collector's RELP port")
        if not self.running():
            raise AssertionError(f"the collector did not start:\n{self.output()}")

    def quarantined(self):
        if not self.quarantine.exists():
            return []
        return self.quarantine.read_text(errors="replace").splitlines()


class StationShipper(Rsyslog):
    """A station's rsyslog, following records_file and its resend file."""

    def __init__(self, name, folder, records_file, collector):
        folder = pathlib.Path(folder)
        folder.mkdir()
        self.records_file = pathlib.Path(records_file)
        self.resend_file = folder / "resend.jsonl"
        super().__init__(name, folder, "tarvo-station.conf", [
            ("/var/lib/tarvo/records.jsonl", str(self.records_file)),
            ("/var/lib/tarvo/resend.jsonl", str(self.resend_file)),
            ('target="tarvo-collector" port="20514"',
             f'target="127.0.0.1" port="{collector.port}"'),
        ])


def file_record_ids(path):
    """recordId of every line of a records file that is a JSON object with one."""
    ids = []
    with open(path, "rb") as f:
        for line in f:
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if isinstance(record, dict) and isinstance(record.get("recordId"), str):
                ids.append(record["recordId"])
    return ids


def good_record(**fields):
    """A record as a station writes it, with a fresh recordId."""
    record = {"recordId": str(uuid.uuid4()), "result": "ok",
              "startTime": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime()),
              "host": "hand-made", "serialNumber": "H-" + uuid.uuid4().hex[:6],
              "message": "", "outcome": {"stage": None}, "image": None}
    record.update(fields)
    return (json.dumps(record) + "\n").encode()


def reconcile(database, records, resend, *args, env=None):
    """tarvo-records-reconcile over a records file, logging in as tarvo_reconcile with the
    password in a pass file."""
    pass_file = database.pass_file(database.folder / "reconcile.pgpass")
    return subprocess.run(
        [sys.executable, str(RECONCILE), "--config", os.devnull, "--records", str(records),
         "--resend", str(resend), "--hours", "1", "--settle", "0",
         "--conninfo", database.conninfo("tarvo_reconcile")] + list(args),
        capture_output=True, text=True, timeout=120,
        env=env or dict(os.environ, PGPASSFILE=str(pass_file)))
