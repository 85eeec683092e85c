#!/usr/bin/env python3
"""StartTls against a native `openssl s_server` on 127.0.0.1 that requires our certificate,
through tls_probe (under Wine with --runner). The certificates are made here with the
openssl command: a CA, a collector's certificate from it, one through an intermediate CA, one
for another name, one already expired, one from another CA, ours from the CA and one we made
ourselves. Collectors that speak only TLS 1.1, never speak or hang up are here too.

  tls_test.py --probe build/mingw64/tests/schannel/tls_probe.exe --runner scripts/wine-run

Exits 77 (skipped) without the openssl command."""

import argparse
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROBE = []  # [runner..., tls_probe]
WINDOWS = False
NAME = "collector.test"
WAIT = 120  # seconds a step may take on a busy machine, Wine's start included


def wait_until(condition, what, timeout=WAIT):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"waited {timeout} s for {what}")
        time.sleep(0.05)


def program_path(path):
    """The path as the probe names it (Wine's Z: drive is /)."""
    return "Z:" + str(path).replace("/", "\\") if WINDOWS else str(path)


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


class Certificates:
    """Keys and certificates in a folder, made with the openssl command."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.make_ca("ca")
        self.make_ca("other_ca")
        self.issue("collector", "ca", f"DNS:{NAME}", "serverAuth")
        self.issue("intermediate", "ca", "DNS:intermediate", "serverAuth",
                   constraints="critical,CA:TRUE")
        self.issue("via_intermediate", "intermediate", f"DNS:{NAME}", "serverAuth")
        self.issue("other_name", "ca", "DNS:other.test", "serverAuth")
        self.issue("expired", "ca", f"DNS:{NAME}", "serverAuth", days="-1")
        self.issue("other_ca_collector", "other_ca", f"DNS:{NAME}", "serverAuth")
        self.make_station_key("station")
        self.issue("station", "ca", "DNS:station.test", "clientAuth")
        self.pfx("station")
        self.make_station_key("self_made")
        self.make_ca("self_made")  # a station certificate no CA issued
        self.pfx("self_made")

    def path(self, name):
        return self.folder / name

    def make_station_key(self, name):
        """An RSA key for our side whose private exponent fills all its bytes: Wine 8's
        Schannel hands a key to GnuTLS wrongly when the exponent's top byte is zero (about
        one key in eight), and the handshake then fails for Wine's sake alone."""
        while True:
            openssl("genrsa", "-out", f"{name}.key", "2048", cwd=self.folder)
            text = subprocess.run(
                ["openssl", "rsa", "-in", f"{name}.key", "-noout", "-text"], cwd=self.folder,
                check=True, capture_output=True, text=True).stdout
            hex_digits = re.search(r"privateExponent:\n((?:\s+[0-9a-f:]+\n)+)", text).group(1)
            if int(re.sub(r"[\s:]", "", hex_digits), 16).bit_length() > 2040:
                return

    def make_ca(self, name):
        key = self.path(f"{name}.key")
        new_key = ["-key", f"{name}.key"] if key.exists() else [
            "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key"]
        openssl("req", "-x509", *new_key,
                "-out", f"{name}.pem", "-days", "2", "-subj", f"/CN={name}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign,digitalSignature",
                cwd=self.folder)

    def issue(self, name, ca, alt_name, usage, days="2", constraints="CA:FALSE"):
        key = self.path(f"{name}.key")
        new_key = ["-key", f"{name}.key"] if key.exists() else [
            "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key"]
        openssl("req", "-new", *new_key, "-out", f"{name}.csr", "-subj", f"/CN={name}",
                cwd=self.folder)
        (self.folder / f"{name}.ext").write_text(
            f"subjectAltName={alt_name}\nextendedKeyUsage={usage}\n"
            f"basicConstraints={constraints}\n")
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
                "-CAcreateserial", "-days", days, "-extfile", f"{name}.ext",
                "-out", f"{name}.pem", cwd=self.folder)

    def pfx(self, name):
        openssl("pkcs12", "-export", "-in", f"{name}.pem", "-inkey", f"{name}.key",
                "-out", f"{name}.pfx", "-passout", "pass:", cwd=self.folder)


class Output:
    """A process's merged output, read as it comes."""

    def __init__(self, process):
        self.process = process
        self.lock = threading.Lock()
        self.text = ""
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b""):
            with self.lock:
                self.text += chunk.decode(errors="replace")

    def has(self, words):
        with self.lock:
            return words in self.text

    def all(self):
        with self.lock:
            return self.text


class Collector:
    """openssl s_server with a certificate; it requires ours, checked against ca.pem."""

    def __init__(self, certs, cert, options=()):
        self.process = subprocess.Popen(
            ["openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1",
             "-cert", certs.path(f"{cert}.pem"), "-key", certs.path(f"{cert}.key"),
             "-CAfile", certs.path("ca.pem"), "-Verify", "1", "-verify_return_error",
             *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = Output(self.process)
        accept = wait_until(lambda: self.accept_line(), "s_server to listen")
        self.port = int(accept.rsplit(":", 1)[1])

    def accept_line(self):
        for line in self.output.all().splitlines():
            if line.startswith("ACCEPT ") and ":" in line:
                return line
        return None

    def say(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def close_input(self):
        self.process.stdin.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=WAIT)
        self.output.thread.join(timeout=WAIT)
        if not self.process.stdin.closed:
            self.process.stdin.close()
        self.process.stdout.close()


class SilentCollector:
    """Accepts TCP and never says a word; or closes each connection at once."""

    def __init__(self, hang_up=False):
        self.hang_up = hang_up
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.accepted = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        try:
            while True:
                connection = self.listener.accept()[0]
                if self.hang_up:
                    connection.close()
                self.accepted.append(connection)
        except OSError:
            pass

    def stop(self):
        self.listener.close()
        for connection in self.accepted:
            connection.close()


class Probe:
    def __init__(self, port, ca, cert, name=NAME, seconds=60, line="from-station"):
        self.process = subprocess.Popen(
            PROBE + ["127.0.0.1", str(port), program_path(ca), program_path(cert), name,
                     str(seconds), line],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.output = Output(self.process)

    def abandon(self):
        self.process.stdin.write(b"abandon\n")
        self.process.stdin.flush()

    def finish(self):
        try:
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)  # the runner and the program under it
            raise
        self.output.thread.join(timeout=WAIT)
        self.process.stdin.close()
        self.process.stdout.close()
        return self.output.all()


class StartTlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tarvo-tls-")
        cls.certs = Certificates(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_right_collector_carries_long_lines_both_ways_until_it_ends(self):
        # Lines longer than a TLS record (16 KiB) each way: several records per line, read
        # in pieces that end inside a record.
        station_line = "-station" * 4000
        collector_line = "from-collector" + "-collector" * 10000
        cases = [
            # (what, collector's certificate, its options)
            ("issued by the CA", "collector", []),
            ("through an intermediate CA it sends", "via_intermediate",
             ["-cert_chain", self.certs.path("intermediate.pem")]),
        ]
        for what, server_cert, options in cases:
            with self.subTest(what):
                collector = Collector(self.certs, server_cert, options)
                try:
                    probe = Probe(collector.port, self.certs.path("ca.pem"),
                                  self.certs.path("station.pfx"), line="-station*4000")
                    wait_until(lambda: probe.output.has("tls: ok") or
                               probe.process.poll() is not None, "the handshake")
                    wait_until(lambda: collector.output.has(station_line + "\n") or
                               probe.process.poll() is not None,
                               "the station's line at the collector")
                    collector.say(collector_line)
                    wait_until(lambda: probe.output.has("received: ") or
                               probe.process.poll() is not None,
                               "the collector's line at the station")
                    collector.close_input()  # s_server ends the stream (without a close_notify)
                    said = probe.finish()
                    self.assertIn("tls: ok", said)
                    self.assertIn(station_line + "\n", collector.output.all())
                    self.assertIn(f"received: {collector_line}\n", said.replace("\r", ""))
                    self.assertRegex(said, r"then: .*TLS stream ended", said)
                    self.assertEqual(probe.process.returncode, 0, said)
                finally:
                    collector.stop()

    def test_refused_collectors_and_files(self):
        certs = self.certs
        tls_1_1 = ["-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"]
        cases = [
            # (what, collector's certificate, its options, CA file, our certificate, words said)
            ("another name", "other_name", [], "ca.pem", "station.pfx",
             ["other.test", f"another name, not {NAME}"]),
            ("another CA", "other_ca_collector", [], "ca.pem", "station.pfx",
             ["not from the CA", "other_ca"]),
            ("another CA, sent along", "other_ca_collector",
             ["-cert_chain", certs.path("other_ca.pem")], "ca.pem", "station.pfx",
             ["not from the CA", "other_ca"]),
            ("expired", "expired", [], "ca.pem", "station.pfx", ["expired"]),
            ("its intermediate CA not sent", "via_intermediate", [], "ca.pem", "station.pfx",
             ["not from the CA", "intermediate"]),
            ("CA file missing", "collector", [], "no-such-ca.pem", "station.pfx",
             ["cannot read the CA file"]),
            ("PEM certificate of ours", "collector", [], "ca.pem", "station.pem",
             ["pkcs12 -export"]),
            ("TLS 1.1 only", "collector", tls_1_1, "ca.pem", "station.pfx", ["TLS 1.2"]),
        ]
        for what, server_cert, options, ca, own, words in cases:
            with self.subTest(what):
                collector = Collector(certs, server_cert, options)
                try:
                    said = Probe(collector.port, certs.path(ca), certs.path(own)).finish()
                finally:
                    collector.stop()
                self.assertIn("tls: ", said)
                self.assertNotIn("tls: ok", said)
                for word in words:
                    self.assertIn(word, said)

    def test_collector_refuses_our_self_made_certificate(self):
        collector = Collector(self.certs, "collector")
        try:
            probe = Probe(collector.port, self.certs.path("ca.pem"),
                          self.certs.path("self_made.pfx"))
            said = probe.finish()
        finally:
            collector.stop()
        # With TLS 1.3 the collector's verdict comes after the client's last handshake
        # message: at the handshake's end or at the first read.
        self.assertNotIn("received:", said)
        self.assertRegex(said, r"(tls|receive): .*(refused|ended)", said)
        self.assertNotEqual(probe.process.returncode, 0)

    def test_mute_collectors_cost_the_deadline_at_most(self):
        cases = [
            # (what, the collector hangs up, seconds to the deadline, words said)
            ("never speaks", False, 2, "no answer from the collector during the TLS handshake"),
            # The deadline lies far beyond the time finish() waits for the probe.
            ("hangs up", True, 10 * WAIT, "the stream ended during the TLS handshake"),
        ]
        for what, hang_up, seconds, words in cases:
            with self.subTest(what):
                collector = SilentCollector(hang_up)
                try:
                    said = Probe(collector.port, self.certs.path("ca.pem"),
                                 self.certs.path("station.pfx"), seconds=seconds).finish()
                finally:
                    collector.stop()
                self.assertIn(f"tls: {words}", said)

    def test_abandon_ends_the_handshake_long_before_the_deadline(self):
        collector = SilentCollector()
        try:
            # The deadline lies far beyond the time finish() waits for the probe.
            probe = Probe(collector.port, self.certs.path("ca.pem"),
                          self.certs.path("station.pfx"), seconds=10 * WAIT)
            wait_until(lambda: collector.accepted, "the probe's connection")
            probe.abandon()
            said = probe.finish()
        finally:
            collector.stop()
        self.assertIn("tls: stopped", said)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--runner", help="runs the probe, e.g. scripts/wine-run")
    args, rest = parser.parse_known_args()
    if shutil.which("openssl") is None:
        print("skipped: no openssl command")
        return 77
    global PROBE, WINDOWS
    PROBE = ([os.path.abspath(args.runner)] if args.runner else []) + [
        os.path.abspath(args.probe)]
    WINDOWS = bool(args.runner) or args.probe.endswith(".exe")
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
