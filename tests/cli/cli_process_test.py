#!/usr/bin/env python3
"""The real tarvo-cli program, run as a script would run it, over simulated devices kept as
folders: with --sim, natively or tarvo-cli.exe under Wine through a runner (scripts/wine-run);
or, with --devicehost, through the Linux HID backend and real hidraw nodes that the device
host serves from the same folders.

Each case makes a real situation (a device unplugged mid-burn, a blank device, an oversized
file, Ctrl+C) and checks the exit code, stdout, stderr and the devices' memory files.
"""

import argparse
import hashlib
import json
import os
import random
import re
import resource
import shutil
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

MEMORY_SIZE = 32768
PROGRAM = None  # command prefix: [runner..., program]
RUNNER = False  # the program runs through a runner (Wine)
DEVICE_HOST = None  # tarvo-devicehost, for DeviceHostTest
PLANTED_DLL = None  # a hid.dll that leaves a marker beside itself when loaded
PLANTED_MARKER = "planted-hid-dll-ran.txt"
RUNNER_COMMAND = []  # the runner alone, for helper programs
END_SESSION = None  # Windows: a helper that ends the session for a running tarvo-cli
SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "tarvo-cli-record.schema.json")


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


class FolderDevicesCase(unittest.TestCase):
    """A fresh folder with devs/ for the device folders and fw.rom."""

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



def read_log(path):
    """Every JSON record of a station's log (none while it does not exist)."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def read_records(path):
    """The device records of a station's log, without its session records."""
    return [r for r in read_log(path) if r.get("kind") != "session"]


def read_sessions(path):
    """The station's start and stop records."""
    return [r for r in read_log(path) if r.get("kind") == "session"]


def read_terminal(leader):
    """Everything a program writes to a pseudo-terminal, until its other side is closed."""
    data = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        data += chunk
    return data


def wait_until(condition, timeout=60):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


class StationCase(FolderDevicesCase):
    """Devices plugged into and out of devs/ while a station runs: a prepared folder moved in
    is a plug, a folder moved out an unplug."""

    def setUp(self):
        super().setUp()
        os.mkdir(os.path.join(self.root, "stage"))
        os.mkdir(os.path.join(self.root, "gone"))
        self.log = os.path.join(self.root, "rec.jsonl")

    def plug(self, name, config=""):
        staged = os.path.join(self.root, "stage", name)
        if not os.path.isdir(staged):
            os.mkdir(staged)
            with open(os.path.join(staged, "device.cfg"), "w") as f:
                f.write(config)
        os.rename(staged, os.path.join(self.root, "devs", name))

    def unplug(self, name):
        """Moves the device out; it is staged again for a later plug, memory and all."""
        os.rename(os.path.join(self.root, "devs", name), os.path.join(self.root, "stage", name))

    def records(self):
        return read_records(self.log)

    def wait_records(self, count, timeout=60):
        self.assertTrue(wait_until(lambda: len(self.records()) >= count, timeout),
                        f"{len(self.records())} records, waited for {count}")

    def start_station(self, command, *args):
        return subprocess.Popen(command + ["station", "fw.rom", "--device", "0a12:0001",
                                           "--log", self.log] + list(args),
                                cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    def finish(self, process, timeout=120):
        try:
            out, err = process.communicate(timeout=timeout)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return Result(process.returncode, decode(out), decode(err))

    def result_of(self, serial):
        return [r["result"] for r in self.records() if r["serialNumber"] == serial]

    def scenario_of_six(self, command):
        """Six devices in a sequence: two at once, one that never answers, one unplugged
        mid-burn, one plugged again after its success."""
        station = self.start_station(command, "--count", "6")
        try:
            self.plug("d1", "serial=S1\n")
            self.wait_records(1)
            self.plug("d2", "serial=S2\n")
            self.plug("d3", "serial=S3\n")
            self.wait_records(3)
            self.plug("d4", "serial=S4\nanswer=never\n")
            self.wait_records(4)
            self.plug("d5", "serial=S5\nlatency_us=3000\n")
            # Pulled once it writes: its 547 chunks take several seconds.
            self.assertTrue(wait_until(lambda: "17" in self.transcript("d5")),
                            "d5 was never written to")
            self.unplug("d5")
            self.wait_records(5)
            self.unplug("d1")
            time.sleep(1.0)
            self.plug("d1")
        finally:
            result = self.finish(station)
        self.assertEqual(result.code, 1, result)
        self.assertEqual(len(self.records()), 6, result)
        self.assertEqual(self.result_of("S1"), ["ok", "ok"], result)
        for serial in ("S2", "S3"):
            self.assertEqual(self.result_of(serial), ["ok"], result)
        self.assertEqual(self.result_of("S4"), ["failed"], result)
        self.assertEqual(self.result_of("S5"), ["unplugged"], result)
        for name in ("d2", "d3"):
            self.assertEqual(self.memory(name), self.image, name)
        for record in self.records():
            self.assertEqual(record["image"]["sha256"], hashlib.sha256(self.image).hexdigest())
        return result


class CliProcessTest(FolderDevicesCase):
    def run_cli(self, *args, sim=True, timeout=300):
        command = PROGRAM + (["--sim", "devs"] if sim else []) + list(args)
        done = subprocess.run(command, cwd=self.root, capture_output=True, timeout=timeout)
        return Result(done.returncode, decode(done.stdout), decode(done.stderr))

    def test_every_exit_code_from_a_real_situation(self):
        self.device("good", "serial=G1\n")
        self.device("unplugged", "pid=0002\nunplug_after=300\n")
        self.write("big.rom", bytes(MEMORY_SIZE + 1))
        cases = [
            (0, ["burn", "fw.rom", "--serial-number", "G1"], "OK 0a12:0001 serial G1"),
            (1, ["burn", "fw.rom", "--device", "0a12:0002"], "FAILED 0a12:0002"),
            (2, ["frobnicate"], ""),
            (3, ["info"], ""),  # two devices and no --all
            (3, ["info", "--device", "0a12:0009", "--wait", "0.5"], ""),
            (4, ["verify", "fw.rom", "--device", "0a12:0002"], "the device memory differs at 0x0000"),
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

    def test_a_session_ending_stops_the_station_and_records_each_run_as_stopped(self):
        if not END_SESSION:
            self.skipTest("Windows only")
        for name in ("e1", "e2"):
            self.device(name, f"serial={name.upper()}\nlatency_us=3000\n")
        station = subprocess.Popen(
            PROGRAM + ["--sim", "devs", "station", "fw.rom", "--device", "0a12:0001",
                       "--log", "rec.jsonl"],
            cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        try:
            started = 0
            for line in station.stdout:
                started += " started " in decode(line)
                if started == 2:
                    break
            ended = subprocess.run(RUNNER_COMMAND + [END_SESSION], timeout=120)
            out, err = station.communicate(timeout=120)
        finally:
            if station.poll() is None:
                station.kill()
                station.wait()
        result = Result(station.returncode, decode(out), decode(err))
        self.assertEqual(ended.returncode, 0, "the station's window took the message")
        self.assertEqual(result.code, 130, result)
        records = read_records(os.path.join(self.root, "rec.jsonl"))
        self.assertEqual(sorted(r["serialNumber"] for r in records), ["E1", "E2"], result)
        self.assertEqual({r["result"] for r in records}, {"stopped"}, result)
        stop = read_sessions(os.path.join(self.root, "rec.jsonl"))[-1]
        self.assertEqual((stop["event"], stop["reason"], stop["exitCode"]),
                         ("stop", "session-end", 130), result)
        for name in ("e1", "e2"):
            self.assertEqual(self.memory(name)[0], 0xFF, "address 0 held until a burn completes")

    def test_dump_to_stdout_is_the_memory_byte_for_byte(self):
        self.device("d")
        memory = bytearray(random_image(seed=12))
        memory[0:4] = b"\n\r\n\x1a"  # what a text-mode stdout would change or end at
        self.write(os.path.join("devs", "d", "memory.bin"), bytes(memory))
        done = subprocess.run(PROGRAM + ["--sim", "devs", "dump", "-"], cwd=self.root,
                              capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, bytes(memory))
        self.assertIn("read 32768 bytes to stdout", decode(done.stderr))
        self.assertFalse(os.path.exists(os.path.join(self.root, "-")))

        # A reader that has gone: the dump fails with the file's exit code and says why.
        process = subprocess.Popen(PROGRAM + ["--sim", "devs", "dump", "-"], cwd=self.root,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdout.close()
        err = decode(process.stderr.read())
        self.assertEqual(process.wait(timeout=300), 5, err)
        self.assertIn("stdout cannot be written", err)

    def test_dump_to_stdout_refuses_a_terminal(self):
        if RUNNER:
            self.skipTest("a Unix terminal is no Windows console")
        import pty
        self.device("d")
        leader, follower = pty.openpty()
        try:
            done = subprocess.run(PROGRAM + ["--sim", "devs", "dump", "-"], cwd=self.root,
                                  stdout=follower, stderr=subprocess.PIPE, timeout=300)
        finally:
            os.close(follower)
            os.close(leader)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("dump -: stdout is a terminal", decode(done.stderr))
        self.assertEqual(self.transcript("d"), [])

    def test_an_empty_selection_value_is_a_usage_error_that_sends_nothing(self):
        self.device("a")
        self.device("b", "serial=B1\n")
        for option in ("--device", "--serial-number", "--path"):
            with self.subTest(option=option):
                result = self.run_cli("burn", "fw.rom", "--all", option, "")
                self.assertEqual(result.code, 2, result)
                self.assertEqual(len(result.err.splitlines()), 1, result)
                self.assertIn(option, result.err, result)
        self.assertEqual(self.run_cli("dump", "").code, 2)
        self.assertEqual(self.run_cli("wait", "--wait", "nan").code, 2)
        self.assertEqual((self.transcript("a"), self.transcript("b")), ([], []))

    def test_a_serial_number_selection_sends_nothing_to_other_devices(self):
        self.device("chosen", "serial=C1\n")
        self.device("other", "serial=O1\n")
        waiting = subprocess.Popen(
            PROGRAM + ["--sim", "devs", "wait", "--serial-number", "NONE", "--wait", "4"],
            cwd=self.root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            result = self.run_cli("burn", "fw.rom", "--serial-number", "C1", "--progress", "none")
        finally:
            self.assertEqual(waiting.wait(timeout=120), 3)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(self.memory("chosen"), self.image)
        self.assertEqual(self.transcript("other"), [], "no probe, no exchange with the other")

    def test_a_closed_stdout_leaves_every_burn_to_its_end_and_fails_the_command(self):
        self.device("fast")
        self.device("slow1", "latency_us=1500\n")
        self.device("slow2", "pid=0002\nlatency_us=1500\n")
        # burn --all | head -1: the reader goes away after the first final line.
        process = subprocess.Popen(
            PROGRAM + ["--sim", "devs", "burn", "fw.rom", "--all", "--progress", "none"],
            cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = process.stdout.readline()
        process.stdout.close()
        err = decode(process.stderr.read())
        code = process.wait(timeout=300)
        self.assertTrue(decode(first).startswith("OK "), first)
        self.assertEqual(code, 5, err)
        self.assertIn("stdout could not be written", err)
        for name in ("fast", "slow1", "slow2"):
            self.assertEqual(self.memory(name), self.image, name)

    def test_output_into_a_full_disk_is_exit_5(self):
        if RUNNER or not os.path.exists("/dev/full"):
            self.skipTest("/dev/full is Linux's")
        self.device("a")
        for args in (["--json", "burn", "fw.rom"], ["--json-lines", "verify", "fw.rom"],
                     ["list"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                done = subprocess.run(PROGRAM + ["--sim", "devs"] + args, cwd=self.root,
                                      stdout=full, stderr=subprocess.PIPE, timeout=300)
                self.assertEqual(done.returncode, 5, decode(done.stderr))
                self.assertIn("stdout could not be written", decode(done.stderr))
        self.assertEqual(self.memory("a"), self.image, "the burn went to its end")

    def test_sigterm_and_sighup_stop_like_ctrl_c_with_every_final_line(self):
        if RUNNER:
            self.skipTest("SIGTERM and SIGHUP are POSIX signals")
        for number, (sig, code) in enumerate(((signal.SIGTERM, 143), (signal.SIGHUP, 129))):
            names = [f"t{number}a", f"t{number}b"]
            for name in names:
                self.device(name, f"pid={number + 1:04x}\nlatency_us=3000\n")
            with self.subTest(signal=sig):
                process = subprocess.Popen(
                    PROGRAM + ["--sim", "devs", "--json", "burn", "fw.rom", "--all",
                               "--device", f"0a12:{number + 1:04x}", "--progress", "json"],
                    cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for line in process.stderr:
                    progress = json.loads(decode(line))
                    if progress["phase"] == "write" and progress["position"] >= 600:
                        break
                process.send_signal(sig)
                out, err = process.communicate(timeout=120)
                self.assertEqual(process.returncode, code, decode(err))
                document = json.loads(decode(out))
                self.assertEqual(document["exitCode"], code)
                self.assertEqual(len(document["devices"]), 2, document)
                for entry in document["devices"]:
                    self.assertIn("interrupted", entry["message"], entry)
                for name in names:
                    self.assertEqual(self.memory(name)[0], 0xFF)

    def test_lines_never_mix_with_stdout_and_stderr_in_one_file(self):
        for index in range(3):
            self.device(f"m{index}", "latency_us=800\n")
        process = subprocess.Popen(
            PROGRAM + ["--sim", "devs", "burn", "fw.rom", "--all", "--progress", "json"],
            cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        lines = []
        try:
            for line in process.stdout:
                lines.append(decode(line))
                if len(lines) == 60:
                    os.killpg(process.pid, signal.SIGINT)
            process.wait(timeout=120)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(process.returncode, 130, "".join(lines))
        finals = 0
        for line in lines:
            if line.startswith(("OK ", "FAILED ")):
                finals += 1
            elif not line.startswith(("tarvo-cli: interrupted", "tarvo-cli: 3 devices: ")):
                self.assertEqual(json.loads(line)["total"], MEMORY_SIZE, line)
        self.assertEqual(finals, 3, "".join(lines))

    def test_text_and_hex_files_are_refused_and_nothing_is_sent(self):
        self.device("d")
        hex_lines = "".join(f":10{a:04X}00{'00' * 16}{(0x100 - (0x10 + (a >> 8) + (a & 0xFF)) & 0xFF):02X}\n"
                            for a in range(0, 20000, 16))
        self.write("notes.rom", b"hello\n")
        self.write("piece.rom", hex_lines.encode()[:20000])
        for name, says in (("notes.rom", "text"), ("piece.rom", "Intel HEX")):
            with self.subTest(file=name):
                result = self.run_cli("burn", name, "--all")
                self.assertEqual(result.code, 5, result)
                self.assertIn(says, result.err, result)
        self.assertEqual(self.transcript("d"), [])
        result = self.run_cli("burn", "notes.rom", "--raw", "--progress", "none")
        self.assertEqual(result.code, 0, result)
        self.assertIn("leaves 32762 bytes", result.out, result)

    def test_station_burns_each_device_once_with_a_record_of_each(self):
        self.device("a", "serial=A1\n")
        self.device("b", "serial=B1\n")
        self.write("rec.jsonl", b"notes kept by hand\n")
        result = self.run_cli("station", "fw.rom", "--device", "0a12:0001", "--log", "rec.jsonl",
                              "--count", "2")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(self.memory("a"), self.image)
        self.assertEqual(self.memory("b"), self.image)
        lines = decode(self.read("rec.jsonl")).splitlines()
        self.assertEqual(lines[0], "notes kept by hand")
        records = [json.loads(line) for line in lines[1:]]
        self.assertEqual([r.get("event") for r in records], ["start", None, None, "stop"])
        records = records[1:3]
        self.assertEqual(sorted(r["serialNumber"] for r in records), ["A1", "B1"])
        self.assertEqual({r["result"] for r in records}, {"ok"})
        self.assertIn("station stopped: OK 2, failed 0, running 0", result.out, result)
        missing = self.run_cli("station", "fw.rom", "--device", "0a12:0001", "--log",
                               os.path.join("nowhere", "r.jsonl"))
        self.assertEqual(missing.code, 5, missing)

    def test_a_record_torn_by_a_full_disk_never_swallows_another_stations(self):
        if RUNNER:
            self.skipTest("the file size limit stands in for a full disk on POSIX")
        self.device("a", "serial=A1\n")
        command = PROGRAM + ["--sim", "devs", "station", "fw.rom", "--device", "0a12:0001",
                             "--log", "rec.jsonl", "--count", "1"]
        # The station's start record, as long as it will be again: the disk fills 200 bytes
        # after it.
        self.write("rec.jsonl", b"")
        self.assertEqual(subprocess.run(command, cwd=self.root, capture_output=True,
                                        timeout=300).returncode, 0)
        start_length = len(self.read("rec.jsonl").split(b"\n")[0]) + 1
        self.write("rec.jsonl", b"")

        def full_disk():  # the file may grow by 200 bytes past the start record
            resource.setrlimit(resource.RLIMIT_FSIZE,
                               (start_length + 200, resource.RLIM_INFINITY))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        done = subprocess.run(command, cwd=self.root, capture_output=True, timeout=300,
                              preexec_fn=full_disk)
        station_a = Result(done.returncode, decode(done.stdout), decode(done.stderr))
        self.assertEqual(station_a.code, 5, station_a)
        # The device's record and the stop record after it: printed whole, both.
        lost = [json.loads(line) for line in station_a.err.splitlines() if line.startswith("{")]
        self.assertEqual([r.get("event") for r in lost], [None, "stop"], station_a)
        self.assertEqual(lost[0]["serialNumber"], "A1")
        self.assertEqual(lost[1]["reason"], "record-failure")
        written = decode(self.read("rec.jsonl"))
        self.assertEqual(len(written), start_length + 200)
        self.assertEqual(json.loads(written.split("\n")[0])["event"], "start")
        # Space is back; another station's record starts on a line of its own.
        os.rename(os.path.join(self.root, "devs", "a"), os.path.join(self.root, "a"))
        self.device("b", "serial=B1\n")
        station_b = self.run_cli("station", "fw.rom", "--device", "0a12:0001", "--log", "rec.jsonl",
                                 "--count", "1")
        self.assertEqual(station_b.code, 0, station_b)
        lines = decode(self.read("rec.jsonl")).split("\n")
        # A's start record, the fragment, B's start, device and stop records, "" after the last
        self.assertEqual(len(lines), 6, lines)
        self.assertEqual(json.loads(lines[3])["serialNumber"], "B1")

    def test_station_refuses_what_burn_refuses_and_burns_only_its_product_and_ports(self):
        self.device("a", "serial=A1\nport=1-2.1\n")
        self.device("b", "serial=B1\nport=1-2.2\n")
        self.device("other", "pid=0002\nport=1-2.3\n")
        self.write("fw.hex", "".join(
            f":10{a:04X}00{'00' * 16}{(0x100 - (0x10 + (a >> 8) + (a & 0xFF))) & 0xFF:02X}\n"
            for a in range(0, 8000, 16)).encode())
        refused = [
            (5, ["station", "fw.hex", "--device", "0a12:0001"], "Intel HEX"),
            (2, ["station", "fw.rom"], "attached now: 0a12:0001 (2 devices), 0a12:0002"),
            (2, ["station", "fw.rom", "--device", "0a12:0001", "--json-lines"], "--json-lines"),
            (2, ["station", "fw.rom", "--device", "0a12:0001", "-q"], "-q is not for station"),
            (2, ["station", "fw.rom", "--device", "0a12:0001", "--progress", "none"],
             "--progress is not for station"),
        ]
        for tag, says in ((["lot=1", "wo=7", "lot=2"], "--tag lot is given twice"),
                          (["=L1"], "--tag '=L1' is not KEY=VALUE"),
                          (["work order=7"], "--tag 'work order=7' is not KEY=VALUE"),
                          (["lot"], "--tag 'lot' is not KEY=VALUE"),
                          (["lot="], "--tag lot has no value"),
                          ([f"t{i}=v" for i in range(33)], "33 tags of"),
                          ([f"t{i}={'v' * 1000}" for i in range(17)], "17 tags of")):
            tags = [part for value in tag for part in ("--tag", value)]
            refused.append((2, ["station", "fw.rom", "--device", "0a12:0001"] + tags, says))
        for failures in ("0", "-1", "x"):
            refused.append((2, ["station", "fw.rom", "--device", "0a12:0001",
                                "--stop-after-failures", failures],
                            f"--stop-after-failures takes a number of failures in a row from 1, "
                            f"not '{failures}'"))
        for command in ("station", "info", "wait", "burn"):
            for port in (" 1-2.2", "1-2.*"):
                args = [command] + (["fw.rom"] if command in ("station", "burn") else [])
                refused.append((2, args + ["--device", "0a12:0001", "--port", port],
                                f"not '{port}'"))
        for code, args, says in refused:
            with self.subTest(args=args):
                # --count: a station that took the image would still end.
                log = ["--log", "r.jsonl", "--count", "2"] if args[0] == "station" else []
                # Refused at once; a station that took a port matching nothing would run on.
                result = self.run_cli(*args, *log, timeout=60)
                self.assertEqual(result.code, code, result)
                self.assertIn(says, result.out + result.err, result)  # --json-lines: on stdout
        for name in ("a", "b", "other"):
            self.assertEqual(self.transcript(name), [], name)
        self.assertFalse(os.path.exists(os.path.join(self.root, "r.jsonl")))
        result = self.run_cli("station", "fw.rom", "--device", "0a12:0001", "--port", "1-2.1,1-2.2",
                              "--log", "r.jsonl", "--count", "2")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(sorted(r["port"] for r in read_records(os.path.join(self.root, "r.jsonl"))),
                         ["1-2.1", "1-2.2"], result)
        self.assertEqual(self.transcript("other"), [])
        helped = self.run_cli("help", "station", sim=False)
        self.assertEqual(helped.code, 0, helped)
        for absent in ("--json", "--progress", "--quiet", "  3 ", "  4 "):
            self.assertNotIn(absent, helped.out)

    def test_expect_sha256_pins_the_image_of_burn_verify_and_station(self):
        self.device("d", "serial=D1\n")
        actual = hashlib.sha256(self.image).hexdigest()
        other = hashlib.sha256(b"another build").hexdigest()
        for args in (["burn", "fw.rom"], ["verify", "fw.rom"],
                     ["station", "fw.rom", "--device", "0a12:0001", "--log", "r.jsonl",
                      "--count", "1"]):
            with self.subTest(args=args):
                result = self.run_cli(*args, "--expect-sha256", other)
                self.assertEqual(result.code, 5, result)
                self.assertIn(actual, result.err, result)
                self.assertIn(other, result.err, result)
        self.assertEqual(self.transcript("d"), [])
        result = self.run_cli("burn", "fw.rom", "--expect-sha256", actual.upper(),
                              "--progress", "none")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(self.run_cli("verify", "fw.rom", "--expect-sha256", actual).code, 0)
        self.assertEqual(self.run_cli("burn", "fw.rom", "--expect-sha256", "xyz").code, 2)

    def test_a_device_cfg_line_the_simulator_cannot_read_is_a_usage_error(self):
        self.device("a", "latncy_us=1500\n")
        self.device("b", "answer=never\ncontrol_reports=0\n")  # the device host's keys
        result = self.run_cli("list")
        self.assertEqual(result.code, 2, result)
        self.assertEqual(len(result.err.splitlines()), 1, result)
        self.assertIn("unknown key 'latncy_us'", result.err)
        self.assertRegex(result.err, r"devs[/\\]a[/\\]device\.cfg")  # either separator
        self.assertEqual(self.transcript("b"), [])
        self.write(os.path.join("devs", "a", "device.cfg"), b"latency_us=1500\n")
        self.assertEqual(self.run_cli("list").code, 0)

    def test_station_leaves_out_a_device_that_comes_with_an_unknown_key(self):
        process = subprocess.Popen(
            PROGRAM + ["--sim", "devs", "station", "fw.rom", "--device", "0a12:0001", "--log",
                       "rec.jsonl", "--count", "1"],
            cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The devices come once the station runs (its session's first record is written): a
        # bad one there at the start is a mistake in the set-up, exit 2.
        log = os.path.join(self.root, "rec.jsonl")
        self.assertTrue(wait_until(lambda: read_log(log)), "the station did not start")
        # Each device folder comes whole, as a device does.
        for name, config in (("bad", b"colour=3\n"), ("good", b"serial=G1\n")):
            os.makedirs(os.path.join(self.root, "stage", name))
            self.write(os.path.join("stage", name, "device.cfg"), config)
            os.rename(os.path.join(self.root, "stage", name), os.path.join(self.root, "devs", name))
            time.sleep(0.5)
        out, err = process.communicate(timeout=300)
        result = Result(process.returncode, decode(out), decode(err))
        self.assertEqual(result.code, 0, result)
        self.assertIn("unknown key 'colour'; the device is left out", result.err)
        self.assertEqual(self.transcript("bad"), [])
        records = read_records(os.path.join(self.root, "rec.jsonl"))
        self.assertEqual([r["serialNumber"] for r in records], ["G1"], result)

    def test_records_match_the_json_schema(self):
        import jsonschema  # Debian: python3-jsonschema (scripts/setup)
        with open(SCHEMA_PATH) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        self.device("a", "serial=A1\n")
        self.device("b", "unplug_after=300\n")
        self.device("c", "feature=65\noutput=0\n")
        self.write("serial.rom", self.image[:0x7FC0] + b"\x12\x34" + self.image[0x7FC2:])
        self.write("short.rom", b"\x01\x02\x03")
        documents = [
            ["--json", "burn", "fw.rom", "--all", "--progress", "none"],
            ["--json", "verify", "serial.rom", "--all", "--full", "--progress", "none"],
            ["--json", "verify", "fw.rom", "--serial-number", "A1"],
            ["--json", "burn", "fw.rom", "--dry-run", "--index", "2"],
            ["--json", "dump", "out.bin", "--index", "0"],
            ["--json", "info"],  # several match: the candidates
            ["--json", "list"],
            ["--json", "image-info", "short.rom"],
            ["--json", "burn", "fw.rom", "--frobnicate"],
            ["--json", "wait", "--all", "--wait", "0"],
        ]
        lines = [
            ["--json-lines", "burn", "serial.rom", "--all", "--skip-if-same", "--progress", "none"],
            ["--json-lines", "list"],
            ["--json-lines", "info", "--device", "0a12:0009"],
        ]
        for args in documents + lines:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                records = [json.loads(line) for line in result.out.splitlines()]
                if args in documents:
                    self.assertEqual(len(records), 1, result)
                for record in records:
                    errors = [e.message for e in validator.iter_errors(record)]
                    self.assertEqual(errors, [], record)
                self.assertEqual(records[-1]["exitCode"], result.code, result)
        # A station's records: the same device fields, and what the station adds.
        self.write("rec.jsonl", b"")
        result = self.run_cli("station", "fw.rom", "--log", "rec.jsonl", "--count", "2",
                              "--device", "0a12:0001")
        station = read_log(os.path.join(self.root, "rec.jsonl"))
        self.assertEqual([r.get("event") for r in station], ["start", None, None, "stop"], result)
        for record in station:
            errors = [e.message for e in validator.iter_errors(record)]
            self.assertEqual(errors, [], record)
            if "image" in record:  # Absolute, on either system: /tmp/... or Z:\tmp\...
                self.assertRegex(record["image"]["path"], r"^(/|[A-Za-z]:\\)", record)
        # Session records with tags, and stopped by a signal, in a session of their own.
        self.write("tags.jsonl", b"")
        self.device("slow", "latency_us=2000\n")
        # SIGTERM on POSIX; under Wine the station ends with --count (a closed console is
        # the Windows session test's).
        reason, code = ("count", 0) if RUNNER else ("terminated", 143)
        tagged = subprocess.Popen(
            PROGRAM + ["--sim", "devs", "station", "fw.rom", "--log", "tags.jsonl", "--device",
                       "0a12:0001", "--tag", "operator=Ann \"Q\"", "--tag", "lot=L1"]
            + (["--count", "1"] if RUNNER else []),
            cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        try:
            if not RUNNER:
                self.assertTrue(wait_until(lambda: len(read_records(
                    os.path.join(self.root, "tags.jsonl"))) >= 3))
                os.killpg(tagged.pid, signal.SIGTERM)
            tagged.communicate(timeout=120)
        finally:
            if tagged.poll() is None:
                tagged.kill()
                tagged.wait()
        station = read_log(os.path.join(self.root, "tags.jsonl"))
        self.assertEqual(station[-1]["reason"], reason, station[-1])
        self.assertEqual(station[-1]["exitCode"], code)
        self.assertEqual(tagged.returncode, code)
        for record in station:
            self.assertEqual(record["tags"], {"operator": 'Ann "Q"', "lot": "L1"})
            errors = [e.message for e in validator.iter_errors(record)]
            self.assertEqual(errors, [], record)
        # The schema is strict: a field it does not describe is an error.
        record = json.loads(self.run_cli("--json", "list").out)
        record["devices"][0]["surprise"] = 1
        self.assertTrue(list(validator.iter_errors(record)))
        station[0]["tarvoVersion"] = "3.0"
        self.assertTrue(list(validator.iter_errors(station[0])))

    def test_all_bar_and_summary_on_a_terminal(self):
        if RUNNER:
            self.skipTest("Wine's console is not a POSIX terminal")
        import pty
        for name in ("a", "b", "c"):
            self.device(name, "latency_us=1500\n" + ("unplug_after=200\n" if name == "b" else ""))
        leader, follower = pty.openpty()
        try:
            process = subprocess.Popen(PROGRAM + ["--sim", "devs", "burn", "fw.rom", "--all"],
                                       cwd=self.root, stdout=subprocess.PIPE, stderr=follower)
            os.close(follower)
            screen = read_terminal(leader)
            out = process.stdout.read()
            code = process.wait(timeout=300)
        finally:
            os.close(leader)
        screen = decode(screen)
        self.assertEqual(code, 1, screen)
        self.assertEqual(len(decode(out).splitlines()), 3, out)
        redraws = screen.replace("\n", "\r").split("\r")
        self.assertTrue(any("[1] FAILED" in r and "%" in r for r in redraws), screen)
        self.assertTrue(any("[0] OK" in r or "[2] OK" in r for r in redraws), screen)
        self.assertRegex(screen, r"\d+\.\d KiB/s, \d+ s left")
        self.assertTrue(screen.rstrip().endswith("tarvo-cli: 3 devices: 2 OK, 1 FAILED"), screen)

    def station_on_a_terminal(self, columns, rows, *args, env=None):
        """The station with stdout and stderr on a terminal of this size; what the terminal
        shows at the end, its scrollback, each board that was on the screen before a redraw
        took it off, and the bytes written."""
        import fcntl
        import pty
        import struct
        import termios
        leader, follower = pty.openpty()
        fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        try:
            process = subprocess.Popen(
                PROGRAM + ["--sim", "devs", "station", "fw.rom", "--device", "0a12:0001"] +
                list(args), cwd=self.root, stdout=follower, stderr=follower,
                env=dict(os.environ, **(env or {})))
            os.close(follower)
            data = read_terminal(leader)
            code = process.wait(timeout=300)
        finally:
            os.close(leader)
        terminal = Terminal(columns, rows)
        terminal.feed(data.decode("utf-8", errors="replace"))
        return code, terminal, data.decode("utf-8", errors="replace")

    def test_station_board_fits_the_terminal_and_never_cuts_a_reason(self):
        if RUNNER:
            self.skipTest("a Unix terminal is no Windows console")
        reason = ("FAILED: the read-back differs at 0x0300: device 0x00, image 0x%02X: the device "
                  "did not keep what was written; the device holds 0xFF at address 0 until it "
                  "is burned again - unplug" % self.image[0x300])
        for name, port in (("a", "1-1"), ("b", "1-2"), ("c", "1-3")):
            self.device(name, f"port={port}\nserial=S-{name}\nlatency_us=1200\n" +
                        ("stuck=0300:00\n" if name == "b" else ""))
        for columns in (60, 80, 120):
            with self.subTest(columns=columns):
                code, terminal, raw = self.station_on_a_terminal(columns, 30, "--count", "3")
                self.assertEqual(code, 1, raw)
                screen = terminal.screen_text()
                # No board row reaches the last column, where it would wrap.
                for board in terminal.boards:
                    self.assertLess(max(map(len, board)), columns, board)
                # The failure is also said on stderr, above the board.
                top = next(i for i, row in enumerate(screen)
                           if row.startswith(os.path.join(self.root, "fw.rom")))
                self.assertTrue(screen[0].startswith("tarvo-cli: finished 1-2 "), screen)
                screen = screen[top:]
                tally = screen.index("OK 2, failed 1, running 0")
                header = " ".join(row.strip() for row in screen[:tally])
                self.assertIn("sha256 " + hashlib.sha256(self.image).hexdigest()[:12], header)
                self.assertIn("product 0a12:0001, every port; no records kept", header)
                rows = [row for row in screen[tally + 1:] if row]
                self.assertRegex(rows[0], r"^1-1 +0a12:0001  S-a +OK - unplug$")
                failed = rows.index(next(r for r in rows if r.startswith("1-2 ")))
                ok_row = rows.index(next(r for r in rows if r.startswith("1-3 ")))
                # The reason wraps under the state and is whole.
                self.assertEqual(" ".join(r.strip() for r in rows[failed:ok_row])
                                 .split("S-b ", 1)[1].strip(), reason, screen)
                self.assertEqual(rows[-1], "station stopped: OK 2, failed 1, running 0")
                # No board scrolled off: the image line is on the screen once, nowhere else.
                header = os.path.join(self.root, "fw.rom")
                self.assertEqual(sum(line.startswith(header)
                                     for line in terminal.scrollback + screen), 1, raw)
                # The progress words follow the run, each phase after the one before.
                phases = [phase for board in terminal.boards for row in board
                          if row.startswith("1-1 ")
                          for phase in ("burning", "checking the write", "verifying")
                          if phase in row]
                self.assertEqual(phases, sorted(phases, key=["burning", "checking the write",
                                                             "verifying"].index), phases)
                self.assertIn("checking the write", phases)
                self.assertIn("\x1b[31mFAILED:", raw)
                self.assertIn("\x1b[32mOK", raw)
        code, terminal, raw = self.station_on_a_terminal(80, 30, "--count", "3",
                                                         env={"NO_COLOR": "1"})
        self.assertEqual(code, 1, raw)
        self.assertIsNone(re.search(r"\x1b\[[0-9;]*m", raw), raw)  # no colour

    def test_station_board_with_more_devices_than_rows(self):
        if RUNNER:
            self.skipTest("a Unix terminal is no Windows console")
        for number in range(1, 13):
            self.device(f"d{number}", f"port=1-{number}\nlatency_us=300\n")
        self.write("rec.jsonl", b"")
        code, terminal, raw = self.station_on_a_terminal(
            70, 10, "--count", "12", "--port", "1-1,1-2,1-3,1-4,1-5,1-6,1-7,1-8,1-9,1-10,1-11,1-12",
            "--log", "rec.jsonl")
        self.assertEqual(code, 0, raw)
        self.assertEqual(len(read_records(os.path.join(self.root, "rec.jsonl"))), 12)
        final = [row for row in terminal.screen_text() if row]
        self.assertTrue(terminal.boards)
        for board in terminal.boards:
            board = [row for row in board if row]
            self.assertLessEqual(len(board), 9, board)
            self.assertLess(max(map(len, board)), 70, board)
            self.assertTrue(board[0].startswith(os.path.join(self.root, "fw.rom")), board)
            tally = next(i for i, row in enumerate(board) if re.match(r"^OK \d+, failed", row))
            self.assertIn("records " + os.path.join(self.root, "rec.jsonl"),
                          " ".join(board[:tally]).replace("  ", " "))
            # What the board must hold follows from what the station had seen when it drew it
            # (on a busy machine the first boards know only a few devices): every device fits,
            # or the rows fill the terminal and the rest are counted below.
            rows = [row for row in board[tally + 1:] if re.match(r"^1-\d+ ", row)]
            room = 9 - (tally + 1)
            more = re.match(r"^\+(\d+) more below$", board[-1])
            if more:
                self.assertEqual(len(rows), room - 1, board)
                known = len(rows) + int(more.group(1))
                self.assertGreater(known, room, board)
            else:
                known = len(rows)
                self.assertLessEqual(known, room, board)
            counted = sum(map(int, re.findall(r"\d+", board[tally])))
            self.assertLessEqual(counted, known, board)
            self.assertLessEqual(known, 12, board)
        # The last board tells how every device ended, however far the terminal scrolls: its
        # rows are the last ones written, from its header down to the final line.
        rows = [row for row in terminal.scrollback + terminal.screen_text() if row]
        start = max(i for i, row in enumerate(rows)
                    if row.startswith(os.path.join(self.root, "fw.rom")))
        devices = [row for row in rows[start:] if re.match(r"^1-\d+ ", row)]
        self.assertEqual([row.split()[0] for row in devices], [f"1-{n}" for n in range(1, 13)],
                         rows[start:])
        self.assertTrue(all("OK - unplug" in row for row in devices), devices)
        self.assertFalse(any("more below" in row for row in rows[start:]), rows[start:])
        self.assertEqual(sum(row.startswith("OK 12") for row in rows), 1, raw)  # one tally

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


class Terminal:
    """Just enough of a terminal to see what a board leaves on the screen: text, carriage
    return, line feed (scrolling into a scrollback at the bottom), wrapping at the last
    column, cursor up (CSI n A), home (CSI H), clear to the end (CSI J) and colour (CSI m,
    not kept). Each board a clear to the end takes off the screen is kept in boards."""

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.lines = [[] for _ in range(rows)]
        self.row = self.column = 0
        self.scrollback = []
        self.boards = []

    def line_feed(self):
        self.row += 1
        if self.row == self.rows:
            self.scrollback.append("".join(self.lines.pop(0)).rstrip())
            self.lines.append([])
            self.row = self.rows - 1

    def feed(self, text):
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                match = re.match(r"\x1b\[(\d*)([A-Za-z])", text[i:])
                assert match, repr(text[i:i + 10])
                number, command = int(match.group(1) or 1), match.group(2)
                if command == "A":
                    self.row = max(0, self.row - number)
                elif command == "H":
                    self.row = self.column = 0
                elif command == "J":
                    if any(self.lines[self.row:]):
                        self.boards.append(["".join(line).rstrip()
                                            for line in self.lines[self.row:]])
                    del self.lines[self.row][self.column:]
                    for line in self.lines[self.row + 1:]:
                        line.clear()
                i += len(match.group(0))
                continue
            if c == "\r":
                self.column = 0
            elif c == "\n":
                self.line_feed()
            else:
                if self.column == self.columns:
                    self.column = 0
                    self.line_feed()
                line = self.lines[self.row]
                line.extend(" " * (self.column + 1 - len(line)))
                line[self.column] = c
                self.column += 1
            i += 1

    def screen_text(self):
        return ["".join(line).rstrip() for line in self.lines]


def report_record(number, serial, result="ok", start="2026-12-16T08:00:00.000Z", **fields):
    record = {"recordId": f"00000000-0000-4000-8000-{number:012d}", "result": result,
              "startTime": start, "serialNumber": serial, "host": "line-1",
              "message": "" if result == "ok" else "no answer",
              "outcome": {"stage": None if result == "ok" else "write"},
              "image": {"path": "/srv/fw.rom", "sha256": "ab" * 32}}
    record.update(fields)
    return json.dumps(record).encode()


def session_record(number, start, **fields):
    record = {"recordId": f"00000000-0000-4000-8000-{number:012d}", "kind": "session",
              "sessionId": "00000000-0000-4000-8000-999999999999", "startTime": start,
              "host": "line-1", "tags": {"lot": "L1"}}
    record.update({key: value for key, value in fields.items() if value is not None})
    return json.dumps(record).encode()


class ReportTest(FolderDevicesCase):
    """tarvo-cli report over a records file that holds, besides records, whatever a file on a
    shared disk can hold."""

    def report(self, *args):
        done = subprocess.run(PROGRAM + ["report"] + list(args), cwd=self.root,
                              capture_output=True, timeout=300)
        return Result(done.returncode, decode(done.stdout), decode(done.stderr))

    def test_figures_and_every_line_that_is_not_a_record(self):
        good = [
            report_record(1, "S1", "failed", "2026-12-16T08:00:00.000Z"),
            report_record(2, "S1", "ok", "2026-12-16T08:05:00.000Z"),
            report_record(3, "S2", "ok", "2026-12-16T08:01:00.000Z"),
            report_record(4, "S3", "unplugged", "2026-12-16T09:00:00+01:00",
                          outcome={"stage": "read-back"}, message="device gone"),
            report_record(5, None, "ok", "2026-12-16T08:03:00.000Z",
                          image={"path": "/srv/other.rom", "sha256": "cd" * 32}),
        ]
        # (line, reason the report gives)
        bad = [
            (b'{"recordId": "00000000-0000-4000-8000-0000000000', "not JSON"),  # torn
            (b"kernel: usb 1-2: new device", "not JSON"),
            (b"\xff\xfe{}", "not valid UTF-8"),
            (b"", "empty"),
            (b"[1, 2]", "not a JSON object"),
            (b'{"result": "ok"}', "no recordId"),
            (report_record(6, "S4", result=1), "no result"),
            (report_record(7, "S4", start="yesterday"), "no startTime"),
            (report_record(8, ["S4"]), "serialNumber is not text"),
            (report_record(9, "S4", image="fw.rom"), "image is not an object"),
            (report_record(10, "S4", message="a\u0000b"), "the database cannot keep"),
            (b"{" + b" " * 70000 + b"}", "longer than 64512 bytes"),
            (session_record(11, "2026-12-16T07:59:00.000Z", event=None), "without its event"),
        ]
        # A station's start and stop records trace the shift; they are not runs.
        sessions = [session_record(12, "2026-12-16T07:59:00.000Z", event="start"),
                    session_record(13, "2026-12-16T07:59:00.000Z", event="stop")]
        lines = (sessions[:1] + good[:3] + [line for line, _ in bad] + good[3:] + [good[1]]
                 + sessions[1:])  # one kept twice
        first_bad = 5
        self.write("rec.jsonl", b"\n".join(lines) + b"\n")

        result = self.report("rec.jsonl")
        self.assertEqual(result.code, 0, result)
        self.assertIn("Records in rec.jsonl: 5", result.out)
        self.assertIn("failed 1, ok 3, unplugged 1", result.out)
        # S1 failed first, S2 and the plug without a serial number passed; S3 was unplugged
        # during its only run: it has no first attempt.
        self.assertIn("66.7% (2 of 3 units passed their first attempt)", result.out)
        self.assertIn('"S1": 2 runs (failed, ok)', result.out)
        self.assertIn(f"Lines that are not records: {len(bad)}", result.out)
        for offset, (_, reason) in enumerate(bad):
            self.assertRegex(result.out, rf"line {first_bad + offset}: .*{reason}", result)

        document = json.loads(self.report("--json", "rec.jsonl").out)
        self.assertEqual(document["results"], {"failed": 1, "ok": 3, "unplugged": 1})
        self.assertEqual(document["firstPassYield"],
                         {"units": 3, "passedFirstAttempt": 2, "percent": 66.7,
                          "interruptedRuns": 1, "unitsWithoutFirstAttempt": 1,
                          "goldenRecords": 0})
        # Records without a cause get it from their result, stage and message.
        self.assertEqual(document["failures"], [
            {"stage": "write", "cause": "write-failed", "runs": 1, "example": "no answer"}])
        self.assertEqual(document["interrupted"], [
            {"result": "unplugged", "stage": "read-back", "cause": "unplugged", "runs": 1,
             "example": "device gone"}])
        self.assertEqual(document["serialsSeenMoreThanOnce"],
                         [{"serialNumber": "S1", "runs": 2, "results": ["failed", "ok"]}])
        self.assertEqual({i["sha256"][:2]: (i["runs"], i["ok"]) for i in document["images"]},
                         {"ab": (4, 2), "cd": (1, 1)})
        self.assertEqual(document["duplicates"], 1)
        self.assertEqual(document["sessionRecords"], {"start": 1, "stop": 1})
        self.assertEqual([l["line"] for l in document["notRecords"]["lines"]],
                         list(range(first_bad, first_bad + len(bad))))

        # S3 started at 08:00 UTC (09:00+01:00); S1's failure at 08:00 too, S2 at 08:01.
        since = json.loads(self.report("--json", "rec.jsonl", "--since", "2026-12-16T08:01Z").out)
        self.assertEqual(since["records"], 3)
        self.assertEqual(since["beforeSince"], 2)  # runs; the sessions started before too
        self.assertEqual(since["sessionRecords"], {})
        self.assertEqual(since["serialsSeenMoreThanOnce"], [])

    def test_records_of_several_files_in_a_period_with_their_text_escaped(self):
        evil = "\x1b[2J\x1b[32mOK\x9b"
        self.write("a.jsonl", b"\n".join([
            report_record(1, "S1", "failed", "2026-12-16T08:00:00Z", message=evil + " write"),
            report_record(2, "S2", "ok", "2026-12-16T09:00:00Z", host=evil),
            # A result no face writes is an interrupted run; its word is escaped too.
            report_record(5, "S5", evil + "\x7f", "2026-12-16T09:30:00Z")]) + b"\n")
        self.write("b.jsonl", b"\n".join([
            report_record(1, "S1", "failed", "2026-12-16T08:00:00Z"),  # the same record
            report_record(3, "S1", "ok", "2026-12-16T08:30:00Z"),
            report_record(4, "S4", "ok", "2026-12-16T10:00:00Z"), b"torn {"]) + b"\n")
        result = self.report("a.jsonl", "b.jsonl", "--until", "2026-12-16T10:00Z")
        self.assertEqual(result.code, 0, result)
        self.assertNotIn("\x1b", result.out)
        self.assertNotIn("\x9b", result.out)
        self.assertNotIn("\x7f", result.out)
        self.assertIn("\\x1b[2J\\x1b[32mOK\\u009b write", result.out)
        self.assertIn("b.jsonl line 4: not JSON", result.out)
        as_json = self.report("--json", "a.jsonl", "b.jsonl", "--until", "2026-12-16T10:00Z")
        self.assertEqual(as_json.code, 0, as_json)
        document = json.loads(as_json.out)
        self.assertEqual((document["records"], document["duplicates"], document["afterUntil"]),
                         (4, 1, 1))
        self.assertEqual(document["firstPassYield"]["percent"], 50.0)  # S1 failed, S2 passed
        self.assertEqual([(h["hour"][11:13], h["runs"], h["output"]) for h in document["hours"]],
                         [("08", 2, 1), ("09", 2, 1)])

    def test_hours_of_any_year_a_time_can_name(self):
        self.write("rec.jsonl", b"\n".join([
            report_record(1, "S1", start="0001-01-01T00:30:00Z"),
            report_record(2, "S2", start="9999-12-31T23:59:59.999Z")]) + b"\n")
        document = json.loads(self.report("--json", "rec.jsonl").out)
        self.assertEqual([h["hour"] for h in document["hours"]],
                         ["0001-01-01T00:00:00.000Z", "9999-12-31T23:00:00.000Z"])

    def test_first_pass_yield_rounds_halves_up_as_the_database_does(self):
        # 1 of 400 is 0.25 %: round(0.25, 1) in SQL is 0.3, where printf's "%.1f" gives 0.2.
        lines = [report_record(i, f"S{i}", "ok" if i == 0 else "failed") for i in range(400)]
        self.write("rec.jsonl", b"\n".join(lines) + b"\n")
        document = json.loads(self.report("--json", "rec.jsonl").out)
        self.assertEqual(document["firstPassYield"]["percent"], 0.3)

    def test_a_file_that_cannot_be_read_or_a_time_that_is_none(self):
        cases = [(5, ["missing.jsonl"], "cannot be read"),
                 (5, ["devs"], "is a folder"),
                 (2, ["rec.jsonl", "--since", "2026-02-30"], "--since takes a time"),
                 (2, ["rec.jsonl", "--since", ""], "--since takes a time"),
                 (2, ["--json-lines", "rec.jsonl"], "--json-lines"),
                 (2, ["rec.jsonl", "--until", "noon"], "--until takes a time"),
                 (5, ["rec.jsonl", "foreign.log"], "foreign.log holds no record"),
                 (5, ["empty.jsonl"], "holds no record"),
                 (5, ["rec.jsonl", "--html", "rec.jsonl"], "a records file this report reads")]
        self.write("rec.jsonl", report_record(1, "S1") + b"\n")
        self.write("foreign.log", b"Dec 16 kernel: usb 1-2: new device\n")
        self.write("empty.jsonl", b"")
        for code, args, message in cases:
            with self.subTest(args=args):
                result = self.report(*args)
                self.assertEqual(result.code, code, result)
                self.assertIn(message, result.err)
        document = json.loads(self.report("--json", "missing.jsonl").out)
        self.assertEqual((document["ok"], document["exitCode"]), (False, 5))


class DeviceHostTest(FolderDevicesCase):
    """tarvo-cli without --sim, inside the device host: the system's backend finds the
    folders as /dev/hidrawN nodes."""

    def run_cli(self, *args):
        return self.run_in_host(*(PROGRAM + list(args)))

    def run_in_host(self, *command_line):
        command = [DEVICE_HOST, "--devices", "devs", "--"] + list(command_line)
        done = subprocess.run(command, cwd=self.root, capture_output=True, timeout=600)
        return Result(done.returncode, decode(done.stdout), decode(done.stderr))

    def test_list_burn_and_verify_through_hidraw(self):
        self.device("dev1", "serial=SN1\n")
        self.device("dev2", "pid=0002\nfeature=65\noutput=0\npaged=1\n")
        result = self.run_cli("list")
        self.assertEqual(result.code, 0, result)
        rows = result.out.splitlines()[1:]
        self.assertEqual(len(rows), 2, result)
        self.assertRegex(rows[0], r"^0 +0a12:0001 +output/input +1-\d+ +/dev/hidraw\d+ +SN1 +255\.255")
        self.assertRegex(rows[1], r"^1 +0a12:0002 +feature +1-\d+ +/dev/hidraw\d+ +- +255\.255")

        result = self.run_cli("burn", "fw.rom", "--all", "--progress", "none")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(len(result.out.splitlines()), 2, result)
        self.assertEqual(self.memory("dev1"), self.image)
        self.assertEqual(self.memory("dev2"), self.image)
        result = self.run_cli("verify", "fw.rom", "--serial-number", "SN1", "--progress", "none")
        self.assertEqual(result.code, 0, result)
        self.assertIn("identical to the image", result.out)

    def test_a_socket_keeps_its_port_across_replugs(self):
        self.device("fixture", "port=1-2.3\nserial=F1\n")
        self.device("beside", "port=1-2.4\npid=0002\n")
        cli = " ".join(shlex.quote(part) for part in PROGRAM)
        # Unplugged and plugged again into the same socket while the host runs.
        script = (f"{cli} --json list > before.json && mv devs/fixture away && "
                  f"{cli} wait --gone --port 1-2.3 --wait 20 && mv away devs/fixture && {cli} wait --port 1-2.3 --wait 20 --progress none "
                  f"&& {cli} --json list > after.json && {cli} info --port 1-2.3 --progress none")
        result = self.run_in_host("sh", "-c", script)
        self.assertEqual(result.code, 0, result)
        documents = [json.loads(self.read(name)) for name in ("before.json", "after.json")]
        for document in documents:
            ports = {d["serialNumber"]: d["port"] for d in document["devices"]}
            self.assertEqual(ports, {"F1": "1-2.3", None: "1-2.4"}, result)
        before, after = (
            [d["path"] for d in document["devices"] if d["port"] == "1-2.3"][0]
            for document in documents)
        self.assertNotEqual(before, after, "the replug got a new node")
        self.assertRegex(result.out, r"OK 0a12:0001 serial F1 /dev/hidraw\d+: revision")

    def test_failures_through_hidraw(self):
        self.device("blank", "feature=65\noutput=0\n")
        self.device("unplugged", "pid=0002\nfeature=65\noutput=0\nunplug_after=200\n")
        cases = [
            (4, ["verify", "fw.rom", "--index", "0"], "differs at 0x0000"),
            (1, ["burn", "fw.rom", "--device", "0a12:0002"], "writing failed after byte"),
            (3, ["info", "--device", "0a12:0003"], ""),
        ]
        for code, args, says in cases:
            with self.subTest(args=args):
                result = self.run_cli(*args, "--progress", "none")
                self.assertEqual(result.code, code, result)
                self.assertIn(says, result.out, result)

    def test_only_refused_nodes_that_could_be_ours_are_reported(self):
        # A desktop: another vendor's node (a keyboard) that this user may not open.
        self.device("keyboard", "open=denied\nvid=046d\npid=c31c\n")
        result = self.run_cli("list")
        self.assertEqual(result.code, 0, result)
        self.assertIn("no devices found", result.err)
        self.assertNotIn("permission denied", result.err)
        # Unless --device names it.
        result = self.run_cli("info", "--device", "046d:c31c")
        self.assertEqual(result.code, 3, result)
        self.assertIn("permission denied", result.err)
        # One of the maker's devices without the udev rule: worth the fix.
        self.device("locked", "open=denied\n")
        result = self.run_cli("list")
        self.assertEqual(result.code, 0, result)
        self.assertRegex(result.err, r"/dev/hidraw\d+ cannot be opened: permission denied")
        self.assertEqual(result.err.count("permission denied"), 1, result)
        self.assertIn("70-tarvo.rules", result.err)

    def test_verbose_list_tells_what_the_kernel_and_interface_do(self):
        # Before Linux 5.11, a device that answers only GET_REPORT cannot be reached.
        self.device("asked", "control_reports=0\nanswer_pipe=control\n")
        self.device("endpoint", "pid=0002\ninterrupt_out=1\n")
        self.device("control", "pid=0003\n")
        result = self.run_cli("list", "-v")
        self.assertEqual(result.code, 0, result)
        self.assertEqual(len(result.out.splitlines()), 3, result)
        self.assertEqual(result.err.count("HIDIOCGINPUT"), 1, result)
        self.assertRegex(result.err, r"/dev/hidraw\d+: output reports go over its interrupt OUT")
        self.assertRegex(result.err, r"/dev/hidraw\d+: no interrupt OUT endpoint")
        result = self.run_cli("list")
        self.assertNotIn("HIDIOCGINPUT", result.err)
        self.assertNotIn("interrupt OUT", result.err)


class DeviceHostStationTest(StationCase):
    """tarvo-cli station inside the device host: plugs and unplugs are udev events."""

    def host(self):
        return [DEVICE_HOST, "--devices", "devs", "--"] + PROGRAM

    def test_six_devices_in_a_sequence_leave_one_record_per_run(self):
        result = self.scenario_of_six(self.host())
        # The device host's USB devices sit at ports 1-1, 1-2, ... in the order they came.
        self.assertRegex(result.out, r"finished 1-\d+ 0a12:0001 S4 /dev/hidraw\d+: FAILED: the "
                                     r"device does not answer", result)
        self.assertEqual(len({r["port"] for r in self.records()}), 6, "a new port each plug")

    def test_a_device_that_never_answers_holds_up_no_other(self):
        """A silent device costs the kernel's 5 s control time-out per request; a good one
        plugged 0.5 s later is burned and recorded meanwhile."""
        station = self.start_station(self.host(), "--count", "2")
        try:
            self.plug("mute", "serial=M1\nanswer=never\n")
            # The good one comes once the station has opened the silent one.
            handles = os.path.join(self.root, "devs", "mute", "handles")
            self.assertTrue(wait_until(lambda: os.path.exists(handles) and
                                       self.read(handles).strip() not in (b"", b"0")),
                            "the station never opened mute")
            self.plug("good", "serial=G1\n")
            self.wait_records(2)
        finally:
            result = self.finish(station)
        self.assertEqual(result.code, 1, result)
        mute, good = (next(r for r in self.records() if r["serialNumber"] == s)
                      for s in ("M1", "G1"))
        self.assertEqual((mute["result"], good["result"]), ("failed", "ok"), result)
        start = lambda r: r.get("startTime", r.get("started"))
        end = lambda r: r.get("endTime", r.get("finished"))
        self.assertLessEqual(start(mute), start(good), result)
        self.assertLessEqual(end(good), end(mute), "the good one waited for the silent one")
        self.assertRegex(mute["port"] or "", r"^1-\d+$", mute)
        self.assertEqual(mute["mode"], good["mode"], mute)
        self.assertGreater(mute["milliseconds"], 0, mute)

    def test_ctrl_c_with_two_devices_running(self):
        station = self.start_station(self.host())
        try:
            self.plug("s1", "serial=T1\nlatency_us=3000\n")
            self.plug("s2", "serial=T2\nlatency_us=3000\n")
            started = 0
            for line in station.stdout:
                started += " started " in decode(line)
                if started == 2:
                    break
            time.sleep(0.5)
            os.killpg(station.pid, signal.SIGINT)
        finally:
            result = self.finish(station)
        self.assertEqual(result.code, 130, result)
        self.assertEqual(sorted(self.result_of("T1") + self.result_of("T2")),
                         ["stopped", "stopped"], result)
        for name in ("s1", "s2"):
            self.assertEqual(self.memory(name)[0], 0xFF, "address 0 held until a burn completes")

    def host_telling_its_testbed(self):
        """The host with the program inside a shell that leaves the testbed's folder in
        testbed.txt: a test can then refuse a node's opens as the preload does."""
        return [DEVICE_HOST, "--devices", "devs", "--", "sh", "-c",
                'printf %s "$UMOCKDEV_DIR" >testbed.txt && exec "$@"', "sh"] + PROGRAM

    def refuse_opens(self, name, refused):
        """Opens of the device's node fail with EACCES from now on (or no longer)."""
        node = self.read(os.path.join("devs", name, "node")).decode().strip()
        marker = os.path.join(self.read("testbed.txt").decode(), "tarvo-denied",
                              os.path.basename(node))
        if refused:
            os.makedirs(os.path.dirname(marker), exist_ok=True)
            open(marker, "w").close()
        else:
            os.remove(marker)

    def test_a_failed_look_at_a_finished_device_is_no_new_unit(self):
        """Opens of a finished device refused while two more units come and go: it keeps
        its one run and its one record."""
        station = self.start_station(self.host_telling_its_testbed(), "--count", "3")
        try:
            self.plug("first", "serial=F1\n")
            self.wait_records(1)
            self.refuse_opens("first", True)
            self.plug("second", "serial=F2\n")
            self.wait_records(2)
            self.refuse_opens("first", False)
            self.plug("third", "serial=F3\n")
        finally:
            result = self.finish(station)
        self.assertEqual(result.code, 0, result)
        self.assertEqual([self.result_of(s) for s in ("F1", "F2", "F3")],
                         [["ok"], ["ok"], ["ok"]], result)
        self.assertEqual(self.transcript("first").count("17"), 1 + -(-MEMORY_SIZE // 60) + 2)

    def test_a_device_the_station_may_not_open_is_said_once_with_its_fix(self):
        station = self.start_station(self.host(), "--count", "1")
        try:
            self.plug("locked", "serial=L1\nopen=denied\n")
            self.plug("good", "serial=G1\n")
        finally:
            result = self.finish(station)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(result.out.count("no access (permission denied); fix: install the udev "
                                          "rule 70-tarvo.rules"), 1, result)
        self.assertEqual(self.result_of("G1"), ["ok"], result)
        self.assertEqual([r for r in self.records() if r.get("kind") != "session"
                          and r["serialNumber"] != "G1"], [], result)

    def test_count_1_with_a_silent_device_writes_one_device_record(self):
        station = self.start_station(self.host(), "--count", "1")
        try:
            self.plug("mute", "serial=M1\nanswer=never\ncontrol_timeout_ms=1000\n")
            handles = os.path.join(self.root, "devs", "mute", "handles")
            self.assertTrue(wait_until(lambda: os.path.exists(handles) and
                                       self.read(handles).strip() not in (b"", b"0")),
                            "the station never opened mute")
            self.plug("good", "serial=G1\n")
        finally:
            result = self.finish(station)
        device_records = [r for r in self.records() if r.get("kind") != "session"]
        self.assertEqual(len(device_records), 1, result)

    def test_two_stations_on_the_same_devices_burn_each_device_once(self):
        for name in ("p1", "p2", "p3"):
            self.device(name, f"serial={name.upper()}\nlatency_us=1000\n")
        script = ("\"$T\" station fw.rom --device 0a12:0001 --log one.jsonl --count 3 >one.out 2>&1 "
                  "& a=$!\n"
                  "\"$T\" station fw.rom --device 0a12:0001 --log two.jsonl --count 3 >two.out 2>&1 "
                  "& b=$!\n"
                  "wait $a; echo $? >one.code; wait $b; echo $? >two.code\n")
        done = subprocess.run([DEVICE_HOST, "--devices", "devs", "--", "sh", "-c", script],
                              cwd=self.root, env=dict(os.environ, T=PROGRAM[-1]),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        self.assertEqual(done.returncode, 0, decode(done.stderr))
        outs = decode(self.read("one.out")) + decode(self.read("two.out"))
        for station in ("one", "two"):
            self.assertEqual(self.read(station + ".code").strip(), b"0", outs)
        records = read_records(os.path.join(self.root, "one.jsonl")) + read_records(
            os.path.join(self.root, "two.jsonl"))
        self.assertEqual(len(records), 6, outs)
        self.assertEqual({r["result"] for r in records}, {"ok"}, outs)
        self.assertIn("in use by another program", outs)
        for name in ("p1", "p2", "p3"):
            self.assertEqual(self.memory(name), self.image, name)
            # One burn's writes: 0xFF first, the chunks, the commit, the serial-number area.
            self.assertEqual(self.transcript(name).count("17"), 1 + -(-MEMORY_SIZE // 60) + 2,
                             name)


class DeviceHostSessionTest(FolderDevicesCase):
    """Several tarvo-cli programs at once on one device, inside one device host session:
    the device's lock keeps their exchanges apart and lets one run at a time."""

    def run_session(self, script):
        """Runs the shell script inside the host, with $T the program (so that $! of a
        program started with & is the program's own process)."""
        done = subprocess.run([DEVICE_HOST, "--devices", "devs", "--", "sh", "-c", script],
                              cwd=self.root, env=dict(os.environ, T=PROGRAM[-1]),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        self.assertEqual(done.returncode, 0, decode(done.stderr))

    def outcome(self, name):
        return Result(int(self.read(name + ".code").decode().strip()),
                      decode(self.read(name + ".out")), decode(self.read(name + ".err")))

    def test_two_burns_started_together_run_one_at_a_time(self):
        self.device("dev", "latency_us=200\n")
        # Each its own copy of the image: an image file is read without sharing, so two
        # programs opening one file at the same moment would meet there first.
        self.write("fw2.rom", self.image)
        self.run_session(
            "\"$T\" burn fw.rom --progress none >a.out 2>a.err & a=$!\n"
            "\"$T\" burn fw2.rom --progress none >b.out 2>b.err & b=$!\n"
            "wait $a; echo $? >a.code; wait $b; echo $? >b.code\n")
        results = sorted([self.outcome("a"), self.outcome("b")], key=lambda r: r.code)
        self.assertEqual([r.code for r in results], [0, 1], results)
        self.assertIn("burned and verified", results[0].out)
        self.assertRegex(results[1].out, r"^FAILED \[0\] 0a12:0001 /dev/hidraw\d+: "
                                         r"in use by another program\n$")
        self.assertEqual(self.memory("dev"), self.image)
        # One burn's writes (0xFF first, the chunks, the commit, the serial-number area) and
        # the two programs' probes; nothing else of the program that did not run.
        commands = self.transcript("dev")
        self.assertEqual(commands.count("17"), 1 + -(-MEMORY_SIZE // 60) + 2)
        self.assertEqual(commands.count("1D"), 2)

    def test_info_every_50_ms_during_20_burns(self):
        self.device("dev")
        self.write("small.rom", random_image(8192, seed=3))
        self.run_session(
            "rm -f stop; i=0\n"
            "(while [ ! -e stop ]; do i=$((i+1)); \"$T\" info >info$i.out 2>&1;"
            " echo $? >>info.codes; sleep 0.05; done) & poller=$!\n"
            "for n in $(seq 20); do \"$T\" burn small.rom --progress none >>burn.out 2>&1;"
            " echo $? >>burn.codes; done\n"
            "touch stop; wait $poller\n")
        burns = self.read("burn.codes").decode().split()
        infos = self.read("info.codes").decode().split()
        self.assertEqual(burns, ["0"] * 20, self.read("burn.out").decode())
        self.assertGreater(len(infos), 20)
        self.assertEqual(set(infos), {"0"})
        self.assertEqual(self.memory("dev")[:8192], random_image(8192, seed=3))

    def test_a_program_killed_mid_burn_frees_the_device_at_once(self):
        self.device("dev", "latency_us=300\n")
        self.run_session(
            "\"$T\" burn fw.rom --progress json >k.out 2>k.err & k=$!\n"
            "until grep -q '\"phase\":\"write\".*\"percent\":20' k.err; do\n"
            "  kill -0 $k || break; sleep 0.01\n"
            "done\n"
            "kill -9 $k; wait $k; echo $? >k.code\n"
            "\"$T\" burn fw.rom --progress none >n.out 2>n.err; echo $? >n.code\n")
        self.assertEqual(self.outcome("k").code, 128 + signal.SIGKILL)
        after = self.outcome("n")
        self.assertEqual(after.code, 0, after)
        self.assertEqual(self.memory("dev"), self.image)


class WineDeviceHostTest(FolderDevicesCase):
    """tarvo-cli.exe under Wine without --sim, inside the device host: the Windows HID
    backend finds the folders through Wine's HID stack, which reads the hidraw nodes.
    With a planted hid.dll, the program runs from a folder of its own with that DLL beside
    it and in its current directory, as a download would: it must load neither."""

    WINESERVER = "/usr/lib/wine/wineserver"

    def setUp(self):
        super().setUp()
        # A prefix of its own: every Wine process of the session must start inside the mock,
        # so no server of the shared prefix may serve it.
        self.env = dict(os.environ, WINEPREFIX=os.path.join(self.root, "prefix"))
        os.mkdir(self.env["WINEPREFIX"])
        # Wine's HID bus serves hidraw nodes only with its SDL bus off; set outside the mock,
        # and looked at again once the prefix's server has ended: a prefix still being made
        # when the value went in may not have kept it.
        key = "HKLM\\System\\CurrentControlSet\\Services\\winebus"
        for _ in range(3):
            for command in (PROGRAM[:-1] + ["reg", "add", key, "/v", "Enable SDL", "/t",
                                            "REG_DWORD", "/d", "0", "/f"],
                            [self.WINESERVER, "-k"], [self.WINESERVER, "-w"]):
                subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=300)
            query = subprocess.run(PROGRAM[:-1] + ["reg", "query", key, "/v", "Enable SDL"],
                                   env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=300)
            subprocess.run([self.WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
            subprocess.run([self.WINESERVER, "-w"], env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
            if re.search(rb"Enable SDL\s+REG_DWORD\s+0x0\b", query.stdout):
                break
        self.program = PROGRAM
        self.planted = []
        if PLANTED_DLL:
            folder = os.path.join(self.root, "download")
            os.mkdir(folder)
            shutil.copy(PROGRAM[-1], folder)
            self.program = PROGRAM[:-1] + [os.path.join(folder, os.path.basename(PROGRAM[-1]))]
            for place in (folder, self.root):  # beside the program; its current directory
                shutil.copy(PLANTED_DLL, os.path.join(place, "hid.dll"))
                self.planted.append(place)

    def assertNoPlantedDllRan(self):
        for place in self.planted:
            self.assertFalse(os.path.exists(os.path.join(place, PLANTED_MARKER)),
                             f"the hid.dll planted in {place} was loaded")

    def run_session(self, commands):
        """Runs each command (tarvo-cli.exe arguments) in one host session, once the devices
        are listed; returns their results."""
        lines = ["run() { name=$1; shift; \"$@\" >$name.out 2>$name.err </dev/null;"
                 " echo $? >$name.code; }"]
        program = " ".join(f"'{part}'" for part in self.program)
        lines.append(f"run ready {program} wait --all --wait 60")
        for index, args in enumerate(commands):
            lines.append(f"run c{index} {program} " + " ".join(f"'{a}'" for a in args))
        lines += [f"{self.WINESERVER} -k", f"{self.WINESERVER} -w"]
        session = subprocess.run([DEVICE_HOST, "--wine", "--devices", "devs", "--", "sh", "-c",
                                  "\n".join(lines)], cwd=self.root, env=self.env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        # What the host and Wine said, for a session whose devices never showed.
        self.session_log = session.stderr.decode(errors="replace")[-3000:]
        results = []
        for name in ["ready"] + [f"c{i}" for i in range(len(commands))]:
            code = self.read(name + ".code").decode().strip()
            results.append(Result(int(code), decode(self.read(name + ".out")),
                                  decode(self.read(name + ".err"))))
        return results

    def test_list_burn_and_verify_through_wines_hid_stack(self):
        self.device("dev1", "serial=SN1\n")
        self.device("dev2", "pid=0002\nfeature=65\noutput=0\n")
        ready, version, listed, burned, verified, compared = self.run_session([
            ["--version"],
            ["list"],
            ["burn", "fw.rom", "--device", "0a12:0002", "--progress", "none"],
            ["verify", "fw.rom", "--device", "0a12:0002", "--progress", "none"],
            ["verify", "fw.rom", "--serial-number", "SN1", "--progress", "none"],
        ])
        self.assertEqual(ready.code, 0, f"{ready}\n{self.session_log}")
        self.assertEqual(listed.code, 0, listed)
        # Wine's setup API gives no USB location path: the port column shows "-".
        self.assertRegex(listed.out, r"\n0 +0a12:0001 +output/input +- +"
                                     r"\\\\\?\\hid#vid_0a12&pid_0001\S* +SN1 +255\.255")
        self.assertEqual(burned.code, 0, burned)
        self.assertEqual(self.memory("dev2"), self.image)
        self.assertEqual(verified.code, 0, verified)
        self.assertEqual(compared.code, 4, compared)
        self.assertIn("differs at 0x0000", compared.out)
        self.assertEqual(version.code, 0, version)
        self.assertNoPlantedDllRan()

    def test_station_through_wines_hid_stack_with_two_devices_one_after_the_other(self):
        self.device("first", "pid=0002\nfeature=65\noutput=0\nserial=W1\n")
        os.makedirs(os.path.join(self.root, "stage", "second"))
        self.write(os.path.join("stage", "second", "device.cfg"),
                   b"pid=0002\nfeature=65\noutput=0\nserial=W2\n")
        program = " ".join(f"'{part}'" for part in self.program)
        script = "\n".join([
            f"{program} wait --all --wait 60 >/dev/null 2>&1 </dev/null",
            f"{program} station fw.rom --device 0a12:0002 --log rec.jsonl --count 2 >st.out "
            "2>st.err </dev/null &",
            "st=$!",
            "i=0; while ! grep -q serialNumber rec.jsonl 2>/dev/null && [ $i -lt 900 ]; "
            "do sleep 0.1; i=$((i+1)); done",
            "mv stage/second devs/second",
            "wait $st; echo $? >st.code",
            f"{self.WINESERVER} -k", f"{self.WINESERVER} -w"])
        subprocess.run([DEVICE_HOST, "--wine", "--devices", "devs", "--", "sh", "-c", script],
                       cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=600)
        result = Result(int(self.read("st.code").decode().strip()), decode(self.read("st.out")),
                        decode(self.read("st.err")))
        self.assertEqual(result.code, 0, result)
        records = read_records(os.path.join(self.root, "rec.jsonl"))
        self.assertEqual(sorted(r["serialNumber"] for r in records), ["W1", "W2"], result)
        self.assertEqual({r["result"] for r in records}, {"ok"}, result)
        for name in ("first", "second"):
            self.assertEqual(self.memory(name), self.image, name)


def decode(data):
    return data.decode("utf-8", errors="replace").replace("\r\n", "\n")


def main():
    global PROGRAM
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="tarvo-cli or tarvo-cli.exe")
    parser.add_argument("--runner", help="runs the program, e.g. scripts/wine-run")
    parser.add_argument("--devicehost", help="tarvo-devicehost: the cases through hidraw")
    parser.add_argument("--planted-dll", help="a hid.dll to plant beside the program (Wine)")
    parser.add_argument("--end-session", help="a helper that ends the session (Windows)")
    args, rest = parser.parse_known_args()
    runner = [os.path.abspath(args.runner)] if args.runner else []
    global RUNNER
    RUNNER = bool(args.runner)
    PROGRAM = runner + [os.path.abspath(args.program)]
    global RUNNER_COMMAND, END_SESSION
    RUNNER_COMMAND = runner
    END_SESSION = os.path.abspath(args.end_session) if args.end_session else None
    global DEVICE_HOST
    DEVICE_HOST = os.path.abspath(args.devicehost) if args.devicehost else None
    global PLANTED_DLL
    PLANTED_DLL = os.path.abspath(args.planted_dll) if args.planted_dll else None
    if DEVICE_HOST and not os.access(DEVICE_HOST, os.X_OK):
        print(f"skipped: no device host at {DEVICE_HOST} (build the native preset)")
        sys.exit(77)
    cases = [CliProcessTest, ReportTest]
    if DEVICE_HOST:
        cases = [WineDeviceHostTest] if args.runner else [
            DeviceHostTest, DeviceHostSessionTest, DeviceHostStationTest]
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in cases)
    if rest:  # test names, as unittest takes them
        suite = unittest.defaultTestLoader.loadTestsFromNames(rest, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
