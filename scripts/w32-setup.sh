#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# w32-setup.sh [DIR]: prepares what 32-bit Windows programs need to run on a 64-bit Debian machine
# whose kernel cannot execute 32-bit x86 code, without installing or registering anything outside
# DIR (default: build/w32 of this checkout):
#   DIR/qemu-i386   QEMU's user-mode emulator for 32-bit x86 (8.1 or later, from backports:
#                   Debian 12's 7.2 spins for minutes in Wine's start-up)
#   DIR/root32      an i386 sysroot: wine32 of exactly the installed wine64's version and the
#                   libraries it needs, unpacked from their packages, never installed
#   DIR/ready       written last; names the Wine and QEMU versions. When it matches the installed
#                   Wine, a later run does nothing (no download).
# scripts/w32-run.sh runs programs with it.
#
# apt runs with private lists and cache under DIR/apt (removed at the end), derived from the
# machine's own Debian sources plus the backports suite, for amd64 and i386. The machine's dpkg architectures are left
# alone on purpose: with i386 enabled, `apt-get install wine64` pulls wine32:i386, and `wine` then
# picks a loader that cannot run here.
#
# Exit status: 0 ready; 77 impossible on this machine (old kernel, no user namespaces, no network
# to the package archive, no matching wine32), with the reason as the last line of output;
# anything else: the set-up failed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$repo/build/w32}
recipe=1  # raise when the steps below change what DIR holds

impossible() {
    echo "32-bit runtime unavailable: $*"
    exit 77
}

[ "$(uname -m)" = x86_64 ] || impossible "needs an x86_64 machine, this is $(uname -m)"
wine_version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null) ||
    impossible "wine64 is not installed"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || impossible "no VERSION_CODENAME in /etc/os-release"

# The set-up is kept: nothing to do when it was made for this Wine.
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stamp="recipe=$recipe wine=$wine_version"
if [ -f "$dir/ready" ] && [ "$(head -1 "$dir/ready")" = "$stamp" ]; then
    echo "32-bit runtime ready in $dir ($(tail -1 "$dir/ready"))"
    exit 0
fi

# Each 32-bit program is handed to qemu-i386 by a binfmt_misc instance private to a user
# namespace: Linux 6.7 and later.
kernel=$(uname -r)
IFS=.- read -r kernel_major kernel_minor _ <<<"$kernel"
if [ "$kernel_major" -lt 6 ] || { [ "$kernel_major" -eq 6 ] && [ "$kernel_minor" -lt 7 ]; }; then
    impossible "kernel $kernel has no private binfmt_misc (needs 6.7 or later)"
fi
if ! probe=$(unshare --user --map-root-user --mount \
    sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' 2>&1); then
    impossible "cannot mount a private binfmt_misc in a user namespace: $probe"
fi

t0=$SECONDS
elapsed() { echo "$1: $((SECONDS - t0)) s"; }

rm -f "$dir/ready"
apt_dir=$dir/apt
rm -rf "$apt_dir" "$dir/debs"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources" \
    "$dir/debs"

# The machine's Debian suites (as apt itself reads them, whatever the file format), for amd64 and
# i386, plus the backports suite of the archive that serves the release itself.
apt-get indextargets --no-release-info --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Identifier: Packages' 2>/dev/null | sort -u |
    awk -v codename="$codename" '
        $1 == "deb" && ($3 == codename || index($3, codename "-") == 1) {
            print "deb [arch=amd64,i386] " $2 " " $3 " " $4
            if ($3 == codename && $4 == "main") print "deb [arch=amd64,i386] " $2 " " codename "-backports main"
        }' | sort -u >"$apt_dir/sources/w32.list"
grep -q -- "-backports main" "$apt_dir/sources/w32.list" ||
    impossible "no $codename archive among this machine's apt sources"

# An empty package status: packages resolve as for an empty system, whatever this one holds.
: >"$apt_dir/status"
apt_private() {
    "$@" -o Dir::Etc::SourceList="$apt_dir/sources/w32.list" \
        -o Dir::State::status="$apt_dir/status" \
        -o Dir::Etc::SourceParts="$apt_dir/sources/none" \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" \
        -o APT::Architectures::=amd64 -o APT::Architectures::=i386 \
        -o APT::Get::List-Cleanup=false -o Acquire::Retries=3
}
if ! apt_private apt-get update -q >"$dir/apt-update.log" 2>&1 ||
    grep -q '^\(Err\|W: Failed\)' "$dir/apt-update.log"; then
    tail -5 "$dir/apt-update.log"
    impossible "cannot read the package lists of the Debian archive (network?); see $dir/apt-update.log"
fi
elapsed "package lists"

cd "$dir/debs"
# 1. qemu-i386, 8.1 or later.
qemu_version=$(apt_private apt-cache madison qemu-user 2>/dev/null |
    awk -F' *[|] *' -v suite="$codename-backports" 'index($3, suite "/") {print $2; exit}')
[ -n "$qemu_version" ] || impossible "no qemu-user in $codename-backports"
dpkg --compare-versions "$qemu_version" ge 1:8.1 ||
    impossible "qemu-user $qemu_version in $codename-backports is older than 8.1"
apt_private apt-get download -q "qemu-user=$qemu_version" >"$dir/download.log" 2>&1
rm -rf "$dir/qemu-unpacked"
dpkg-deb -x qemu-user_*.deb "$dir/qemu-unpacked"
install -m 755 "$dir/qemu-unpacked/usr/bin/qemu-i386" "$dir/qemu-i386"
rm -rf "$dir/qemu-unpacked"
qemu_line=$("$dir/qemu-i386" --version | head -1)
elapsed "$qemu_line"

# 2. wine32 of the installed Wine's exact version and the i386 packages it needs (libc6-dev for
# building the test shim against the same C library), as apt would install them on an empty
# system; zlib1.dll for Wine comes from libz-mingw-w64.
apt_private apt-get install -s --no-install-recommends "wine32:i386=$wine_version" libc6-dev:i386 \
    >"$dir/i386-resolve.log" 2>&1 ||
    impossible "wine32:i386 $wine_version (the installed wine64's version) cannot be resolved" \
        "from the archive; see $dir/i386-resolve.log"
awk '/^Inst/ && /\[i386\]/ {print $2}' "$dir/i386-resolve.log" | sort -u >"$dir/i386-packages.txt"
grep -q '^wine32' "$dir/i386-packages.txt" || {
    echo "no wine32 in the resolved package list ($dir/i386-resolve.log)" >&2
    exit 1
}
# shellcheck disable=SC2046
apt_private apt-get download -q $(cat "$dir/i386-packages.txt") \
    libz-mingw-w64 >>"$dir/download.log" 2>&1
elapsed "downloads ($(wc -l <"$dir/i386-packages.txt") i386 packages)"

root=$dir/root32
rm -rf "$root"
mkdir -p "$root"
for deb in ./*_i386.deb; do
    dpkg-deb -x "$deb" "$root"
done
# What libwine's installation does: zlib1.dll from libz-mingw-w64, marked as a Wine built-in
# (without it user32.dll fails to load with 0xC0000135).
mkdir -p "$dir/zlib"
dpkg-deb -x libz-mingw-w64_*.deb "$dir/zlib"
for pair in i686:i386 x86_64:x86_64; do
    in=$dir/zlib/usr/${pair%%:*}-w64-mingw32/lib/zlib1.dll
    out=$root/usr/lib/i386-linux-gnu/wine/${pair##*:}-windows/zlib1.dll
    mkdir -p "$(dirname "$out")"
    { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } >"$out"
done
rm -rf "$dir/zlib"
# The sysroot's own loader cache: without it the 32-bit loader finds the host's /lib32 libc and
# FreeType fails to load.
printf '/lib/i386-linux-gnu\n/usr/lib/i386-linux-gnu\n' >"$root/etc/ld.so.conf"
ldconfig -r "$root"
[ -x "$root/usr/lib/wine/wine" ] || { echo "no 32-bit Wine loader in $root" >&2; exit 1; }
elapsed "sysroot"

cd "$dir"
rm -rf "$dir/debs" "$apt_dir"
printf '%s\n%s, wine32 %s\n' "$stamp" "$qemu_line" "$wine_version" >"$dir/ready"
echo "32-bit runtime ready in $dir ($(du -sh "$root" | cut -f1) sysroot), $((SECONDS - t0)) s"
