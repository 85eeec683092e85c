"""One idea of a record everywhere: the lines of one file, some of them records and some at the
edge of being one, counted the same by tarvo-cli report, by tarvo-records-reconcile and by the
collector (what reaches the database; the rest goes to its quarantine unaltered)."""

import json
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import collection  # noqa: E402
from collection import good_record, wait_until  # noqa: E402

LONGEST = 64512  # the longest record line, without its line end


def sized(length, **fields):
    """A good record of exactly length bytes before its line end."""
    line = good_record(message="", **fields)
    line = good_record(message="m" * (length - len(line) + 1), recordId=json.loads(line)
                       ["recordId"], **fields)
    assert len(line) == length + 1, len(line)
    return line


def with_bytes(raw):
    """A record whose message holds these bytes as they are."""
    return good_record(message="MARK").replace(b"MARK", raw)


RECORDS = {
    "plain": good_record(),
    "non-ASCII text and a tab between fields": with_bytes("é € 😀 ü".encode()).replace(
        b', "host"', b',\t"host"'),
    "the longest": sized(LONGEST),
}
NOT_RECORDS = {
    "a byte longer": sized(LONGEST + 1),
    "a byte that is no UTF-8": with_bytes(b"bad \xff byte"),
    "a cut sequence": with_bytes(b"cut \xe2\x82 end"),
    "an overlong form": with_bytes(b"over \xc0\xaf long"),
    "a surrogate": with_bytes(b"half \xed\xa0\x80 pair"),
    "beyond U+10FFFF": with_bytes(b"far \xf4\x90\x80\x80 out"),
}
# JSON text the collector hands on and the database refuses into tarvo_rejected by its id: no
# record for the report, and nothing for the reconciliation to send again.
REFUSED = {
    "an escaped lone surrogate": with_bytes(b"lone \\ud800 half"),
    "an escaped U+0000": with_bytes(b"nul \\u0000 in it"),
}


class RecordRuleTest(collection.ScratchCase):
    prefix = "tarvo-record-rule-"

    @classmethod
    def set_up(cls):
        cls.database = cls.database_with_tables()
        cls.collector = cls.start_all(collection.Collector(cls.root / "collector", cls.database))
        cls.records = cls.root / "records.jsonl"
        cls.records.write_bytes(b"")
        cls.shipper = cls.start_all(collection.StationShipper("rsyslog", cls.root / "rsyslog",
                                                              cls.records, cls.collector))

    def test_report_reconcile_and_collector_count_the_same_lines_as_records(self):
        lines = list(RECORDS.values()) + list(NOT_RECORDS.values()) + list(REFUSED.values())
        marker = good_record()
        with open(self.records, "ab") as f:
            f.write(b"".join(lines) + marker)
        ids = {json.loads(line)["recordId"] for line in RECORDS.values()}
        marker_id = json.loads(marker)["recordId"]
        wait_until(lambda: marker_id in self.database.record_ids(), 60, "the last record")
        wait_until(lambda: len(self.collector.quarantined()) >= len(NOT_RECORDS), 60,
                   "the quarantine")

        self.assertEqual(set(self.database.record_ids()), ids | {marker_id},
                         self.collector.quarantine.read_bytes()[:3000])
        refused = "\n".join(line for _, line in self.database.rejected())
        self.assertFalse([i for i in ids if i in refused])
        for name, line in REFUSED.items():
            with self.subTest(database=name):
                self.assertIn(json.loads(line)["recordId"], refused)
        quarantined = self.collector.quarantine.read_bytes()
        for name, line in NOT_RECORDS.items():
            with self.subTest(collector=name):
                # As it came: no byte changed.
                self.assertIn(line.rstrip(b"\n"), quarantined)
        self.assertEqual(quarantined.count(b"\n"), len(NOT_RECORDS))

        report = subprocess.run([collection.PROGRAM, "--json", "report", str(self.records)],
                                capture_output=True, timeout=60)
        self.assertEqual(report.returncode, 0, report.stderr)
        figures = json.loads(report.stdout)
        self.assertEqual(figures["records"], len(RECORDS) + 1)
        self.assertEqual(figures["notRecords"]["count"], len(NOT_RECORDS) + len(REFUSED))

        reconcile = collection.reconcile(self.database, self.records,
                                         self.shipper.resend_file, "--dry-run")
        self.assertEqual(reconcile.returncode, 0, reconcile)
        # It checks what the database holds or refused, and finds the refused there.
        self.assertIn(f"checked {len(RECORDS) + 1 + len(REFUSED)} records", reconcile.stdout)
        self.assertIn("the database lacks 0", reconcile.stdout)

    def test_a_refused_record_delivered_twice_is_kept_once(self):
        refused = good_record(message="nul \\u0000").replace(b"\\\\u0000", b"\\u0000")
        refused = refused.decode().strip()
        record_id = json.loads(refused)["recordId"]
        for _ in range(2):  # a retry, a reconciliation
            self.database.psql(f"SELECT tarvo_insert_record('{refused}')", role="tarvo_collector")
        rows = self.database.psql(f"SELECT reason FROM tarvo_rejected WHERE record_id = "
                                  f"'{record_id}'")
        self.assertEqual(len(rows), 1, rows)
