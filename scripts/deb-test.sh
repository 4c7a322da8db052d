#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, as a user gets them:
#   1. builds libcorvex0, libpendrel0, librfenc-dev, rfcard, python3-rfenc and rfencd from a copy
#      of this tree
#      (dpkg-buildpackage -us -uc -b; the test suite is left to the test command: nocheck);
#   2. checks them with lintian (no errors allowed);
#   3. installs them (dpkg -i), runs an issuing session (detect, key, authenticate, write, read
#      back) with the packaged rfcard against the packaged emulators, builds an example against
#      the packaged headers (pkg-config and find_package) and runs it, issues a card from
#      the system's python3 with the packaged module and no path variable, and checks the local
#      service rfencd: its user and token, its systemd unit, and the service started as the unit
#      would start it (on the emulators), asked over HTTP and stopped;
#   4. removes them again (dpkg --purge), also when a step failed or the script is interrupted.
# Steps 3 and 4 need root; as another user they are skipped. The machine is left as it was: the
# script refuses to install over any of the packages already installed, and removes the user
# rfencd when the package made it.
#
# Environment: RFENC_JOBS  parallel build jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
packages=(rfencd python3-rfenc rfcard librfenc-dev libpendrel0 libcorvex0)
removals=("${packages[@]}" rfencd-dbgsym rfcard-dbgsym libpendrel0-dbgsym libcorvex0-dbgsym)
jobs=${RFENC_JOBS:-$(nproc 2>/dev/null || echo 2)}
started=$SECONDS

work=$(mktemp -d /tmp/rfenc-deb.XXXXXX)
installed_by_us=0
rfencd_user_before=0
getent passwd rfencd >/dev/null 2>&1 && rfencd_user_before=1
rfencd_pid=""
# Present: installed, half-installed or leaving configuration files behind.
is_installed() {
    local state
    state=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)
    [ -n "$state" ] && [ "$state" != not-installed ]
}
cleanup() {
    local status=$? name left=()
    if [ -n "$rfencd_pid" ]; then
        kill "$rfencd_pid" 2>/dev/null || true
        wait "$rfencd_pid" 2>/dev/null || true
    fi
    if [ "$installed_by_us" = 1 ]; then
        echo "== removing the packages"
        dpkg --purge "${removals[@]}" >"$work/purge.log" 2>&1 || cat "$work/purge.log"
        for name in "${removals[@]}"; do
            if is_installed "$name"; then
                left+=("$name")
            fi
        done
        if [ ${#left[@]} -gt 0 ]; then
            echo "deb-test: still installed after removal: ${left[*]}" >&2
            status=1
        fi
        # Debian keeps a package's system user; this test leaves the machine as it found it.
        if [ "$rfencd_user_before" = 0 ] && getent passwd rfencd >/dev/null 2>&1; then
            deluser --quiet --system rfencd >/dev/null 2>&1 || true
            delgroup --quiet --system rfencd >/dev/null 2>&1 || true
        fi
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== building the packages (dpkg-buildpackage, $jobs jobs)"
# A copy of the tree: dpkg-buildpackage writes its build folder into the tree and the packages
# next to it. Only tracked files (and new ones not ignored), never a build folder.
src=$work/rfenc
mkdir -p "$src"
if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$repo" ls-files -z --cached --others --exclude-standard |
        (cd "$repo" && xargs -0 cp --parents -t "$src" 2>/dev/null || true)
    # Files deleted in the work tree but still tracked are simply missing from the copy.
else
    tar -C "$repo" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$src" -xf -
fi
if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$jobs" \
        DEB_BUILD_PROFILES=nocheck \
        dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
    tail -60 "$work/build.log"
    echo "deb-test: dpkg-buildpackage failed" >&2
    exit 1
fi
ls "$work"/*.deb | sed 's|.*/|  |'
echo "(built in $((SECONDS - started)) s)"

echo "== lintian"
changes=$(ls "$work"/*.changes)
# Errors fail the test; warnings and notes are shown.
lintian_status=0
lintian --fail-on error --display-info --tag-display-limit 0 "$changes" >"$work/lintian.raw" 2>&1 ||
    lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.raw" >"$work/lintian.log" || true
if [ "$lintian_status" != 0 ]; then
    cat "$work/lintian.log"
    echo "deb-test: lintian found errors" >&2
    exit 1
fi
if [ -s "$work/lintian.log" ]; then
    cat "$work/lintian.log"
else
    echo "  no tags"
fi

if [ "$(id -u)" != 0 ]; then
    echo "deb-test: installing needs root: the install and issuing steps are skipped"
    exit 0
fi
for name in "${removals[@]}"; do
    if is_installed "$name"; then
        echo "deb-test: $name is already installed here; remove it first (this test removes" \
            "the packages it installs, and would not restore yours)" >&2
        exit 1
    fi
done

echo "== dpkg -i"
installed_by_us=1
debs=()
for name in "${packages[@]}"; do
    debs+=("$work/${name}_"*.deb)
done
dpkg -i "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
version=$(dpkg-query -W -f='${Version}' rfcard)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
run_example=$repo/tests/examples/run-example.sh

echo "== the packaged libraries"
for name in corvex pendrel; do
    soname=$(objdump -p "$libdir/lib$name.so.0" | awk '$1 == "SONAME" { print $2 }')
    echo "  $libdir/lib$name.so.0 -> $(readlink "$libdir/lib$name.so.0"), SONAME $soname"
    [ "$soname" = "lib$name.so.0" ] || fail "lib$name SONAME '$soname'"
done

echo "== an issuing session with the packaged rfcard and emulators"
session=$work/session
mkdir -p "$session"
( umask 077; printf '%s\n' FFFFFFFFFFFF >"$session/keys.txt" )
/usr/bin/rfcard --version | tee "$session/version.txt"
grep -qx "rfcard ${version%%-*}" "$session/version.txt" || fail "rfcard --version"
grep -q "corvex:  $libdir/libcorvex.so" "$session/version.txt" ||
    fail "rfcard does not find the packaged libcorvex"
# The manual page (compressed by the packaging) and the completion say what rfcard does.
bash "$repo/tests/tools/check-manual.sh" /usr/bin/rfcard /usr/share/man/man1/rfcard.1.gz ||
    fail "the packaged manual page and rfcard help disagree"
bash "$repo/tests/tools/check-completion.sh" /usr/share/bash-completion/completions/rfcard ||
    fail "the packaged bash completion"
for name in corvex pendrel; do
    emu=(--lib "$name" --emulate --emu-card "$session/$name-card.bin")
    keyed=("${emu[@]}" --key-file "$session/keys.txt")
    echo "\$ rfcard ${emu[*]} card"
    /usr/bin/rfcard "${emu[@]}" card || fail "$name: card"
    /usr/bin/rfcard "${keyed[@]}" write 4 52464341524430310000000000000001 || fail "$name: write"
    /usr/bin/rfcard "${keyed[@]}" read 4 | tee "$session/read.txt"
    grep -q 52464341524430310000000000000001 "$session/read.txt" || fail "$name: read back"
done

echo "== the udev rule comes with libpendrel0"
owner=$(dpkg-query -S /usr/lib/udev/rules.d/70-rfenc-encoder.rules 2>/dev/null | cut -d: -f1)
echo "  /usr/lib/udev/rules.d/70-rfenc-encoder.rules: ${owner:-no package}"
[ "$owner" = libpendrel0 ] || fail "the udev rule is not libpendrel0's"

echo "== python3-rfenc: the system's python3, no path variable"
for name in corvex pendrel; do
    if [ "$name" = corvex ]; then
        emulator=(--serial /usr/bin/rfenc-emu-serial)
    else
        emulator=(--usb "$libdir/rfenc/libftd2xx-emu.so")
    fi
    env -u PYTHONPATH -u LD_LIBRARY_PATH -u RFENC_LIBRARY_PATH -u RFENC_CORVEX_LIBRARY \
        -u RFENC_PENDREL_LIBRARY bash "$run_example" "${emulator[@]}" \
        --expect-output "from /usr/lib/python3/dist-packages/rfenc/" \
        --expect-output "library $libdir/lib$name.so.0" --expect-output "card a1b2c3d4" \
        --expect-output "block 4 read back" -- /usr/bin/python3 -c '
import sys, rfenc
print("rfenc", rfenc.__version__, "from", rfenc.__file__)
print("library", rfenc._library.library_file(sys.argv[1]))
with rfenc.Encoder(sys.argv[1]) as encoder:
    print("card", encoder.card().hex())
    encoder.load_key(1, bytes.fromhex("FFFFFFFFFFFF"))
    encoder.authenticate(1)
    encoder.write_block(4, bytes(range(16)))
    assert encoder.read_block(4) == bytes(range(16))
    print("block 4 read back")
' "$name" || fail "python3-rfenc: $name"
done

echo "== an example built against librfenc-dev"
examples=/usr/share/doc/librfenc-dev/examples
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$session/corvex_issue" "$examples/corvex_issue.c" \
    $(pkg-config --cflags --libs corvex) || fail "pkg-config build"
RFENC_KEY=FFFFFFFFFFFF bash "$run_example" --serial /usr/bin/rfenc-emu-serial \
    --expect-output "card issued" -- "$session/corvex_issue" 1 || fail "corvex_issue (pkg-config)"
if cmake -S "$examples" -B "$session/examples" >"$session/cmake.log" 2>&1 &&
    cmake --build "$session/examples" >>"$session/cmake.log" 2>&1; then
    RFENC_KEY=FFFFFFFFFFFF bash "$run_example" --usb "$libdir/rfenc/libftd2xx-emu.so" \
        --expect-output "card issued" -- "$session/examples/pendrel_issue" ||
        fail "pendrel_issue (find_package)"
else
    cat "$session/cmake.log"
    fail "find_package(rfenc) build"
fi

echo "== the run-time choice example: the packaged libraries by the loader's search"
cc -std=c99 -Wall -Wextra -Werror -o "$session/choose_encoder" "$examples/choose_encoder.c" -ldl ||
    fail "choose_encoder build"
RFENC_KEY=FFFFFFFFFFFF bash "$run_example" --serial /usr/bin/rfenc-emu-serial \
    --expect-output "loaded libcorvex.so.0" --expect-output "card issued" \
    -- "$session/choose_encoder" corvex || fail "choose_encoder corvex"
RFENC_KEY=FFFFFFFFFFFF bash "$run_example" --usb "$libdir/rfenc/libftd2xx-emu.so" \
    --expect-output "loaded libpendrel.so.0" --expect-output "card issued" \
    -- "$session/choose_encoder" pendrel || fail "choose_encoder pendrel"

echo "== rfencd: the local service as the package installs it"
rfencd_version=$(/usr/bin/rfencd --version)
echo "  $rfencd_version"
[ "$rfencd_version" = "rfencd ${version%%-*}" ] || fail "rfencd --version"
groups=$(id -nG rfencd 2>/dev/null || true)
echo "  user rfencd, groups: ${groups:-none}"
case " $groups " in *" dialout "*) ;; *) fail "the user rfencd is not in dialout" ;; esac
token_file=/var/lib/rfencd/token
token_state=$(stat -c '%U %a' "$token_file" 2>/dev/null || echo missing)
echo "  $token_file: $token_state"
[ "$token_state" = "rfencd 600" ] || fail "the token file: $token_state"
unit=/lib/systemd/system/rfencd.service
for directive in User=rfencd "SupplementaryGroups=dialout plugdev" IPAddressAllow=localhost \
    IPAddressDeny=any ProtectSystem=strict NoNewPrivileges=yes Restart=on-failure \
    StateDirectory=rfencd "ExecStart=/usr/bin/rfencd run --config /etc/rfencd/rfencd.conf"; do
    grep -qxF "$directive" "$unit" || fail "$unit lacks $directive"
done
if command -v systemd-analyze >/dev/null; then
    echo "\$ systemd-analyze verify $unit"
    systemd-analyze verify --man=no "$unit" || fail "systemd-analyze verify $unit"
else
    echo "  (no systemd-analyze here: the unit's directives were checked above)"
fi
# Started as the unit starts it (its user and groups, its working folder, its configuration),
# on the emulators instead of configured encoders and on a free port; there may be no systemd.
(cd /var/lib/rfencd && exec setpriv --reuid=rfencd --regid=rfencd --init-groups -- \
    /usr/bin/rfencd --emulate --config /etc/rfencd/rfencd.conf --port 0) \
    >"$session/rfencd.out" 2>"$session/rfencd.log" &
rfencd_pid=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's|.*serving on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$session/rfencd.out")
    [ -n "$port" ] && break
    sleep 0.2
done
if [ -z "$port" ]; then
    cat "$session/rfencd.out" "$session/rfencd.log"
    fail "rfencd did not start"
else
    head -2 "$session/rfencd.out" | sed 's/^/  /'
    token=$(/usr/bin/rfencd token --config /etc/rfencd/rfencd.conf)
    RFENCD_TOKEN=$token python3 - "$port" <<'EOF' || fail "rfencd over HTTP"
import json, os, sys, urllib.request, urllib.error
port, token = sys.argv[1], os.environ["RFENCD_TOKEN"]
base = f"http://127.0.0.1:{port}"
def call(path, body=None, headers={}):
    request = urllib.request.Request(base + path, data=body, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=20) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read().decode()
def rpc(method, params, token=token, host=None):
    headers = {"Content-Type": "application/json", "Authorization": f"Bearer {token}"}
    if host:
        headers["Host"] = host
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params})
    return call("/v1/rpc", body.encode(), headers)
status, info = call("/v1/info")
print(f"  GET /v1/info: {status} {info}")
assert status == 200 and json.loads(info)["service"] == "rfencd" and token not in info
status, body = rpc("encoders.list", {})
print(f"  encoders.list: {status} {body}")
assert status == 200 and len(json.loads(body)["result"]["encoders"]) == 2
status, body = rpc("card.detect", {"encoder": "corvex"})
print(f"  card.detect: {status} {body}")
assert status == 200 and "serial" in json.loads(body)["result"]
assert rpc("encoders.list", {}, token="0" * 64)[0] == 401
assert rpc("encoders.list", {}, host=f"rebind.example:{port}")[0] == 421
print("  a wrong token: 401; a rebinding Host: 421")
EOF
    kill -TERM "$rfencd_pid"
    rfencd_status=0
    wait "$rfencd_pid" || rfencd_status=$?
    rfencd_pid=""
    echo "  stopped by SIGTERM: exit $rfencd_status"
    [ "$rfencd_status" = 0 ] || { cat "$session/rfencd.log"; fail "rfencd stop: exit $rfencd_status"; }
    if grep -qF "$token" "$session/rfencd.out" "$session/rfencd.log"; then
        fail "the token is in rfencd's output"
    fi
fi

echo "== took $((SECONDS - started)) s"
[ "$failures" = 0 ] || { echo "deb-test: $failures failure(s)" >&2; exit 1; }
echo "deb-test: passed"
