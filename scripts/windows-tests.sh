#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Windows DLLs: builds corvex.dll, pendrel.dll and the emulated FTD2XX.dll for 32-bit and 64-bit
# Windows, checks their export and import tables, and runs both architectures' DLLs under Wine
# against the emulators: the 64-bit ones under wine64, the 32-bit ones under 32-bit Wine in QEMU
# user mode (this kernel cannot run 32-bit code itself), where a probe also checks every export's
# stdcall stack cleanup at run time. It also makes the release bundle (scripts/release.sh, without
# the .debs), checks its contents and runs rfcard.exe from the unpacked zip under Wine for both
# architectures. One line per case (PASS, FAIL or SKIP with the reason); ends with
# "N passed, N failed" and exits non-zero when anything failed.
#
# The 32-bit runtime (QEMU and an unpacked i386 Wine, scripts/w32-setup.sh) is downloaded once
# into RFENC_W32_DIR (default build/w32) and kept there; nothing is installed outside it. Where
# it cannot be set up (no network to the package archive, a kernel older than 6.7), the 32-bit
# runs are reported as skipped with the reason and do not fail the script.
#
# Each architecture's Wine runs happen in a private PID namespace: when they end or time out,
# every process they started (wineserver, services, emulators) ends with them.
#
# Serial ports: a private Wine prefix per architecture under the build folder maps COM1 to COM10
# to paths inside that folder (COM1 and COM2 are the emulators' pseudo-terminals, the rest lead
# nowhere), and an LD_PRELOAD shim refuses every real serial device. No test touches the
# machine's own ports.
#
# Environment: RFENC_WIN_BUILD_PREFIX (default build/windows-) names the build folders:
#   <prefix>i686, <prefix>x86_64  the two presets' builds
#   <prefix>native                the Linux emulators (rfenc-emu-serial, rfenc-emu-comdev)
#   <prefix>wine                  Wine prefixes, port links, staged programs, logs, the release
# RFENC_W32_DIR: the 32-bit runtime (default build/w32).
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
source scripts/deps.sh

rfenc_ensure_packages "${rfenc_packages_build[@]}" "${rfenc_packages_release[@]}" \
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 || exit 1

prefix=${RFENC_WIN_BUILD_PREFIX:-build/windows-}
case "$prefix" in /*) ;; *) prefix="$repo/$prefix" ;; esac
build_i686=${prefix}i686
build_x64=${prefix}x86_64
build_native=${prefix}native
wine_dir=${prefix}wine
expected=$repo/tests/windows/expected
check=$repo/tests/windows/check-dll.sh
jobs=2

export RFENC_WIN_LOGS=$wine_dir/logs
export RFENC_WIN_RESULTS=$wine_dir/results
mkdir -p "$RFENC_WIN_LOGS"
: >"$RFENC_WIN_RESULTS"
source "$repo/tests/windows/cases.sh"
log_dir=$RFENC_WIN_LOGS

# The 32-bit runtime is prepared (or found ready) while everything else builds and runs: it
# mostly waits for the network.
w32_dir=${RFENC_W32_DIR:-$repo/build/w32}
w32_log=$log_dir/i686-runtime-setup.log
timeout -k 10 1200 bash "$repo/scripts/w32-setup.sh" "$w32_dir" >"$w32_log" 2>&1 &
w32_setup_pid=$!
trap 'kill "$w32_setup_pid" 2>/dev/null' EXIT

# ---- Build ----
build() {
    local preset=$1 dir=$2
    shift 2
    cmake --preset "$preset" -B "$dir" "$@" >"$log_dir/configure-$(basename "$dir").log" 2>&1 &&
        cmake --build "$dir" -j"$jobs" >"$log_dir/build-$(basename "$dir").log" 2>&1
}
# Builds get a longer limit than the other cases: it only has to catch a hang, on a busy machine.
build_limit_s=1200
for arch in i686 x86_64; do
    dir=${prefix}$arch
    test_limit_s=$build_limit_s run_test "build-windows-$arch" build "windows-$arch" "$dir"
done
build_emulators() {
    cmake --preset default -B "$build_native" -DRFENC_BUILD_TESTS=OFF >/dev/null &&
        cmake --build "$build_native" -j"$jobs" --target rfenc-emu-serial rfenc-emu-comdev
}
test_limit_s=$build_limit_s run_test build-linux-emulators build_emulators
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
        "$expected/ftd2xx-emulator.exports"
    if [ "$arch" = i686 ]; then
        run_test "$arch-corvex-stdcall" "$check" stdcall "$objdump" "$corvex" "$expected/corvex.exports"
        run_test "$arch-pendrel-stdcall" "$check" stdcall "$objdump" "$pendrel" \
            "$expected/pendrel.exports"
        run_test "$arch-ftd2xx-emulator-stdcall" "$check" stdcall "$objdump" "$ftd2xx" \
            "$expected/ftd2xx-emulator.exports"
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

# ---- The release bundle ----
# Made by scripts/release.sh from the builds above (without the Debian packages, which
# scripts/deb-test.sh builds); the Wine runs below run rfcard.exe from the unpacked zip.
version=$(sed -n 's/^project(rfenc VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
release_dir=$wine_dir/release
RFENC_WIN_BUILD_PREFIX=$prefix RFENC_JOBS=$jobs run_test release-bundle \
    bash "$repo/scripts/release.sh" --no-debs --out "$release_dir"
if [ "$last_ok" = 1 ]; then
    run_test release-bundle-contents bash "$repo/tests/windows/check-release.sh" "$release_dir" \
        "$version"
    export RFENC_WIN_RELEASE_ZIP=$release_dir/rfenc-$version-windows.zip
fi

# ---- Wine runs ----
# Each architecture's runs as one command in a private PID namespace, with a limit on the whole;
# every case inside has its own limit too.
runs_limit_s=1500
wine_runs() {
    local arch=$1 rc
    shift
    timeout -k 10 "$runs_limit_s" "$@" bash "$repo/tests/windows/wine-runs.sh" "$arch" \
        "${prefix}$arch" "$build_native" "$wine_dir"
    rc=$?
    if [ "$rc" -ne 0 ]; then
        record_case "FAIL $arch-wine-runs-completed"
        echo "    the $arch Wine runs ended early (exit code $rc; 124: over ${runs_limit_s}s)"
    fi
}

# 64-bit: wine64. Root needs no user namespace for a PID namespace; others do. Where neither
# works, the runs go ahead without one and stop their wineserver themselves.
if [ "$(id -u)" = 0 ]; then
    private_pids=(unshare --mount --pid --fork --kill-child --mount-proc)
else
    private_pids=(unshare --user --map-root-user --mount --pid --fork --kill-child --mount-proc)
fi
if ! "${private_pids[@]}" true 2>/dev/null; then
    echo "note: no private PID namespace here; the 64-bit Wine runs go without one"
    private_pids=()
fi
wine_runs x86_64 "${private_pids[@]}"

# 32-bit: QEMU user mode and an unpacked i386 Wine, set up once under the build folder.
wait "$w32_setup_pid"
w32_status=$?
trap - EXIT
case "$w32_status" in
    0) record_case "PASS i686-runtime-setup" ;;
    77) ;;
    *)
        record_case "FAIL i686-runtime-setup"
        sed 's/^/    /' "$w32_log" | tail -20
        ;;
esac
build_shim_i686() {
    gcc -m32 --sysroot="$w32_dir/root32" -shared -fPIC -O2 -Wall -Wextra -Werror -std=gnu11 \
        -nostartfiles -nodefaultlibs -o "$wine_dir/pty_shim-i686.so" \
        "$repo/tests/windows/pty_shim.c" -lc -ldl
}
if [ "$w32_status" = 0 ]; then
    run_test build-pty-shim-i686 build_shim_i686
    RFENC_W32_DIR=$w32_dir wine_runs i686 bash "$repo/scripts/w32-run.sh"
else
    reason=$(tail -1 "$w32_log")
    [ "$w32_status" = 77 ] || reason="the 32-bit runtime could not be set up (see above)"
    skip_test i686-wine-runs "$reason"
    skip_test i686-stack-cleanup "$reason"
    skip_test i686-rfcard-from-release-zip "$reason"
fi

# The DLLs' version resources, read back with windres and by a Win32 host under wine64.
run_test dll-version-resources timeout -k 10 300 "${private_pids[@]}" \
    bash "$repo/scripts/windows-version-check.sh" "$prefix"

summarize_cases
