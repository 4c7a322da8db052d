# SPDX-License-Identifier: MIT
# Sourced by scripts/windows-tests.sh and tests/windows/wine-runs.sh: runs test cases and reports
# one line each, "PASS name", "FAIL name" (with the end of its log) or "SKIP name: reason".
# Every line also goes to the results file, so that cases run in another process (the Wine runs
# inside their own namespaces) count in the one summary that summarize_cases prints.
#
# Needs: RFENC_WIN_RESULTS (the results file) and RFENC_WIN_LOGS (a folder for the cases' logs).

# run_test NAME COMMAND...: runs one case (a command or a function of the calling script) in its
# own process group, killed with everything it started if it outlives test_limit_s; sets last_ok.
test_limit_s=${test_limit_s:-180}
last_ok=0
run_test() {
    local name=$1 log="$RFENC_WIN_LOGS/$1.log" pid rc deadline started=$SECONDS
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
    echo "(exit code $rc after $((SECONDS - started)) s)" >>"$log"
    if [ "$rc" -eq 0 ]; then
        last_ok=1
        record_case "PASS $name"
    else
        last_ok=0
        record_case "FAIL $name"
        sed 's/^/    /' "$log" | tail -40
    fi
}

# skip_test NAME REASON: a case that cannot run here; it counts neither as passed nor as failed.
skip_test() {
    record_case "SKIP $1: $2"
}

record_case() {
    echo "$1"
    echo "$1" >>"$RFENC_WIN_RESULTS"
}

# Prints the failed cases and "N passed, M failed"; returns non-zero when any case failed.
summarize_cases() {
    local passed failed skipped
    passed=$(grep -c '^PASS ' "$RFENC_WIN_RESULTS")
    failed=$(grep -c '^FAIL ' "$RFENC_WIN_RESULTS")
    skipped=$(grep -c '^SKIP ' "$RFENC_WIN_RESULTS")
    if [ "$failed" -gt 0 ]; then
        echo "failed: $(sed -n 's/^FAIL //p' "$RFENC_WIN_RESULTS" | tr '\n' ' ')"
    fi
    if [ "$skipped" -gt 0 ]; then
        echo "skipped: $skipped (see the SKIP lines)"
    fi
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
