#!/usr/bin/env python3
"""A rehearsal with simulated devices behaves like the line.

A device.cfg means the same under tarvo-cli --sim as under the device host: one table of
device settings, each run through both (the simulator inside tarvo-cli, and the Linux HID
backend over the hidraw node the device host serves from the same folder), with the same exit
code and words expected of both. A device that does not answer costs its control time-out in
both; a value out of range is refused in both, naming the range. Two stations on the same
simulated devices share their memory, as two programs on real devices do.
  sim_rehearsal_test.py --program tarvo-cli --devicehost tarvo-devicehost"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
DEVICE_HOST = None
TIMEOUT_MS = 1500  # a control time-out long enough to tell from an answer at once

# device.cfg, command, exit code, words in stdout or stderr.
CASES = [
    ("", ["info"], 0, "OK [0] 0a12:0001"),
    (f"answer=never\ncontrol_timeout_ms={TIMEOUT_MS}\n", ["info"], 3, "no matching device"),
    (f"answer=never\ncontrol_timeout_ms={TIMEOUT_MS}\noutput=0\nfeature=65\n", ["info"], 3,
     "no matching device"),
    ("answer=garbage\n", ["info"], 0, "revision 236.226, build 29400"),
    ("unanswered=1d\n", ["info"], 3, "no matching device"),
    ("unanswered=15\n", ["burn", "fw.rom"], 1, "stopped answering during the read-back"),
    ("open=denied\n", ["info"], 3, "cannot be opened: permission denied"),
    ("answer_delay_ms=200\n", ["info"], 0, "OK [0] 0a12:0001"),
    ("report_ids=2\n", ["info"], 3, "no matching device"),  # numbered reports: not ours
    ("interrupt_out=1\n", ["info"], 0, "OK [0] 0a12:0001"),
    ("control_reports=0\n", ["info"], 0, "OK [0] 0a12:0001"),
    ("answer_pipe=control\nfeature=65\n", ["info"], 0, "OK [0] 0a12:0001"),
]


class SimDevicesCase(unittest.TestCase):
    """A fresh folder with fw.rom; devs/ holds the device folders."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tarvo-parity-")
        self.root = self.dir.name
        generator = random.Random(7)
        image = bytearray(generator.getrandbits(8) for _ in range(32768))
        image[0x7FC0:] = b"\xff" * 0x40  # what a burn leaves in the serial-number area
        with open(os.path.join(self.root, "fw.rom"), "wb") as f:
            f.write(image)

    def tearDown(self):
        self.dir.cleanup()


class SimParityTest(SimDevicesCase):
    def device(self, config):
        folder = os.path.join(self.root, "devs", "d1")
        subprocess.run(["rm", "-rf", os.path.join(self.root, "devs")], check=True)
        os.makedirs(folder)
        with open(os.path.join(folder, "device.cfg"), "w") as f:
            f.write(config)

    def run_both(self, args):
        """{backend: (exit code, stdout + stderr, seconds)}, each over a fresh device."""
        commands = {
            "sim": [PROGRAM, "--sim", "devs"] + args,
            "host": [DEVICE_HOST, "--devices", "devs", "--", PROGRAM] + args,
        }
        results = {}
        for backend, command in commands.items():
            self.device(self.config)
            start = time.monotonic()
            done = subprocess.run(command, cwd=self.root, capture_output=True, text=True,
                                  timeout=120)
            results[backend] = (done.returncode, done.stdout + done.stderr,
                                time.monotonic() - start)
        return results

    def test_each_setting_means_the_same_to_both(self):
        for config, args, code, says in CASES:
            self.config = config
            for backend, (got, output, seconds) in self.run_both(
                    args + ["--progress", "none"]).items():
                with self.subTest(config=config, backend=backend):
                    self.assertEqual(got, code, output)
                    self.assertIn(says, output)
                    if "answer=never" in config:
                        # Not a speed figure: the failure must not come before the time-out.
                        self.assertGreaterEqual(seconds, TIMEOUT_MS / 1000, output)

    def test_a_value_out_of_range_is_refused_naming_the_range(self):
        for config, words in [
            ("latency_us=2000000\n", "latency_us='2000000' is out of range (0 to 1000000)"),
            ("control_timeout_ms=-1\n", "control_timeout_ms='-1' is out of range (0 to 60000)"),
            ("answer=sometimes\n", "cannot read answer='sometimes' (never, garbage)"),
        ]:
            self.config = config
            for backend, (got, output, _) in self.run_both(["info"]).items():
                with self.subTest(config=config, backend=backend):
                    self.assertNotEqual(got, 0, output)  # the device is left out
                    self.assertIn(words, output)


class SharedDeviceTest(SimDevicesCase):
    def test_two_stations_on_one_device_folder_see_each_others_burns(self):
        for name, port in (("s1", "1-2.1"), ("s2", "1-2.2")):
            os.makedirs(os.path.join(self.root, "devs", name))
            with open(os.path.join(self.root, "devs", name, "device.cfg"), "w") as f:
                f.write(f"port={port}\nlatency_us=1000\n")  # a burn takes seconds

        def station(log):
            return subprocess.Popen([PROGRAM, "--sim", "devs", "station", "fw.rom", "--device",
                                     "0a12:0001", "--count", "2", "--log", f"{log}.jsonl"],
                                    cwd=self.root, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)

        # The second station starts while the first burns both devices: it finds them held,
        # waits its turn and then compares with what the first one wrote.
        first = station("a")
        seen = []
        while sum(line.startswith("started") for line in seen) < 2:
            line = first.stdout.readline()
            self.assertTrue(line, "".join(seen))
            seen.append(line)
        second = station("b")
        outputs = ["".join(seen) + first.communicate(timeout=120)[0],
                   second.communicate(timeout=120)[0]]
        for process, output in zip((first, second), outputs):
            self.assertEqual(process.returncode, 0, output)
        runs = {}
        for log in ("a", "b"):
            with open(os.path.join(self.root, f"{log}.jsonl"), encoding="utf-8") as f:
                for record in (json.loads(line) for line in f if line.strip()):
                    if record.get("result"):
                        runs.setdefault(record["port"], []).append(
                            "identical" if record["message"].startswith("already identical")
                            else "burned" if record["message"].startswith("burned and verified")
                            else record["message"])
        self.assertEqual({port: sorted(kinds) for port, kinds in runs.items()},
                         {"1-2.1": ["burned", "identical"], "1-2.2": ["burned", "identical"]},
                         outputs)


def main():
    global PROGRAM, DEVICE_HOST
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--devicehost", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(args.program)
    DEVICE_HOST = os.path.abspath(args.devicehost)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
