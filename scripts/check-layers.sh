#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every file under tools/ includes only from its own layer and the layers below it:
#   the card core   tools/cardkit/text < card < library < run
#   rfcard          tools/cardkit < tools/rfcard/system < cli < commands < tools/rfcard (main)
#   rfencd          tools/cardkit < tools/rfencd/core < service | server < tools/rfencd (main)
# Layers of one rank (a|b) stand beside each other: neither includes the other.
# A front end (any other folder of tools/, such as a service) sits on the card core and includes
# nothing of another front end. Lists each include that reaches up or across and fails.
#
#   check-layers.sh [ROOT]      check the tree at ROOT (default: this repository)
#   check-layers.sh --self-test check that a tree with such includes fails
set -uo pipefail

# The layers, lowest first; a path belongs to the longest one it starts with.
layers="tools/cardkit/text tools/cardkit/card tools/cardkit/library tools/cardkit/run
    tools/rfcard/system tools/rfcard/cli tools/rfcard/commands tools/rfcard
    tools/rfencd/core tools/rfencd/service|tools/rfencd/server tools/rfencd"

# Prints each include that reaches up or across, and fails when there is one.
check_tree() {
    local root=$1
    (cd "$root" && find tools -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
        xargs -0 grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"tools/' 2>/dev/null) |
        awk -v layers="$layers" '
        BEGIN {
            ranks = split(layers, rank_text, /[[:space:]]+/)
            count = 0
            for (r = 1; r <= ranks; r++) {
                if (rank_text[r] == "") continue
                members = split(rank_text[r], member, "|")
                for (m = 1; m <= members; m++) { layer[++count] = member[m]; rank_of[count] = r }
            }
        }
        # The index of the layer a path belongs to (-1: none).
        function find_layer(path,   i, best, length_) {
            best = -1; length_ = 0
            for (i = 1; i <= count; i++) {
                if (index(path, layer[i] "/") == 1 && length(layer[i]) > length_) {
                    best = i; length_ = length(layer[i])
                }
            }
            return best
        }
        function rank(path,   i) {
            i = find_layer(path)
            return i < 0 ? -1 : rank_of[i]
        }
        function front_end(path,   parts) {
            split(path, parts, "/")
            return parts[2] == "cardkit" ? "" : parts[2]
        }
        {
            file = substr($0, 1, index($0, ":") - 1)
            target = $0
            sub(/^[^"]*"/, "", target)
            sub(/".*/, "", target)
            own_front = front_end(file); target_front = front_end(target)
            own_rank = rank(file); target_rank = rank(target)
            why = ""
            if (own_front == "" && target_front != "") {
                why = "the card core includes a front end"
            } else if (target_front != "" && target_front != own_front) {
                why = "a front end includes another one"
            } else if (own_rank > 0 && target_rank > own_rank) {
                why = "from a higher layer (" layer[find_layer(target)] " over " layer[find_layer(file)] ")"
            } else if (own_rank > 0 && target_rank == own_rank &&
                       find_layer(target) != find_layer(file)) {
                why = "across, from a layer beside it (" layer[find_layer(target)] ")"
            }
            if (why != "") {
                print file " includes " target ": " why
                wrong++
            }
        }
        END { exit wrong > 0 }'
}

if [ "${1:-}" = --self-test ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    make_file() { mkdir -p "$(dirname "$work/$1")"; printf '#include "%s"\n' "$2" >"$work/$1"; }
    failures=0
    for bad in "tools/cardkit/card/a.h tools/cardkit/run/b.h" \
        "tools/cardkit/run/a.h tools/rfcard/cli/b.h" \
        "tools/rfcard/cli/a.h tools/rfcard/commands/b.h" \
        "tools/rfencd/a.h tools/rfcard/cli/b.h" \
        "tools/rfencd/service/a.h tools/rfencd/server/b.h" \
        "tools/rfencd/server/a.h tools/rfencd/service/b.h" \
        "tools/rfencd/core/a.h tools/rfencd/service/b.h"; do
        rm -rf "${work:?}/tools"
        # shellcheck disable=SC2086
        make_file $bad
        if check_tree "$work" >/dev/null; then
            echo "self-test: not caught: ${bad% *} including ${bad#* }"
            failures=$((failures + 1))
        fi
    done
    for good in "tools/cardkit/run/a.h tools/cardkit/text/b.h" \
        "tools/rfcard/main.cpp tools/rfcard/commands/b.h" \
        "tools/rfcard/system/a.h tools/cardkit/run/b.h" \
        "tools/rfencd/a.h tools/cardkit/library/b.h" \
        "tools/rfencd/main.cpp tools/rfencd/server/b.h" \
        "tools/rfencd/service/a.h tools/rfencd/core/b.h" \
        "tools/rfencd/server/a.cpp tools/rfencd/server/b.h"; do
        rm -rf "${work:?}/tools"
        # shellcheck disable=SC2086
        make_file $good
        if ! check_tree "$work"; then
            echo "self-test: refused: ${good% *} including ${good#* }"
            failures=$((failures + 1))
        fi
    done
    [ "$failures" = 0 ] && echo "self-test: passed"
    exit $((failures > 0))
fi

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
check_tree "$root"
