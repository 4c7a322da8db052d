#!/usr/bin/env bash
# Windows DLLs: builds corvex.dll, pendrel.dll and the emulated FTD2XX.dll for 32-bit and 64-bit
# Windows, checks their export and import tables, and runs the 64-bit ones under wine64 against
# the emulators (32-bit code cannot run on the CI kernel). Ends with "N passed, N failed" and
# exits non-zero when anything failed.
#
# Serial ports: a private Wine prefix under the build folder maps COM1 to COM10 to paths inside
# that folder (COM1 and COM2 are the emulators' pseudo-terminals, the rest lead nowhere), and an
# LD_PRELOAD shim refuses every real serial device. No test touches the machine's own ports.
#
# Environment: RFENC_WIN_BUILD_PREFIX (default build/windows-) names the build folders:
#   <prefix>i686, <prefix>x86_64  the two presets' builds
#   <prefix>native                the Linux emulators (rfenc-emu-serial, rfenc-emu-comdev)
#   <prefix>wine                  Wine prefix, port links, staged programs
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
source scripts/deps.sh

rfenc_ensure_packages "${rfenc_packages_build[@]}" g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
    wine wine64 || exit 1

prefix=${RFENC_WIN_BUILD_PREFIX:-build/windows-}
case "$prefix" in /*) ;; *) prefix="$repo/$prefix" ;; esac
build_i686=${prefix}i686
build_x64=${prefix}x86_64
build_native=${prefix}native
wine_dir=${prefix}wine
expected=$repo/tests/windows/expected
check=$repo/tests/windows/check-dll.sh
jobs=2

passed=0
failed=0
failed_names=()
log_dir=$wine_dir/logs
mkdir -p "$log_dir"

# run_test NAME COMMAND...: runs one test (a command or a function of this script) in its own
# process group, killed with everything it started if it outlives the limit; sets last_ok.
test_limit_s=180
last_ok=0
run_test() {
    local name=$1 log="$log_dir/$1.log" pid rc deadline
    shift
    set -m
    ("$@") >"$log" 2>&1 </dev/null &
    pid=$!
    set +m
    deadline=$((SECONDS + test_limit_s))
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "timed out after ${test_limit_s}s" >>"$log"
            kill -TERM -- "-$pid" 2>/dev/null
            sleep 1
            kill -KILL -- "-$pid" 2>/dev/null
            break
        fi
        sleep 0.05
    done
    wait "$pid"
    rc=$?
    if [ "$rc" -eq 0 ]; then
        passed=$((passed + 1))
        last_ok=1
        echo "PASS $name"
    else
        failed=$((failed + 1))
        failed_names+=("$name")
        last_ok=0
        echo "FAIL $name"
        sed 's/^/    /' "$log" | tail -40
    fi
}

finish() {
    if [ ${#failed_names[@]} -gt 0 ]; then
        echo "failed: ${failed_names[*]}"
    fi
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}

# ---- Build ----
build() {
    local preset=$1 dir=$2
    shift 2
    cmake --preset "$preset" -B "$dir" "$@" >"$log_dir/configure-$(basename "$dir").log" 2>&1 &&
        cmake --build "$dir" -j"$jobs" >"$log_dir/build-$(basename "$dir").log" 2>&1
}
for arch in i686 x86_64; do
    dir=${prefix}$arch
    run_test "build-windows-$arch" build "windows-$arch" "$dir"
done
build_emulators() {
    cmake --preset default -B "$build_native" -DRFENC_BUILD_TESTS=OFF >/dev/null &&
        cmake --build "$build_native" -j"$jobs" --target rfenc-emu-serial rfenc-emu-comdev
}
run_test build-linux-emulators build_emulators
build_shim() {
    gcc -shared -fPIC -O2 -Wall -Wextra -Werror -std=gnu11 -o "$wine_dir/pty_shim.so" \
        "$repo/tests/windows/pty_shim.c" -ldl
}
run_test build-pty-shim build_shim

# ---- Static checks, both architectures ----
for arch in i686 x86_64; do
    dir=${prefix}$arch
    objdump=$arch-w64-mingw32-objdump
    corvex=$dir/corvex/corvex.dll
    pendrel=$dir/pendrel/pendrel.dll
    ftd2xx=$dir/emulator/windows/FTD2XX.dll
    run_test "$arch-corvex-exports" "$check" exports "$objdump" "$corvex" "$expected/corvex.exports"
    run_test "$arch-pendrel-exports" "$check" exports "$objdump" "$pendrel" "$expected/pendrel.exports"
    run_test "$arch-ftd2xx-emulator-exports" "$check" exports "$objdump" "$ftd2xx" \
        "$expected/ftd2xx.exports"
    if [ "$arch" = i686 ]; then
        run_test "$arch-corvex-stdcall" "$check" stdcall "$objdump" "$corvex" "$expected/corvex.exports"
        run_test "$arch-pendrel-stdcall" "$check" stdcall "$objdump" "$pendrel" \
            "$expected/pendrel.exports"
        run_test "$arch-ftd2xx-emulator-stdcall" "$check" stdcall "$objdump" "$ftd2xx" \
            "$expected/ftd2xx.exports"
    fi
    run_test "$arch-pendrel-imports-ftd2xx-by-ordinal" "$check" imports "$objdump" "$pendrel" \
        FTD2XX.dll "$expected/ftd2xx.exports"
    run_test "$arch-corvex-needs-only-system-dlls" "$check" deps "$objdump" "$corvex" \
        kernel32.dll user32.dll msvcrt.dll
    run_test "$arch-pendrel-needs-only-system-dlls-and-ftd2xx" "$check" deps "$objdump" "$pendrel" \
        kernel32.dll user32.dll msvcrt.dll ftd2xx.dll
    run_test "$arch-corvex-import-library-links" "$check" host "$objdump" \
        "$dir/tests/windows/rfenc-win-import-corvex.exe" corvex.dll "$expected/corvex.exports"
    run_test "$arch-pendrel-import-library-links" "$check" host "$objdump" \
        "$dir/tests/windows/rfenc-win-import-pendrel.exe" pendrel.dll "$expected/pendrel.exports"
done

# The checks themselves must reject a wrong table: one export too many, one argument count off.
mutated=$wine_dir/mutated
mkdir -p "$mutated"
grep -v ' rf_beep ' "$expected/corvex.exports" >"$mutated/corvex-missing-beep.exports"
sed 's/^11 rf_init 2$/11 rf_init 3/' "$expected/corvex.exports" >"$mutated/corvex-init-3.exports"
expect_failure() { ! "$@"; }
run_test checker-rejects-extra-export expect_failure "$check" exports i686-w64-mingw32-objdump \
    "$build_i686/corvex/corvex.dll" "$mutated/corvex-missing-beep.exports"
run_test checker-rejects-wrong-argument-count expect_failure "$check" stdcall \
    i686-w64-mingw32-objdump "$build_i686/corvex/corvex.dll" "$mutated/corvex-init-3.exports"

# ---- Wine runs, 64-bit ----
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)
export WINEPREFIX=$wine_dir/prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
ports=$wine_dir/ports
run_dir=$wine_dir/run
shim=$wine_dir/pty_shim.so
mkdir -p "$ports" "$run_dir"

wine_run() { LD_PRELOAD=$shim "$wine64" "$@"; }
host() { (cd "$run_dir" && wine_run rfenc-win-host.exe "$@"); }
import_host() { (cd "$run_dir" && wine_run "rfenc-win-import-$1.exe"); }

stop_wineserver() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

# The private prefix, made once: COM1..COM10 lead into $ports, and a crash never starts winedbg.
make_prefix() {
    [ -f "$WINEPREFIX/.rfenc-ports" ] && return 0
    rm -rf "$WINEPREFIX"
    "$wine64" wineboot -i >/dev/null 2>&1
    local i
    for i in $(seq 1 10); do
        "$wine64" reg add 'HKLM\Software\Wine\Ports' /v "COM$i" /t REG_SZ /d "$ports/com$i" /f \
            >/dev/null || return 1
    done
    "$wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /t REG_SZ /d '' /f >/dev/null || return 1
    "$wineserver" -w
    touch "$WINEPREFIX/.rfenc-ports"
}

stage() {
    rm -f "$run_dir"/*
    cp "$build_x64/corvex/corvex.dll" "$build_x64/pendrel/pendrel.dll" \
        "$build_x64/emulator/windows/FTD2XX.dll" "$build_x64"/tests/windows/*.exe \
        "$expected"/*.exports "$run_dir/"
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

if [ "$failed" -gt 0 ] && [ ! -f "$build_x64/corvex/corvex.dll" ]; then
    echo "64-bit build missing: Wine runs skipped"
    finish
fi

run_test wine-prefix make_prefix
stage
stop_wineserver
"$wineserver" -p >"$log_dir/wineserver.log" 2>&1
# The first program starts the prefix's services, which rebuild the dosdevices port links.
run_test wine-corvex-exports host exports corvex.dll corvex.exports
run_test wine-com-ports-lead-to-test-ptys-only ports_are_private
wine_ready=$last_ok

run_test wine-pendrel-exports host exports pendrel.dll pendrel.exports
run_test wine-ftd2xx-emulator-exports host exports FTD2XX.dll ftd2xx.exports
run_test wine-corvex-import-library-host import_host corvex
run_test wine-pendrel-import-library-host import_host pendrel

RFENC_EMU_DEVICES=AB12CD,RFQ9EMU1 run_test wine-pendrel-flow host pendrel-flow
RFENC_EMU_DEVICES=AB12CD,RFq9XY,Q-9 run_test wine-pendrel-no-encoder host pendrel-no-encoder
RFENC_EMU_FAULTS='drop@*' run_test wine-pendrel-silent host pendrel-silent

# with_emulator PROGRAM PORT SCENARIO [EMULATOR OPTIONS...]: runs the host scenario while the
# Linux-side emulator serves the pty that PORT (com1, com2) leads to.
with_emulator() {
    local program=$1 port=$2 scenario=$3 out pid rc
    shift 3
    out=$(mktemp)
    rm -f "$ports/$port"
    "$build_native/emulator/$program" --link "$ports/$port" "$@" >"$out" 2>&1 &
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
    host "$scenario"
    rc=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    cat "$out"
    rm -f "$out" "$ports/$port"
    return $rc
}

if [ "$wine_ready" = 1 ]; then
    run_test wine-corvex-flow-com1 with_emulator rfenc-emu-serial com1 corvex-flow
    run_test wine-corvex-silent-com1 with_emulator rfenc-emu-serial com1 corvex-silent \
        --faults 'drop@*'
    run_test wine-comdev-flow-com2 with_emulator rfenc-emu-comdev com2 comdev-flow
    run_test wine-comdev-silent-com2 with_emulator rfenc-emu-comdev com2 comdev-silent \
        --faults 'drop@*'
else
    echo "COM ports are not private to the tests: serial runs skipped"
    failed=$((failed + 1))
    failed_names+=("serial-runs-skipped")
fi

run_test dll-version-resources bash scripts/windows-version-check.sh "$prefix"  # VERSIONINFO

stop_wineserver
finish
