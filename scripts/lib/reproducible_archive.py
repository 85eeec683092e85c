"""Zip and tar.gz archives whose bytes depend only on the files put in: one fixed time for every
entry, names in sorted order, fixed permissions, owner and group 0, no gzip name or time."""

import datetime
import gzip
import io
import pathlib
import tarfile
import zipfile

ZIP_EARLIEST = datetime.datetime(1980, 1, 1, tzinfo=datetime.timezone.utc)


class Entry:
    """One file of an archive: its path inside, its bytes, and whether it is a program."""

    def __init__(self, path, data, executable=False):
        self.path = path
        self.data = data
        self.executable = executable

    @property
    def mode(self):
        return 0o755 if self.executable else 0o644


def write_zip(path, entries, epoch):
    when = max(datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc), ZIP_EARLIEST)
    with zipfile.ZipFile(path, "w") as archive:
        for entry in sorted(entries, key=lambda e: e.path):
            info = zipfile.ZipInfo(entry.path, date_time=when.timetuple()[:6])
            info.create_system = 3  # Unix, so the permission bits below are read
            info.external_attr = (0o100000 | entry.mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, entry.data, compresslevel=9)


def _tar_info(name, mode, epoch):
    info = tarfile.TarInfo(name)
    info.mode = mode
    info.mtime = epoch
    info.uid = info.gid = 0
    info.uname = info.gname = "root"
    return info


def write_tar_gz(path, folder, entries, epoch):
    """All entries under one top folder, as Unix archives are usually laid out."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        top = _tar_info(folder, 0o755, epoch)
        top.type = tarfile.DIRTYPE
        archive.addfile(top)
        # Each folder inside has an entry of its own before what it holds.
        folders = {str(parent) for entry in entries
                   for parent in pathlib.PurePosixPath(entry.path).parents} - {"."}
        items = [(name, None) for name in folders] + [(entry.path, entry) for entry in entries]
        for name, entry in sorted(items, key=lambda item: item[0]):
            if entry is None:
                info = _tar_info(folder + "/" + name, 0o755, epoch)
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
                continue
            info = _tar_info(folder + "/" + entry.path, entry.mode, epoch)
            info.size = len(entry.data)
            archive.addfile(info, io.BytesIO(entry.data))
    with open(path, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as gz:
            gz.write(raw.getvalue())
