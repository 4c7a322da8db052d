#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rfcard's bash completion offers each command's own options, its arguments' words and the
# values of options, as the command table says.
#
#   check-completion.sh COMPLETION
set -uo pipefail
completion=${1:?completion script}
# shellcheck disable=SC1090
source "$completion" || { echo "FAIL: the script does not load"; exit 1; }
complete -p rfcard >/dev/null || { echo "FAIL: no completion for rfcard"; exit 1; }
cd "$(mktemp -d)" && trap 'rm -rf "$PWD"' EXIT
touch card.bin
failures=0

# The words offered for the command line (its last word is the one completed).
offered() {
    COMP_WORDS=(rfcard "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _rfcard
    printf '%s\n' "${COMPREPLY[@]}"
}
expect() {
    local want=$1 not=$2
    shift 2
    local words
    words=$(offered "$@")
    for word in $want; do
        grep -qx -- "$word" <<<"$words" || { echo "FAIL: rfcard $* offers no $word"; failures=$((failures + 1)); }
    done
    for word in $not; do
        if grep -qx -- "$word" <<<"$words"; then
            echo "FAIL: rfcard $* offers $word"
            failures=$((failures + 1))
        fi
    done
}

expect "dump display device doctor devices" "card" d
expect "--format --show-keys --key-file --json" "--plain --sector" dump --
expect "--plain --lib" "--port --key-file" lock --
expect "raw eml json" "" --format ""
expect "corvex pendrel card.bin" "" --lib ""
expect "card" "" --port 3 car
expect "get send" "" device ""
expect "serial usb comdev" "" emulate ""
expect "dump restore" "" help ""
expect "card.bin" "" dump ""
expect "watch" "" wat
expect "--template --count --yes --key-file" "--plain --sector" issue --
expect "card.bin" "" --template ""
expect "--yes --include-trailers" "--template" copy --
expect "card.bin" "" view ""
expect "card.bin" "" convert card.bin ""
expect "--format" "--lib --yes" convert --
expect "--trace=card.bin" "" card --trace=c
[ "$failures" = 0 ] && echo "completion: passed"
[ "$failures" = 0 ]
