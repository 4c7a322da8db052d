#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# w32-run.sh COMMAND [ARG...]: runs COMMAND where 32-bit Windows programs can run, on a machine
# whose kernel cannot execute 32-bit x86 code. Needs the runtime made by scripts/w32-setup.sh.
#
# COMMAND runs in a private user, mount and PID namespace. The namespace's own binfmt_misc hands
# every 32-bit x86 ELF program (every 32-bit Wine process) to qemu-i386; nothing is registered
# outside it. When COMMAND ends or is killed, every process it left behind (wineserver, Wine's
# services, emulators) ends with it.
#
# Inside, `wine` (first on PATH) is the 32-bit Wine loader, e.g.
#   scripts/w32-run.sh wine path/to/host.exe
# and the environment holds WINE32 (that loader), WINESERVER (the machine's native wineserver64,
# which serves 32-bit clients too), WINEARCH=win32 and WINEPREFIX (default DIR/prefix).
#
# Environment: RFENC_W32_DIR, the folder w32-setup.sh filled (default build/w32 of this checkout).
set -euo pipefail

if [ "${RFENC_W32_INSIDE:-}" != 1 ]; then
    [ $# -gt 0 ] || { echo "usage: w32-run.sh COMMAND [ARG...]" >&2; exit 2; }
    repo=$(cd "$(dirname "$0")/.." && pwd)
    w32_dir=${RFENC_W32_DIR:-$repo/build/w32}
    if [ ! -f "$w32_dir/ready" ]; then
        echo "w32-run.sh: no 32-bit runtime in $w32_dir: run scripts/w32-setup.sh first" >&2
        exit 2
    fi
    export RFENC_W32_DIR=$w32_dir
    RFENC_W32_INSIDE=1 exec unshare --user --map-root-user --mount --pid --fork --kill-child \
        --mount-proc "$BASH" "$0" "$@"
fi
unset RFENC_W32_INSIDE

w32_dir=$RFENC_W32_DIR
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
# 32-bit little-endian ELF executables and shared objects of machine 3 (i386). Flags: P keeps
# argv[0], O hands over an open file, C takes the program's credentials, F opens qemu-i386 now.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf '%s' ":qemu-i386:M::$magic:$mask:$w32_dir/qemu-i386:POCF" \
    >/proc/sys/fs/binfmt_misc/register

export QEMU_LD_PREFIX=$w32_dir/root32
export WINE32=$QEMU_LD_PREFIX/usr/lib/wine/wine
export WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
export WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-$w32_dir/prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}

# `wine` and `wineserver` on PATH: the 32-bit loader and the server it talks to.
bin=$(mktemp -d)
printf '#!/bin/sh\nexec "$WINE32" "$@"\n' >"$bin/wine"
printf '#!/bin/sh\nexec "$WINESERVER" "$@"\n' >"$bin/wineserver"
chmod +x "$bin/wine" "$bin/wineserver"
export PATH=$bin:$PATH

status=0
"$@" || status=$?
rm -rf "$bin"
exit "$status"
