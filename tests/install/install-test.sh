#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and uses it as a developer and a user would:
#   - the tree: versioned libraries with their SONAME, headers, CMake package, pkg-config files,
#     rfcard, the emulators, man pages, udev rule, the Python package, docs and examples;
#   - the installed Python package finding the libraries of its prefix;
#   - rfcard --version, and an issuing session with the installed rfcard against the installed
#     emulators (rfcard finds both beside itself), and through the loader's search when the
#     libraries are not beside it;
#   - the installed examples built with find_package(rfenc) and with pkg-config, and run against
#     the installed emulators.
#
#   install-test.sh BUILD_DIR LIBDIR VERSION SOVERSION
set -euo pipefail
build=${1:?build folder}
libdir=${2:?install libdir (relative)}
version=${3:?project version}
soversion=${4:?SONAME version}
here=$(cd "$(dirname "$0")" && pwd)
run_example=$here/../examples/run-example.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
lib=$prefix/$libdir
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo; echo "== $*"; }

step "cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

step "the tree"
for file in \
    "$libdir/libcorvex.so.$version" "$libdir/libcorvex.so.$soversion" "$libdir/libcorvex.so" \
    "$libdir/libpendrel.so.$version" "$libdir/libpendrel.so.$soversion" "$libdir/libpendrel.so" \
    include/corvex.h include/pendrel.h \
    "$libdir/cmake/rfenc/rfencConfig.cmake" "$libdir/cmake/rfenc/rfencConfigVersion.cmake" \
    "$libdir/pkgconfig/corvex.pc" "$libdir/pkgconfig/pendrel.pc" \
    bin/rfcard bin/rfenc-emu-serial bin/rfenc-emu-comdev "$libdir/rfenc/libftd2xx-emu.so" \
    share/man/man1/rfcard.1 share/man/man1/rfenc-emu-serial.1 share/man/man1/rfenc-emu-comdev.1 \
    share/bash-completion/completions/rfcard \
    lib/udev/rules.d/70-rfenc-encoder.rules lib/python3/dist-packages/rfenc/__init__.py \
    share/doc/rfenc/README.md share/doc/rfenc/LICENSE share/doc/rfenc/CHANGELOG.md \
    share/doc/rfenc/examples/CMakeLists.txt share/doc/rfenc/examples/corvex_issue.c; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
done
for name in corvex pendrel; do
    [ "$(readlink "$lib/lib$name.so.$soversion")" = "lib$name.so.$version" ] ||
        fail "lib$name.so.$soversion does not lead to lib$name.so.$version"
    soname=$(objdump -p "$lib/lib$name.so.$version" | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "lib$name.so.$soversion" ] || fail "lib$name SONAME is '$soname'"
    echo "lib$name.so.$version: SONAME $soname"
done
# The udev rule names the encoder only, not every device of the chip's maker.
grep -q 'ATTR{serial}=="\*Q9\*"' "$prefix/lib/udev/rules.d/70-rfenc-encoder.rules" ||
    fail "the udev rule does not select the encoder by its serial number"
grep -q "^prefix=$prefix\$" "$lib/pkgconfig/corvex.pc" || fail "corvex.pc does not name the prefix"

step "the installed Python package finds the libraries of its prefix"
if command -v python3 >/dev/null; then
    for name in corvex pendrel; do
        found=$(env -u RFENC_LIBRARY_PATH -u "RFENC_${name^^}_LIBRARY" \
            PYTHONPATH="$prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 python3 -c \
            'import sys, rfenc._library as l; print(l.library_file(sys.argv[1]))' "$name")
        echo "$name: $found"
        [ "$found" = "$lib/lib$name.so.$soversion" ] || fail "the Python package found '$found'"
    done
fi

step "rfcard --version"
"$prefix/bin/rfcard" --version | tee "$work/version.txt"
head -1 "$work/version.txt" | grep -qx "rfcard $version" || fail "rfcard --version"
grep -qF "corvex:  $lib/libcorvex.so.$version" "$work/version.txt" ||
    fail "rfcard --version does not show the installed libcorvex"

step "the installed manual page and rfcard help agree"
bash "$here/../tools/check-manual.sh" "$prefix/bin/rfcard" "$prefix/share/man/man1/rfcard.1" ||
    fail "the installed manual page and rfcard help disagree"
bash "$here/../tools/check-completion.sh" "$prefix/share/bash-completion/completions/rfcard" ||
    fail "the installed bash completion"

step "installed rfcard against the installed emulators"
export RFCARD_KEY=FFFFFFFFFFFF
for name in corvex pendrel; do
    card=$work/$name-card.bin
    emu=(--lib "$name" --emulate --emu-card "$card")
    "$prefix/bin/rfcard" "${emu[@]}" write 4 00112233445566778899AABBCCDDEEFF ||
        fail "$name: rfcard write"
    "$prefix/bin/rfcard" "${emu[@]}" read 4 | tee "$work/read.txt"
    grep -q 00112233445566778899AABBCCDDEEFF "$work/read.txt" || fail "$name: rfcard read back"
done
unset RFCARD_KEY

step "rfcard away from the libraries: the loader's search"
mkdir -p "$work/elsewhere"
cp "$prefix/bin/rfcard" "$work/elsewhere/"
LD_LIBRARY_PATH=$lib bash "$run_example" --serial "$prefix/bin/rfenc-emu-serial" \
    --expect-output A1B2C3D4 -- "$work/elsewhere/rfcard" --lib corvex card ||
    fail "rfcard found no corvex through LD_LIBRARY_PATH"
if ! ldconfig -p 2>/dev/null | grep -q "libcorvex.so.$soversion "; then
    bash "$run_example" --expect-exit 2 --expect-output "libcorvex.so.$soversion" \
        -- "$work/elsewhere/rfcard" --lib corvex card ||
        fail "rfcard without a corvex to find"
fi

examples=$prefix/share/doc/rfenc/examples
run_issuing_examples() {
    local dir=$1 how=$2
    RFENC_KEY=FFFFFFFFFFFF bash "$run_example" --serial "$prefix/bin/rfenc-emu-serial" \
        --expect-output "card issued" -- "$dir/corvex_issue" 1 || fail "$how: corvex_issue"
    RFENC_KEY=FFFFFFFFFFFF bash "$run_example" --usb "$lib/rfenc/libftd2xx-emu.so" \
        --expect-output "card issued" -- "$dir/pendrel_issue" || fail "$how: pendrel_issue"
    bash "$run_example" --comdev "$prefix/bin/rfenc-emu-comdev" \
        --expect-output "read the block back: the same" -- "$dir/pendrel_comdev" 1 ||
        fail "$how: pendrel_comdev"
}

step "the installed examples, built with find_package(rfenc)"
cmake -S "$examples" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/with-cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
run_issuing_examples "$work/with-cmake" find_package
# The run-time choice links no library: it loads the prefix's through the loader's search.
for name in corvex pendrel; do
    if [ "$name" = corvex ]; then emulator=(--serial "$prefix/bin/rfenc-emu-serial"); else
        emulator=(--usb "$lib/rfenc/libftd2xx-emu.so"); fi
    LD_LIBRARY_PATH=$lib RFENC_KEY=FFFFFFFFFFFF bash "$run_example" "${emulator[@]}" \
        --expect-output "card issued" -- "$work/with-cmake/choose_encoder" "$name" ||
        fail "choose_encoder $name"
done

step "the installed examples, built with pkg-config"
export PKG_CONFIG_PATH=$lib/pkgconfig
[ "$(pkg-config --modversion corvex)" = "$version" ] || fail "pkg-config --modversion corvex"
mkdir -p "$work/with-pkg-config"
cc_=${CC:-cc}
# shellcheck disable=SC2046
"$cc_" -std=c99 -Wall -Wextra -Werror -o "$work/with-pkg-config/corvex_issue" \
    "$examples/corvex_issue.c" $(pkg-config --cflags --libs corvex)
for name in pendrel_issue pendrel_comdev; do
    # shellcheck disable=SC2046
    "$cc_" -std=c99 -Wall -Wextra -Werror -o "$work/with-pkg-config/$name" \
        "$examples/$name.c" $(pkg-config --cflags --libs pendrel)
done
readelf -d "$work/with-pkg-config/corvex_issue" | grep -q "NEEDED.*\[libcorvex.so.$soversion\]" ||
    fail "corvex_issue is not bound to libcorvex.so.$soversion"
# A prefix outside the loader's folders: the user names it, as for any library installed there.
export LD_LIBRARY_PATH=$lib
run_issuing_examples "$work/with-pkg-config" pkg-config
unset LD_LIBRARY_PATH

echo
if [ "$failures" -gt 0 ]; then
    echo "install test: $failures failure(s)"
    exit 1
fi
echo "install test: passed"
