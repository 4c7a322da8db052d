# SPDX-License-Identifier: MIT
"""Loading libcorvex / libpendrel with ctypes and declaring the functions the Encoder calls.

Where the library comes from, first match:
  1. the ``path`` given to Encoder;
  2. the environment variable RFENC_CORVEX_LIBRARY or RFENC_PENDREL_LIBRARY (a file path);
  3. the system's library search: ``libcorvex.so.0`` / ``libpendrel.so.0`` (as the Debian
     packages and ``cmake --install`` install them), ``corvex.dll`` / ``pendrel.dll`` on Windows.
"""

import ctypes
import os
import sys
import threading

LIBRARIES = ("corvex", "pendrel")
SONAME_VERSION = 0

Handle = ctypes.c_ssize_t  # ReaderHandle: intptr_t
Int32 = ctypes.c_int32
Byte = ctypes.c_uint8
BytePointer = ctypes.POINTER(ctypes.c_uint8)
CharPointer = ctypes.POINTER(ctypes.c_char)
UInt32Pointer = ctypes.POINTER(ctypes.c_uint32)

# name: (result type, argument types), for the functions the Encoder uses.
_COMMON = {
    "rf_init": (Handle, [Int32, Int32]),
    "rf_exit": (Int32, [Handle]),
    "rf_card": (Int32, [Handle, Byte, UInt32Pointer]),
    "rf_load_key_hex": (Int32, [Handle, Byte, Byte, CharPointer]),
    "rf_authentication": (Int32, [Handle, Byte, Byte]),
    "rf_read": (Int32, [Handle, Byte, BytePointer]),
    "rf_halt": (Int32, [Handle]),
}
# corvex's raw write refuses a zero byte, so its hex-text form is used.
_CORVEX = {**_COMMON, "rf_write_hex": (Int32, [Handle, Byte, CharPointer])}
_PENDREL = {**_COMMON, "rf_write": (Int32, [Handle, Byte, BytePointer])}
_SIGNATURES = {"corvex": _CORVEX, "pendrel": _PENDREL}

_loaded = {}
_lock = threading.Lock()


def library_file(library: str, path=None) -> str:
    """The file to load for `library`, by the order above."""
    if path is not None:
        return os.fspath(path)
    configured = os.environ.get(f"RFENC_{library.upper()}_LIBRARY")
    if configured:
        return configured
    if sys.platform == "win32":
        return f"{library}.dll"
    return f"lib{library}.so.{SONAME_VERSION}"


def load(library: str, path=None):
    """The loaded library with its functions declared; loaded once per file."""
    if library not in LIBRARIES:
        raise ValueError(f"library must be one of {', '.join(LIBRARIES)} (got {library!r})")
    file = library_file(library, path)
    with _lock:
        if (library, file) in _loaded:
            return _loaded[(library, file)]
        # 32-bit Windows DLLs use __stdcall; everywhere else the C calling convention.
        loader = ctypes.CDLL
        if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
            loader = ctypes.WinDLL
        try:
            loaded = loader(file)
        except OSError as error:
            raise OSError(
                f"cannot load the {library} library {file} ({error}); pass path= or set "
                f"RFENC_{library.upper()}_LIBRARY to the library file"
            ) from error
        for name, (result, arguments) in _SIGNATURES[library].items():
            function = getattr(loaded, name)
            function.restype = result
            function.argtypes = arguments
        _loaded[(library, file)] = loaded
        return loaded
