#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static checks of a built Windows DLL, read back with objdump:
#   check-dll.sh exports  OBJDUMP DLL TABLE   export table is exactly TABLE (ordinal name argc):
#                                             same names at the same ordinals, nothing else
#   check-dll.sh stdcall  OBJDUMP DLL TABLE   every ret of each export is `ret $N`, N = 4 x argc
#   check-dll.sh imports  OBJDUMP DLL IMPORTED TABLE
#                                             DLL imports IMPORTED by exactly TABLE's ordinals,
#                                             and by ordinal only
#   check-dll.sh host     OBJDUMP EXE IMPORTED TABLE
#                                             a host linked with IMPORTED's import library
#                                             imports TABLE's undecorated names from it
#   check-dll.sh deps     OBJDUMP DLL ALLOWED...
#                                             DLL imports from no DLL outside ALLOWED (case-blind)
# Prints what differs and exits non-zero on a mismatch.
set -euo pipefail

mode=$1 objdump=$2 dll=$3
shift 3

fail() {
    echo "FAIL $(basename "$dll") $mode: $*"
    exit 1
}

[ -f "$dll" ] || fail "no such file: $dll"

# "ordinal name" of the expected table, sorted.
expected_exports() { awk '!/^#/ && NF >= 2 { print $1, $2 }' "$1" | sort -n; }

# "ordinal name rva" of the DLL's export table (ordinal = index in the name table + base).
dll_exports() {
    "$objdump" -p "$dll" | awk '
        /Export Address Table -- Ordinal Base/ { base = $NF; in_eat = 1; next }
        in_eat && /\+base\[/ {
            line = $0; sub(/.*\+base\[ */, "", line); split(line, f, /[] ]+/)
            rva[f[1]] = f[2]; next
        }
        in_eat && /^[[:space:]]*$/ { in_eat = 0 }
        /\[Ordinal\/Name Pointer\] Table/ { in_names = 1; next }
        in_names && /^[[:space:]]*$/ { in_names = 0 }
        in_names && /\[ *[0-9]+\]/ {
            line = $0; sub(/^[^[]*\[ */, "", line); split(line, f, /[] ]+/)
            names[f[1] + base] = f[2]
        }
        END {
            for (o in rva) print o, (o in names ? names[o] : "<unnamed>"), rva[o]
            for (o in names) if (!(o in rva)) print o, names[o], "<no-address>"
        }' | sort -n
}

check_exports() {
    local table=$1 actual wanted
    actual=$(dll_exports | awk '{ print $1, $2 }')
    wanted=$(expected_exports "$table")
    if [ "$actual" != "$wanted" ]; then
        diff <(echo "$wanted") <(echo "$actual") | sed 's/^/  /' || true
        fail "export table differs from $(basename "$table") (< expected, > found)"
    fi
    echo "ok $(basename "$dll") exports: $(echo "$wanted" | wc -l) names at their ordinals, nothing else"
}

check_stdcall() {
    local table=$1 image_base disasm problems
    image_base=$("$objdump" -p "$dll" | awk '/^ImageBase/ { print $2 }')
    disasm=$(mktemp)
    trap 'rm -f "$disasm"' RETURN
    "$objdump" -d --no-show-raw-insn "$dll" >"$disasm"
    # "address argc name" for every export.
    problems=$(
        join -1 1 -2 1 <(dll_exports | awk '{ print $1, $3 }' | sort -k1,1) \
                       <(awk '!/^#/ && NF >= 3 { print $1, $3, $2 }' "$table" | sort -k1,1) |
        while read -r _ordinal rva argc name; do
            printf '%x %s %s\n' $((0x$image_base + 0x$rva)) "$argc" "$name"
        done |
        awk -v disasm="$disasm" '
            { want[$1] = $2; export_name[$1] = $3 }
            END {
                # Blocks of the disassembly: "<address> <symbol>:" starts one.
                while ((getline line < disasm) > 0) {
                    if (match(line, /^[0-9a-f]+ <[^>]+>:$/)) {
                        split(line, f, " "); address = f[1]; sub(/^0+/, "", address)
                        symbol = substr(f[2], 2, length(f[2]) - 3)
                        current = symbol; starts[symbol] = address
                        continue
                    }
                    if (current != "" && line ~ /\tret/) {
                        rets[current] = rets[current] "|" line
                    }
                    if (current != "" && line ~ /\tjmp/) {
                        jmps[current] = 1
                    }
                }
                for (a in want) {
                    symbol = ""
                    for (s in starts) if (starts[s] == a) { symbol = s; break }
                    if (symbol == "") { print export_name[a] ": no symbol at its address"; continue }
                    expect = sprintf("$0x%x", 4 * want[a])
                    found = 0; bad = ""
                    for (s in rets) {
                        if (s != symbol && index(s, symbol ".") != 1) continue
                        n = split(rets[s], lines, "|")
                        for (i = 2; i <= n; ++i) {
                            ++found
                            if (want[a] == 0 ? lines[i] ~ /ret *\$/ : index(lines[i], expect) == 0)
                                bad = bad " [" lines[i] "]"
                        }
                    }
                    if (bad != "") print export_name[a] ": expected ret " expect ", found" bad
                    else if (found == 0) print export_name[a] ": no ret found (" symbol ")"
                }
            }')
    if [ -n "$problems" ]; then
        echo "$problems" | sed 's/^/  /'
        fail "callee-pops check"
    fi
    echo "ok $(basename "$dll") stdcall: every export returns with ret \$(4 x its argument count)"
}

check_imports() {
    local imported=$1 table=$2 actual wanted
    actual=$("$objdump" -p "$dll" | awk -v dll="$imported" '
        /DLL Name:/ { in_dll = (tolower($3) == tolower(dll)); next }
        in_dll && /^[[:space:]]*$/ { in_dll = 0 }
        in_dll && /vma:/ { next }
        in_dll && NF >= 2 {
            # By ordinal: the thunk has its top bit set and the ordinal in the low bits.
            thunk = $1
            if (length(thunk) >= 8 && substr(thunk, 1, 1) == "8") {
                print "ordinal:" substr(thunk, length(thunk) - 3)
            } else {
                print "by-name:" $0
            }
        }' | while read -r entry; do
            case "$entry" in
                ordinal:*) echo $((16#${entry#ordinal:})) ;;
                *) echo "$entry" ;;
            esac
        done | sort -n)
    wanted=$(awk '!/^#/ && NF >= 2 { print $1 }' "$table" | sort -n)
    if [ "$actual" != "$wanted" ]; then
        diff <(echo "$wanted") <(echo "$actual") | sed 's/^/  /' || true
        fail "imports from $imported differ from $(basename "$table") (< expected, > found)"
    fi
    echo "ok $(basename "$dll") imports $imported by ordinal: $(echo "$wanted" | tr '\n' ' ')"
}

check_host() {
    local imported=$1 table=$2 names bad=""
    names=$("$objdump" -p "$dll" | awk -v dll="$imported" '
        /DLL Name:/ { in_dll = (tolower($3) == tolower(dll)); next }
        in_dll && /^[[:space:]]*$/ { in_dll = 0 }
        in_dll && /vma:/ { next }
        in_dll && NF >= 3 { print $3 }')
    [ -n "$names" ] || fail "imports nothing from $imported"
    for name in $names; do
        awk -v n="$name" '!/^#/ && $2 == n { found = 1 } END { exit !found }' "$table" ||
            bad="$bad $name"
    done
    [ -z "$bad" ] || fail "imports names that $imported does not export:$bad"
    echo "ok $(basename "$dll") links $imported by its export names:" $names
}

check_deps() {
    local allowed=" $(echo "$*" | tr '[:upper:]' '[:lower:]') " dep bad=""
    for dep in $("$objdump" -p "$dll" | awk '/DLL Name:/ { print tolower($3) }'); do
        case "$allowed" in *" $dep "*) ;; *) bad="$bad $dep" ;; esac
    done
    [ -z "$bad" ] || fail "imports from DLLs outside the system:$bad"
    echo "ok $(basename "$dll") needs only: $("$objdump" -p "$dll" | awk '/DLL Name:/ { printf "%s ", $3 }')"
}

case "$mode" in
    exports) check_exports "$1" ;;
    stdcall) check_stdcall "$1" ;;
    imports) check_imports "$1" "$2" ;;
    host) check_host "$1" "$2" ;;
    deps) check_deps "$@" ;;
    *) fail "unknown mode" ;;
esac
