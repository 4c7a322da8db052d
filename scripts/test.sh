#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything and runs every test:
#   1. the Linux build (libraries, emulators, rfcard) and its CTest suites;
#   2. the same under AddressSanitizer and UBSan (stopping at the first report), with the soak;
#   3. the Windows DLLs: cross builds, export/import table checks, and Wine runs;
#   4. a short run of every fuzzer (when scripts/fuzz-smoke.sh is present);
#   5. the Debian packages: built, checked, installed, used and removed (scripts/deb-test.sh).
# The CTest suites of step 1 include the install tree, the examples, the Python package (its
# wheel in a fresh virtual environment too) and the C# bindings under Mono.
# Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
rfenc_ensure_packages "${rfenc_packages_build[@]}"
# Packaging and bindings: needed before configuring (the Python tests register only where pytest
# and the wheel tools are, the C# tests only where Mono is).
rfenc_ensure_packages "${rfenc_packages_packaging[@]}"
# The browser side's tests register only where node, npm and chromium are.
rfenc_ensure_packages "${rfenc_packages_web[@]}"
rfenc_ensure_npm

jobs=$(nproc 2>/dev/null || echo 2)
status=0

echo "== Linux build and tests =="
cmake --preset default
cmake --build --preset default -j"$jobs"
# The soak runs once, in the sanitizer build below.
ctest --preset default -j"$jobs" --label-exclude soak || status=1

echo "== Linux tests under AddressSanitizer and UBSan, with the soak =="
cmake --preset asan
cmake --build --preset asan -j"$jobs"
# The soak mostly waits on time-outs: run it beside the other tests.
ctest --preset asan -j"$((jobs + 2))" || status=1

echo "== Windows DLLs =="
bash scripts/windows-tests.sh || status=1

if [ -f scripts/fuzz-smoke.sh ]; then
    echo "== Fuzzers =="
    bash scripts/fuzz-smoke.sh || status=1
fi

# ---- Packaging: Debian packages built, checked with lintian, installed, used, removed ----
echo "== Debian packages =="
bash scripts/deb-test.sh || status=1

if [ "$status" != 0 ]; then
    echo "rfenc: some tests failed (see above)" >&2
fi
exit "$status"
