"""What a user of the release rehearses with, without the sources and without hardware: a
sample image and a folder of simulated devices for tarvo-cli --sim. The tarball carries them
in examples/, the Debian package in /usr/share/tarvo-cli/examples/; a user copies the folder
somewhere writable, since the simulated devices keep their memory in it. The Windows archives
carry them too, with a station file that opens them in tarvo-station.exe."""

import hashlib
import importlib.machinery
import pathlib
import types

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent

# Two sockets of a fixture, as a line would have them: one device spoken to with output and
# input reports, one paged device spoken to with feature reports.
DEVICES = {
    "socket1": ("# A simulated device: vid/pid in hex, the USB port it is plugged into and its\n"
                "# serial number. Add answer=never to rehearse a device that does not answer.\n"
                "vid=0a12\npid=0001\nport=1-2.1\nserial=DEMO0001\n"),
    "socket2": ("# A paged memory (serial EEPROM) spoken to with feature reports.\n"
                "vid=0a12\npid=0001\nport=1-2.2\nserial=DEMO0002\npaged=1\noutput=0\n"
                "feature=65\n"),
}


def sample_rom():
    """The image scripts/make-sample-rom writes by default: revision 3.2, build 517."""
    loader = importlib.machinery.SourceFileLoader("make_sample_rom",
                                                  str(ROOT / "scripts" / "make-sample-rom"))
    module = types.ModuleType(loader.name)
    loader.exec_module(module)
    return module.image_bytes(module.MAX_IMAGE_SIZE, 3, 2, 517)


def files():
    """{path inside the examples folder: bytes}."""
    example = {"sample.rom": sample_rom()}
    for name, config in DEVICES.items():
        example[f"devices/{name}/device.cfg"] = config.encode()
    return example


def station_file(image):
    """A station over the example's devices: the sample image pinned, the two sockets on the
    devices' ports, the simulated devices named so that the window and the records say it is
    a rehearsal. Windows text: CRLF line ends."""
    lines = [
        "# A station to rehearse with, without hardware: tarvo-station.exe burns the simulated",
        "# devices in the devices folder (one sub-folder each) as if they were plugged into",
        "# sockets A1 and A2. Records go to records.jsonl and say \"simulated\": true.",
        "image = sample.rom",
        "sha256 = " + hashlib.sha256(image).hexdigest(),
        "device = 0a12:0001",
        "mode = burn-verify",
        "records = records.jsonl",
        "simulated = devices",
        "tag line = rehearsal",
        "socket = A1 1-2.1",
        "socket = A2 1-2.2",
    ]
    return "".join(line + "\r\n" for line in lines).encode()


def windows_files():
    """files() and the station file for them."""
    example = files()
    example["station.tarvo"] = station_file(example["sample.rom"])
    return example
