#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the project carries the one-line SPDX header in its first three lines.
# Lists the files that do not and fails; outside a git checkout there is nothing to list.
set -uo pipefail
cd "$(dirname "$0")/.."
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 0; }
missing=0
while IFS= read -r file; do
    [ -f "$file" ] || continue
    if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
        echo "no SPDX header: $file"
        missing=$((missing + 1))
    fi
done < <(git ls-files -- '*.cpp' '*.h' '*.c' '*.S' '*.sh' '*.py' '*.cmake' '*CMakeLists.txt' \
    '*.def' '*.map' '*.exports' '*.in' '*.cs' '*.toml' '*.js' '*.mjs' '*.ts' '*.css' '*.html' \
    ':!fuzz/corpus/*')
[ "$missing" = 0 ]
