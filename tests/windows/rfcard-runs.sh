# SPDX-License-Identifier: MIT
# rfcard.exe under Wine, from the unpacked release zip (RFENC_WIN_RELEASE_ZIP, made by
# scripts/release.sh; without it laid out the same way from the build): ARCH\rfcard.exe beside
# corvex.dll and pendrel.dll, the development driver in dev-driver\ARCH\FTD2XX.dll. The scenarios
# of the Linux rfcard tests that apply on Windows. corvex.dll on COM1, which the prefix maps to the
# serial encoder emulator's pty; pendrel.dll with the emulated FTD2XX.dll, loaded by --emulate
# and, as a developer sets it up by hand, copied beside pendrel.dll. Sourced by
# tests/windows/wine-runs.sh for each architecture; uses its run_test, serve_port, wine_run,
# $build, $run_dir, $names (the case-name prefix: wine or i686-wine) and $ports_private.

rfcard_bundle=$run_dir/bundle
case "$arch" in x86_64) bundle_arch=x64 ;; *) bundle_arch=x86 ;; esac
rfcard_card=$run_dir/rfcard-card.bin
# A block with zero bytes (which corvex's binary calls refuse, so rfcard must write it as hex), and
# LF, CR and Ctrl-Z, which text-mode streams on Windows change.
rfcard_data=000A0D1A445566778899AABBCCDDEE00

# The release zip, unpacked: its one folder is the bundle.
unpack_release() {
    local unpacked=$run_dir/unpacked
    rm -rf "$unpacked" && mkdir -p "$unpacked" && unzip -q "$RFENC_WIN_RELEASE_ZIP" -d "$unpacked" ||
        return 1
    [ -f "$unpacked"/*/"$bundle_arch/rfcard.exe" ] || { echo "no $bundle_arch/rfcard.exe"; return 1; }
    rfcard_bundle=$(echo "$unpacked"/*)
}

stage_rfcard() {
    rm -rf "$rfcard_bundle"
    mkdir -p "$rfcard_bundle/$bundle_arch" "$rfcard_bundle/dev-driver/$bundle_arch"
    cp "$build/tools/rfcard.exe" "$build/corvex/corvex.dll" "$build/pendrel/pendrel.dll" \
        "$rfcard_bundle/$bundle_arch/"
    cp "$build/emulator/windows/FTD2XX.dll" "$rfcard_bundle/dev-driver/$bundle_arch/"
}

# rfcard ARGS...: rfcard.exe of the bundle, run in $run_dir. The transport key FF..FF opens the
# emulators' cards.
rfcard() { (cd "$run_dir" && RFCARD_KEY=${RFCARD_KEY-FFFFFFFFFFFF} wine_run \
    "$rfcard_bundle/$bundle_arch/rfcard.exe" "$@"); }

# rfcard_says CODE TEXT ARGS...: rfcard ARGS exits with CODE, and TEXT is in what it printed.
rfcard_says() {
    local code=$1 text=$2 out rc
    shift 2
    out=$(rfcard "$@" 2>&1)
    rc=$?
    if [ "$rc" -ne "$code" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "rfcard $*: exit code $rc (wanted $code), wanted the text: $text"
        echo "$out"
        return 1
    fi
}

# A file rfcard.exe made holds keys: Wine maps its owner-only access list to no bits for others
# (a file made with the default security gets the umask's 0644).
private_to_owner() {
    local mode
    mode=$(stat -c %a "$1") || return 1
    [ $((0$mode & 7)) -eq 0 ] || { echo "$1 has mode $mode: others may read it"; return 1; }
}

# The issuing session of the Linux tests on one card: detect, write (a block with zero bytes)
# and read back, a dump to a file and one to standard output (byte for byte: no CR LF
# translation), a restore of an edited image; a wrong key gives exit code 4.
issuing_session() {
    local lib=$1
    shift
    local dump=$run_dir/rfcard-dump.bin
    rm -f "$dump" "$run_dir/rfcard-stdout.bin" "$run_dir/rfcard-edited.bin"
    rfcard_says 0 '"serial":"A1B2C3D4"' --lib "$lib" "$@" --json card || return 1
    rfcard_says 0 'block 5 written and verified' --lib "$lib" "$@" write 5 "$rfcard_data" ||
        return 1
    rfcard_says 0 "\"data\":\"$rfcard_data\"" --lib "$lib" "$@" --json read 5 || return 1
    rfcard_says 0 'dump: all 64 blocks read' --lib "$lib" "$@" dump rfcard-dump.bin || return 1
    [ "$(stat -c %s "$dump")" = 1024 ] || { echo "dump is not 1024 bytes"; return 1; }
    private_to_owner "$dump" || return 1
    rfcard --lib "$lib" "$@" dump - >"$run_dir/rfcard-stdout.bin" 2>/dev/null || return 1
    cmp "$dump" "$run_dir/rfcard-stdout.bin" || { echo "dump - differs from the file"; return 1; }
    # Block 6 changed in the image; restore writes it (never block 0 or a trailer).
    cp "$dump" "$run_dir/rfcard-edited.bin"
    printf '\xA5%.0s' $(seq 16) | dd of="$run_dir/rfcard-edited.bin" bs=16 seek=6 conv=notrunc \
        status=none
    rfcard_says 0 'restore' --lib "$lib" "$@" restore rfcard-edited.bin || return 1
    rfcard_says 0 "\"data\":\"$(printf 'A5%.0s' $(seq 16))\"" --lib "$lib" "$@" --json read 6 ||
        return 1
    RFCARD_KEY=A0A1A2A3A4A5 rfcard_says 4 'block 5 (sector 1, key A): the key was refused' \
        --lib "$lib" "$@" read 5
}

# After the session the emulator's card (saved at every write) is what the last dump showed,
# but for block 6, restored since.
dump_is_the_card() {
    cmp <(head -c 96 "$run_dir/rfcard-dump.bin") <(head -c 96 "$rfcard_card") &&
        cmp <(tail -c +113 "$run_dir/rfcard-dump.bin") <(tail -c +113 "$rfcard_card")
}

corvex_session_com1() {
    rm -f "$rfcard_card"
    serve_port rfenc-emu-serial com1 --card "$rfcard_card" --no-pacing -- issuing_session corvex &&
        dump_is_the_card
}

# One dropped reply (the read of block 4) is retried from card detection and the dump completes.
corvex_fault_retried_com1() {
    serve_port rfenc-emu-serial com1 --no-pacing --faults drop@10 -- \
        rfcard_says 0 'block 4 (sector 1, key A): done on retry' --lib corvex dump rfcard-dump.bin
}

corvex_no_card_com1() {
    serve_port rfenc-emu-serial com1 --no-pacing --no-card -- rfcard_says 3 'no card' --lib corvex card
}

pendrel_session_emulated() {
    rm -f "$rfcard_card"
    issuing_session pendrel --emulate --emu-card rfcard-card.bin && dump_is_the_card &&
        rfcard_says 0 'block 4 (sector 1, key A): done on retry' --lib pendrel --emulate \
            --emu-faults drop@10 dump rfcard-dump.bin &&
        rfcard_says 3 'no card' --lib pendrel --emulate --emu-no-card card
}

# As a developer sets it up from the bundle: the development driver beside pendrel.dll, its
# card and faults from the RFENC_EMU_* variables.
pendrel_driver_beside() {
    local rc
    cp "$rfcard_bundle/dev-driver/$bundle_arch/FTD2XX.dll" "$rfcard_bundle/$bundle_arch/"
    rm -f "$rfcard_card"
    RFENC_EMU_CARD=$rfcard_card rfcard_says 0 'dump: all 64 blocks read' --lib pendrel dump \
        rfcard-dump.bin && cmp "$run_dir/rfcard-dump.bin" "$rfcard_card"
    rc=$?
    rm -f "$rfcard_bundle/$bundle_arch/FTD2XX.dll"
    return $rc
}

# What Windows has no counterpart for says so; emulate usb says where the development driver
# goes; doctor finds its encoder.
windows_limits() {
    rfcard_says 2 "the serial encoder's emulator is not available on Windows" \
        --lib corvex --emulate card &&
        rfcard_says 0 'COM1  -> \\.\COM1  [Windows' ports &&
        rfcard_says 0 "FTD2XX.dll beside its pendrel.dll" emulate usb &&
        rfcard_says 0 'Found: the USB encoder "RFQ9EMU1"' --lib pendrel --emulate doctor &&
        rfcard_says 2 'no D2XX driver: pendrel.dll cannot be loaded without FTD2XX.dll' doctor
}

from_release=0
if [ -n "${RFENC_WIN_RELEASE_ZIP:-}" ]; then
    # Not in run_test: the bundle's path is set in this shell.
    if unpack_release >"$RFENC_WIN_LOGS/$names-release-zip-unpacked.log" 2>&1; then
        record_case "PASS $names-release-zip-unpacked"
        from_release=1
    else
        record_case "FAIL $names-release-zip-unpacked"
        sed 's/^/    /' "$RFENC_WIN_LOGS/$names-release-zip-unpacked.log" | tail -20
    fi
fi
if [ "$from_release" = 0 ] && [ ! -f "$build/tools/rfcard.exe" ]; then
    skip_test "$names-rfcard" "no rfcard.exe in $build/tools"
else
    if [ "$from_release" = 0 ]; then
        echo "note: rfcard.exe runs from the build laid out as the bundle (no release zip)"
        stage_rfcard
    fi
    run_test "$names-rfcard-pendrel-session-emulate" pendrel_session_emulated
    run_test "$names-rfcard-pendrel-driver-beside-pendrel" pendrel_driver_beside
    run_test "$names-rfcard-windows-limits-and-doctor" windows_limits
    if [ "$ports_private" = 1 ]; then
        run_test "$names-rfcard-corvex-session-com1" corvex_session_com1
        run_test "$names-rfcard-corvex-fault-retried-com1" corvex_fault_retried_com1
        run_test "$names-rfcard-corvex-no-card-com1" corvex_no_card_com1
    fi
fi
