#!/usr/bin/env python3
"""The station's own sender into the collector Tarvo ships: PostgreSQL in a temporary
folder and a collector rsyslog (tarvo-collector.conf with only paths and ports changed), on
127.0.0.1, fed by `tarvo-cli station --send-to` and `tarvo-cli send`, started and stopped
here. No rsyslog on the station side: the sender is the station's own.

  sender_test.py --program build/native/src/cli/tarvo-cli [test names]
  sender_test.py --program ... --wine-program build/mingw64/src/cli/tarvo-cli.exe WineSenderTest

With --wine-program, the Windows tarvo-cli runs under Wine (scripts/wine-run; best inside
scripts/wine-session) against the same native collector: Wine's Winsock.

Needs what records_test.py needs; exits 77 (skipped) without it. TARVO_SENDER_OUTAGE: the
seconds the collector stays stopped or hung (30 unless told)."""

import argparse
import os
import pathlib
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import collection  # noqa: E402
import records_test  # noqa: E402
from collection import wait_until  # noqa: E402
from records_test import good_record  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
WINE_RUN = str(ROOT / "scripts" / "wine-run")
WINE_PROGRAM = None
OUTAGE_SECONDS = float(os.environ.get("TARVO_SENDER_OUTAGE", "30"))
DELIVERY_SECONDS = 60


def windows_path(path):
    """The path as a program under Wine names it (Wine's Z: drive is /)."""
    return "Z:" + str(path).replace("/", "\\")


def program(windows):
    """The command that runs tarvo-cli, and how it names a path."""
    if windows:
        return [WINE_RUN, WINE_PROGRAM], windows_path
    return [records_test.PROGRAM], str


class SendingStation(records_test.Station):
    """tarvo-cli station over simulated devices, sending its records itself."""

    def __init__(self, name, folder, collector, records=None, windows=False,
                 sending=("--send-plain",), host="127.0.0.1", port=None):
        self.name = name
        self.folder = pathlib.Path(folder)
        for sub in ("devs", "stage"):
            (self.folder / sub).mkdir(parents=True)
        self.records = pathlib.Path(records) if records else self.folder / "records.jsonl"
        self.unplugged = {}
        (self.folder / "fw.rom").write_bytes(records_test.IMAGE)
        self.output = open(self.folder / "station.out", "wb")
        command, path = program(windows)
        self.process = subprocess.Popen(
            command + ["--sim", path(self.folder / "devs"), "station", path(self.folder / "fw.rom"),
                       "--device", "0a12:0001", "--log", path(self.records),
                       "--send-to", f"{host}:{port or collector.port}", *sending],
            stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)

    def said(self):
        return (self.folder / "station.out").read_text(errors="replace")


class Send:
    """tarvo-cli send RECORDS --to the collector [--follow]."""

    def __init__(self, records, port, follow=True, windows=False, sending=("--plain",),
                 host="127.0.0.1"):
        self.records = pathlib.Path(records)
        self.log = self.records.with_suffix(f".send-{time.monotonic_ns()}.out")
        self.output = open(self.log, "wb")
        command, path = program(windows)
        self.process = subprocess.Popen(
            command + ["send", path(self.records), "--to", f"{host}:{port}", *sending] +
            (["--follow"] if follow else []),
            stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)

    def said(self):
        return self.log.read_text(errors="replace")

    def stop(self, sig=signal.SIGINT):
        if self.process.poll() is None:
            os.killpg(self.process.pid, sig)
            self.process.wait(timeout=30)
        self.output.close()


def acknowledged(records):
    """The offset the state file beside records names, or 0."""
    state = pathlib.Path(str(records) + ".sender")
    for line in state.read_text().splitlines() if state.exists() else []:
        if line.startswith("acknowledged = "):
            return int(line.split(" = ")[1])
    return 0


class CollectorCase(collection.ScratchCase):
    """One PostgreSQL and one collector for the class; a folder of its own for each test."""

    prefix = "tarvo-sender-"

    @classmethod
    def set_up(cls):
        cls.database = cls.database_with_tables()
        cls.collector = cls.start_all(collection.Collector(cls.root / "collector", cls.database,
                                                           tls=cls.tls_listener()))

    @classmethod
    def tls_listener(cls):
        """The collector's TLS listener's settings (collection.Collector's tls); none here."""
        return None

    def setUp(self):
        self.folder = self.root / self.id().rsplit(".", 1)[1]
        self.folder.mkdir()
        self.running = []

    def tearDown(self):
        for process in reversed(self.running):
            if isinstance(process, collection.Collector) and process.running():
                os.kill(process.process.pid, signal.SIGCONT)
            process.stop()

    def start(self, process):
        self.running.append(process)
        return process

    def assertAllArrivedOnce(self, *files, said=lambda: ""):
        expected = set()
        for path in files:
            expected |= set(collection.file_record_ids(path))
        try:
            wait_until(lambda: set(self.database.record_ids()) >= expected, DELIVERY_SECONDS,
                       "every record in the database")
        except AssertionError:
            missing = expected - set(self.database.record_ids())
            self.fail(f"{len(missing)} of {len(expected)} records missing\n{said()[-3000:]}\n"
                      f"{self.collector.output()[-2000:]}")
        in_database = self.database.record_ids()
        self.assertEqual(len(in_database), len(set(in_database)), "a record kept twice")
        return expected


class SenderTest(CollectorCase):
    def test_a_station_session_arrives_whole(self):
        station = self.start(SendingStation("a", self.folder, self.collector))
        for serial in ("A-1", "A-2", "A-3"):
            station.burn(serial)
        wait_until(lambda: "records: all sent" in station.said(), 30, "all sent, said")
        station.stop()
        self.assertEqual(station.process.returncode, 130, station.said())  # Ctrl+C
        # The start, the three devices and the stop record.
        self.assertEqual(len(self.assertAllArrivedOnce(station.records, said=station.said)), 5)

    def test_a_collector_stopped_killed_and_hung(self):
        """Each outage on a collector and a station of its own, side by side (one outage's
        time for all three)."""
        outages = {"stopped": (lambda c: c.stop(), lambda c: c.start()),
                   "killed": (lambda c: c.kill(), lambda c: c.start()),
                   "hung": (lambda c: os.kill(c.process.pid, signal.SIGSTOP),
                            lambda c: os.kill(c.process.pid, signal.SIGCONT))}
        paths = {}
        for name in outages:
            collector = collection.Collector(self.folder / f"collector-{name}", self.database)
            collector.start()
            self.running.append(collector)
            station = self.start(SendingStation(name, self.folder / name, collector))
            station.burn(f"{name}-0")
            paths[name] = (collector, station)
        errors = {}

        def outage(name):
            down, up = outages[name]
            collector, station = paths[name]
            said_before = len(station.said())
            down(collector)
            try:
                ends = time.monotonic() + OUTAGE_SECONDS
                # The runs go on as before, records appended by hand between them.
                station.burn(f"{name}-1")
                while time.monotonic() < ends:
                    station.append(good_record())
                    time.sleep(min(1.0, max(0.0, ends - time.monotonic())))
                wait_until(lambda: "collector unreachable since" in station.said()[said_before:],
                           30, f"{name}: the outage, said")
            except AssertionError as e:
                errors[name] = e
            finally:
                up(collector)

        threads = [threading.Thread(target=outage, args=(name,)) for name in outages]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, (collector, station) in paths.items():
            with self.subTest(name):
                self.assertNotIn(name, errors)
                self.assertAllArrivedOnce(station.records, said=station.said)
                wait_until(lambda: station.said().rstrip().endswith("records: all sent"), 60,
                           f"{name}: all sent again, said")

    def test_a_sender_killed_mid_send_and_started_again(self):
        records = self.folder / "records.jsonl"
        records.write_bytes(b"".join(good_record() for _ in range(3000)))
        sender = self.start(Send(records, self.collector.port))
        wait_until(lambda: acknowledged(records) > 0 or sender.process.poll() is not None, 30,
                   "a first acknowledgement")
        sender.stop(signal.SIGKILL)
        held = acknowledged(records)
        self.assertLess(held, records.stat().st_size, "all sent before the kill: no test")
        sender = self.start(Send(records, self.collector.port, follow=False))
        sender.process.wait(timeout=120)
        self.assertEqual(sender.process.returncode, 0, sender.said())
        self.assertIn("all of", sender.said())
        self.assertAllArrivedOnce(records, said=sender.said)

    def test_one_file_written_by_two_programs(self):
        records = self.folder / "records.jsonl"
        first = self.start(SendingStation("c1", self.folder / "c1", self.collector, records))
        wait_until(lambda: "records: all sent" in first.said(), 30, "the first sending")
        second = self.start(SendingStation("c2", self.folder / "c2", self.collector, records))
        wait_until(lambda: "another program sends records.jsonl" in second.said(), 30,
                   "the second leaving it to the first")
        first.burn("C1-1")
        second.burn("C2-1")
        # The first ends; the second takes the file over and sends the rest.
        first.stop()
        second.burn("C2-2")
        self.assertAllArrivedOnce(records, said=lambda: first.said() + second.said())
        wait_until(lambda: "records: all sent" in second.said(), 30, "the second sending")

    def test_a_replaced_file_and_a_torn_line(self):
        records = self.folder / "records.jsonl"
        old = self.folder / "records.jsonl.1"
        records.write_bytes(b"".join(good_record() for _ in range(5)))
        sender = self.start(Send(records, self.collector.port))
        self.assertAllArrivedOnce(records, said=sender.said)
        # Rotated by a rename; the old file still gets lines until the new one is there.
        records.rename(old)
        with open(old, "ab") as f:
            f.write(b"".join(good_record() for _ in range(2)))
        last = good_record()
        records.write_bytes(b"".join(good_record() for _ in range(3)) + last[:40])
        self.assertAllArrivedOnce(old, records, said=sender.said)
        torn_id = last[14:50].decode()
        time.sleep(1)  # the torn line had its chance to go out wrongly
        self.assertNotIn(torn_id, self.database.record_ids())
        self.assertFalse(any(torn_id in line for line in self.collector.quarantined()))
        with open(records, "ab") as f:
            f.write(last[40:])
        self.assertIn(torn_id, self.assertAllArrivedOnce(old, records, said=sender.said))

    def test_a_collector_that_refuses_or_never_answers(self):
        records = self.folder / "records.jsonl"
        records.write_bytes(good_record())
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)  # accepts (the kernel does) and never answers
        free = collection.free_port()
        try:
            for name, port, problem in (("refused", free, "refused"),
                                        ("silent", silent.getsockname()[1], "timed out")):
                with self.subTest(name):
                    sender = Send(records, port, follow=False)
                    sender.process.wait(timeout=60)
                    sender.output.close()
                    self.assertEqual(sender.process.returncode, 1, sender.said())
                    self.assertIn("1 record of", sender.said())
                    self.assertIn(problem, sender.said())
        finally:
            silent.close()
        self.assertEqual(acknowledged(records), 0)


def make_certificates(folder):
    """The certificates as docs/records.md makes them, its commands copied from the page: the
    line CA, the permitted station's; from the same CA the collector's for localhost and a
    station's of another name; and a station's self-made one with the permitted name."""
    folder.mkdir()
    page = (ROOT / "docs" / "records.md").read_text()
    rest = page[page.index("## Certificates"):]
    block = re.search(r"^```sh\n(.*?)^```", rest, re.MULTILINE | re.DOTALL).group(1)
    subprocess.run(["bash", "-euo", "pipefail", "-c",
                    block + "issue localhost\nissue intruder.line\n"],
                   cwd=folder, check=True, capture_output=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-noenc", "-days", "30", "-subj", f"/CN={PERMITTED}",
                    "-addext", f"subjectAltName=DNS:{PERMITTED}", "-keyout", "self.key", "-out",
                    "self.pem"], cwd=folder, check=True, capture_output=True)


# The station the docs make a certificate for, the only one the collector permits.
PERMITTED = "station-a1.line3"


def relp_open_answered(connection):
    """Whether the collector answers a RELP open on connection (a socket, TLS or not)."""
    offers = b"relp_version=0\nrelp_software=tarvo-test\ncommands=syslog"
    connection.sendall(b"1 open %d %s\n" % (len(offers), offers))
    answer = b""
    try:
        while b"\n" not in answer:
            got = connection.recv(4096)
            if not got:
                break
            answer += got
    except (OSError, ssl.SSLError):
        pass
    return answer.startswith(b"1 rsp ") and b" 200 OK" in answer


def make_pfx(folder, name):
    """name.pfx from name.pem and name.key, made with docs/records.md's command for a Windows
    station."""
    page = (ROOT / "docs" / "records.md").read_text()
    command = re.search(r"`(openssl pkcs12 -export[^`]*)`", page).group(1).replace("\n", " ")
    subprocess.run(["bash", "-euo", "pipefail", "-c", command.replace(PERMITTED, name)],
                   cwd=folder, check=True, capture_output=True)
    return folder / f"{name}.pfx"


def issue_rsa(folder, name):
    """stem.key and stem.pem (stem: name-rsa), a certificate from the line CA for name with
    an RSA key: Wine's PKCS#12 import takes RSA keys only, and Wine 8's Schannel hands a key
    whose private exponent's top byte is zero to GnuTLS wrongly (about one in eight), so the
    key is drawn again until it cannot meet that. Windows itself takes the docs' EC keys."""
    stem = f"{name}-rsa"
    run = lambda *args: subprocess.run(["openssl", *args], cwd=folder, check=True,
                                       capture_output=True, text=True).stdout
    while True:
        run("genrsa", "-out", f"{stem}.key", "2048")
        text = run("rsa", "-in", f"{stem}.key", "-noout", "-text")
        exponent = re.search(r"privateExponent:\n((?:\s+[0-9a-f:]+\n)+)", text).group(1)
        if int(re.sub(r"[\s:]", "", exponent), 16).bit_length() > 2040:
            break
    (folder / f"{stem}.ext").write_text(
        f"subjectAltName=DNS:{name}\nextendedKeyUsage=serverAuth,clientAuth\n")
    run("req", "-new", "-key", f"{stem}.key", "-subj", f"/CN={name}", "-out", f"{stem}.csr")
    run("x509", "-req", "-in", f"{stem}.csr", "-CA", "line-ca.pem", "-CAkey", "line-ca.key",
        "-CAcreateserial", "-days", "30", "-extfile", f"{stem}.ext", "-out", f"{stem}.pem")
    return stem


class TlsCollectorCase(CollectorCase):
    """The shipped collector with its TLS listener, certificates made as the docs make them."""

    @classmethod
    def tls_listener(cls):
        cls.tls = cls.root / "tls"
        make_certificates(cls.tls)
        cls.tls_port = collection.free_port()
        return (('port="20515"', f'port="{cls.tls_port}"'),
                ("/etc/tarvo/tls/line-ca.pem", str(cls.tls / "line-ca.pem")),
                ("/etc/tarvo/tls/collector.pem", str(cls.tls / "localhost.pem")),
                ("/etc/tarvo/tls/collector.key", str(cls.tls / "localhost.key")),
                ('tls.permittedPeer=["station-a1.line", "station-a2.line"]',
                 f'tls.permittedPeer=["{PERMITTED}"]'))

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        wait_until(lambda: collection.port_open(cls.tls_port), 20, "the collector's TLS port")


class TlsSenderTest(TlsCollectorCase):
    """The shipped collector's TLS listener: a station with a certificate from the line CA and
    a permitted name is taken; anything else sends nothing and the sender says why."""

    def sending(self, prefix, certificate, ca="line-ca.pem"):
        return [f"{prefix}ca", str(self.tls / ca), f"{prefix}cert",
                str(self.tls / f"{certificate}.pem"), f"{prefix}key",
                str(self.tls / f"{certificate}.key")]

    def test_only_a_permitted_station_with_the_line_cas_certificate_is_taken(self):
        tls, plain = self.tls_port, self.collector.port
        cases = (
            # name, certificate, CA file, the collector's host and port, exit code, words
            ("self-made certificate", "self", "line-ca.pem", "localhost", tls, 1,
             "the collector refused this station's certificate"),
            ("another station's name", "intruder.line", "line-ca.pem", "localhost", tls, 1,
             "the collector refused this station's certificate"),
            ("collector's certificate for another host", PERMITTED, "line-ca.pem", "127.0.0.1",
             tls, 1, "the collector's certificate is for localhost, not 127.0.0.1"),
            ("collector's certificate not from the CA", PERMITTED, "self.pem", "localhost", tls,
             1, "the collector's certificate is not from the line CA (self.pem)"),
            ("the plain listener", PERMITTED, "line-ca.pem", "localhost", plain, 1,
             "the collector does not answer in TLS"),
            ("no certificate", None, "line-ca.pem", "localhost", tls, 2,
             "give --cert FILE, --key FILE"),
            ("the CA file missing", PERMITTED, "missing.pem", "localhost", tls, 1,
             "missing.pem: No such file or directory"),
        )
        refused = []
        for name, certificate, ca, host, port, code, says in cases:
            with self.subTest(name):
                records = self.folder / f"{name.replace(' ', '-')}.jsonl"
                records.write_bytes(b"".join(good_record() for _ in range(3)))
                refused.append(records)
                sending = (self.sending("--", certificate, ca) if certificate else
                           ["--ca", str(self.tls / ca)])
                sender = Send(records, port, follow=False, sending=sending, host=host)
                sender.process.wait(timeout=60)
                sender.output.close()
                self.assertEqual(sender.process.returncode, code, sender.said())
                self.assertIn(says, sender.said())
                self.assertEqual(acknowledged(records), 0)
        # The right certificate: everything arrives; what was refused did not, as this
        # session's records are in after the refused ones were tried.
        records = self.folder / "taken.jsonl"
        records.write_bytes(b"".join(good_record() for _ in range(20)))
        sender = Send(records, self.tls_port, follow=False, sending=self.sending("--", PERMITTED),
                      host="localhost")
        sender.process.wait(timeout=60)
        sender.output.close()
        self.assertEqual(sender.process.returncode, 0, sender.said())
        self.assertAllArrivedOnce(records, said=sender.said)
        in_database = set(self.database.record_ids())
        for path in refused:
            self.assertFalse(set(collection.file_record_ids(path)) & in_database, path.name)

    def test_a_station_sends_over_tls_and_says_so(self):
        station = self.start(SendingStation("t", self.folder, self.collector, host="localhost",
                                            port=self.tls_port,
                                            sending=self.sending("--send-", PERMITTED)))
        station.burn("T-1")
        wait_until(lambda: "records: all sent" in station.said(), 30, "all sent, said")
        self.assertIn(f"localhost:{self.tls_port}, TLS", station.said())
        station.stop()
        self.assertEqual(len(self.assertAllArrivedOnce(station.records, said=station.said)), 3)

    def test_a_peer_without_a_certificate_is_not_answered(self):
        """The same RELP open that the plain listener answers, over TLS without a
        certificate: the collector does not take it."""
        with socket.create_connection(("127.0.0.1", self.collector.port), timeout=10) as plain:
            self.assertTrue(relp_open_answered(plain), "the open itself is wrong: no test")
        context = ssl.create_default_context(cafile=str(self.tls / "line-ca.pem"))
        with socket.create_connection(("localhost", self.tls_port), timeout=10) as raw:
            try:
                with context.wrap_socket(raw, server_hostname="localhost") as tls:
                    self.assertFalse(relp_open_answered(tls))
            except (OSError, ssl.SSLError):
                pass  # refused in the handshake itself



class WineSenderTest(CollectorCase):
    """tarvo-cli.exe under Wine sending to the native collector."""

    def test_a_windows_station_session_arrives_whole(self):
        station = self.start(SendingStation("w", self.folder, self.collector, windows=True))
        for serial in ("W-1", "W-2"):
            station.burn(serial)
        wait_until(lambda: "records: all sent" in station.said(), 60, "all sent, said")
        station.stop()
        self.assertEqual(station.process.returncode, 130, station.said())  # Ctrl+C
        self.assertEqual(len(self.assertAllArrivedOnce(station.records, said=station.said)), 4)

    def test_a_windows_sender_killed_mid_send_and_started_again(self):
        records = self.folder / "records.jsonl"
        records.write_bytes(b"".join(good_record() for _ in range(3000)))
        sender = self.start(Send(records, self.collector.port, windows=True))
        wait_until(lambda: acknowledged(records) > 0 or sender.process.poll() is not None, 60,
                   "a first acknowledgement")
        sender.stop(signal.SIGKILL)  # the Windows process ends as by TerminateProcess
        self.assertLess(acknowledged(records), records.stat().st_size, "all sent: no test")
        sender = self.start(Send(records, self.collector.port, follow=False, windows=True))
        sender.process.wait(timeout=300)
        self.assertEqual(sender.process.returncode, 0, sender.said())
        self.assertAllArrivedOnce(records, said=sender.said)


class WineTlsSenderTest(TlsCollectorCase):
    """tarvo-cli.exe under Wine sending over Schannel with the station's .pfx: the permitted
    station is taken, a certificate for another name is refused and nothing of it arrives."""

    def test_only_the_permitted_stations_pfx_is_taken(self):
        refused = self.folder / "refused.jsonl"
        refused.write_bytes(b"".join(good_record() for _ in range(3)))
        taken = self.folder / "taken.jsonl"
        taken.write_bytes(b"".join(good_record() for _ in range(20)))
        for records, certificate, code, says in (
                (refused, "intruder.line", 1, "the collector refused this station's certificate"),
                (taken, PERMITTED, 0, "")):
            with self.subTest(certificate):
                pfx = make_pfx(self.tls, issue_rsa(self.tls, certificate))
                sender = Send(records, self.tls_port, follow=False, windows=True,
                              host="localhost",
                              sending=("--ca", windows_path(self.tls / "line-ca.pem"), "--cert",
                                       windows_path(pfx)))
                sender.process.wait(timeout=120)
                sender.output.close()
                self.assertEqual(sender.process.returncode, code, sender.said())
                self.assertIn(says, sender.said())
        self.assertAllArrivedOnce(taken)
        self.assertFalse(set(collection.file_record_ids(refused)) &
                         set(self.database.record_ids()))


class WineStationWindowTest(TlsCollectorCase):
    """The station window (tarvo-station-demo.exe: tarvo-station.exe over simulated devices)
    under Wine sending over TLS to the native collector, driven by tarvo-station-driver.exe."""

    def driver(self, *args):
        driver = pathlib.Path(WINE_PROGRAM).parent.parent / "stationui" / "tarvo-station-driver.exe"
        return subprocess.run([WINE_RUN, str(driver), *args, "--desktop", "TarvoSender"],
                              capture_output=True, text=True, timeout=300)

    def test_the_station_windows_session_arrives_whole(self):
        window = pathlib.Path(WINE_PROGRAM).parent.parent / "stationui" / "tarvo-station-demo.exe"
        (self.folder / "fw.rom").write_bytes(records_test.IMAGE)
        for number in (1, 2):
            device = self.folder / "devices" / f"d{number}"
            device.mkdir(parents=True)
            (device / "device.cfg").write_text(f"port=1-1.{number}\nserial=WIN-{number}\n")
        shutil.copy(self.tls / "line-ca.pem", self.folder)
        pfx = make_pfx(self.tls, issue_rsa(self.tls, PERMITTED))
        shutil.copy(pfx, self.folder)
        (self.folder / "station.tarvo").write_text(
            "image = fw.rom\ndevice = 0a12:0001\nrecords = records.jsonl\n"
            f"collector = localhost:{self.tls_port}\ncollector-ca = line-ca.pem\n"
            f"collector-cert = {pfx.name}\n")
        log = open(self.folder / "wine.log", "wb")
        desktop = subprocess.Popen(
            [WINE_RUN, "explorer", "/desktop=TarvoSender,1024x640", str(window), "--sim",
             windows_path(self.folder / "devices"), windows_path(self.folder / "station.tarvo")],
            stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            done = self.driver("start", "--seconds", "120")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            done = self.driver("wait", "OK - remove", "2", "--seconds", "180")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            done = self.driver("close", "--seconds", "60")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        finally:
            try:
                desktop.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(desktop.pid, signal.SIGKILL)
                desktop.wait()
            log.close()
        records = self.folder / "records.jsonl"
        # The start, the two devices and the stop record, sent by the window itself.
        self.assertEqual(len(self.assertAllArrivedOnce(records)), 4)


def main():
    global WINE_PROGRAM
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="tarvo-cli")
    parser.add_argument("--wine-program", help="tarvo-cli.exe, run under Wine")
    args, rest = parser.parse_known_args()
    records_test.PROGRAM = os.path.abspath(args.program)
    WINE_PROGRAM = os.path.abspath(args.wine_program) if args.wine_program else None
    missing = [what for what, present in (
        ("root", os.geteuid() == 0),
        ("postgresql", collection.PG_BIN is not None),
        ("rsyslog", os.path.exists(collection.RSYSLOGD)),
        ("rsyslog-relp", os.path.exists("/usr/lib/x86_64-linux-gnu/rsyslog/imrelp.so")),
        ("rsyslog-pgsql", os.path.exists("/usr/lib/x86_64-linux-gnu/rsyslog/ompgsql.so")),
        ("openssl", shutil.which("openssl") is not None),
    ) if not present]
    if missing:
        print(f"skipped: the sender's tests need {', '.join(missing)}")
        sys.exit(77)
    loader = unittest.defaultTestLoader
    if rest:
        suite = loader.loadTestsFromNames(rest, sys.modules[__name__])
    else:
        suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in
                                   ([WineSenderTest, WineTlsSenderTest, WineStationWindowTest]
                                    if WINE_PROGRAM
                                    else [SenderTest, TlsSenderTest]))
    result = unittest.TextTestRunner(verbosity=2, failfast=True).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
