#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Cards per minute of `rfcard issue` on the paced emulators.

N new cards are handed to the encoder one after another through the emulator's field file, each
as soon as rfcard reports the card before it, and `rfcard issue` writes the example room
template (examples/templates/room-card.json: 4 data blocks and 2 trailers) onto each. The time
per card is rfcard's own: from the detection of a new card until it is verified and the beep is
sent; the time the next card takes to come is not in it.

    python3 bench/issue_rate.py [--build build/default] [--count 20]
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def new_card(serial: int) -> bytes:
    image = bytearray(1024)
    image[0:4] = serial.to_bytes(4, "big")
    for sector in range(16):
        at = (sector * 4 + 3) * 16
        image[at:at + 16] = bytes.fromhex("FFFFFFFFFFFFFF078069FFFFFFFFFFFF")
    return bytes(image)


def place(field: pathlib.Path, image: pathlib.Path) -> None:
    staged = field.with_suffix(".next")
    staged.write_text(str(image))
    os.replace(staged, field)  # the emulator never reads half a path


def run(rfcard: pathlib.Path, library: str, label: str, extra: dict, count: int,
        work: pathlib.Path) -> int:
    cards = []
    for i in range(count):
        path = work / f"{library}-{i}.bin"
        path.write_bytes(new_card(0x10000000 + i))
        cards.append(path)
    keys = work / "hotel.keys"
    keys.write_text("hotel-a = 3F8A51C2D907\nhotel-b = 6E0B94A1F3C5\n")
    field = work / "field"
    place(field, cards[0])
    env = {k: v for k, v in os.environ.items() if not k.startswith(("RFENC_", "RFCARD_"))}
    env["RFENC_EMU_PACING"] = "1"  # both emulators keep line time, the USB one its chip too
    env.update(extra)
    command = [str(rfcard), "--lib", library, "--emulate", "--emu-field", str(field),
               "--key-file", str(keys), "--transport-key", "--yes", "--wait", "30",
               "issue", "--template", str(ROOT / "examples/templates/room-card.json"),
               "--count", str(count)]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, env=env)
    summary = ""
    for line in process.stdout:
        done = re.match(r"card (\d+) of \d+: ", line)
        if done and int(done.group(1)) < count:
            place(field, cards[int(done.group(1))])
        if line.startswith("issue: "):
            summary = line.strip()
    process.wait()
    per_card = re.search(r"; (\d+) ms per card", summary)
    if process.returncode != 0 or not per_card:
        print(f"{label}: rfcard issue failed ({process.returncode}): {summary}", file=sys.stderr)
        return 1
    ms = int(per_card.group(1))
    print(f"| {label} | {count} | {ms} | {60000 / ms:.0f} |")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build/default"))
    parser.add_argument("--count", type=int, default=20)
    args = parser.parse_args()
    rfcard = pathlib.Path(args.build) / "tools/rfcard"
    print("| library | cards | ms per card | cards per minute |")
    print("|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        failed = 0
        for library, label, extra in (
                ("corvex", "corvex", {}),
                ("pendrel", "pendrel, latency timer 1 ms", {}),
                ("pendrel", "pendrel, a driver of 2 ms and more",
                 {"RFENC_EMU_DEVICES": "RFQ9EMU1:latency2"})):
            failed += run(rfcard, library, label, extra, args.count, pathlib.Path(work))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
