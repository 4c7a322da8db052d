#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: installs what is missing, builds the libraries, the emulators and rfcard (no
# tests: that is scripts/test.sh) and runs a card issuing session.
#
#   scripts/run.sh                         against the built-in emulators (corvex, then pendrel)
#   scripts/run.sh --lib corvex --port N   against a real serial encoder on COMn (read-only:
#                                          info, card, dump; keys from --key-file FILE)
#   scripts/run.sh --lib pendrel --device  against a real USB encoder (read-only, likewise)
#
# Against a real encoder the session writes nothing to the encoder or the card (info only
# reads; setting the clock is `rfcard clock`); use rfcard for writes.
set -euo pipefail
cd "$(dirname "$0")/.."

lib="" port="" device=0 key_file=""
while [ $# -gt 0 ]; do
    case "$1" in
        --lib) lib=${2:?--lib needs corvex or pendrel}; shift 2 ;;
        --port) port=${2:?--port needs a number}; device=1; shift 2 ;;
        --device) device=1; shift ;;
        --key-file) key_file=${2:?--key-file needs a file}; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run.sh: unknown argument '$1' (see --help)" >&2; exit 1 ;;
    esac
done

if [ "$device" = 0 ]; then
    exec bash scripts/demo.sh
fi

source scripts/deps.sh
rfenc_ensure_packages "${rfenc_packages_build[@]}"
build_started=$SECONDS
cmake --preset tools >/dev/null
cmake --build --preset tools -j"$(nproc 2>/dev/null || echo 2)"
echo "== built in $((SECONDS - build_started)) s =="
rfcard=build/tools/tools/rfcard
args=(--lib "${lib:-corvex}")
[ -n "$port" ] && args+=(--port "$port")
keyed=("${args[@]}")
[ -n "$key_file" ] && keyed+=(--key-file "$key_file")
out=$(mktemp -d)

set -x
# Each of these only reads: info detects the card (no status query, which sets the clock), dump
# loads the sector keys into the encoder to read the blocks and writes nothing back.
"$rfcard" "${args[@]}" info || true
"$rfcard" "${args[@]}" card
"$rfcard" "${keyed[@]}" dump "$out/card.bin"
