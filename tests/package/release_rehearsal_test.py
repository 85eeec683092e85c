#!/usr/bin/env python3
"""A rehearsal from the Linux tarball alone, as a user of the release without the sources
makes it: unpack the tarball, copy its examples/ somewhere writable, and follow the "try it"
steps of the docs with the tarball's tarvo-cli over the example's simulated devices. Nothing
of the source tree or the build is on the way: the commands run in a scratch folder with a
bare PATH.
  release_rehearsal_test.py dist/tarvo-cli-VERSION-linux-x86_64.tar.gz"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

TARBALL = None


class ReleaseRehearsalTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="tarvo-rehearsal-")
        top = pathlib.Path(self.scratch.name)
        with tarfile.open(TARBALL) as archive:
            archive.extractall(top / "unpacked", filter="data")
        (folder,) = (top / "unpacked").iterdir()
        self.program = folder / "tarvo-cli"
        # The installed examples are read-only for a user; the copy keeps the devices' memory.
        self.work = top / "rehearsal"
        shutil.copytree(folder / "examples", self.work)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": str(top), "LANG": "C.UTF-8"}

    def tearDown(self):
        self.scratch.cleanup()

    def run_cli(self, *args):
        done = subprocess.run([str(self.program), *args], cwd=self.work, env=self.env,
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout, done.stderr

    def test_the_examples_rehearse_a_station(self):
        code, out, err = self.run_cli("--sim", "devices", "list")
        self.assertEqual(code, 0, err)
        self.assertEqual([line.split()[3] for line in out.splitlines()[1:]],
                         ["1-2.1", "1-2.2"], out)

        code, out, err = self.run_cli("--sim", "devices", "station", "sample.rom",
                                      "--device", "0a12:0001", "--count", "2",
                                      "--log", "records.jsonl")
        self.assertEqual(code, 0, out + err)
        with open(self.work / "records.jsonl", encoding="utf-8") as records:
            devices = [json.loads(line) for line in records if line.strip()]
        devices = [r for r in devices if r.get("result")]
        self.assertEqual(sorted(r["serialNumber"] for r in devices), ["DEMO0001", "DEMO0002"])
        self.assertEqual({r["result"] for r in devices}, {"ok"}, devices)

        # The devices keep what was burned: a verify afterwards finds both identical.
        code, out, err = self.run_cli("--sim", "devices", "verify", "sample.rom", "--all",
                                      "--progress", "none")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(out.count("identical to the image"), 2, out)


def main():
    global TARBALL
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    TARBALL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
