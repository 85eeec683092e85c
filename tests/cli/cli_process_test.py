#!/usr/bin/env python3
"""The real tarvo-cli program, run as a script would run it, over simulated devices kept as
folders (--sim): natively, or tarvo-cli.exe under Wine through a runner (scripts/wine-run).
With --devicehost, the Linux program over the same folder devices served as hidraw nodes
(CliHidrawTest): its own HID backend, as a user's machine runs it.

Each case makes a real situation (a device unplugged mid-burn, a blank device, an oversized
file, Ctrl+C) and checks the exit code, stdout, stderr and the devices' memory files.
"""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import unittest

MEMORY_SIZE = 32768
PROGRAM = None  # command prefix: [runner..., program]
DEVICEHOST = None  # tarvo-devicehost, for CliHidrawTest


def random_image(size=MEMORY_SIZE, seed=5):
    generator = random.Random(seed)
    image = bytearray(generator.getrandbits(8) for _ in range(size))
    image[0] = 0x5A
    for address in (0x7FC0, 0x7FC1):  # what a burn leaves in the serial-number area
        if address < size:
            image[address] = 0xFF
    image[4], image[5], image[10], image[11] = 2, 3, 5, 2  # revision 3.2, build 517
    return bytes(image)


class Result:
    def __init__(self, code, out, err):
        self.code, self.out, self.err = code, out, err

    def __repr__(self):
        return f"exit {self.code}\n--- stdout\n{self.out}--- stderr\n{self.err}"


class DeviceFolders(unittest.TestCase):
    """A fresh folder with the image fw.rom and devs/, one sub-folder per device."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tarvo-cli-")
        self.root = self.dir.name
        os.mkdir(os.path.join(self.root, "devs"))
        self.image = random_image()
        self.write("fw.rom", self.image)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, data):
        with open(os.path.join(self.root, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.root, name), "rb") as f:
            return f.read()

    def device(self, name, config=""):
        os.mkdir(os.path.join(self.root, "devs", name))
        self.write(os.path.join("devs", name, "device.cfg"), config.encode())

    def memory(self, name):
        return self.read(os.path.join("devs", name, "memory.bin"))

    def transcript(self, name):
        path = os.path.join(self.root, "devs", name, "transcript.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.split()[0] for line in f if line.strip()]


class CliProcessTest(DeviceFolders):
    def run_cli(self, *args, sim=True):
        command = PROGRAM + (["--sim", "devs"] if sim else []) + list(args)
        done = subprocess.run(command, cwd=self.root, capture_output=True, timeout=300)
        return Result(done.returncode, decode(done.stdout), decode(done.stderr))

    def test_every_exit_code_from_a_real_situation(self):
        self.device("good", "serial=G1\n")
        self.device("unplugged", "pid=0002\nunplug_after=300\n")
        self.write("big.rom", bytes(MEMORY_SIZE + 1))
        cases = [
            (0, ["burn", "fw.rom", "--serial-number", "G1"], "OK [0] 0a12:0001 serial G1"),
            (1, ["burn", "fw.rom", "--device", "0a12:0002"], "FAILED [1] 0a12:0002"),
            (2, ["frobnicate"], ""),
            (3, ["info"], ""),  # two devices and no --all
            (3, ["info", "--device", "0a12:0009", "--wait", "0.5"], ""),
            (4, ["verify", "fw.rom", "--device", "0a12:0002"], "differs from the image"),
            (5, ["burn", "big.rom", "--index", "0"], ""),
        ]
        for code, args, says in cases:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assertEqual(result.code, code, result)
                self.assertIn(says, result.out, result)
                if code in (2, 3, 5):
                    self.assertIn("tarvo-cli: error: ", result.err.splitlines()[0], result)
        self.assertEqual(self.memory("good"), self.image)

    def test_all_with_one_failing_device_of_three_as_json(self):
        for name in ("a", "b", "c"):
            self.device(name, "unplug_after=500\n" if name == "b" else "paged=1\n")
        result = self.run_cli("--json", "burn", "fw.rom", "--all", "--progress", "none")
        self.assertEqual(result.code, 1, result)
        document = json.loads(result.out)
        self.assertEqual(document["command"], "burn")
        self.assertEqual(document["exitCode"], 1)
        by_path = {d["path"]: d for d in document["devices"]}
        self.assertEqual(len(by_path), 3, result)
        for name in ("a", "b", "c"):
            entry = by_path["\\\\?\\sim#" + name]
            self.assertEqual(entry["ok"], name != "b", entry)
            self.assertEqual(entry["exitCode"], 1 if name == "b" else 0, entry)
            self.assertIsInstance(entry["milliseconds"], int)
            if name != "b":
                self.assertEqual((entry["revision"], entry["build"]), ("3.2", "517"))
                self.assertEqual(self.memory(name), self.image)
        self.assertEqual(self.memory("b")[0], 0xFF)

    def test_dump_burned_back_restores_the_device(self):
        self.device("original")
        self.device("spare", "pid=0002\nfeature=65\noutput=0\n")
        saved = random_image(seed=11)
        self.write(os.path.join("devs", "original", "memory.bin"), saved)
        result = self.run_cli("dump", "saved.bin", "--index", "0")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(self.read("saved.bin"), saved)
        self.assertEqual(self.run_cli("dump", "saved.bin", "--index", "0").code, 2)

        result = self.run_cli("burn", "saved.bin", "--device", "0a12:0002")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(self.memory("spare"), saved)
        self.write(os.path.join("devs", "original", "memory.bin"), bytes(MEMORY_SIZE))
        self.assertEqual(self.run_cli("burn", "saved.bin", "--index", "0").code, 0)
        self.assertEqual(self.memory("original"), saved)
        self.assertEqual(sorted(os.listdir(self.root)), ["devs", "fw.rom", "saved.bin"])

    def test_dry_run_sends_nothing_that_writes(self):
        self.device("d1", "paged=1\n")
        before = self.memory_after_list("d1")
        result = self.run_cli("burn", "fw.rom", "--dry-run", "--skip-if-same")
        self.assertEqual(result.code, 0, result)
        self.assertIn("dry run: would write 32768 bytes over revision 255.255", result.out)
        self.assertEqual(self.memory("d1"), before)
        commands = set(self.transcript("d1"))
        self.assertTrue(commands, "the transcript records the reads")
        self.assertLessEqual(commands, {"1D", "15", "29"}, commands)

    def memory_after_list(self, name):
        self.assertEqual(self.run_cli("list").code, 0)
        return self.memory(name)

    def test_ctrl_c_stops_the_burn_after_its_current_chunk(self):
        self.device("slow", "latency_us=4000\n")
        process = subprocess.Popen(
            PROGRAM + ["--sim", "devs", "burn", "fw.rom", "--progress", "json"],
            cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        try:
            for line in process.stderr:
                progress = json.loads(decode(line))
                if progress["phase"] == "write" and progress["position"] >= 1200:
                    break
            os.killpg(process.pid, signal.SIGINT)
            out, err = process.communicate(timeout=120)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        result = Result(process.returncode, decode(out), decode(err))
        self.assertEqual(result.code, 130, result)
        self.assertIn("interrupted while writing", result.out, result)
        self.assertTrue(result.out.startswith("FAILED [0] 0a12:0001"), result)
        memory = self.memory("slow")
        self.assertEqual(memory[0], 0xFF, "address 0 holds 0xFF until a burn completes")
        self.assertEqual(memory[60:1200], self.image[60:1200], "the chunks before were written")

    def test_usage_and_help(self):
        result = self.run_cli("--help", sim=False)
        self.assertEqual(result.code, 0, result)
        for code in ("130", "  5 ", "  4 "):
            self.assertIn(code, result.out)
        result = self.run_cli("--version", sim=False)
        self.assertEqual(result.code, 0, result)
        self.assertRegex(result.out, r"^tarvo-cli [0-9]+(\.[0-9]+)+\n$")
        unicode_name = "f\u00fcr-\u00e9.rom"
        self.write(unicode_name, self.image[:100])
        result = self.run_cli("image-info", unicode_name, sim=False)
        self.assertEqual(result.code, 0, result)
        self.assertTrue(result.out.startswith(unicode_name + ": 100 bytes, revision 3.2"), result)


class CliHidrawTest(DeviceFolders):
    def run_hosted(self, *args):
        command = [DEVICEHOST, "--devices", "devs", "--"] + PROGRAM + list(args)
        done = subprocess.run(command, cwd=self.root, capture_output=True, timeout=300)
        return Result(done.returncode, decode(done.stdout), decode(done.stderr))

    def test_lists_burns_and_verifies_hidraw_devices(self):
        self.device("out", "serial=H1\n")
        self.device("feature", "pid=0002\nfeature=65\noutput=0\npaged=1\n")
        result = self.run_hosted("list")
        self.assertEqual(result.code, 0, result)
        rows = [line.split() for line in result.out.splitlines()[1:]]
        self.assertEqual(sorted((r[1], r[2], r[3].startswith("/dev/hidraw")) for r in rows),
                         [("0a12:0001", "output/input", True), ("0a12:0002", "feature", True)],
                         result)

        result = self.run_hosted("burn", "fw.rom", "--all", "--progress", "none")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(result.out.count("OK ["), 2, result)
        for name in ("out", "feature"):
            self.assertEqual(self.memory(name), self.image, name)

        result = self.run_hosted("verify", "fw.rom", "--serial-number", "H1")
        self.assertEqual(result.code, 0, result)
        self.write(os.path.join("devs", "out", "memory.bin"), bytes(MEMORY_SIZE))
        result = self.run_hosted("verify", "fw.rom", "--serial-number", "H1")
        self.assertEqual(result.code, 4, result)


def decode(data):
    return data.decode("utf-8", errors="replace").replace("\r\n", "\n")


def main():
    global PROGRAM, DEVICEHOST
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="tarvo-cli or tarvo-cli.exe")
    parser.add_argument("--runner", help="runs the program, e.g. scripts/wine-run")
    parser.add_argument("--devicehost", help="tarvo-devicehost, for CliHidrawTest")
    args, rest = parser.parse_known_args()
    runner = [os.path.abspath(args.runner)] if args.runner else []
    PROGRAM = runner + [os.path.abspath(args.program)]
    DEVICEHOST = os.path.abspath(args.devicehost) if args.devicehost else None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
