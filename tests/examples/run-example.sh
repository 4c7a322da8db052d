#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a host program against an emulator and checks its exit status and output.
#
#   run-example.sh [--serial EMULATOR | --comdev EMULATOR | --usb D2XX_LIBRARY] [--emu-arg ARG]...
#                  [--expect-exit N] [--expect-output TEXT]... -- PROGRAM [ARGUMENTS...]
#
# --serial, --comdev  start that pty emulator (rfenc-emu-serial, rfenc-emu-comdev) and point
#                     COM1 at its pseudo-terminal (RFENC_COM1)
# --usb               bind the emulated D2XX driver library (RFENC_D2XX)
# Every other COMn leads to a path that does not exist, so nothing opens a port of this machine.
# The program's output is shown; the run fails when the exit status is not N (default 0) or a
# TEXT is missing from the output.
set -uo pipefail

mode="" target="" expect_exit=0
emu_args=() expected=()
while [ $# -gt 0 ]; do
    case "$1" in
        --serial | --comdev | --usb) mode=${1#--}; target=${2:?$1 needs a path}; shift 2 ;;
        --emu-arg) emu_args+=("${2:?--emu-arg needs a value}"); shift 2 ;;
        --expect-exit) expect_exit=${2:?--expect-exit needs a number}; shift 2 ;;
        --expect-output) expected+=("${2:?--expect-output needs a text}"); shift 2 ;;
        --) shift; break ;;
        *) echo "run-example.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "run-example.sh: no program given" >&2; exit 2; }

work=$(mktemp -d)
emulator_pid=""
cleanup() {
    if [ -n "$emulator_pid" ]; then
        kill "$emulator_pid" 2>/dev/null
        wait "$emulator_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

for n in 1 2 3 4 5 6 7 8 9 10; do
    export "RFENC_COM$n=$work/no-port-$n"
done
export XDG_CONFIG_HOME=$work/config

case "$mode" in
    serial | comdev)
        "$target" --no-pacing "${emu_args[@]}" >"$work/emulator.out" 2>&1 &
        emulator_pid=$!
        pty=""
        for _ in $(seq 1 100); do
            pty=$(sed -n 's/^pty //p' "$work/emulator.out" | head -1)
            [ -n "$pty" ] && break
            kill -0 "$emulator_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -z "$pty" ]; then
            echo "run-example.sh: the emulator did not start:" >&2
            cat "$work/emulator.out" >&2
            exit 1
        fi
        export RFENC_COM1=$pty
        ;;
    usb) export RFENC_D2XX=$target ;;
    "") ;;
esac

# A hang is a failure too; the limit is far above a normal run.
timeout --kill-after=5 120 "$@" >"$work/output" 2>&1
status=$?
cat "$work/output"
ok=1
if [ "$status" != "$expect_exit" ]; then
    echo "run-example.sh: exit status $status, expected $expect_exit" >&2
    ok=0
fi
for text in "${expected[@]}"; do
    if ! grep -qF -- "$text" "$work/output"; then
        echo "run-example.sh: output lacks: $text" >&2
        ok=0
    fi
done
[ "$ok" = 1 ]
