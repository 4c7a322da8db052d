# SPDX-License-Identifier: MIT
"""Fixtures: the built libraries and emulators, and emulated encoders to open.

Paths come from the environment (CTest sets them) or from a build folder:
  RFENC_CORVEX_LIBRARY, RFENC_PENDREL_LIBRARY    the libraries (read by rfenc itself)
  RFENC_TEST_EMU_SERIAL                          rfenc-emu-serial
  RFENC_TEST_D2XX_EMU                            libftd2xx-emu.so
  RFENC_BUILD_DIR                                otherwise: build/default in the source tree
"""

import os
import pathlib
import subprocess
import sys
import time

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "python"))

BUILD = pathlib.Path(os.environ.get("RFENC_BUILD_DIR", SOURCE / "build" / "default"))
_DEFAULTS = {
    "RFENC_CORVEX_LIBRARY": BUILD / "corvex" / "libcorvex.so",
    "RFENC_PENDREL_LIBRARY": BUILD / "pendrel" / "libpendrel.so",
    "RFENC_TEST_EMU_SERIAL": BUILD / "emulator" / "rfenc-emu-serial",
    "RFENC_TEST_D2XX_EMU": BUILD / "emulator" / "libftd2xx-emu.so",
}
for variable, default in _DEFAULTS.items():
    os.environ.setdefault(variable, str(default))
    if not pathlib.Path(os.environ[variable]).exists():
        raise pytest.UsageError(f"{variable}: {os.environ[variable]} does not exist (build first)")

# pendrel binds its D2XX driver once, when it is loaded: the emulated driver, before any test.
os.environ["RFENC_D2XX"] = os.environ["RFENC_TEST_D2XX_EMU"]

EMULATED_SERIAL = bytes.fromhex("A1B2C3D4")  # the emulated card's serial number
TRANSPORT_KEY = bytes.fromhex("FFFFFFFFFFFF")  # the key of every sector of a new card


@pytest.fixture(autouse=True)
def private_ports(tmp_path, monkeypatch):
    """Every COMn leads to a path that does not exist; a test points one at its emulator."""
    for n in range(1, 11):
        monkeypatch.setenv(f"RFENC_COM{n}", str(tmp_path / f"no-port-{n}"))
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    for variable in ("RFENC_EMU_NO_CARD", "RFENC_EMU_DEVICES", "RFENC_EMU_FAULTS"):
        monkeypatch.delenv(variable, raising=False)
    # A card image of the test's own: the USB emulator otherwise keeps one card per process.
    monkeypatch.setenv("RFENC_EMU_CARD", str(tmp_path / "usb-card.bin"))


class SerialEmulator:
    """rfenc-emu-serial on a pseudo-terminal, reached as COM1."""

    def __init__(self, tmp_path, monkeypatch, *options):
        self.process = subprocess.Popen(
            [os.environ["RFENC_TEST_EMU_SERIAL"], "--no-pacing",
             "--card", str(tmp_path / "serial-card.bin"), *options],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("pty "):
            self.stop()
            raise RuntimeError(f"rfenc-emu-serial did not start: {line!r}")
        monkeypatch.setenv("RFENC_COM1", line.split(" ", 1)[1].strip())

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


@pytest.fixture
def emulate(tmp_path, monkeypatch):
    """emulate(library, no_card=False): makes the emulated encoder of that library ready."""
    started = []

    def start(library, no_card=False):
        if library == "corvex":
            options = ["--no-card"] if no_card else []
            started.append(SerialEmulator(tmp_path, monkeypatch, *options))
        elif no_card:
            monkeypatch.setenv("RFENC_EMU_NO_CARD", "1")

    yield start
    for emulator in started:
        emulator.stop()


@pytest.fixture(params=["corvex", "pendrel"])
def library(request):
    return request.param
