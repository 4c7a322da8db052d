#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/ (a few well-formed frames
each). Run it again after changing a target's input layout; the seeds are small and checked in.

Targets that read their input with FuzzedDataProvider take integers and flags from the END of
the input and byte runs from the front; the seeds below are laid out accordingly."""

import json
import pathlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
ROOT = pathlib.Path(__file__).resolve().parent.parent
DIGITS = b"0123456789ABCDEF"


def hexdigits(data):
    return b"".join(bytes([DIGITS[b >> 4], DIGITS[b & 15]]) for b in data)


def reply_frame(kind, data):
    """A corvex reply as the encoder sends it: marker, length, kind, data digits, check digits."""
    body = hexdigits(bytes(data) + bytes([255 - (sum(data) & 0xFF)]))
    return bytes([0x10, 3 + len(body), kind]) + body


def with_parity(b):
    return b | 0x80 if bin(b).count("1") % 2 else b


def command_frame(code, payload=b""):
    """A corvex command frame: marker, length, code, payload digits and check, even parity."""
    body = bytes([0, code])
    if payload:
        body += hexdigits(bytes(payload) + bytes([255 - (sum(payload) & 0xFF)]))
    body = bytes([len(body) + 1]) + body[1:]
    if len(body) + 1 <= 32:
        body = bytes(with_parity(b) for b in body)
    return bytes([0x10]) + body


def command_record(code, payload=b""):
    record = bytearray(128)
    record[1] = code
    record[2:2 + len(payload)] = payload
    return bytes(record)


BLOCK = bytes(range(0x10, 0x20))
KEY_FF = b"\xFF" * 6


def seeds():
    yield "fuzz_corvex_decode_reply", {
        # mode flag (last byte) even: the record as given
        "kind2-data": bytes([0x0C, 0x02]) + b"12345678EB" + b"\x00",
        "check-00": bytes([0x0C, 0x02]) + b"1234567800" + b"\x00",
        "n1": bytes([0x03, 0x08, 0x35]) + b"\x00",
        # mode flag odd: a well-formed reply built from the data bytes in front
        "built": b"\xDE\xAD\xBE\xEF\x10\x20" + b"\x55" * 8 + b"\x07\x01",
    }
    yield "fuzz_corvex_exchange", {
        "card": bytes([0]) + reply_frame(2, b"\x12\x34\x56\x78"),
        "block": bytes([1]) + reply_frame(4, BLOCK),
        "no-block": bytes([1]) + reply_frame(5, b"\x00"),
        "halted": bytes([6]) + reply_frame(10, b"\x01"),
        "status": bytes([7]) + reply_frame(8, b"\x12\x01\x02\x03\x04"),
        "bit7": bytes([0]) + bytes(b | 0x80 for b in reply_frame(2, b"\x01\x02\x03\x04")),
    }
    yield "fuzz_corvex_read", {
        "block": bytes([4, 0]) + reply_frame(4, BLOCK),
        "refused": bytes([4, 0]) + reply_frame(5, b"\x00"),
        "short": bytes([4, 0]) + reply_frame(4, BLOCK[:8]),
        "zero-in-buffer": bytes([4, 0x83]) + reply_frame(4, BLOCK),
    }
    yield "fuzz_corvex_encode", {
        f"code{code}": command_record(code, payload)
        for code, payload in [(1, b""), (2, b"\x04"), (3, b"\x04" + BLOCK), (4, b"\x10" + KEY_FF),
                              (5, b""), (6, b"\x10"), (7, b""), (8, b""),
                              (9, b"\x01\x02\x03\x04\x05\x06"), (0x21, b"")]
    }
    session = b"".join([
        command_frame(1), command_frame(4, b"\x10" + KEY_FF), command_frame(6, b"\x10"),
        command_frame(2, b"\x04"), command_frame(3, b"\x05" + BLOCK), command_frame(2, b"\x05"),
        command_frame(8), command_frame(9, b"\x24\x01\x02\x03\x04\x05"), command_frame(7),
        command_frame(5),
    ])
    yield "fuzz_emu_serial", {
        # four piece sizes in front, the stream, the mode flag (even: raw stream) last
        "session": b"\x01\x07\x10\x28" + session + b"\x00",
        "noise": b"\x02\x03\x05\x08" + b"\xEE\x10\x00" + session[:40] + b"\x10\x83" + b"\x00",
    }
    yield "fuzz_pendrel_com", {
        "getdata": b"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F" + b"\x00" * 12,
        "senddata": b"\x00\xC5\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x02\x4F"
                    + b"\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x02\x01",
    }
    yield "fuzz_pendrel_usb_read", {
        # block, driver verdicts (0: both fine), the encoder's reply: data and their sum
        "block": bytes([4, 0]) + BLOCK + bytes([sum(BLOCK) & 0xFF]),
        "serial": bytes([0, 0]) + b"\xD4\xC3\xB2\xA1" + bytes([(0xD4 + 0xC3 + 0xB2 + 0xA1) & 0xFF]),
        "read-fails": bytes([4, 2]) + BLOCK,
    }
    yield "fuzz_pendrel_hex", {
        "bytes": b"\x00\x7F\x80\xFF\x12\xAB" + b"\x00",
        "text": b"00FFa1Zz9G:@" + b"\x01",
        "nul": b"ABCD\x00EF" + b"\x05\x02",
    }
    trailer = "FFFFFFFFFFFFFF078069FFFFFFFFFFFF"
    blocks = ",\n".join(f'    "{b}": "{trailer if b % 4 == 3 else "%032X" % b}"' for b in range(64))
    yield "fuzz_dump_json", {
        "whole": ('{"Created": "rfcard", "FileType": "mfcard", "Card": {"UID": "A1B2C3D4"},\n'
                  f'  "blocks": {{\n{blocks}\n  }},\n'
                  '  "SectorKeys": {"0": {"KeyA": "FFFFFFFFFFFF", "KeyB": null}, '
                  '"1": {"KeyB": "A0A1A2A3A4A5", "AccessConditions": "FF078069"}}}\n').encode(),
        "partial": b'{"blocks": {"4": "00112233445566778899aabbccddeeff"}}',
        "nested": b'{"blocks": {}, "x": [[[[{"y": [1, 2.5e3, true, null, "\\u00e9"]}]]]]}',
    }
    yield "fuzz_dump_eml", {
        "whole": "".join(("%032X" % b if b % 4 != 3 else trailer) + "\n"
                         for b in range(64)).encode(),
        "crlf": "".join("%032x\r\n" % b for b in range(64)).encode(),
        "short": b"00112233445566778899AABBCCDDEEFF\n",
    }
    yield "fuzz_key_file", {
        # first byte: the key type of a key given alone; then the text
        "one-key": b"\x00# one key for every sector\nA0A1A2A3A4A5\n",
        "pairs": b"\x01" + "".join(f"A0A1A2A3A4{s:02X} -\n" if s % 2 else f"- B0B1B2B3B4{s:02X}\n"
                                     for s in range(16)).encode(),
        "list": b"\x00FFFFFFFFFFFF\r\n\n  a0a1a2a3a4a5  \n",
        "named": b"\x00FFFFFFFFFFFF\nhotel-a = A0A1A2A3A4A5\nhotel-b=B0B1B2B3B4B5\n",
    }
    yield "fuzz_template_json", {
        "room": (ROOT / "examples/templates/room-card.json").read_bytes(),
        "own-keys": (b'{"description": "k", "blocks": {"1": "00000000000000000000000000000001"},'
                     b' "trailers": {"0": {"key_a": "k", "key_b": "k", "access": "7F0788"}},'
                     b' "keys": {"k": "A0A1A2A3A4A5"}}'),
        "bad-member": b'{"blocks": {"4": "00"}, "sector": {"1": {"key_a": "x"}}}',
    }
    token = "4f1c2a9d8e7b6a5f4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b"
    yield "fuzz_rfencd_message", {
        "hello": ('{"jsonrpc":"2.0","id":1,"method":"hello","params":{"token":"%s"}}'
                  % token).encode(),
        "hello-wrong": b'{"jsonrpc":"2.0","id":1,"method":"hello","params":{"token":"00"}}',
        "request": b'{"jsonrpc":"2.0","id":"r7","method":"card.read","params":{"block":4}}',
        "notification": b'{"jsonrpc":"2.0","method":"events.subscribe","params":[]}',
        "batch": b'[{"jsonrpc":"2.0","id":1,"method":"m"},{"jsonrpc":"2.0","method":"n"}]',
        "deep": b'{"jsonrpc":"2.0","id":1,"method":"m","params":' + b"[" * 40 + b"]" * 40 + b"}",
        "escapes": b'{"jsonrpc":"2.0","id":-1.5e3,"method":"\u00e9\ud83d\ude00","params":{}}',
    }
    # first byte: bit 0 the service (1: inline keys allowed), bit 1 the connection (1: a POST);
    # then one JSON-RPC request
    def rpc(method, params=None, id_=1):
        request = {"jsonrpc": "2.0", "method": method}
        if id_ is not None:
            request["id"] = id_
        if params is not None:
            request["params"] = params
        return json.dumps(request).encode()
    yield "fuzz_rfencd_request", {
        "info": b"\x00" + rpc("service.info"),
        "dump": b"\x00" + rpc("card.dump", {"encoder": "desk", "transportKey": True}),
        "issue-named": b"\x00" + rpc("card.issue", {"template": "room", "transportKey": True}),
        "issue-inline": b"\x01" + rpc("card.issue", {
            "template": {"blocks": {"8": "00" * 16},
                         "trailers": {"2": {"key_a": "hotel_a", "key_b": "k"}},
                         "keys": {"k": "A0A1A2A3A4A5"}},
            "keys": ["hotel_a", "hotel_b"], "transportKey": True, "deadlineMs": 500}),
        "read-hotel": b"\x00" + rpc("card.read", {"block": 7, "key": "hotel_a", "keyType": "A"}),
        "write-trailer": b"\x01" + rpc("card.write", {
            "block": 11, "data": "A0A1A2A3A4A5FF078069B0B1B2B3B4B5", "transportKey": True}),
        "format": b"\x00" + rpc("card.format", {"keys": ["hotel_a"], "transportKey": True}),
        "lease": b"\x00" + rpc("lease.acquire", {"ms": 100}, "lease-1"),
        "subscribe-post": b"\x02" + rpc("events.subscribe", {"events": ["card.placed"]}),
        "beep-notification": b"\x00" + rpc("encoder.beep", {"units": 2}, None),
        "lock": b"\x00" + rpc("lock.code", {"code": "123456", "plain": True}),
        "not-a-request": b"\x00" + b'{"jsonrpc": "1.0", "id": [1], "method": 3}',
    }
    yield "fuzz_pendrel_lock", {
        "zeros": b"\x00\x00\x00",
        "bcd": b"\x12\x34\x56",
        "nines": b"\x99\x99\x99",
        "ones": b"\xFF\xFF\xFF",
    }


def main():
    for target, files in seeds():
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (folder / f"seed-{name}").write_bytes(data)


if __name__ == "__main__":
    main()
