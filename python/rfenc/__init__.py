# SPDX-License-Identifier: MIT
"""rfenc: the corvex and pendrel card encoder libraries from Python, through ctypes.

    from rfenc import Encoder

    with Encoder("corvex", port=1) as encoder:      # or Encoder("pendrel") for the USB encoder
        serial = encoder.card()                       # 4 bytes
        encoder.load_key(1, bytes.fromhex("FFFFFFFFFFFF"))
        encoder.authenticate(1)
        encoder.write_block(4, b"0123456789ABCDEF")
        assert encoder.read_block(4) == b"0123456789ABCDEF"
"""

from .encoder import BLOCK_SIZE, BLOCKS, KEY_SIZE, SECTORS, Encoder
from .errors import EncoderNotFound, RfencError, result_meaning

__version__ = "0.1.0"

__all__ = [
    "BLOCKS",
    "BLOCK_SIZE",
    "KEY_SIZE",
    "SECTORS",
    "Encoder",
    "EncoderNotFound",
    "RfencError",
    "result_meaning",
]
