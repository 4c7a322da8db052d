#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# patch-ret.sh OBJDUMP DLL EXPORT OUT: writes OUT, a copy of the 32-bit DLL in which every
# `ret $N` of EXPORT's code removes 4 bytes fewer (`ret $N-4`): the wrong stack cleanup a host
# program usually survives unnoticed. Uses the DLL's symbols (_EXPORT@N). Prints what it changed;
# fails when EXPORT has no `ret $N` with N of 4 or more.
set -euo pipefail
objdump=$1 dll=$2 export_name=$3 out=$4

# "address immediate" of each `ret $imm` in the export's code (the block of its symbol).
rets=$("$objdump" -d "$dll" | awk -v symbol="<_${export_name}@" '
    /^[0-9a-f]+ <[^>]+>:$/ { inside = index($2, symbol) == 1; next }
    inside && /\tret +\$0x[0-9a-f]+/ {
        address = $1; sub(/:$/, "", address)
        immediate = $0; sub(/.*\$0x/, "", immediate)
        print address, immediate
    }')
[ -n "$rets" ] || { echo "no ret \$N in $export_name of $dll" >&2; exit 1; }

# File offset of an address: through the section that holds it ("name size vma lma offset").
file_offset() {
    local address=$((16#$1)) index name size vma lma offset _
    while read -r index name size vma lma offset _; do
        [[ "$index" =~ ^[0-9]+$ ]] || continue
        if [ "$address" -ge $((16#$vma)) ] && [ "$address" -lt $((16#$vma + 16#$size)) ]; then
            echo $((address - 16#$vma + 16#$offset))
            return
        fi
    done < <("$objdump" -h "$dll")
}

cp "$dll" "$out"
while read -r address immediate; do
    offset=$(file_offset "$address")
    [ -n "$offset" ] || { echo "address $address is in no section" >&2; exit 1; }
    bytes=$(od -An -tx1 -j "$offset" -N 3 "$out" | tr -d ' \n')
    wanted=$(printf 'c2%02x00' $((16#$immediate)))
    [ "$bytes" = "$wanted" ] || { echo "at $address: bytes $bytes, expected $wanted" >&2; exit 1; }
    [ $((16#$immediate)) -ge 4 ] || { echo "ret \$$immediate at $address: nothing to take" >&2; exit 1; }
    printf "\\x$(printf '%02x' $((16#$immediate - 4)))" |
        dd of="$out" bs=1 seek=$((offset + 1)) conv=notrunc status=none
    echo "$export_name: ret \$0x$immediate at $address (file offset $offset) now removes $((16#$immediate - 4)) bytes"
done <<<"$rets"
