#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# wine-runs.sh ARCH BUILD NATIVE WINE_DIR: the Win32 end-to-end runs of one architecture's DLLs,
# started by scripts/windows-tests.sh inside a private PID namespace (so nothing it starts
# outlives it) and, for i686, under scripts/w32-run.sh (32-bit Wine in QEMU user mode).
#   ARCH      x86_64 (cases named wine-*) or i686 (cases named i686-wine-*, and the i686-stack-*
#             checks of every export's stack cleanup)
#   BUILD     that architecture's Windows build folder
#   NATIVE    the Linux build holding emulator/rfenc-emu-serial and emulator/rfenc-emu-comdev
#   WINE_DIR  the folder for prefixes, port links, staged programs and the pty shims
# Results go through tests/windows/cases.sh. Exits 0 when every case ran (passed or failed).
#
# Serial ports: the architecture's private Wine prefix maps COM1 to COM10 to paths under
# WINE_DIR/ports-ARCH (COM1 and COM2 are the emulators' pseudo-terminals while a case runs, the
# rest lead nowhere); a case checks that before any serial run, and the LD_PRELOAD shim refuses
# every real serial device. No case touches the machine's own ports.
set -uo pipefail
arch=$1 build=$2 native=$3 wine_dir=$4
tests_dir=$(cd "$(dirname "$0")" && pwd)
expected=$tests_dir/expected
source "$tests_dir/cases.sh"

case "$arch" in
    x86_64)
        names=wine
        loader=/usr/lib/wine/wine64
        [ -x "$loader" ] || loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
        wineserver=/usr/lib/wine/wineserver64
        [ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
        export WINEPREFIX=$wine_dir/prefix
        export WINEARCH=win64
        shim=$wine_dir/pty_shim.so
        ports=$wine_dir/ports
        run_dir=$wine_dir/run
        ;;
    i686)
        names=i686-wine
        loader=${WINE32:?run under scripts/w32-run.sh}
        wineserver=$WINESERVER
        export WINEPREFIX=$wine_dir/prefix-i686
        export WINEARCH=win32
        shim=$wine_dir/pty_shim-i686.so
        ports=$wine_dir/ports-i686
        run_dir=$wine_dir/run-i686
        ;;
    *)
        echo "unknown architecture $arch" >&2
        exit 2
        ;;
esac
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$ports" "$run_dir"

wine_run() { LD_PRELOAD=$shim "$loader" "$@"; }
host() { (cd "$run_dir" && wine_run rfenc-win-host.exe "$@"); }
import_host() { (cd "$run_dir" && wine_run "rfenc-win-import-$1.exe"); }

stop_wineserver() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

# The private prefix, made once and kept: COM1..COM10 lead into $ports (set with one registry
# import: a `reg add` per port costs minutes under emulation), and a crash never starts winedbg.
make_prefix() {
    local stamp="$WINEPREFIX/.rfenc-ports" reg="$wine_dir/ports-$arch.reg" i
    [ "$(cat "$stamp" 2>/dev/null)" = "$ports" ] && return 0
    case "$ports" in *'"'* | *\\*) echo "unusable port folder: $ports"; return 1 ;; esac
    rm -rf "$WINEPREFIX"
    "$loader" wineboot -i >/dev/null 2>&1
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for i in $(seq 1 10); do
            printf '"COM%s"="%s/com%s"\r\n' "$i" "$ports" "$i"
        done
        printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]\r\n'
        printf '"Debugger"=""\r\n'
    } >"$reg"
    (cd "$wine_dir" && "$loader" reg import "$(basename "$reg")") || return 1
    "$wineserver" -w
    echo "$ports" >"$stamp"
}

stage() {
    rm -rf "$run_dir" && mkdir -p "$run_dir"
    cp "$build/corvex/corvex.dll" "$build/pendrel/pendrel.dll" \
        "$build/emulator/windows/FTD2XX.dll" "$build"/tests/windows/*.exe \
        "$build/examples/choose_encoder.exe" "$expected"/*.exports "$run_dir/"
}

# Every COM port a library can open leads into $ports: never to a device of this machine.
ports_are_private() {
    local i target ok=0
    for i in $(seq 1 10); do
        target=$(readlink "$WINEPREFIX/dosdevices/com$i" || true)
        if [ "$target" != "$ports/com$i" ]; then
            echo "com$i -> ${target:-<missing>}, expected $ports/com$i"
            ok=1
        fi
    done
    return $ok
}

# serve_port PROGRAM PORT [EMULATOR OPTIONS...] -- COMMAND...: runs COMMAND while the Linux-side
# emulator PROGRAM serves the pty that PORT (com1, com2) leads to.
serve_port() {
    local program=$1 port=$2 out pid rc options=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    out=$(mktemp)
    rm -f "$ports/$port"
    "$native/emulator/$program" --link "$ports/$port" "${options[@]}" >"$out" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        grep -q '^pty ' "$out" && break
        sleep 0.1
    done
    if ! grep -q '^pty ' "$out"; then
        echo "$program did not start:"
        cat "$out"
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        rm -f "$out"
        return 1
    fi
    "$@"
    rc=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    cat "$out"
    rm -f "$out" "$ports/$port"
    return $rc
}

# with_emulator PROGRAM PORT SCENARIO [EMULATOR OPTIONS...]: the host's scenario on that port.
with_emulator() {
    local program=$1 port=$2 scenario=$3
    shift 3
    serve_port "$program" "$port" "$@" -- host "$scenario"
}

# choose_issues LIBRARY [PORT]: the run-time choice example loads LIBRARY.dll by name and issues
# a card (transport key), exactly as on Linux.
choose_issues() {
    local out rc
    out=$(cd "$run_dir" && RFENC_KEY=FFFFFFFFFFFF wine_run choose_encoder.exe "$@" 2>&1)
    rc=$?
    out=$(tr -d '\r' <<<"$out")
    echo "$out"
    [ "$rc" -eq 0 ] && grep -qx "loaded $1.dll" <<<"$out" && grep -qx "card A1B2C3D4" <<<"$out" &&
        grep -qx "read back block 4: the same" <<<"$out" && grep -qx "card issued" <<<"$out"
}

stack_check() { (cd "$run_dir" && wine_run rfenc-win-stack-check.exe "$@"); }

# A copy of corvex.dll whose rf_init removes 4 bytes instead of its 8: the stack check must fail,
# on rf_init and nothing else.
stack_check_catches_patched_ret() {
    local out rc
    "$tests_dir/patch-ret.sh" i686-w64-mingw32-objdump "$run_dir/corvex.dll" rf_init \
        "$run_dir/corvex-bad-ret.dll" || return 1
    out=$(stack_check corvex corvex-bad-ret.dll corvex.exports | tr -d '\r')
    rc=$?  # the stack check's own (pipefail)
    echo "$out"
    echo "exit code $rc"
    [ "$rc" -eq 1 ] &&
        [ "$(grep -c '^FAIL' <<<"$out")" -eq 1 ] &&
        grep -q '^FAIL corvex-bad-ret.dll rf_init @11 (2 arguments): removed 4 bytes, stdcall wants 8;$' \
            <<<"$out"
}

if [ ! -f "$build/corvex/corvex.dll" ] || [ ! -f "$build/tests/windows/rfenc-win-host.exe" ]; then
    skip_test "$names-runs" "no $arch build"
    exit 0
fi
if [ ! -f "$shim" ]; then
    skip_test "$names-runs" "no pty shim for $arch ($shim)"
    exit 0
fi

run_test "$names-prefix" make_prefix
stage
stop_wineserver
"$wineserver" -p >"$RFENC_WIN_LOGS/wineserver-$arch.log" 2>&1
# The first program starts the prefix's services, which rebuild the dosdevices port links.
run_test "$names-corvex-exports" host exports corvex.dll corvex.exports
run_test "$names-com-ports-lead-to-test-ptys-only" ports_are_private
ports_private=$last_ok

run_test "$names-pendrel-exports" host exports pendrel.dll pendrel.exports
run_test "$names-ftd2xx-emulator-exports" host exports FTD2XX.dll ftd2xx-emulator.exports
run_test "$names-corvex-import-library-host" import_host corvex
run_test "$names-pendrel-import-library-host" import_host pendrel

RFENC_EMU_DEVICES=AB12CD,RFQ9EMU1 run_test "$names-pendrel-flow" host pendrel-flow
RFENC_EMU_DEVICES=AB12CD,RFq9XY,Q-9 run_test "$names-pendrel-no-encoder" host pendrel-no-encoder
RFENC_EMU_FAULTS='drop@*' run_test "$names-pendrel-silent" host pendrel-silent
RFENC_EMU_DEVICES=RFQ9EMU1 run_test "$names-choose-encoder-pendrel" choose_issues pendrel

if [ "$ports_private" = 1 ]; then
    run_test "$names-corvex-flow-com1" with_emulator rfenc-emu-serial com1 corvex-flow
    run_test "$names-corvex-silent-com1" with_emulator rfenc-emu-serial com1 corvex-silent \
        --faults 'drop@*'
    run_test "$names-comdev-flow-com2" with_emulator rfenc-emu-comdev com2 comdev-flow
    run_test "$names-comdev-silent-com2" with_emulator rfenc-emu-comdev com2 comdev-silent \
        --faults 'drop@*'
    run_test "$names-choose-encoder-corvex-com1" serve_port rfenc-emu-serial com1 -- \
        choose_issues corvex 1
    # The wire trace of the same unchanged host.
    source "$tests_dir/trace-runs.sh"
else
    record_case "FAIL $names-serial-runs"
    echo "    COM ports are not private to the tests: serial runs not made"
fi
# rfcard.exe as the release bundle lays it out (its serial runs only where the ports are private).
source "$tests_dir/rfcard-runs.sh"
# rfencd.exe, the local service, beside the same bundle; then as a Windows service.
source "$tests_dir/rfencd-runs.sh"
source "$tests_dir/rfencd-service-runs.sh"

if [ "$arch" = i686 ]; then
    run_test i686-stack-probe-catches-planted-faults stack_check self-test
    run_test i686-stack-cleanup-corvex stack_check corvex corvex.dll corvex.exports
    run_test i686-stack-cleanup-ftd2xx-emulator stack_check ftd2xx FTD2XX.dll ftd2xx-emulator.exports
    if [ "$ports_private" = 1 ]; then
        # No encoder listed: pendrel's rf_init finds nothing to open.
        RFENC_EMU_DEVICES=AB12CD run_test i686-stack-cleanup-pendrel \
            stack_check pendrel pendrel.dll pendrel.exports
    else
        record_case "FAIL i686-stack-cleanup-pendrel"
        echo "    COM ports are not private to the tests: initC not called"
    fi
    run_test i686-stack-check-catches-patched-ret stack_check_catches_patched_ret
fi

stop_wineserver
exit 0
