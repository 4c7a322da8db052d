# SPDX-License-Identifier: MIT
# The wire trace of the DLLs under Wine: an unchanged Win32 host (tests/windows/host) run with
# RFENC_TRACE set writes its session's trace, to a file or to stderr, with the lines of every step
# and no key; without RFENC_TRACE nothing is traced. Sourced by tests/windows/wine-runs.sh for each
# architecture once the Wine prefix and its COM ports are ready; uses its run_test, host,
# with_emulator, $run_dir and $names (the case-name prefix: wine or i686-wine).

# A line of the trace: "<ms>.<us> <library> <mark> <text>".
trace_line='^[0-9]+\.[0-9]{3} (corvex|pendrel|pendrel-com) [<>!-]( |$)'

# check_trace FILE TEXT...: FILE holds only trace lines, each TEXT (a fixed string), every masked
# line says so, and the hosts' key FF FF FF FF FF FF shows in none of the forms a frame carries it
# in (hex text, hex bytes, the serial frame's digits with and without parity).
check_trace() {
    local file=$1 text ok=0
    shift
    if [ ! -s "$file" ]; then
        echo "no trace in $file"
        return 1
    fi
    if grep -vqE "$trace_line" "$file"; then
        echo "not trace lines:"
        grep -vE "$trace_line" "$file" | head -5
        ok=1
    fi
    for text in "$@"; do
        if ! grep -qF -- "$text" "$file"; then
            echo "missing: $text"
            ok=1
        fi
    done
    if grep -qiE 'FFFFFF|FF FF FF|46 46 46 46 46 46|C6 C6 C6 C6 C6 C6' "$file"; then
        echo "key bytes shown:"
        grep -iE 'FFFFFF|FF FF FF|46 46 46 46 46 46|C6 C6 C6 C6 C6 C6' "$file" | head -5
        ok=1
    fi
    if grep -F '******' "$file" | grep -vqF '(key bytes masked)'; then
        echo "masked line without its note:"
        grep -F '******' "$file" | grep -vF '(key bytes masked)' | head -5
        ok=1
    fi
    [ "$ok" = 0 ] || { echo "--- trace:"; cat "$file"; }
    return $ok
}

traced_corvex_flow() {
    local trace=$run_dir/corvex-trace.log
    rm -f "$trace"
    RFENC_TRACE=corvex-trace.log with_emulator rfenc-emu-serial com1 corvex-flow || return 1
    check_trace "$trace" \
        ' corvex - open "COM1:": ok' \
        ' corvex - settings: queues 1024/1024 bytes, 57600 baud 8E1, DCB flags 0x4483' \
        ' corvex > 10 03 81 | code 1 (detect card)' \
        '| kind 2 (card) data A1B2C3D4 check 15 ok' \
        '| code 4 (load key) payload 10****** check ****** (key bytes masked)' \
        '| code 3 (write block) payload 040123456789ABCDEF1122334455667788 check' \
        ' corvex - close' \
        ' corvex - open "COM10:"'
    local rc=$?
    rm -f "$trace"
    return $rc
}

traced_pendrel_flow() {
    local trace=$run_dir/pendrel-trace.log
    rm -f "$trace"
    RFENC_EMU_DEVICES=AB12CD,RFQ9EMU1 RFENC_TRACE=pendrel-trace.log host pendrel-flow || return 1
    check_trace "$trace" \
        ' pendrel - driver: FTD2XX.dll, imported by ordinal: bound; FT_Purge yes, FT_GetQueueStatus yes' \
        ' pendrel - device 0: serial "AB12CD": not an encoder (no Q9 in its serial)' \
        ' pendrel - open "RFQ9EMU1": ok; settings 57600 baud: ok' \
        ' pendrel - latency timer: set to 1 ms: ok' \
        ' pendrel > 00 82 00 00 82 | card' \
        ' pendrel > 00 81 08 00 89 00 01 ****** | load key (key bytes masked)' \
        ' pendrel > 00 85 04 00 89 01 23 45 67 89 AB CD EF 11 22 33 44 55 66 77 88' \
        ' pendrel - close handle 0x'
    local rc=$?
    rm -f "$trace"
    return $rc
}

traced_comdev_flow() {
    local trace=$run_dir/comdev-trace.log
    rm -f "$trace"
    RFENC_TRACE=comdev-trace.log with_emulator rfenc-emu-comdev com2 comdev-flow || return 1
    check_trace "$trace" ' pendrel-com - open COM2: ok' ' | request' ' | reply' \
        ' pendrel-com > 02 4F | acknowledgement'
    local rc=$?
    rm -f "$trace"
    return $rc
}

# RFENC_TRACE=stderr: the lines come out on the host's standard error.
traced_to_stderr() {
    local out
    out=$(RFENC_EMU_DEVICES=RFQ9EMU1 RFENC_TRACE=stderr host pendrel-flow 2>&1) || {
        echo "$out"
        return 1
    }
    grep -qF ' pendrel > 00 82 00 00 82 | card' <<<"$out" || {
        echo "no trace on stderr:"
        echo "$out"
        return 1
    }
}

# Without RFENC_TRACE: no trace line on either stream, no file.
untraced_run() {
    local out before after
    before=$(ls "$run_dir")
    out=$(RFENC_EMU_DEVICES=RFQ9EMU1 host pendrel-flow 2>&1) || {
        echo "$out"
        return 1
    }
    after=$(ls "$run_dir")
    if grep -qE "$trace_line" <<<"$out"; then
        echo "traced without RFENC_TRACE:"
        echo "$out"
        return 1
    fi
    [ "$before" = "$after" ] || { echo "files appeared: $(diff <(echo "$before") <(echo "$after"))"; return 1; }
}

run_test "$names-untraced-host-writes-no-trace" untraced_run
run_test "$names-corvex-trace-of-unchanged-host" traced_corvex_flow
run_test "$names-pendrel-trace-of-unchanged-host" traced_pendrel_flow
run_test "$names-comdev-trace-of-unchanged-host" traced_comdev_flow
run_test "$names-trace-to-stderr" traced_to_stderr
