#!/usr/bin/env bash
# The main job: installs what is missing, builds the libraries and says what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
rfenc_ensure_packages "${rfenc_packages_build[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
echo "built:"
for lib in build/default/corvex/libcorvex.so build/default/pendrel/libpendrel.so; do
    [ -f "$lib" ] && echo "  $lib"
done
