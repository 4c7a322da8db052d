# SPDX-License-Identifier: MIT
"""Encoder: one card encoder, driven through corvex (serial) or pendrel (USB)."""

import ctypes

from . import _library
from .errors import EncoderNotFound, RfencError

BLOCKS = 64
SECTORS = 16
BLOCK_SIZE = 16
KEY_SIZE = 6
_KEY_TYPE_BYTE = {"A": 0, "B": 4}  # both libraries: bit 2 chooses key B
_HEX_DIGITS = b"0123456789ABCDEF"
_CORVEX_READ_BUFFER = BLOCK_SIZE + 1  # 16 bytes and a zero byte
_CORVEX_ALREADY_OPEN = -3


def _hex_text(data: bytes) -> bytearray:
    """Upper-case hex digits and a zero byte, in a buffer the caller can wipe.

    corvex reads lower-case letters as other values, so only upper case is ever passed."""
    text = bytearray(2 * len(data) + 1)
    for index, byte in enumerate(data):
        text[2 * index] = _HEX_DIGITS[byte >> 4]
        text[2 * index + 1] = _HEX_DIGITS[byte & 0x0F]
    return text


def _wipe(buffer: bytearray) -> None:
    buffer[:] = bytes(len(buffer))


def _check_number(what: str, value, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int (got {type(value).__name__})")
    if not low <= value <= high:
        raise ValueError(f"{what} must be from {low} to {high} (got {value})")
    return value


def _check_bytes(what: str, value, size: int) -> bytes:
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{what} must be bytes (got {type(value).__name__})")
    value = bytes(value)
    if len(value) != size:
        raise ValueError(f"{what} must be {size} bytes (got {len(value)})")
    return value


def _key_type_byte(key_type: str) -> int:
    if key_type not in _KEY_TYPE_BYTE:
        raise ValueError(f"key_type must be 'A' or 'B' (got {key_type!r})")
    return _KEY_TYPE_BYTE[key_type]


class Encoder:
    """A card encoder, opened on entering a ``with`` block and closed on leaving it.

    ``Encoder("corvex", port=3)`` drives the serial encoder on COM3 (COM1 to COM10; on Linux COMn
    resolves as the README describes, e.g. through RFENC_COM3). ``Encoder("pendrel")`` drives the
    first USB encoder. ``path`` names the library file (default: see rfenc._library).

    Every method raises RfencError (with ``code`` and ``meaning``) when the library reports a
    failure, and ValueError or TypeError for an argument it would misread, before any call.
    corvex drives one encoder per process: a second open corvex Encoder raises RfencError -3.
    """

    def __init__(self, library: str = "corvex", *, port: int = 1, path=None):
        if library not in _library.LIBRARIES:
            raise ValueError(f"library must be 'corvex' or 'pendrel' (got {library!r})")
        self.library = library
        self.port = _check_number("port", port, 1, 10)
        self._path = path
        self._lib = None
        self._handle = 0

    # ---- opening and closing ----

    def open(self) -> "Encoder":
        if self._lib is not None:
            raise RuntimeError("the encoder is already open")
        lib = _library.load(self.library, self._path)
        handle = lib.rf_init(self.port - 1, 57600)
        if handle == 0:
            where = f"COM{self.port}" if self.library == "corvex" else "USB"
            raise EncoderNotFound(
                self.library,
                "rf_init",
                0,
                f"no encoder on {where} (missing, busy, no access"
                + (")" if self.library == "corvex" else ", or no D2XX driver)"),
            )
        if self.library == "corvex" and handle == _CORVEX_ALREADY_OPEN:
            # The link belongs to whoever opened it; it is left open.
            raise RfencError(self.library, "rf_init", handle)
        self._lib = lib
        self._handle = handle
        return self

    def close(self) -> None:
        """Closes the encoder; nothing happens when it is closed."""
        if self._lib is not None:
            self._lib.rf_exit(self._handle)
            self._lib = None
            self._handle = 0

    @property
    def is_open(self) -> bool:
        return self._lib is not None

    def __enter__(self) -> "Encoder":
        return self.open()

    def __exit__(self, *exc_info) -> None:
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # interpreter shutdown: the library may be gone already
            pass

    # ---- card operations ----

    def card(self) -> bytes:
        """Detects the card in the field; its 4-byte serial number in the order the card sends
        it (the same bytes through either library)."""
        lib = self._open_library()
        value = ctypes.c_uint32(0)
        self._check("rf_card", lib.rf_card(self._handle, 0, ctypes.byref(value)))
        order = "big" if self.library == "corvex" else "little"
        return value.value.to_bytes(4, order)

    def load_key(self, sector: int, key: bytes, key_type: str = "A") -> None:
        """Loads a 6-byte key for a sector into the encoder. Every key works, also one with a
        zero byte: it travels as hex text (rf_load_key_hex), which takes every byte value."""
        _check_number("sector", sector, 0, SECTORS - 1)
        key = _check_bytes("key", key, KEY_SIZE)
        mode = _key_type_byte(key_type)
        lib = self._open_library()
        text = _hex_text(key)
        try:
            buffer = (ctypes.c_char * len(text)).from_buffer(text)
            result = lib.rf_load_key_hex(self._handle, mode, sector, buffer)
            del buffer
        finally:
            _wipe(text)
        self._check("rf_load_key_hex", result)

    def authenticate(self, sector: int, key_type: str = "A") -> None:
        """Authenticates a sector with the key loaded for it."""
        _check_number("sector", sector, 0, SECTORS - 1)
        mode = _key_type_byte(key_type)
        lib = self._open_library()
        self._check("rf_authentication", lib.rf_authentication(self._handle, mode, sector))

    def read_block(self, block: int) -> bytes:
        """Reads one block (0-63) of the authenticated sector: 16 bytes."""
        _check_number("block", block, 0, BLOCKS - 1)
        lib = self._open_library()
        if self.library == "corvex":
            # rf_read refuses (-2) unless the buffer's first 16 bytes are non-zero on entry,
            # and writes a zero byte behind the data.
            buffer = (ctypes.c_uint8 * _CORVEX_READ_BUFFER)(*([0xFF] * _CORVEX_READ_BUFFER))
        else:
            buffer = (ctypes.c_uint8 * BLOCK_SIZE)()
        self._check("rf_read", lib.rf_read(self._handle, block, buffer))
        return bytes(buffer[:BLOCK_SIZE])

    def write_block(self, block: int, data: bytes, *, allow_trailer: bool = False) -> None:
        """Writes 16 bytes to a block (1-63) of the authenticated sector. Block 0 holds the
        serial number and is never written. A sector trailer (block 3 of each sector) holds the
        keys and access bits, and a wrong one locks the sector for good: writing one needs
        allow_trailer=True."""
        _check_number("block", block, 1, BLOCKS - 1)
        data = _check_bytes("data", data, BLOCK_SIZE)
        if block % 4 == 3 and not allow_trailer:
            raise ValueError(
                f"block {block} is a sector trailer (keys and access bits); "
                "pass allow_trailer=True to write it"
            )
        lib = self._open_library()
        if self.library == "corvex":
            # rf_write refuses (-2) a block with a zero byte; the hex variant takes any byte.
            text = _hex_text(data)
            try:
                buffer = (ctypes.c_char * len(text)).from_buffer(text)
                result = lib.rf_write_hex(self._handle, block, buffer)
                del buffer
            finally:
                _wipe(text)  # a trailer carries keys
            self._check("rf_write_hex", result)
        else:
            buffer = (ctypes.c_uint8 * BLOCK_SIZE).from_buffer_copy(data)
            self._check("rf_write", lib.rf_write(self._handle, block, buffer))

    def halt(self) -> None:
        """Halts the card (ends its authentication)."""
        lib = self._open_library()
        self._check("rf_halt", lib.rf_halt(self._handle))

    # ---- helpers ----

    def _open_library(self):
        if self._lib is None:
            raise RuntimeError("the encoder is not open (use `with Encoder(...)` or open())")
        return self._lib

    def _check(self, function: str, result: int) -> None:
        if result != 0:
            raise RfencError(self.library, function, result)
