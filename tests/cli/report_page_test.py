#!/usr/bin/env python3
"""tarvo-cli report --html opened in headless Chromium (Debian's chromium): the page as the
browser builds it shows exactly the figures --json gives, runs no script and loads nothing,
text from records arrives as text, and it prints on A4. A screenshot (desktop and phone
width) and the PDF are kept with --keep DIR, to be looked at.

  report_page_test.py --program build/native/src/cli/tarvo-cli [--keep DIR]

Exits 77 (skipped) without chromium."""

import argparse
import html.parser
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import uuid

PROGRAM = None
KEEP = None
CHROMIUM = shutil.which("chromium")
EVIL = "<script>alert(1)</script>\x1b[31m & \"quoted\""


def records():
    """A shift of two stations: sockets, hours, causes, a golden sample, a hostile message."""
    lines = []

    def rid():
        return str(uuid.uuid4())

    sessions = {"line-1": rid(), "line-2": rid()}
    for host, session in sessions.items():
        lines.append({"recordId": rid(), "kind": "session", "event": "start",
                      "sessionId": session, "startTime": "2026-12-16T06:00:00.000Z",
                      "host": host, "tags": {"operator": "ann", "lot": "L2026-118"},
                      "image": {"path": "/srv/fw.rom", "sha256": "5d" * 32}})
    causes = ["write-failed", "no-answer", "read-back-differs", "write-failed", "commit-failed"]
    n = 0
    for hour in range(6, 14):
        for minute in range(0, 60, 3):
            n += 1
            host = "line-1" if n % 3 else "line-2"
            socket = f"A{n % 4 + 1}" if host == "line-1" else f"B{n % 2 + 1}"
            failed = n % 11 == 0 or (socket == "A3" and n % 4 == 2)
            record = {"recordId": rid(), "result": "failed" if failed else "ok",
                      "startTime": f"2026-12-16T{hour:02}:{minute:02}:00.000Z", "host": host,
                      "socket": socket, "serialNumber": f"SN-{n:05}",
                      "message": (EVIL if n == 11 else f"writing failed after byte {n * 64}"
                                  " of 32768") if failed else "burned and verified",
                      "outcome": {"stage": "write" if failed else None,
                                  "cause": causes[n % 5] if failed else None},
                      "image": {"path": "/srv/fw.rom", "sha256": "5d" * 32},
                      "sessionId": sessions[host], "tags": {"lot": "L2026-118"}}
            lines.append(record)
            if failed:
                retry = dict(record, recordId=rid(), result="ok", message="burned and verified",
                             outcome={"stage": None, "cause": None},
                             startTime=f"2026-12-16T{hour:02}:{minute + 1:02}:00.000Z")
                lines.append(retry)
    lines.append({"recordId": rid(), "result": "stopped", "startTime": "2026-12-16T13:59:00Z",
                  "host": "line-1", "socket": "A1", "serialNumber": "SN-LAST",
                  "message": "interrupted while writing (byte 4096 of 32768)",
                  "outcome": {"stage": "write", "cause": "stopped"},
                  "sessionId": sessions["line-1"]})
    lines.append({"recordId": rid(), "result": "ok", "startTime": "2026-12-16T07:00:00Z",
                  "host": "line-1", "socket": "A1", "serialNumber": "GOLD-1",
                  "message": "", "outcome": {"stage": None},
                  "tags": {"golden": "yes"}, "sessionId": sessions["line-1"]})
    return "".join(json.dumps(line) + "\n" for line in lines)


class Figures(html.parser.HTMLParser):
    """data-figure/data-value pairs, and every element's tag, of the DOM Chromium built."""

    def __init__(self):
        super().__init__()
        self.figures = []
        self.tags = set()
        self.text = []

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        attributes = dict(attrs)
        if "data-figure" in attributes:
            self.figures.append((attributes["data-figure"], attributes["data-value"]))

    def handle_data(self, data):
        self.text.append(data)


def at(document, path):
    for step in path.split("."):
        document = document[int(step)] if isinstance(document, list) else document[step]
    return document


class ReportPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tarvo-report-page-")
        cls.root = pathlib.Path(cls.scratch.name)
        (cls.root / "records.jsonl").write_text(records())
        done = subprocess.run([PROGRAM, "--json", "report", "records.jsonl", "--html",
                               "shift.html"], cwd=cls.root, capture_output=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(done.stderr)
        cls.json = json.loads(done.stdout)
        cls.page = (cls.root / "shift.html").read_text()

    @classmethod
    def tearDownClass(cls):
        if KEEP:
            for name in ("shift.html", "desktop.png", "phone.png", "shift.pdf"):
                if (cls.root / name).exists():
                    shutil.copy(cls.root / name, KEEP / name)
        cls.scratch.cleanup()

    def chromium(self, *args):
        profile = tempfile.mkdtemp(dir=self.root, prefix="profile-")
        command = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", f"--user-data-dir={profile}", "--hide-scrollbars"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        done = subprocess.run(command + list(args) + [(self.root / "shift.html").as_uri()],
                              capture_output=True, timeout=120, cwd=self.root)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-2000:])
        return done.stdout.decode()

    def test_the_page_shows_the_figures_of_the_json_document(self):
        parsed = Figures()
        parsed.feed(self.chromium("--dump-dom"))
        self.assertNotIn("script", parsed.tags)  # a record's text stayed text
        self.assertIn("svg", parsed.tags)
        shown = "".join(parsed.text)
        self.assertIn("<script>alert(1)</script>\\x1b[31m", shown)
        figures = dict(parsed.figures)
        for path, value in parsed.figures:
            with self.subTest(path):
                self.assertEqual(json.loads(value), at(self.json, path))
        # The charts and tables cover what the page is for, one figure each.
        for path in ["firstPassYield.percent", "firstPassYield.units",
                     "firstPassYield.interruptedRuns", "firstPassYield.goldenRecords",
                     "failures.0.runs", "failures.0.example", "interrupted.0.runs",
                     "sessions.0.operator", "sessions.0.lot", "images.0.sha256"]:
            self.assertIn(path, figures)
        for i in range(len(self.json["hours"])):
            for key in ("output", "percent", "units", "passedFirstAttempt", "interrupted"):
                self.assertIn(f"hours.{i}.{key}", figures)
        for i in range(len(self.json["stationSockets"])):
            self.assertIn(f"stationSockets.{i}.percent", figures)
        for i in range(len(self.json["failures"])):
            self.assertIn(f"failures.{i}.runs", figures)

    def test_the_page_loads_nothing_and_prints_on_a4(self):
        self.assertIsNone(re.search(r"(src|href)\s*=", self.page))
        self.assertIsNone(re.search(r"https?://(?!www\.w3\.org/2000/svg)", self.page))
        self.assertIn("default-src 'none'", self.page)
        self.chromium("--window-size=1100,3000", "--screenshot=desktop.png")
        self.chromium("--window-size=390,4200", "--screenshot=phone.png")
        self.chromium("--no-pdf-header-footer", "--print-to-pdf=shift.pdf")
        for name in ("desktop.png", "phone.png"):
            self.assertGreater((self.root / name).stat().st_size, 10000, name)
        pdfinfo = shutil.which("pdfinfo")
        if pdfinfo:
            info = subprocess.run([pdfinfo, "shift.pdf"], cwd=self.root, capture_output=True,
                                  text=True, timeout=60).stdout
            self.assertRegex(info, r"Page size:.*pts \(A4\)")
        else:
            self.assertIn(b"/MediaBox [0 0 595", (self.root / "shift.pdf").read_bytes())


def main():
    global PROGRAM, KEEP
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="tarvo-cli")
    parser.add_argument("--keep", help="a folder for the page, its screenshots and its PDF")
    args, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(args.program)
    if args.keep:
        KEEP = pathlib.Path(args.keep)
        KEEP.mkdir(parents=True, exist_ok=True)
    if CHROMIUM is None:
        print("skipped: the page test needs chromium")
        sys.exit(77)
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(rest, sys.modules[__name__]) if rest
             else loader.loadTestsFromTestCase(ReportPageTest))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
