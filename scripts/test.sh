#!/usr/bin/env bash
# Installs what is missing, configures, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
rfenc_ensure_packages "${rfenc_packages_build[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"
