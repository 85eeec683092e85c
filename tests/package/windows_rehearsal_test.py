#!/usr/bin/env python3
"""A rehearsal from the Windows x64 archive alone, as its README.txt tells a user without
hardware: unpack the archive, copy its examples folder somewhere writable, open the shipped
station file in tarvo-station.exe and press Start. The simulated devices burn; the records
carry the station file's tags and say that they are a rehearsal. Runs under Wine (inside
scripts/wine-session); tarvo-station-driver.exe, a test tool of the build, presses Start.
  windows_rehearsal_test.py dist/tarvo-VERSION-windows-x64.zip DRIVER.exe"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

ARCHIVE = None
DRIVER = None
WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class WindowsRehearsalTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="tarvo-win-rehearsal-")
        top = pathlib.Path(self.scratch.name)
        with zipfile.ZipFile(ARCHIVE) as archive:
            archive.extractall(top / "unpacked")
        self.program = top / "unpacked" / "tarvo-station.exe"
        self.work = top / "rehearsal"
        shutil.copytree(top / "unpacked" / "examples", self.work)

    def tearDown(self):
        self.scratch.cleanup()

    def drive(self, *args):
        # Into a file, not a pipe: a Wine service the driver starts may keep a pipe open.
        with tempfile.TemporaryFile() as out:
            done = subprocess.run([WINE, DRIVER, *args], stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.STDOUT, timeout=300)
            out.seek(0)
            said = out.read().decode("utf-8", "replace").replace("\r", "")
        self.assertEqual(done.returncode, 0, said)
        return said

    def test_the_shipped_station_file_burns_the_example_devices(self):
        station = subprocess.Popen([WINE, str(self.program),
                                    windows_path(self.work / "station.tarvo")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            self.drive("start", "--seconds", "60")
            self.drive("wait", "OK - remove", "2", "--seconds", "180")
            tiles = self.drive("tiles")
            self.drive("close", "--seconds", "60")
            self.assertEqual(station.wait(timeout=60), 0)
        finally:
            if station.poll() is None:
                station.kill()
        self.assertIn("A1 | OK - remove | DEMO0001", tiles)
        self.assertIn("A2 | OK - remove | DEMO0002", tiles)

        with open(self.work / "records.jsonl", encoding="utf-8") as records:
            lines = [json.loads(line) for line in records if line.strip()]
        devices = [r for r in lines if r.get("kind") != "session"]
        self.assertEqual(sorted(r["serialNumber"] for r in devices), ["DEMO0001", "DEMO0002"])
        self.assertEqual({r["result"] for r in devices}, {"ok"}, devices)
        for record in lines:
            self.assertEqual(record["program"], "tarvo-station", record)
            self.assertEqual(record["tags"], {"line": "rehearsal"}, record)
        (start,) = [r for r in lines if r.get("event") == "start"]
        self.assertIs(start["settings"]["simulated"], True, start)


def main():
    global ARCHIVE, DRIVER
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    ARCHIVE = os.path.abspath(sys.argv.pop(1))
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
