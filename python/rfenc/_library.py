# SPDX-License-Identifier: MIT
"""Loading libcorvex / libpendrel with ctypes and declaring the functions the Encoder calls.

Where the library comes from, first match:
  1. the ``path`` given to Encoder;
  2. the environment variable RFENC_CORVEX_LIBRARY or RFENC_PENDREL_LIBRARY (a file path);
  3. the folders of the environment variable RFENC_LIBRARY_PATH (separated by ``os.pathsep``)
     that hold ``libcorvex.so.0`` / ``libpendrel.so.0`` (``corvex.dll`` / ``pendrel.dll``);
  4. the library folder of the prefix this package is installed in (``PREFIX/lib/<multiarch>``,
     ``PREFIX/lib64``, ``PREFIX/lib`` for a package in ``PREFIX/lib/python3*/*-packages``), as
     ``cmake --install`` lays out a prefix, a virtual environment or ``/usr`` included;
  5. the system's library search for that name (the Debian packages, ``ld.so.conf``,
     ``LD_LIBRARY_PATH``; on Windows the DLL search order).
"""

import ctypes
import os
import pathlib
import sys
import sysconfig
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


def library_name(library: str) -> str:
    """The file name the library is installed under."""
    if sys.platform == "win32":
        return f"{library}.dll"
    return f"lib{library}.so.{SONAME_VERSION}"


def install_prefix_folders(package_file=__file__) -> list:
    """The library folders of the prefix the package sits in; none when the package is not in a
    prefix's ``lib/python3*/*-packages`` (a source checkout, Windows)."""
    if sys.platform == "win32":
        return []
    # .../PREFIX/lib/python3.11/site-packages/rfenc/_library.py
    parents = pathlib.Path(package_file).resolve().parents
    if len(parents) < 5:
        return []
    packages, python, lib, prefix = parents[1], parents[2], parents[3], parents[4]
    if not packages.name.endswith("-packages") or not python.name.startswith("python"):
        return []
    if lib.name not in ("lib", "lib64"):
        return []
    multiarch = sysconfig.get_config_var("MULTIARCH")
    folders = [prefix / "lib" / multiarch] if multiarch else []
    return folders + [prefix / "lib64", prefix / "lib"]


def library_file(library: str, path=None) -> str:
    """The file to load for `library`, by the order above: the first that exists, else the bare
    name for the system's loader."""
    if path is not None:
        return os.fspath(path)
    configured = os.environ.get(f"RFENC_{library.upper()}_LIBRARY")
    if configured:
        return configured
    name = library_name(library)
    # An empty entry would mean the current folder: it is skipped.
    listed = os.environ.get("RFENC_LIBRARY_PATH", "").split(os.pathsep)
    folders = [pathlib.Path(entry) for entry in listed if entry] + install_prefix_folders()
    for folder in folders:
        if (folder / name).is_file():
            return str(folder / name)
    return name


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
                f"cannot load the {library} library {file} ({error}); install it (Debian: "
                f"lib{library}{SONAME_VERSION}), pass path=, or set RFENC_LIBRARY_PATH to its "
                f"folder or RFENC_{library.upper()}_LIBRARY to the file"
            ) from error
        for name, (result, arguments) in _SIGNATURES[library].items():
            function = getattr(loaded, name)
            function.restype = result
            function.argtypes = arguments
        _loaded[(library, file)] = loaded
        return loaded
