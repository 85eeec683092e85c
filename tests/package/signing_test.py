#!/usr/bin/env python3
"""Signed release archives, with a throwaway certificate made for the run: scripts/package
with TARVO_SIGN_PKCS12 and TARVO_SIGN_PASSWORD_FILE signs tarvo.exe, tarvo-cli.exe and
tarvo-station.exe in both Windows archives. Each verifies against the certificate (osslsigncode verify), carries the
same resources (the version resource among them) as the unsigned program, is the unsigned
program once the signature is taken off, and the signed tarvo-cli.exe still runs under Wine.
The signed archives also pass scripts/check-package.

  signing_test.py UNSIGNED_DIST   (the dist/ of an unsigned scripts/package run)
"""

import os
import pathlib
import secrets
import subprocess
import sys
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "scripts" / "lib"))

import pe_file  # noqa: E402

PROGRAMS = ("tarvo.exe", "tarvo-cli.exe", "tarvo-station.exe")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(command, **kwargs):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)


def make_certificate(folder):
    """A self-signed code-signing certificate in a PKCS#12 file, its password in a file."""
    key, cert = folder / "key.pem", folder / "cert.pem"
    password = folder / "password"
    password.write_text(secrets.token_hex(16) + "\n")
    password.chmod(0o600)
    for command in (
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
         "-out", cert, "-days", "2", "-subj", "/CN=Tarvo test signing",
         "-addext", "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature"],
        ["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert,
         "-out", folder / "signing.p12", "-passout", f"file:{password}"],
    ):
        done = run(command)
        if done.returncode != 0:
            sys.exit(f"signing_test: {command[0]} {command[1]} failed: {done.stderr}")
    return folder / "signing.p12", password, cert


def programs_of(dist):
    """{(archive, program): bytes} of the Windows archives."""
    found = {}
    for archive in sorted(dist.glob("tarvo-*-windows-*.zip")):
        with zipfile.ZipFile(archive) as z:
            for name in PROGRAMS:
                found[(archive.name, name)] = z.read(name)
    return found


def main():
    unsigned_dist = pathlib.Path(sys.argv[1]).resolve()
    unsigned = programs_of(unsigned_dist)
    if len(unsigned) != 4:
        sys.exit(f"signing_test: {unsigned_dist} holds {sorted(unsigned)}, not 2 archives x 2")
    with tempfile.TemporaryDirectory(prefix="tarvo-signing-") as scratch:
        folder = pathlib.Path(scratch)
        pkcs12, password, cert = make_certificate(folder)
        signed_dist = folder / "dist"
        env = dict(os.environ, TARVO_SIGN_PKCS12=str(pkcs12),
                   TARVO_SIGN_PASSWORD_FILE=str(password))
        env.pop("TARVO_SIGN_TIMESTAMP_URL", None)
        done = run([ROOT / "scripts" / "package", "--dist", signed_dist], env=env)
        if done.returncode != 0:
            sys.exit(f"signing_test: scripts/package failed:\n{done.stdout}{done.stderr}")
        check(password.read_text().strip() not in done.stdout + done.stderr,
              "scripts/package printed the password")
        signed = programs_of(signed_dist)
        check(sorted(signed) == sorted(unsigned), f"signed archives hold {sorted(signed)}")
        for key, data in signed.items():
            where = "%s:%s" % key
            path = folder / "program.exe"
            path.write_bytes(data)
            done = run(["osslsigncode", "verify", "-CAfile", cert, "-in", path])
            check(done.returncode == 0 and "Signature verification: ok" in done.stdout,
                  f"{where}: osslsigncode verify failed:\n{done.stdout}{done.stderr}")
            check("sha256" in done.stdout.lower(), f"{where}: not signed with SHA-256")
            pe = pe_file.PeFile(data)
            check(pe.directory(pe_file.DIRECTORY_SECURITY)[1] > 0, f"{where}: no signature")
            check(pe.resources() == pe_file.PeFile(unsigned[key]).resources(),
                  f"{where}: resources differ from the unsigned program's")
            bare = folder / "bare.exe"
            bare.unlink(missing_ok=True)  # osslsigncode writes no file that exists
            done = run(["osslsigncode", "remove-signature", "-in", path, "-out", bare])
            check(done.returncode == 0 and same_program(bare.read_bytes(), unsigned[key]),
                  f"{where}: without its signature it is not the unsigned program")
        x64 = [k for k in signed if "x64" in k[0] and k[1] == "tarvo-cli.exe"][0]
        program = folder / "tarvo-cli.exe"
        program.write_bytes(signed[x64])
        done = run([ROOT / "scripts" / "wine-run", program, "--version"], cwd=folder,
                   stdin=subprocess.DEVNULL, timeout=300)
        version = x64[0].split("-")[1]  # tarvo-VERSION-windows-x64.zip
        check(done.returncode == 0 and done.stdout.replace("\r\n", "\n") ==
              f"tarvo-cli {version}\n",
              f"signed tarvo-cli.exe --version under Wine: exit {done.returncode}, "
              f"{done.stdout!r}")
        done = run([ROOT / "scripts" / "check-package", signed_dist])
        check(done.returncode == 0, f"check-package on the signed archives:\n{done.stdout}")
    for failure in failures:
        print("signing_test: " + failure)
    if failures:
        sys.exit(1)
    print(f"signing_test: {len(signed)} signed programs verify, keep their resources and run")



def same_program(bare, unsigned):
    """Signing pads the file to 8 bytes before the signature and sets the header checksum;
    taking the signature off leaves both. Apart from them the bytes must be the same."""
    def without_checksum(data):
        offset = int.from_bytes(data[0x3C:0x40], "little") + 24 + 64
        return data[:offset] + bytes(4) + data[offset + 4 :]

    padding = bare[len(unsigned):]
    return (len(padding) < 8 and not any(padding) and
            without_checksum(bare[: len(unsigned)]) == without_checksum(unsigned))


if __name__ == "__main__":
    main()
