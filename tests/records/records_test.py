#!/usr/bin/env python3
"""Records from two stations into one database, through the configurations Tarvo ships:
PostgreSQL in a temporary folder, a collector rsyslog, two station rsyslogs and two
`tarvo-cli --sim ... station` processes, all on 127.0.0.1, started and stopped here.

Each case adds records (and faults) to what the cases before left, then checks that every
record of both files is in the database exactly once.

  records_test.py --program build/native/src/cli/tarvo-cli [test names]

Needs root (the cluster runs as the postgres user) and rsyslog, rsyslog-relp, rsyslog-pgsql
and postgresql (scripts/setup); exits 77 (skipped) without them."""

import argparse
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import collection  # noqa: E402
from collection import good_record, wait_until  # noqa: E402
from docs_setup_test import DocsSetupTest  # noqa: E402
from reconcile_test import ReconcileTest  # noqa: E402
from record_rule_test import RecordRuleTest  # noqa: E402
from roles_test import DatabaseRolesTest  # noqa: E402

PROGRAM = None
IMAGE = bytes([0x5A]) + bytes((i * 7) & 0xFF for i in range(1, 0x7FC0)) + b"\xff" * 0x40
DELIVERY_SECONDS = int(os.environ.get("TARVO_RECORDS_WAIT", "60"))


class Station:
    """tarvo-cli station over simulated devices: a device folder moved into devs/ is a
    plug, moved out an unplug."""

    def __init__(self, name, folder, records=None, env=None):
        self.name = name
        self.folder = pathlib.Path(folder)
        for sub in ("devs", "stage"):
            (self.folder / sub).mkdir(parents=True)
        self.records = pathlib.Path(records or self.folder / "records.jsonl")
        self.unplugged = {}  # serial number: when its device was last unplugged
        (self.folder / "fw.rom").write_bytes(IMAGE)
        self.output = open(self.folder / "station.out", "wb")
        self.process = subprocess.Popen(
            [PROGRAM, "--sim", str(self.folder / "devs"), "station", str(self.folder / "fw.rom"),
             "--device", "0a12:0001", "--log", str(self.records)],
            stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True, env=env)

    def runs_of(self, serial):
        if not self.records.exists():
            return 0
        count = 0
        with open(self.records, "rb") as f:
            for line in f:
                try:
                    count += json.loads(line).get("serialNumber") == serial
                except (ValueError, AttributeError):
                    pass
        return count

    def burn(self, serial, config=""):
        """Plugs a device with this serial number, waits for its record, unplugs it."""
        staged = self.folder / "stage" / serial
        staged.mkdir(exist_ok=True)
        (staged / "device.cfg").write_text(f"serial={serial}\n{config}")
        # The station sees the unplug at its next scan; a plug before that is the same unit.
        time.sleep(max(0.0, self.unplugged.get(serial, 0) + 1.5 - time.monotonic()))
        before = self.runs_of(serial)
        plugged = self.folder / "devs" / serial
        staged.rename(plugged)
        wait_until(lambda: self.runs_of(serial) > before or self.process.poll() is not None, 60,
                   f"{self.name}: the record of {serial}")
        plugged.rename(staged)
        self.unplugged[serial] = time.monotonic()
        if self.process.poll() is not None:
            raise AssertionError(f"{self.name}: the station ended:\n"
                                 f"{(self.folder / 'station.out').read_text()}")

    def append(self, data):
        with open(self.records, "ab") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGINT)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()


class RecordsCollectionTest(collection.ScratchCase):
    @classmethod
    def set_up(cls):
        root = cls.root
        cls.database = cls.database_with_tables()
        cls.collector = cls.start_all(collection.Collector(root / "collector", cls.database))
        cls.stations = {}
        cls.shippers = {}
        for name in ("a", "b"):
            station = Station(name, root / f"station-{name}")
            cls.started.append(station)
            shipper = cls.start_all(collection.StationShipper(
                f"rsyslog-{name}", root / f"rsyslog-{name}", station.records, cls.collector))
            cls.stations[name], cls.shippers[name] = station, shipper

    def file_ids(self):
        ids = []
        for station in self.stations.values():
            if station.records.exists():
                ids += collection.file_record_ids(station.records)
        return ids

    def diagnosis(self):
        return "\n".join(f"--- {p.name}\n{p.output()[-3000:]}"
                         for p in [self.collector] + list(self.shippers.values()))

    def assertEveryRecordOnce(self, rejected=0):
        """Every record of both files in the database, nothing else, each once."""
        expected = set(self.file_ids())
        # A record the database refuses is in tarvo_rejected instead.
        arrived = lambda: set(self.database.record_ids()) | self.rejected_ids()  # noqa: E731
        try:
            wait_until(lambda: arrived() >= expected, DELIVERY_SECONDS,
                       "every record in the database")
        except AssertionError:
            missing = expected - arrived()
            self.fail(f"{len(missing)} of {len(expected)} records missing\n{self.diagnosis()}")
        in_database = self.database.record_ids()
        self.assertEqual(len(in_database), len(set(in_database)))
        self.assertEqual(set(in_database), expected - self.rejected_ids())
        self.assertEqual(len(self.database.rejected()), rejected)

    def rejected_ids(self):
        ids = set()
        for _, line in self.database.rejected():
            try:
                ids.add(json.loads(line)["recordId"])
            except (ValueError, KeyError):
                pass
        return ids

    def burn_on_both(self, serials, config=""):
        """Each station burns these devices (its name before each serial), side by side."""
        errors = []

        def run(station):
            try:
                for serial in serials:
                    station.burn(f"{station.name.upper()}-{serial}", config)
            except AssertionError as e:
                errors.append(e)

        threads = [threading.Thread(target=run, args=(s,)) for s in self.stations.values()]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if errors:
            raise errors[0]

    def test_1_all_records_of_both_stations_arrive_once(self):
        self.burn_on_both([f"{i:03}" for i in range(8)])
        self.burn_on_both(["F01"], config="stuck=100:5a\n")  # fails its verify
        self.burn_on_both(["F01"], config="")  # burned again: passes
        self.assertEqual(len(self.file_ids()), 22)  # 20 runs, each station's start record
        self.assertEveryRecordOnce()

    def test_2_database_down_while_stations_go_on(self):
        self.database.stop()
        try:
            self.burn_on_both([f"{i:03}" for i in range(10, 15)])
            time.sleep(2)  # the collector has tried and is waiting to retry
        finally:
            self.database.start()
        self.assertEveryRecordOnce()

    def test_3_station_rsyslog_killed_mid_stream(self):
        station, shipper = self.stations["a"], self.shippers["a"]
        burning = threading.Thread(
            target=lambda: [station.burn(f"A-{i:03}") for i in range(20, 28)])
        burning.start()
        wait_until(lambda: station.runs_of("A-022") == 1, 60, "three records of the eight")
        shipper.kill()
        time.sleep(1)
        shipper.start()
        burning.join()
        self.assertEveryRecordOnce()

    def test_4_torn_and_foreign_lines_are_quarantined(self):
        station = self.stations["b"]
        torn = good_record()[:40] + b"\n"
        foreign = b"Dec 16 10:00:00 line-3 kernel: usb 1-2: new high-speed USB device\n"
        station.append(torn + foreign)
        station.burn("B-030")
        station.append(good_record(message="a " + "long message " * 700))  # 9 KB
        station.burn("B-031")
        self.assertEveryRecordOnce()
        quarantined = "\n".join(self.collector.quarantined())
        self.assertIn(torn.decode().strip(), quarantined)
        self.assertIn("kernel: usb 1-2", quarantined)
        self.assertEqual(len(self.collector.quarantined()), 2, quarantined)

    def test_5_a_record_the_database_refuses_loses_only_itself(self):
        station = self.stations["a"]
        refused = good_record(message="nul \\u0000 in a string")
        refused = refused.replace(b"\\\\u0000", b"\\u0000")
        after = [good_record() for _ in range(5)]
        station.append(good_record() + refused + b"".join(after))
        station.burn("A-040")
        self.assertEveryRecordOnce(rejected=1)
        reason, line = self.database.rejected()[0]
        self.assertIn("Unicode", reason)
        self.assertEqual(line.encode() + b"\n", refused)

    def test_6_collector_killed_while_the_database_is_down(self):
        self.database.stop()
        try:
            for i in range(60, 65):
                self.stations["b"].burn(f"B-{i:03}")
            time.sleep(2)  # taken and acknowledged over RELP, waiting for the database
            self.collector.kill()
            self.collector.start()
        finally:
            self.database.start()
        self.assertEveryRecordOnce(rejected=1)

    def reconcile(self, station, *args):
        return collection.reconcile(self.database, self.stations[station].records,
                                    self.shippers[station].resend_file, *args)

    def test_7_reconciliation_without_the_database_changes_nothing(self):
        self.database.stop()
        try:
            done = self.reconcile("a")
        finally:
            self.database.start()
        self.assertEqual(done.returncode, 1, done)
        self.assertIn("the database cannot be asked", done.stderr)
        self.assertIn("nothing was sent", done.stderr)
        self.assertFalse(self.shippers["a"].resend_file.exists())

    def test_8_a_record_lost_in_flight_is_sent_again_by_the_reconciliation(self):
        """rsyslog loses the record in flight now and then when a station is restarted while
        the collector is unreachable; here the loss is forced: the station's queue is thrown
        away while the collector is down."""
        station, shipper = self.stations["a"], self.shippers["a"]
        self.collector.stop()
        try:
            for i in range(50, 53):
                station.burn(f"A-{i:03}")
            time.sleep(1)  # read by imfile, waiting in the queue
            shipper.stop()
            for queued in shipper.work.glob("tarvo-records*"):
                queued.unlink()
            shipper.start()
        finally:
            self.collector.start()
        station.burn("A-053")
        lost = {r for r in collection.file_record_ids(station.records)[-4:-1]}
        last = collection.file_record_ids(station.records)[-1]
        wait_until(lambda: last in self.database.record_ids(), DELIVERY_SECONDS,
                   "the record after the loss")
        self.assertFalse(lost & set(self.database.record_ids()), "nothing was lost")

        done = self.reconcile("a")
        self.assertEqual(done.returncode, 0, done)
        self.assertRegex(done.stdout, r"checked \d+ records .*: the database lacks 3, "
                                      r"sent again 3")
        self.assertEveryRecordOnce(rejected=1)
        again = self.reconcile("b")
        self.assertEqual(again.returncode, 0, again)
        self.assertIn("the database lacks 0, sent again 0", again.stdout)

    def test_9_report_agrees_with_the_views(self):
        both = pathlib.Path(self.scratch.name) / "both.jsonl"
        both.write_bytes(b"".join(s.records.read_bytes() for s in self.stations.values()))
        done = subprocess.run([PROGRAM, "--json", "report", str(both)], capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        report = json.loads(done.stdout)
        self.assertEqual(report["notRecords"]["count"], 3)  # torn, foreign, \u0000

        [[runs, ok, failed, other]] = self.database.psql(
            "SELECT sum(runs), sum(ok), sum(failed), sum(other)"
            " FROM tarvo_results_per_station_hour")
        results = report["results"]
        self.assertEqual(int(runs), report["records"])
        self.assertEqual(int(ok), results.get("ok", 0))
        self.assertEqual(int(failed), results.get("failed", 0))
        self.assertEqual(int(other), report["records"] - int(ok) - int(failed))

        [[units, passed, percent]] = self.database.psql(
            "SELECT units, passed_first_attempt, yield_percent FROM tarvo_first_pass_yield")
        fpy = report["firstPassYield"]
        self.assertEqual((int(units), int(passed), float(percent)),
                         (fpy["units"], fpy["passedFirstAttempt"], fpy["percent"]))
        self.assertLess(fpy["passedFirstAttempt"], fpy["units"])

        failures = self.database.psql(
            "SELECT stage, cause, runs, example FROM tarvo_failures_by_stage"
            " WHERE result = 'failed'")
        self.assertEqual(sorted((s, c, int(n), e) for s, c, n, e in failures),
                         sorted((f["stage"], f["cause"], f["runs"], f["example"])
                                for f in report["failures"]))
        self.assertTrue(failures)

        again = self.database.psql(
            "SELECT serial_number, runs, results FROM tarvo_serials_burned_more_than_once")
        self.assertEqual(
            sorted((s, int(n), r.split(",")) for s, n, r in again),
            sorted((s["serialNumber"], s["runs"], s["results"])
                   for s in report["serialsSeenMoreThanOnce"]))
        self.assertEqual(len(again), 2)  # A-F01 and B-F01

        # The stations' start records arrived beside the runs and count none; each session
        # names its runs. Both stations still run: neither has stopped.
        self.assertEqual(report["sessionRecords"], {"start": 2})
        sessions = self.database.psql(
            "SELECT session_id, stopped, stop_reason, runs FROM tarvo_station_sessions")
        expected = []
        for station in self.stations.values():
            lines = []
            for line in station.records.read_bytes().splitlines():
                try:
                    lines.append(json.loads(line))
                except ValueError:  # torn and foreign lines
                    pass
            lines = [r for r in lines if isinstance(r, dict)]
            [start] = [r for r in lines if r.get("kind") == "session"]
            runs = sum(r.get("sessionId") == start["sessionId"] for r in lines
                       if r.get("kind") != "session")
            expected.append((start["sessionId"], "", "", str(runs)))
        self.assertEqual(sorted(tuple(row) for row in sessions), sorted(expected))


class UnwrittenRecordsTest(unittest.TestCase):
    """tarvo-cli station with its records file on a disk that fills up (a small tmpfs): the
    record it cannot write is kept in the user's state folder, as the station says, and the
    reconciliation sends it from there."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="tarvo-unwritten-")
        self.root = pathlib.Path(self.scratch.name)
        self.root.chmod(0o755)
        self.disk = self.root / "disk"
        self.disk.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs",
                                  str(self.disk)], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.scratch.cleanup()
            self.skipTest(f"no tmpfs to fill: {mounted.stderr.strip()}")
        self.addCleanup(self.scratch.cleanup)
        self.addCleanup(subprocess.run, ["umount", str(self.disk)], check=True)
        self.database = collection.Postgres(self.root / "pg")
        self.database.start()
        self.addCleanup(self.database.stop)
        self.database.create_database()

    def test_a_record_the_full_disk_refuses_is_kept_and_sent_by_the_reconciliation(self):
        records = self.disk / "records.jsonl"
        state = self.root / "state"
        station = Station("full", self.root / "station", records=records,
                          env=dict(os.environ, XDG_STATE_HOME=str(state)))
        self.addCleanup(station.stop)
        wait_until(lambda: records.exists() and records.read_bytes().endswith(b"\n"), 60,
                   "the station's start record")
        # tmpfs gives a file whole pages: a line of another writer first fills the records
        # file's last page to its last byte, so that no record fits there either.
        size = records.stat().st_size
        pad = 4096 - size % 4096 - 1
        pad += 4096 if pad < 16 else 0
        with open(records, "ab") as f:
            f.write(b"{" + b" " * (pad - 3) + b"}\n")
        try:
            with open(self.disk / "filler", "wb") as f:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
        except OSError:
            pass  # the disk is full
        staged = station.folder / "stage" / "U-001"
        staged.mkdir()
        (staged / "device.cfg").write_text("serial=U-001\n")
        staged.rename(station.folder / "devs" / "U-001")
        try:
            code = station.process.wait(timeout=60)  # no runs after a record not written
        except subprocess.TimeoutExpired:
            self.fail((station.folder / "station.out").read_text())
        said = (station.folder / "station.out").read_text()
        self.assertEqual(code, 5, said)
        kept = state / "tarvo" / "unwritten-records.jsonl"
        self.assertIn(f"the record is kept in {kept}", said)
        kept_records = [json.loads(line) for line in kept.read_bytes().splitlines()]
        [run] = [r for r in kept_records if r.get("serialNumber") == "U-001"]
        self.assertFalse(any(b"U-001" in path.read_bytes() for path in self.disk.glob("*.jsonl")))

        done = collection.reconcile(self.database, records, self.root / "resend.jsonl",
                                    "--unwritten", str(kept))
        self.assertEqual(done.returncode, 0, done)
        self.assertIn(run["recordId"], done.stdout)
        resent = [json.loads(line)["recordId"]
                  for line in (self.root / "resend.jsonl").read_bytes().splitlines()]
        self.assertIn(run["recordId"], resent)


# What the probe of this path started from, each loss closed by the shipped setting it names.
BATCH_INSERT = [(
    """    constant(value="SELECT tarvo_insert_record('")
    property(name="msg")
    constant(value="')")""",
    """    constant(value="INSERT INTO tarvo_record (record_id, result, start_time, record) VALUES ('")
    property(name="$!recordId")
    constant(value="', '")
    property(name="$!result")
    constant(value="', '")
    property(name="$!startTime")
    constant(value="', '")
    property(name="msg")
    constant(value="') ON CONFLICT (record_id) DO NOTHING")""")]
MEMORY_QUEUE = [(
    """ruleset(name="tarvo-collect" queue.type="Disk" queue.filename="tarvo-collect"
        queue.checkpointInterval="1" queue.syncQueueFiles="on" queue.saveOnShutdown="on"
        queue.maxDiskSpace="4g")""",
    """ruleset(name="tarvo-collect" queue.type="LinkedList")""")]


class OldSettingsTest(collection.ScratchCase):
    """The two losses the shipped collector closes, seen with the settings before: each old
    collector has its own database, and a shipper follows a file the test writes."""

    prefix = "tarvo-records-old-"

    @classmethod
    def set_up(cls):
        cls.database = cls.start_all(collection.Postgres(cls.root / "pg"))

    def path_with(self, name, changes):
        """A database, a collector with these changes and a shipper of a file of its own."""
        self.database.create_database(name)
        collector = collection.Collector(self.root / f"collector-{name}", self.database, name,
                                         changes)
        collector.start()
        self.started.append(collector)
        records = self.root / f"{name}.jsonl"
        shipper = collection.StationShipper(f"rsyslog-{name}", self.root / f"rsyslog-{name}",
                                            records, collector)
        shipper.start()
        self.started.append(shipper)
        return collector, shipper, records

    def arrived_after_marker(self, name, records, lines, patience):
        """Which of lines are in the database once a record appended after them is, or after
        patience seconds when it never comes (a queue blocked behind a statement that fails)."""
        marker = good_record()
        with open(records, "ab") as f:
            f.write(marker)
        marker_id = json.loads(marker)["recordId"]
        try:
            wait_until(lambda: marker_id in self.database.record_ids(name), patience,
                       "the record after the others")
        except AssertionError:
            pass
        ids = {json.loads(line)["recordId"] for line in lines}
        return ids & set(self.database.record_ids(name))

    def test_one_refused_record_among_good_ones(self):
        for name, changes, patience in (("old_batch", BATCH_INSERT, 15),
                                        ("shipped_batch", (), DELIVERY_SECONDS)):
            with self.subTest(name):
                collector, shipper, records = self.path_with(name, changes)
                self.database.psql("GRANT INSERT ON tarvo_record TO tarvo_collector;", name,
                                   role="tarvo_owner")
                refused = good_record(message="nul \\u0000").replace(b"\\\\u0000", b"\\u0000")
                good = [good_record() for _ in range(18)]
                with open(records, "ab") as f:
                    f.write(b"".join(good[:9]) + refused + b"".join(good[9:]))
                arrived = self.arrived_after_marker(name, records, good, patience)
                print(f"\n  {name}: {len(arrived)} of {len(good)} good records arrived",
                      file=sys.stderr)
                if changes:
                    self.assertLess(len(arrived), len(good), "the old insert lost nothing")
                else:
                    self.assertEqual(len(arrived), len(good))
                    self.assertEqual(len(self.database.rejected(name)), 1)

    def test_a_collector_killed_while_the_database_is_down(self):
        for name, changes in (("old_queue", MEMORY_QUEUE), ("shipped_queue", ())):
            with self.subTest(name):
                collector, shipper, records = self.path_with(name, changes)
                lines = [good_record() for _ in range(50)]
                self.database.stop()
                try:
                    with open(records, "ab") as f:
                        f.write(b"".join(lines))
                    time.sleep(2)  # acknowledged over RELP, waiting for the database
                    collector.kill()
                    collector.start()
                finally:
                    self.database.start()
                # The station's rsyslog has handed them over; started again, it sends the
                # marker at once (its RELP session to the killed collector may otherwise wait).
                shipper.stop()
                shipper.start()
                arrived = self.arrived_after_marker(name, records, lines, DELIVERY_SECONDS)
                print(f"\n  {name}: {len(arrived)} of {len(lines)} arrived", file=sys.stderr)
                if changes:
                    self.assertLess(len(arrived), len(lines), "the memory queue lost nothing")
                else:
                    self.assertEqual(len(arrived), len(lines))


def main():
    global PROGRAM
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="tarvo-cli")
    args, rest = parser.parse_known_args()
    PROGRAM = collection.PROGRAM = os.path.abspath(args.program)
    missing = [what for what, present in (
        ("root", os.geteuid() == 0),
        ("postgresql", collection.PG_BIN is not None),
        ("rsyslog", os.path.exists(collection.RSYSLOGD)),
        ("rsyslog-relp", os.path.exists("/usr/lib/x86_64-linux-gnu/rsyslog/imrelp.so")),
        ("rsyslog-pgsql", os.path.exists("/usr/lib/x86_64-linux-gnu/rsyslog/ompgsql.so")),
    ) if not present]
    if missing:
        print(f"skipped: records collection needs {', '.join(missing)}")
        sys.exit(77)
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(rest, sys.modules[__name__]) if rest
             else unittest.TestSuite(loader.loadTestsFromTestCase(case)
                                     for case in (DatabaseRolesTest, DocsSetupTest, RecordRuleTest,
                                                  ReconcileTest,
                                                  UnwrittenRecordsTest, RecordsCollectionTest,
                                                  OldSettingsTest)))
    result = unittest.TextTestRunner(verbosity=2, failfast=True).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
