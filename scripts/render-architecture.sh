#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders docs/architecture.dot (the picture of the house) to docs/architecture.svg with Graphviz,
# stamping the SVG with the source's SHA-256 so that a stale picture can be told without
# Graphviz.
#
#   scripts/render-architecture.sh          render (needs dot, Debian package graphviz)
#   scripts/render-architecture.sh --check  fail when the SVG was not made from the source as it is
set -euo pipefail
cd "$(dirname "$0")/.."
source=docs/architecture.dot
picture=docs/architecture.svg
digest=$(sha256sum "$source" | cut -d' ' -f1)
stamp="<!-- made from architecture.dot by scripts/render-architecture.sh, sha256 $digest -->"

if [ "${1:-}" = --check ]; then
    if ! grep -qxF "$stamp" "$picture" 2>/dev/null; then
        echo "$picture is not made from $source as it is: run scripts/render-architecture.sh" >&2
        exit 1
    fi
    echo "$picture is current"
    exit 0
fi

command -v dot >/dev/null || { echo "render-architecture.sh: needs dot (apt-get install graphviz)" >&2; exit 1; }
rendered=$(mktemp)
trap 'rm -f "$rendered"' EXIT
dot -Tsvg "$source" -o "$rendered"
# The stamp goes right after the XML declaration.
{ head -n 1 "$rendered"; echo "$stamp"; tail -n +2 "$rendered"; } >"$picture"
echo "rendered $picture"
