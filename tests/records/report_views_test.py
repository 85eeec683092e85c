#!/usr/bin/env python3
"""tarvo-cli report and the database's views count the same records the same way: a table of
sessions (stopped, unplugged, not run, failed then ok, golden samples, records written before
records carried a cause) goes into a private PostgreSQL through tarvo_insert_record(), and
every view agrees with `tarvo-cli --json report` over the station file and over the export
docs/records.md gives. Then each view's time over generated rows is measured and printed.

  report_views_test.py --program build/native/src/cli/tarvo-cli [--rows N --sessions N]

The default size keeps the test quick; scripts/bench runs it at a busy line's year (2 million
device records, 20,000 sessions). Times are printed, never asserted: a busy machine is slower.
Needs root (the cluster runs as the postgres user) and postgresql; exits 77 without them."""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import time
import unittest
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import collection  # noqa: E402

PROGRAM = None
ROWS = 20000
SESSIONS = 200
SHA = "ab" * 32


def record_id(name):
    return str(uuid.uuid5(uuid.NAMESPACE_URL, name))


def run(name, serial, result, start, host="line-1", socket="A1", session="s1", cause=None,
        stage=None, message="", golden=False, **fields):
    record = {"recordId": record_id(name), "result": result, "startTime": start, "host": host,
              "serialNumber": serial, "port": "1-2." + socket[-1], "socket": socket,
              "message": message, "outcome": {"stage": stage},
              "image": {"path": "/srv/fw.rom", "sha256": SHA},
              "sessionId": record_id(session), "tags": {"lot": "L7"}}
    if cause is not None:
        record["outcome"]["cause"] = cause
    if golden:
        record["tags"]["golden"] = "yes"
    record.update(fields)
    return record


def session(name, event, start, host="line-1", **fields):
    record = {"recordId": record_id(name + event), "kind": "session", "event": event,
              "sessionId": record_id(name), "startTime": start, "host": host,
              "tags": {"operator": "ann", "lot": "L7"},
              "image": {"path": "/srv/fw.rom", "sha256": SHA}}
    record.update(fields)
    return record


def shift():
    """(records, what the counting rule makes of them)."""
    t = "2026-12-16T{}:00.000Z".format
    records = [
        session("s1", "start", t("06:00")),
        session("s2", "start", t("06:30"), host="line-2", tags={"operator": "bo", "lot": "L8"}),
        # Failed, then ok: the unit failed its first attempt.
        run("a1", "A", "failed", t("06:01"), cause="read-back-differs", stage="read-back",
            message="the read-back differs at 0x0100: device 0x00, image 0x5a"),
        run("a2", "A", "ok", t("06:10"), socket="A2"),
        # Stopped, then ok: the stop is interrupted, the ok its first attempt.
        run("b1", "B", "stopped", t("06:02"), cause="stopped", stage="write",
            message="interrupted while writing (byte 21632 of 32768)"),
        run("b2", "B", "ok", t("06:12")),
        # Unplugged only, and not run only: no first attempt.
        run("c1", "C", "unplugged", t("06:03"), cause="unplugged", stage="write",
            message="writing failed after byte 64 of 32768"),
        run("d1", "D", "not-run", t("06:04"), message="not run: the station stopped"),
        # Ok at once on another station and hour.
        run("e1", "E", "ok", t("07:05"), host="line-2", socket="B1", session="s2"),
        run("f1", "F", "ok", t("07:06"), host="line-2", socket="B2", session="s2"),
        # Written before records carried a cause: two messages that differ only in the byte
        # count group as one cause.
        run("g1", "G", "failed", t("07:07"), host="line-2", socket="B2", session="s2",
            stage="write", message="writing failed after byte 21632 of 32768"),
        run("h1", "H", "failed", t("07:08"), host="line-2", socket="B2", session="s2",
            stage="write", message="writing failed after byte 21696 of 32768"),
        run("i1", "I", "stopped", t("07:09"), host="line-2", socket="B2", session="s2",
            stage="write", message="interrupted while writing (byte 21696 of 32768)"),
        # No serial number: each record is a unit of its own.
        run("p1", None, "ok", t("06:20"), socket="A2"),
        run("p2", None, "failed", t("06:21"), socket="A2", cause="no-answer",
            message="the device does not answer; nothing was written"),
        # Golden samples: left out of every figure but their session's runs.
        run("z1", "GOLD-1", "failed", t("06:30"), golden=True, cause="verify-differs",
            stage="verify", message="differs"),
        run("z2", "GOLD-1", "ok", t("06:31"), golden=True),
        session("s1", "stop", t("06:00"), endTime=t("08:00"), reason="count", exitCode=1),
    ]
    # Units with a first attempt: A(failed) B(ok) E F(ok) G H(failed) p1(ok) p2(failed);
    # C, D and I have none.
    expected = {"units": 8, "passedFirstAttempt": 4, "percent": 50.0, "interruptedRuns": 4,
                "unitsWithoutFirstAttempt": 3, "goldenRecords": 2}
    return records, expected


def lines_of(records):
    return "".join(json.dumps(r) + "\n" for r in records)


class ReportAgreesWithViewsTest(collection.ScratchCase):
    prefix = "tarvo-report-views-"

    @classmethod
    def set_up(cls):
        cls.database = cls.database_with_tables()

    def insert(self, text, database="tarvo"):
        """Each line through the collector's function, as the collector hands it over."""
        self.database.psql(
            "CREATE TEMP TABLE lines (line text);\n"
            "COPY lines FROM STDIN WITH (FORMAT csv, QUOTE E'\\x01', DELIMITER E'\\x02');\n"
            + text + "\\.\n"
            "SELECT count(tarvo_insert_record(line)) FROM lines;", database, role="tarvo_owner")

    def report(self, path):
        done = subprocess.run([PROGRAM, "--json", "report", str(path)], capture_output=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def rows(self, sql):
        return sorted(tuple(row) for row in self.database.psql(sql))

    def assertViewsAgree(self, report):
        fpy = report["firstPassYield"]
        [[units, passed, percent, interrupted]] = self.database.psql(
            "SELECT units, passed_first_attempt, yield_percent, interrupted_runs"
            " FROM tarvo_first_pass_yield")
        self.assertEqual((int(units), int(passed), float(percent), int(interrupted)),
                         (fpy["units"], fpy["passedFirstAttempt"], fpy["percent"],
                          fpy["interruptedRuns"]))

        def yields(entries, *keys):
            return sorted(tuple(str(e[k]) for k in keys) + (
                str(e["units"]), str(e["passedFirstAttempt"]), f"{e['percent']:.1f}")
                for e in entries)

        self.assertEqual(self.rows(
            "SELECT host, to_char(hour_utc, 'YYYY-MM-DD\"T\"HH24:MI:SS.000Z'), units,"
            " passed_first_attempt, yield_percent FROM tarvo_first_pass_yield_per_station_hour"),
            yields(report["stationHours"], "host", "hour"))
        self.assertEqual(self.rows(
            "SELECT host, socket, units, passed_first_attempt, yield_percent"
            " FROM tarvo_first_pass_yield_per_station_socket"),
            yields(report["stationSockets"], "host", "socket"))
        self.assertEqual(
            self.rows("SELECT result, stage, cause, runs, example FROM tarvo_failures_by_stage"),
            sorted([("failed", f["stage"], f["cause"], str(f["runs"]), f["example"])
                    for f in report["failures"]] +
                   [(f["result"], f["stage"], f["cause"], str(f["runs"]), f["example"])
                    for f in report["interrupted"]]))
        self.assertEqual(
            self.rows("SELECT serial_number, runs, results"
                      " FROM tarvo_serials_burned_more_than_once"),
            sorted((s["serialNumber"], str(s["runs"]), ",".join(s["results"]))
                   for s in report["serialsSeenMoreThanOnce"]))
        [[runs, ok, failed, other]] = self.database.psql(
            "SELECT sum(runs), sum(ok), sum(failed), sum(other)"
            " FROM tarvo_results_per_station_hour")
        results = report["results"]
        self.assertEqual((int(runs), int(ok), int(failed)),
                         (report["records"], results.get("ok", 0), results.get("failed", 0)))
        self.assertEqual(int(other), fpy["interruptedRuns"])
        self.assertEqual(
            self.rows("SELECT session_id, host, coalesce(operator, ''), coalesce(lot, ''),"
                      " image_sha256, coalesce(stop_reason, ''), ok, failed, other"
                      " FROM tarvo_station_sessions"),
            sorted((s["sessionId"], s["host"], s["operator"] or "", s["lot"] or "",
                    s["image"]["sha256"], s["stopReason"] or "", str(s["runs"].get("ok", 0)),
                    str(s["runs"].get("failed", 0)),
                    str(sum(n for r, n in s["runs"].items() if r not in ("ok", "failed"))))
                   for s in report["sessions"]))

    def test_the_counting_rule_in_the_report_and_the_views(self):
        records, expected = shift()
        station_file = self.root / "station.jsonl"
        station_file.write_text(lines_of(records))
        # In reverse: each unit's first attempt arrives after its later runs.
        self.insert(lines_of(reversed(records)))
        report = self.report(station_file)
        self.assertEqual(report["firstPassYield"], expected)
        self.assertEqual([(f["stage"], f["cause"], f["runs"]) for f in report["failures"]],
                         [("write", "write-failed", 2), ("", "no-answer", 1),
                          ("read-back", "read-back-differs", 1)])
        self.assertEqual(sorted((f["result"], f["cause"], f["runs"])
                                for f in report["interrupted"]),
                         [("not-run", "other", 1), ("stopped", "stopped", 2),
                          ("unplugged", "unplugged", 1)])
        self.assertEqual({(s["host"], s["socket"]): (s["units"], s["passedFirstAttempt"])
                          for s in report["stationSockets"]},
                         {("line-1", "A1"): (2, 1), ("line-1", "A2"): (2, 1),
                          ("line-2", "B1"): (1, 1), ("line-2", "B2"): (3, 1)})
        # The golden samples count in their session's runs only.
        self.assertEqual([s["runs"] for s in report["sessions"]],
                         [{"failed": 3, "not-run": 1, "ok": 4, "stopped": 1, "unplugged": 1},
                          {"failed": 2, "ok": 2, "stopped": 1}])
        self.assertViewsAgree(report)
        # Counted again from the records (after a purge), the tallies are the same; and the
        # shipped SQL run again over a table with records changes nothing.
        self.database.psql("SELECT tarvo_refresh_tallies();", role="tarvo_owner")
        self.assertViewsAgree(report)
        self.database.psql((collection.SHIPPED / "tarvo-records.sql").read_text(),
                           role="tarvo_owner")
        self.assertViewsAgree(report)

        # The export docs/records.md gives reads back as the same figures.
        exported = self.root / "export.jsonl"
        done = collection.as_postgres(
            ["psql", "-h", str(self.database.folder), "-p", str(self.database.port), "-d",
             "tarvo", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
             "COPY (SELECT record FROM tarvo_record ORDER BY start_time) TO STDOUT"
             " WITH (FORMAT csv, QUOTE E'\\x01', DELIMITER E'\\x02')"],
            capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        exported.write_bytes(done.stdout)
        from_database = self.report(exported)
        for key in ("records", "results", "firstPassYield", "hours", "stationHours",
                    "stationSockets", "failures", "interrupted", "serialsSeenMoreThanOnce",
                    "images", "sessions"):
            self.assertEqual(from_database[key], report[key], key)
        self.assertEqual(from_database["notRecords"]["count"], 0)

    def test_views_at_size(self):
        """Generated rows: each view's time, printed. Nothing is asserted about the times."""
        name = "tarvo_size"
        self.database.create_database(name)
        started = time.monotonic()
        # Row by row the trigger would take minutes at the full size: the tallies are counted
        # once afterwards instead, as for a table filled before they existed.
        self.database.psql(f"""
            ALTER TABLE tarvo_record DISABLE TRIGGER tarvo_tally;
            INSERT INTO tarvo_record (record_id, kind, host, start_time, record)
            SELECT gen_random_uuid(), 'session', 'line-' || (s % 20),
                   timestamptz '2026-01-01' + s * interval '26 minutes',
                   jsonb_build_object('kind', 'session', 'event', 'start',
                       'sessionId', md5('s' || s)::uuid::text,
                       'tags', jsonb_build_object('operator', 'op' || (s % 40),
                                                  'lot', 'L' || (s / 50)),
                       'image', jsonb_build_object('sha256', repeat('ab', 32)))
            FROM generate_series(1, {SESSIONS}) s;
            INSERT INTO tarvo_record (record_id, host, serial_number, result, start_time,
                                      port, stage, message, record)
            SELECT gen_random_uuid(), 'line-' || (s % 20), 'SN-' || CASE WHEN n % 23 = 1 THEN n - 1 ELSE n END,
                   CASE WHEN n % 97 = 0 THEN 'stopped' WHEN n % 23 = 0 THEN 'failed'
                        ELSE 'ok' END,
                   timestamptz '2026-01-01' + n * interval '15 seconds',
                   '1-2.' || (n % 8),
                   CASE WHEN n % 23 = 0 OR n % 97 = 0 THEN 'write' END,
                   CASE WHEN n % 23 = 0 THEN 'writing failed after byte ' || (n % 512) * 64
                        || ' of 32768' ELSE '' END,
                   jsonb_build_object('sessionId', md5('s' || s)::uuid::text,
                                      'socket', 'S' || (n % 8),
                                      'tags', jsonb_build_object('lot', 'L' || (s / 50)),
                                      'outcome', jsonb_build_object('stage', NULL))
            FROM generate_series(1, {ROWS}) n, LATERAL (SELECT 1 + n % {SESSIONS} AS s) x;
            ALTER TABLE tarvo_record ENABLE TRIGGER tarvo_tally;
            SELECT tarvo_refresh_tallies();
            VACUUM ANALYZE;
        """, name, role="tarvo_owner")
        print(f"\n  {ROWS} device records, {SESSIONS} sessions generated in "
              f"{time.monotonic() - started:.1f} s", file=sys.stderr)
        # The collector's path into the full table, without and with the tallies kept: one
        # statement a record, 128 to a transaction (the batches of rsyslog's queue).
        for trigger in ("DISABLE", "ENABLE"):
            statements = [f"ALTER TABLE tarvo_record {trigger} TRIGGER tarvo_tally;"]
            for i in range(2048):
                record = {"recordId": str(uuid.uuid4()), "result": "ok", "host": "line-1",
                          "startTime": "2027-01-01T00:00:00Z",
                          "serialNumber": f"NEW-{trigger}-{i}", "sessionId": record_id("s1")}
                statements.append(("BEGIN;\n" if i % 128 == 0 else "") +
                                  f"SELECT tarvo_insert_record('{json.dumps(record)}');" +
                                  ("\nCOMMIT;" if i % 128 == 127 else ""))
            started = time.monotonic()
            self.database.psql("\n".join(statements), name, role="tarvo_owner")
            print(f"  tarvo_insert_record, tallies {'kept' if trigger == 'ENABLE' else 'not kept'}:"
                  f" {2048 / (time.monotonic() - started):.0f} records/s", file=sys.stderr)
        self.database.psql("SELECT tarvo_refresh_tallies(); VACUUM ANALYZE;", name,
                           role="tarvo_owner")
        for view in ("tarvo_results_per_station_hour", "tarvo_first_pass_yield",
                     "tarvo_first_pass_yield_per_station_hour",
                     "tarvo_first_pass_yield_per_station_socket", "tarvo_failures_by_stage",
                     "tarvo_serials_burned_more_than_once", "tarvo_station_sessions"):
            best = None
            for _ in range(3):  # the best of three: the first also reads the disk
                plan = self.database.psql(f"EXPLAIN (ANALYZE, TIMING OFF) SELECT * FROM {view}",
                                          name)
                [ms] = [float(row[0].split()[-2]) for row in plan
                        if row[0].startswith("Execution Time")]
                best = ms if best is None else min(best, ms)
            print(f"  {view}: {best:.0f} ms", file=sys.stderr)


def main():
    global PROGRAM, ROWS, SESSIONS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="tarvo-cli")
    parser.add_argument("--rows", type=int, default=ROWS, help="device records generated")
    parser.add_argument("--sessions", type=int, default=SESSIONS, help="sessions generated")
    args, rest = parser.parse_known_args()
    PROGRAM, ROWS, SESSIONS = os.path.abspath(args.program), args.rows, args.sessions
    if os.geteuid() != 0 or collection.PG_BIN is None:
        print("skipped: the report and views test needs root and postgresql")
        sys.exit(77)
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(rest, sys.modules[__name__]) if rest
             else loader.loadTestsFromTestCase(ReportAgreesWithViewsTest))
    result = unittest.TextTestRunner(verbosity=2, failfast=True).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
