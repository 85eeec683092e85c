"""Builds tarvo-cli_VERSION_amd64.deb with dpkg-deb from the packaged Linux program:

  /usr/bin/tarvo-cli
  /usr/lib/udev/rules.d/70-tarvo.rules
  /usr/share/doc/tarvo-cli/README, copyright, changelog.gz, tarvo-cli-record.schema.json
  /usr/share/man/man1/tarvo-cli.1.gz, tarvo-records-reconcile.1.gz
  /usr/share/doc/tarvo-cli/examples/: the rsyslog configurations of a station and of a
      collector, the SQL of the records table and the reconciliation's settings (res/records/)
  /usr/bin/tarvo-records-reconcile, /usr/lib/systemd/system/tarvo-records-reconcile.service
      and .timer: sends again the records the database lacks; the timer is not enabled and
      the service does not run without /etc/tarvo/records-reconcile.conf
  /usr/share/tarvo-cli/examples/  sample.rom and devices/ to rehearse with tarvo-cli --sim

Depends comes from dpkg-shlibdeps over the program, so it names, with their lowest versions,
the packages of exactly the libraries it links. postinst and postrm apply the udev rule to
devices already plugged in. Reproducible: every file and the archive members carry the given
time, owners are root, modes are fixed and the compressed files carry no name or time."""

import datetime
import gzip
import io
import os
import pathlib
import re
import subprocess
import tempfile

from rehearsal_example import files as example_files

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
RECORDS = ROOT / "res" / "records"
RECORDS_EXAMPLES = ["tarvo-station.conf", "tarvo-collector.conf", "tarvo-records.sql",
                    "records-reconcile.conf"]
RECONCILE = "tarvo-records-reconcile"
LINUX = ROOT / "res" / "linux"
RECONCILE_MAN_PAGE = LINUX / f"{RECONCILE}.1"
DEBIAN = LINUX / "debian"
PACKAGE = "tarvo-cli"
MAINTAINER = "ZEL firmware tools <firmware-tools@zel.example.com>"


def gzipped(data):
    """gzip -9n: no name and no time in the header, so the same input gives the same bytes."""
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", compresslevel=9, mtime=0, filename="") as f:
        f.write(data)
    return out.getvalue()


def changelog(version, epoch):
    when = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    return (f"{PACKAGE} ({version}) unstable; urgency=medium\n\n"
            f"  * Release {version}.\n\n"
            f" -- {MAINTAINER}  {when.strftime('%a, %d %b %Y %H:%M:%S +0000')}\n").encode()


def readme(version):
    text = (ROOT / "res" / "package" / "README-linux.txt").read_text()
    return text.replace("@VERSION@", version).replace("@ARCH@", "x86_64").encode()


def shlib_depends(program, fail):
    """dpkg-shlibdeps over the program: 'libc6 (>= 2.34), libgcc-s1 (>= 3.0), ...'."""
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        (folder / "debian").mkdir()
        # dpkg-shlibdeps reads the source package's control file for nothing but its presence.
        (folder / "debian" / "control").write_text(
            f"Source: tarvo\n\nPackage: {PACKAGE}\nArchitecture: amd64\n")
        binary = folder / PACKAGE
        binary.write_bytes(program)
        binary.chmod(0o755)
        done = subprocess.run(["dpkg-shlibdeps", "-O", f"-e{PACKAGE}"], cwd=folder,
                              capture_output=True, text=True)
        match = re.search(r"^shlibs:Depends=(.+)$", done.stdout, re.MULTILINE)
        if done.returncode != 0 or not match:
            fail(f"dpkg-shlibdeps failed: {done.stderr.strip()}")
        return match.group(1).strip()


def tree(program, version, epoch):
    """{path in the package: (bytes, mode)} of the installed files."""
    doc = f"usr/share/doc/{PACKAGE}"
    examples = {f"{doc}/examples/{name}": ((RECORDS / name).read_bytes(), 0o644)
                for name in RECORDS_EXAMPLES}
    units = {f"usr/lib/systemd/system/{RECONCILE}.{kind}":
             ((RECORDS / f"{RECONCILE}.{kind}").read_bytes(), 0o644)
             for kind in ("service", "timer")}
    return {
        **examples,
        **units,
        f"usr/bin/{RECONCILE}": ((RECORDS / RECONCILE).read_bytes(), 0o755),
        f"usr/bin/{PACKAGE}": (program, 0o755),
        "usr/lib/udev/rules.d/70-tarvo.rules": ((LINUX / "70-tarvo.rules").read_bytes(), 0o644),
        f"{doc}/README": (readme(version), 0o644),
        f"{doc}/copyright": ((DEBIAN / "copyright").read_bytes(), 0o644),
        f"{doc}/changelog.gz": (gzipped(changelog(version, epoch)), 0o644),
        # The schema of the JSON records (--json, --json-lines, a station's --log).
        f"{doc}/tarvo-cli-record.schema.json":
            ((ROOT / "docs" / "tarvo-cli-record.schema.json").read_bytes(), 0o644),
        f"usr/share/man/man1/{PACKAGE}.1.gz": (gzipped((LINUX / "tarvo-cli.1").read_bytes()),
                                               0o644),
        f"usr/share/man/man1/{RECONCILE}.1.gz": (gzipped(RECONCILE_MAN_PAGE.read_bytes()), 0o644),
        # A sample image and simulated devices to rehearse with (--sim), outside doc/, which
        # minimal systems leave out.
        **{f"usr/share/{PACKAGE}/examples/{name}": (data, 0o644)
           for name, data in example_files().items()},
    }


def control(files, depends, version):
    # As dpkg-gencontrol counts it: KiB per file, rounded up, plus one per folder.
    folders = {str(f) for name in files for f in pathlib.PurePosixPath(name).parents}
    folders.discard(".")
    size = sum((len(data) + 1023) // 1024 for data, _ in files.values()) + len(folders)
    text = (DEBIAN / "control.in").read_text()
    # tarvo-records-reconcile is a Python script that asks the database through psql.
    for key, value in (("VERSION", version), ("MAINTAINER", MAINTAINER),
                       ("INSTALLED_SIZE", str(size)),
                       ("DEPENDS", depends + ", python3, postgresql-client")):
        text = text.replace(f"@{key}@", value)
    return text.encode()


def write_deb(path, program, version, epoch, fail):
    files = tree(program, version, epoch)
    depends = shlib_depends(program, fail)
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch) / "root"
        meta = {"DEBIAN/control": (control(files, depends, version), 0o644),
                "DEBIAN/postinst": ((DEBIAN / "postinst").read_bytes(), 0o755),
                "DEBIAN/postrm": ((DEBIAN / "postrm").read_bytes(), 0o755)}
        for name, (data, mode) in {**files, **meta}.items():
            target = root / name
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)
            target.chmod(mode)
        for folder in sorted({p for p in root.rglob("*")} | {root}, reverse=True):
            if folder.is_dir():
                folder.chmod(0o755)
            os.utime(folder, (epoch, epoch), follow_symlinks=False)
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        done = subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, path],
                              env=env, capture_output=True, text=True)
        if done.returncode != 0:
            fail(f"dpkg-deb failed: {done.stderr.strip()}")
