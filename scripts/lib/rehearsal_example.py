"""What a user of the release rehearses with, without the sources and without hardware: a
sample image and a folder of simulated devices for tarvo-cli --sim. The tarball carries them
in examples/, the Debian package in /usr/share/tarvo-cli/examples/; a user copies the folder
somewhere writable, since the simulated devices keep their memory in it."""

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
