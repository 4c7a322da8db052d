#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset "fuzz": clang, ASan, UBSan) and runs each one briefly from
# its seed corpus. Fails when a fuzzer finds a crash or a broken invariant; the input that did it
# is kept in the run folder named below. Ends with "N passed, N failed".
#
# Settings (environment):
#   RFENC_FUZZ_BUILD_DIR  build folder (default build/fuzz, the preset's)
#   RFENC_FUZZ_RUNS       inputs per fuzzer (default 200000)
#   RFENC_FUZZ_SECONDS    time limit per fuzzer (default 12)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
rfenc_ensure_packages cmake make clang libclang-rt-14-dev nlohmann-json3-dev libboost-dev

build_dir=${RFENC_FUZZ_BUILD_DIR:-build/fuzz}
runs=${RFENC_FUZZ_RUNS:-200000}
seconds=${RFENC_FUZZ_SECONDS:-12}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

cmake --preset fuzz -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$jobs" --target rfenc_fuzzers

out_dir="$build_dir/fuzz-runs"
rm -rf "$out_dir"
mkdir -p "$out_dir"

passed=0
failed=0
for fuzzer in "$build_dir"/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    # New inputs go to a scratch folder; the checked-in seeds stay as they are.
    work="$out_dir/$name"
    mkdir -p "$work/corpus"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    started=$SECONDS
    if "$fuzzer" -runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/" "$work/corpus" "${seeds[@]}" \
        >"$work/log.txt" 2>&1; then
        execs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/log.txt")
        echo "PASS $name (${execs:-?} inputs, $((SECONDS - started)) s)"
        passed=$((passed + 1))
    else
        echo "FAIL $name: see $work/log.txt and the crash-* input beside it"
        grep -E 'invariant broken|ERROR: |runtime error|SUMMARY' "$work/log.txt" | head -5 || true
        failed=$((failed + 1))
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
