#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds what the session needs (the libraries, the emulators and rfcard; no tests) and runs a
# card issuing session with rfcard against the emulators, once with corvex (serial encoder) and
# once with pendrel (USB encoder): detect the card, load a key, authenticate, write blocks, read
# them back, dump the card and show it.
#
#   scripts/demo.sh            build with the "tools" preset (build/tools), then run the session
#   scripts/demo.sh --no-build run the session on an existing build
#   scripts/demo.sh --help
#
# Settings (environment):
#   RFENC_BUILD_DIR  build folder to use instead of the tools preset's (build/tools)
#   RFENC_JOBS       parallel build jobs (default: the number of processors)
#   RFCARD_KEY       the key of the emulated card's sectors (default FFFFFFFFFFFF, the factory
#                    transport key a new card carries); written to a private key file for rfcard
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    cat <<'TEXT'
With a real encoder the same rfcard commands run without --emulate/--emu-card, naming the port:
  rfcard --lib corvex --port 3 --key-file KEYS dump card.bin   (serial encoder on COM3; see
                                                                `rfcard ports` for COMn's device)
  rfcard --lib pendrel --key-file KEYS dump card.bin           (USB encoder, found on USB)
TEXT
}

build=1
case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    --no-build) build=0 ;;
    "") ;;
    *) echo "demo.sh: unknown argument '$1' (see --help)" >&2; exit 1 ;;
esac

build_dir=${RFENC_BUILD_DIR:-build/tools}
jobs=${RFENC_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "$build" = 1 ]; then
    source scripts/deps.sh
    rfenc_ensure_packages "${rfenc_packages_build[@]}"
    echo "== building the libraries, the emulators and rfcard ($build_dir, $jobs jobs, no tests) =="
    build_started=$SECONDS
    if [ -n "${RFENC_BUILD_DIR:-}" ]; then
        cmake -S . -B "$build_dir" -DRFENC_BUILD_TESTS=OFF -DRFENC_BUILD_EXAMPLES=OFF \
            -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
        cmake --build "$build_dir" -j"$jobs"
    else
        cmake --preset tools >/dev/null
        cmake --build --preset tools -j"$jobs"
    fi
    took=$((SECONDS - build_started))
    echo "== built in $((took / 60)) min $((took % 60)) s =="
fi
rfcard_bin="$(pwd)/$build_dir/tools/rfcard"
if [ ! -x "$rfcard_bin" ]; then
    echo "demo.sh: $rfcard_bin is not built (run without --no-build)" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The key goes into a key file only readable by us; rfcard never prints it.
key=${RFCARD_KEY:-FFFFFFFFFFFF}
( umask 077; printf '# one key for every sector\n%s\n' "$key" > "$work/keys.txt" )
unset RFCARD_KEY
cd "$work"  # the session's files: keys.txt, <lib>-card.bin, <lib>-dump.bin

show() {
    # Runs rfcard, showing the command as a user would type it (the tool's path shortened).
    echo "\$ rfcard $*"
    "$rfcard_bin" "$@"
}

session() {
    local lib=$1 what=$2
    local card="$lib-card.bin" dump="$lib-dump.bin"
    local emu=(--lib "$lib" --emulate --emu-card "$card")
    local keyed=("${emu[@]}" --key-file keys.txt)
    echo
    echo "================ $lib: $what ================"
    echo "(--emulate starts the built-in emulator; --emu-card keeps its card between runs)"
    echo
    echo "-- the encoder"
    show "${emu[@]}" info
    echo
    echo "-- detect the card"
    show "${emu[@]}" card
    echo
    echo "-- write blocks: each run detects the card, loads the sector key from the key file"
    echo "   (not shown), authenticates the sector with key A and writes"
    show "${keyed[@]}" write 4 "$(printf 'RFENC DEMO %-5.5s' "$lib" | od -An -tx1 | tr -d ' \n')"
    show "${keyed[@]}" write 5 00112233445566778899AABBCCDDEEFF
    show "${keyed[@]}" write 8 0102030405060708090A0B0C0D0E0F10
    echo
    echo "-- read them back"
    show "${keyed[@]}" read 4
    show "${keyed[@]}" read 5
    show "${keyed[@]}" --json read 8
    echo
    echo "-- dump the whole card and show it"
    show "${keyed[@]}" dump "$dump"
    echo "(image: $(wc -c < "$dump") bytes)"
}

session corvex "serial encoder (emulated on a pseudo-terminal, reached as COM1)"
session pendrel "USB encoder (emulated D2XX driver library)"

echo
echo "-- pendrel extras: the encoder's display and a lock code"
show --lib pendrel --emulate display 1234567
show --lib pendrel lock 123456
echo
echo "With a real encoder the same commands run without --emulate/--emu-card, naming the port:"
echo "  rfcard --lib corvex --port 3 --key-file KEYS dump card.bin   (COM3; \`rfcard ports\` shows"
echo "                                                               which device COMn opens)"
echo "  rfcard --lib pendrel --key-file KEYS dump card.bin           (USB encoder)"
echo "demo: done"
