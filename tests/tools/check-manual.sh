#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rfcard's manual page and its help list the same commands, options (the tool's and each
# command's) and exit codes; the manual page formats without a warning.
#
#   check-manual.sh RFCARD MANUAL
set -euo pipefail
rfcard=${1:?rfcard program}
manual=${2:?manual page}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The lines of a help section ("commands:") up to the next blank line.
help_section() { awk -v name="$1" '$0 == name { on = 1; next } on && $0 == "" { exit } on'; }
# The lines of a manual section (.SH NAME) up to the next one.
manual_section() { awk -v name=".SH $1" '$0 == name { on = 1; next } on && /^\.SH / { exit } on'; }
# The line after each .TP (or .TQ) of a manual section.
entry_titles() { awk '/^\.T[PQ]$/ { take = 1; next } take { print; take = 0 }'; }
unroff() { sed -e 's/\\f[BIR]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\&//g'; }
compare() {
    local what=$1 from_help=$2 from_manual=$3
    if [ "$from_help" != "$from_manual" ]; then
        fail "$what differ (help < > manual):"
        diff <(echo "$from_help") <(echo "$from_manual") >&2 || true
    fi
}

help=$("$rfcard" help)
page=$(zcat -f "$manual")  # installed packages compress it

help_commands=$(help_section "commands:" <<<"$help" | sed -n 's/^  \([a-z]\{1,\}\).*/\1/p')
manual_commands=$(manual_section COMMANDS <<<"$page" | entry_titles | unroff |
    awk '{ print $1 }' | uniq)
compare "commands" "$help_commands" "$manual_commands"

help_options=$(help_section "options:" <<<"$help" |
    sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p' | sed 's/^--$/--/')
manual_options=$(manual_section OPTIONS <<<"$page" | entry_titles | unroff |
    sed -e 's/^-[a-z], //' -e 's/ .*//' -e 's/\[.*//')
compare "options" "$help_options" "$manual_options"

help_codes=$(help_section "exit codes:" <<<"$help" | sed -n 's/^  \([0-9]\{1,\}\)  .*/\1/p')
manual_codes=$(manual_section "EXIT STATUS" <<<"$page" | entry_titles)
compare "exit codes" "$help_codes" "$manual_codes"
[ -n "$help_commands" ] && [ -n "$help_options" ] && [ -n "$help_codes" ] ||
    fail "help lists no commands, options or exit codes"

# Each command's options: its help's "options:" list and its manual entry's "Options:" line.
commands_section=$(manual_section COMMANDS <<<"$page")
for command in $help_commands; do
    from_help=$("$rfcard" help "$command" | help_section "options:" |
        sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p' | sort)
    from_manual=$(awk -v name="\\\\fB$command\\\\fR" '
        /^\.TP$/ { getline title; split(title, words, " "); mine = words[1] == name; next }
        mine && /^Options: / { print; exit }' <<<"$commands_section" | unroff |
        sed -e 's/^Options: //' -e 's/none but //' -e 's/, and / /' -e 's/[,.]//g' |
        tr ' ' '\n' | sed '/^$/d' | sort)
    compare "options of $command" "$from_help" "$from_manual"
done

if command -v groff >/dev/null; then
    warnings=$(zcat -f "$manual" | groff -man -ww -z 2>&1 || true)
    [ -z "$warnings" ] || fail "groff: $warnings"
fi

[ "$failures" = 0 ] && echo "manual page and help agree: $(wc -w <<<"$help_commands") commands," \
    "$(wc -w <<<"$help_options") options, $(wc -w <<<"$help_codes") exit codes"
[ "$failures" = 0 ]
