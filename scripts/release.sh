#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release, made from this tree in one run, into build/release (or --out DIR):
#   rfenc-VERSION-windows.zip  x86\ and x64\ (corvex.dll, pendrel.dll, their import libraries and
#                              .def files, rfcard.exe and the other programs built for Windows;
#                              beside rfencd.exe its page, web/service, in www\),
#                              dev-driver\ (the emulated FTD2XX.dll, for development only, with
#                              its README), include\, dotnet\ (the C# bindings), LICENSE,
#                              CHANGELOG.md and README.txt
#   rfenc-VERSION.tar.gz       the source: git archive of HEAD
#   *.deb                      the Debian packages (dpkg-buildpackage, as scripts/deb-test.sh
#                              builds them)
#   SHA256SUMS                 the SHA-256 of each file above (sha256sum -c SHA256SUMS)
#
#   scripts/release.sh [--no-debs] [--out DIR]
#     --no-debs   without the Debian packages (the test command: scripts/deb-test.sh builds and
#                 checks them on its own)
#     --out DIR   where the files go; a release made there before is replaced
#
# Environment: RFENC_WIN_BUILD_PREFIX (default build/windows-) names the Windows builds as
# scripts/windows-tests.sh does (<prefix>i686, <prefix>x86_64); they are configured when missing
# and brought up to date. RFENC_JOBS: parallel build jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
source scripts/deps.sh

out=$repo/build/release
debs=1
while [ $# -gt 0 ]; do
    case "$1" in
        --no-debs) debs=0 ;;
        --out)
            [ $# -ge 2 ] || { echo "release: --out needs a folder" >&2; exit 1; }
            out=$2
            shift
            ;;
        *)
            echo "usage: scripts/release.sh [--no-debs] [--out DIR]" >&2
            exit 1
            ;;
    esac
    shift
done
case "$out" in /*) ;; *) out=$repo/$out ;; esac

packages=("${rfenc_packages_build[@]}" "${rfenc_packages_release[@]}" g++-mingw-w64-i686
    g++-mingw-w64-x86-64)
[ "$debs" = 1 ] && packages+=("${rfenc_packages_packaging[@]}")
rfenc_ensure_packages "${packages[@]}"

version=$(sed -n 's/^project(rfenc VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no project version in CMakeLists.txt" >&2; exit 1; }
prefix=${RFENC_WIN_BUILD_PREFIX:-build/windows-}
case "$prefix" in /*) ;; *) prefix=$repo/$prefix ;; esac
jobs=${RFENC_JOBS:-2}
name=rfenc-$version
# Every file of the release carries the time of the commit it is made from.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
work=$(mktemp -d /tmp/rfenc-release.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Programs the bundle carries beside the DLLs when they are built for Windows: a line each.
programs=(rfcard)
optional_programs=(rfencd)  # the local service, once tools/rfencd builds for Windows

# ---- The Windows builds ----
for arch in i686 x86_64; do
    dir=$prefix$arch
    echo "== the Windows build $arch ($dir)"
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake --preset "windows-$arch" -B "$dir" >"$work/configure-$arch.log" 2>&1 ||
            { tail -30 "$work/configure-$arch.log"; exit 1; }
    fi
    cmake --build "$dir" -j"$jobs" >"$work/build-$arch.log" 2>&1 ||
        { tail -30 "$work/build-$arch.log"; exit 1; }
done

# ---- The Windows bundle ----
bundle=$work/$name-windows
mkdir -p "$bundle/include" "$bundle/dev-driver"
# program_file BUILD NAME: the built NAME.exe of a build, or nothing.
program_file() {
    find "$1/tools" -maxdepth 2 -name "$2.exe" -type f 2>/dev/null | sort | head -1
}
program_lines=$work/programs.txt
: >"$program_lines"
for arch in i686 x86_64; do
    dir=$prefix$arch
    case "$arch" in i686) folder=x86 ;; *) folder=x64 ;; esac
    mkdir -p "$bundle/$folder" "$bundle/dev-driver/$folder"
    for lib in corvex pendrel; do
        cp "$dir/$lib/$lib.dll" "$dir/$lib/lib$lib.dll.a" "$lib/$lib.def" "$bundle/$folder/"
        if [ "$arch" = i686 ]; then
            cp "$lib/${lib}_i686.def" "$bundle/$folder/"
        fi
    done
    for program in "${programs[@]}"; do
        file=$(program_file "$dir" "$program")
        [ -n "$file" ] || { echo "release: no $program.exe in $dir" >&2; exit 1; }
        cp "$file" "$bundle/$folder/"
    done
    for program in "${optional_programs[@]}"; do
        file=$(program_file "$dir" "$program")
        if [ -n "$file" ]; then
            cp "$file" "$bundle/$folder/"
            # The service's page, which rfencd.exe serves from the www folder beside it.
            if [ "$program" = rfencd ]; then
                git ls-files web/service | while read -r page_file; do
                    mkdir -p "$bundle/$folder/www/$(dirname "${page_file#web/service/}")"
                    cp "$page_file" "$bundle/$folder/www/${page_file#web/service/}"
                done
            fi
        else
            echo "  $program.exe: not built for Windows ($arch); the bundle goes without it"
        fi
    done
    cp "$dir/emulator/windows/FTD2XX.dll" "$bundle/dev-driver/$folder/"
    # Without the debugging information of the static runtimes: half the size, the same code.
    find "$bundle/$folder" "$bundle/dev-driver/$folder" -name '*.dll' -o -name '*.exe' |
        xargs "$arch-w64-mingw32-strip"
done
for program in "${programs[@]}" "${optional_programs[@]}"; do
    if [ -f "$bundle/x64/$program.exe" ]; then
        case "$program" in
            rfcard) what="the command-line tool (rfcard help)" ;;
            rfencd) what="the local encoder service (www\\: its page)" ;;
            *) what="" ;;
        esac
        printf '          %-20s%s\r\n' "$program.exe" "$what" >>"$program_lines"
    fi
done
cp include/corvex.h include/pendrel.h "$bundle/include/"
# The C# bindings as a host's project takes them: sources, sample, README (not their test).
git ls-files bindings/dotnet | grep -v -e '/CMakeLists.txt$' -e '^bindings/dotnet/Check/' |
    while read -r file; do
        mkdir -p "$bundle/dotnet/$(dirname "${file#bindings/dotnet/}")"
        cp "$file" "$bundle/dotnet/${file#bindings/dotnet/}"
    done
cp LICENSE CHANGELOG.md "$bundle/"
# Text for Windows: CR LF, without the source's SPDX line.
windows_text() { sed -e '1{/SPDX-License-Identifier/d}' -e 's/$/\r/' "$1"; }
windows_text packaging/release/windows-README.txt |
    sed -e "s/@VERSION@/$version/g" -e "/^@PROGRAMS@/{r $program_lines" -e 'd}' >"$bundle/README.txt"
windows_text packaging/release/dev-driver-README.txt >"$bundle/dev-driver/README.txt"

rm -rf "$out"
mkdir -p "$out"
find "$bundle" -exec touch -h -d "@$stamp" {} +
(cd "$work" && find "$name-windows" | LC_ALL=C sort | TZ=UTC zip -X -D -q "$out/$name-windows.zip" -@)
echo "  $name-windows.zip: $(cd "$work" && find "$name-windows" -type f | wc -l) files"

# ---- The source ----
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git archive --format=tar.gz --prefix="$name/" -o "$out/$name.tar.gz" HEAD
    echo "  $name.tar.gz: git archive of $(git rev-parse --short HEAD)"
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "  note: the work tree has changes not committed; the source tarball holds HEAD"
    fi
else
    echo "release: not a git checkout, so no source tarball" >&2
    exit 1
fi

# ---- The Debian packages ----
if [ "$debs" = 1 ]; then
    echo "== the Debian packages (dpkg-buildpackage, $jobs jobs)"
    src=$work/deb/rfenc
    mkdir -p "$src"
    git ls-files -z --cached | xargs -0 cp --parents -t "$src"
    if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
            dpkg-buildpackage -us -uc -b) >"$work/deb.log" 2>&1; then
        tail -40 "$work/deb.log"
        echo "release: dpkg-buildpackage failed" >&2
        exit 1
    fi
    cp "$work"/deb/*.deb "$out/"
    (cd "$out" && ls ./*.deb | sed 's|^\./|  |')
else
    echo "  Debian packages: left out (--no-debs)"
fi

(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort |
    xargs sha256sum >SHA256SUMS)
echo "release $version in $out"
