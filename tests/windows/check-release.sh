#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check-release.sh RELEASE_DIR VERSION: what scripts/release.sh made there is what a user needs.
#   - SHA256SUMS names every file of the folder and each sum holds;
#   - the Windows zip has one folder rfenc-VERSION-windows with x86\ and x64\ (both DLLs, their
#     import libraries and .def files, rfcard.exe; beside an rfencd.exe its page in www\, the
#     files of the source's web/service), the development driver in dev-driver\ only,
#     with its README, the headers, the C# bindings, LICENSE, CHANGELOG.md and README.txt;
#   - each DLL and program is built for its folder's architecture, the DLLs (stripped for the
#     release) still export exactly their tables, and the development driver's file properties
#     say it is for development only;
#   - the source tarball holds the tree under rfenc-VERSION/ and no build output.
# Prints what is wrong and exits non-zero.
set -uo pipefail
shopt -s nullglob
release=$1 version=$2
tests_dir=$(cd "$(dirname "$0")" && pwd)
name=rfenc-$version
zip=$release/$name-windows.zip
failed=0
fail() { echo "FAIL: $*"; failed=1; }

(cd "$release" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"
listed=$(awk '{ print $2 }' "$release/SHA256SUMS" | sort)
present=$(cd "$release" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS lists: $listed; the folder holds: $present"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked" || { echo "FAIL: cannot unzip $zip"; exit 1; }
[ "$(ls "$unpacked")" = "$name-windows" ] || fail "the zip's top folder: $(ls "$unpacked" | tr '\n' ' ')"
top=$unpacked/$name-windows

wanted=(README.txt LICENSE CHANGELOG.md include/corvex.h include/pendrel.h dotnet/README.md
    dotnet/Rfenc/Corvex.cs dotnet/Rfenc/Pendrel.cs dotnet/Rfenc/Encoder.cs
    dotnet/Sample/IssueCard.cs dev-driver/README.txt dev-driver/x86/FTD2XX.dll
    dev-driver/x64/FTD2XX.dll x86/corvex_i686.def x86/pendrel_i686.def)
for folder in x86 x64; do
    wanted+=("$folder/corvex.dll" "$folder/pendrel.dll" "$folder/libcorvex.dll.a"
        "$folder/libpendrel.dll.a" "$folder/corvex.def" "$folder/pendrel.def" "$folder/rfcard.exe")
done
for file in "${wanted[@]}"; do
    [ -f "$top/$file" ] || fail "no $file"
done
# The emulated driver never sits where pendrel.dll would bind it.
found=$(cd "$top" && find . -iname ftd2xx.dll ! -path './dev-driver/*')
[ -z "$found" ] || fail "an FTD2XX.dll outside dev-driver: $found"
grep -q 'EMULATOR, FOR DEVELOPMENT ONLY' "$top/dev-driver/README.txt" ||
    fail "dev-driver/README.txt does not say the driver is an emulator"

for folder in x86 x64; do
    case "$folder" in
        x86) triple=i686-w64-mingw32 format=pei-i386 ;;
        *) triple=x86_64-w64-mingw32 format=pei-x86-64 ;;
    esac
    for file in "$top/$folder"/*.dll "$top/$folder"/*.exe "$top/dev-driver/$folder/FTD2XX.dll"; do
        "$triple-objdump" -f "$file" | grep -q "file format $format" ||
            fail "${file#"$top"/} is not $format"
    done
    for lib in corvex pendrel; do
        "$tests_dir/check-dll.sh" exports "$triple-objdump" "$top/$folder/$lib.dll" \
            "$tests_dir/expected/$lib.exports" >/dev/null || fail "$folder/$lib.dll's exports"
    done
    "$triple-windres" -J coff -O rc -i "$top/dev-driver/$folder/FTD2XX.dll" |
        grep -q '"FileDescription", "Emulated D2XX driver, for development only' ||
        fail "dev-driver/$folder/FTD2XX.dll's file properties do not say it is for development"
done

contents=$(tar -tzf "$release/$name.tar.gz") || fail "cannot read $name.tar.gz"
grep -qx "$name/tools/rfcard/main.cpp" <<<"$contents" || fail "the tarball lacks the sources"

# rfencd.exe serves its page from the www folder beside it: the source's web/service, file for
# file (an index.html at least).
page_files=$(sed -n "s|^$name/web/service/\(.*[^/]\)$|\1|p" <<<"$contents" | LC_ALL=C sort)
for folder in x86 x64; do
    [ -f "$top/$folder/rfencd.exe" ] || continue
    bundled=$(cd "$top/$folder/www" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ -n "$bundled" ] && [ "$bundled" = "$page_files" ] && [ -f "$top/$folder/www/index.html" ] ||
        fail "$folder/www holds: ${bundled:-nothing}; web/service holds: $page_files"
done
[ -f "$top/x64/rfencd.exe" ] || fail "no x64/rfencd.exe"
if grep -v "^$name/" <<<"$contents" | grep -q . || grep -q "^$name/build/" <<<"$contents"; then
    fail "the tarball holds files outside $name/ or a build folder"
fi
[ "$failed" = 0 ] && echo "ok: $(find "$top" -type f | wc -l) files in $(basename "$zip")"
exit $failed
