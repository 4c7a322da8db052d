#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version resources of corvex.dll and pendrel.dll:
#   - in both architectures' builds, read back with windres: FILEVERSION and PRODUCTVERSION are
#     the project version, FileVersion/ProductVersion strings too, the file type is a DLL and
#     OriginalFilename is the DLL's name;
#   - under wine64, a Windows host program reads them with GetFileVersionInfo (64-bit DLLs).
# Prints one PASS/FAIL line per check and exits non-zero when any failed.
#
#   windows-version-check.sh [BUILD_PREFIX]    default build/windows-: the presets' builds are
#                                              <prefix>i686 and <prefix>x86_64
# Wine: WINEPREFIX when set (scripts/windows-tests.sh sets its private one), else
# <prefix>wine/prefix; no program here opens a port.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
prefix=${1:-build/windows-}
case "$prefix" in /*) ;; *) prefix="$repo/$prefix" ;; esac

version=$(sed -n 's/^project(rfenc VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r major minor patch <<<"$version"
failed=0
check() {
    local name=$1
    shift
    if "$@"; then echo "PASS $name"; else echo "FAIL $name"; failed=$((failed + 1)); fi
}

# static_check ARCH DLL: the resource as windres reads it from the built file.
static_check() {
    local arch=$1 dll=$2 file rc
    file=$prefix$arch/$dll/$dll.dll
    [ -f "$file" ] || { echo "  $file is not built"; return 1; }
    rc=$("$arch-w64-mingw32-windres" -J coff -O rc -i "$file" 2>&1) || { echo "$rc"; return 1; }
    local wanted=(
        "FILEVERSION $major, $minor, $patch, 0"
        "PRODUCTVERSION $major, $minor, $patch, 0"
        "FILETYPE 0x2"
        "VALUE \"FileVersion\", \"$version\""
        "VALUE \"ProductVersion\", \"$version\""
        "VALUE \"OriginalFilename\", \"$dll.dll\""
        "VALUE \"ProductName\", \"rfenc\""
    )
    local line ok=0
    for line in "${wanted[@]}"; do
        if ! grep -qF -- "$line" <<<"$rc"; then
            echo "  $file: no '$line' in its version resource"
            ok=1
        fi
    done
    [ "$ok" = 0 ] || echo "$rc" | sed 's/^/    /'
    return $ok
}

for arch in i686 x86_64; do
    for dll in corvex pendrel; do
        check "$arch-$dll-version-resource" static_check "$arch" "$dll"
    done
done

# ---- GetFileVersionInfo under wine64 ----
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || true)
if [ -z "$wine64" ] || [ ! -f "${prefix}x86_64/corvex/corvex.dll" ]; then
    echo "FAIL wine-version-info (no wine64 or no 64-bit build)"
    exit 1
fi
run_dir=${prefix}wine/version-check
mkdir -p "$run_dir"
export WINEPREFIX=${WINEPREFIX:-${prefix}wine/prefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

build_reader() {
    x86_64-w64-mingw32-gcc -std=c99 -O2 -Wall -Wextra -Werror -static \
        -o "$run_dir/version_info.exe" "$repo/tests/windows/version_info.c" -lversion
}
check build-version-info-host build_reader

# wine_check DLL: the host reads the resource of the staged 64-bit DLL.
wine_check() {
    local dll=$1 out
    cp "${prefix}x86_64/$dll/$dll.dll" "$run_dir/"
    out=$(cd "$run_dir" && "$wine64" version_info.exe "$dll.dll" 2>&1 | tr -d '\r')
    echo "$out" | sed 's/^/    /'
    grep -qx "FileVersion $major.$minor.$patch.0" <<<"$out" &&
        grep -qx "ProductVersion=$version" <<<"$out" &&
        grep -qx "OriginalFilename=$dll.dll" <<<"$out"
}
for dll in corvex pendrel; do
    check "wine-$dll-GetFileVersionInfo" wine_check "$dll"
done

echo "version resources: $failed failed"
[ "$failed" = 0 ]
