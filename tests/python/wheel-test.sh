#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python package as a user installs it, with no network and no path variable:
#   1. a wheel built from a copy of python/ (pip wheel, the build tools of the system);
#   2. the wheel installed into a fresh virtual environment, the build installed into the same
#      prefix (cmake --install), and `python -c 'import rfenc; ...'` issuing a card on both
#      emulators with no RFENC_*_LIBRARY, RFENC_LIBRARY_PATH, LD_LIBRARY_PATH or PYTHONPATH:
#      the package finds the libraries of its own prefix;
#   3. `pip install ./python` of a checkout into another environment, which finds the build's
#      libraries through RFENC_LIBRARY_PATH.
#
#   wheel-test.sh PYTHON BUILD_DIR SOURCE_DIR VERSION
# PYTHON: an interpreter with pip (22.3 or later), setuptools, wheel and venv (Debian: python3-pip,
# python3-setuptools, python3-wheel, python3-venv).
set -euo pipefail
python=${1:?python} build=${2:?build folder} source=${3:?source folder} version=${4:?version}
run_example=$source/tests/examples/run-example.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo; echo "== $*"; }
# What the user's shell might carry that would find the package or the libraries for it.
clean=(env -u LD_LIBRARY_PATH -u PYTHONPATH -u PYTHONHOME -u RFENC_LIBRARY_PATH
       -u RFENC_CORVEX_LIBRARY -u RFENC_PENDREL_LIBRARY -u PIP_INDEX_URL -u PIP_FIND_LINKS
       PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1)

# A copy: building writes build/ and rfenc.egg-info/ next to pyproject.toml.
cp -r "$source/python" "$work/checkout"
rm -rf "$work/checkout/tests"

step "the wheel"
"${clean[@]}" "$python" -m pip wheel -q --no-build-isolation --no-deps -w "$work/dist" \
    "$work/checkout"
wheel=$work/dist/rfenc-$version-py3-none-any.whl
[ -f "$wheel" ] || { ls "$work/dist"; echo "FAIL: no $wheel" >&2; exit 1; }
"$python" -m zipfile -l "$wheel" | tee "$work/wheel.txt"
for file in rfenc/__init__.py rfenc/_library.py rfenc/encoder.py rfenc/errors.py; do
    grep -q "^$file " "$work/wheel.txt" || fail "the wheel lacks $file"
done
if grep -q '^tests/\|/tests/' "$work/wheel.txt"; then fail "the wheel holds the tests"; fi

step "a fresh virtual environment with the wheel and the libraries in its prefix"
venv=$work/venv
"${clean[@]}" "$python" -m venv --without-pip "$venv"
"${clean[@]}" "$python" -m pip --python "$venv/bin/python" install -q --no-deps "$wheel"
cmake --install "$build" --prefix "$venv" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

# issue LIBRARY PYTHON [ENV...]: python -c 'import rfenc; ...' issues a card on that emulator.
issue() {
    local library=$1 python=$2 emulator
    shift 2
    if [ "$library" = corvex ]; then
        emulator=(--serial "$venv/bin/rfenc-emu-serial")
    else
        emulator=(--usb "$venv/lib/rfenc/libftd2xx-emu.so")
    fi
    "${clean[@]}" "$@" bash "$run_example" "${emulator[@]}" --expect-output "card a1b2c3d4" \
        --expect-output "read back the same" -- "$python" -c '
import os, sys, rfenc
library = sys.argv[1]
print("rfenc", rfenc.__version__, "from", rfenc.__file__)
print("library", os.path.realpath(rfenc._library.library_file(library)))
with rfenc.Encoder(library) as encoder:
    print("card", encoder.card().hex())
    encoder.load_key(1, bytes.fromhex("FFFFFFFFFFFF"))
    encoder.authenticate(1)
    record = b"RFENC\x00\x01\x02 \x26\x12\x16\x00\x00\xbe\xef"
    encoder.write_block(4, record)
    if encoder.read_block(4) == record:
        print("read back the same")
' "$library" | tee "$work/issue.txt"
}
for library in corvex pendrel; do
    issue "$library" "$venv/bin/python" || fail "$library: issuing from the virtual environment"
    grep -qx "rfenc $version from $venv/lib/python3.*/site-packages/rfenc/__init__.py" \
        "$work/issue.txt" || fail "$library: rfenc was not imported from the environment"
    # (lib64 may be a link to lib: the files are compared, not the names.)
    grep -qx "library $(realpath "$venv/lib/lib$library.so.0")" "$work/issue.txt" ||
        fail "$library: not the library of the environment's prefix"
done

step "pip install of a checkout; the libraries through RFENC_LIBRARY_PATH"
# The build tools come from the system's site-packages; the package goes into the environment.
checkout_venv=$work/checkout-venv
"${clean[@]}" "$python" -m venv --without-pip --system-site-packages "$checkout_venv"
"${clean[@]}" "$checkout_venv/bin/python" -m pip install -q --no-build-isolation --no-deps \
    "$work/checkout"
issue corvex "$checkout_venv/bin/python" RFENC_LIBRARY_PATH="$build/pendrel:$build/corvex" ||
    fail "issuing from the checkout's install"
grep -q "^rfenc $version from $checkout_venv/lib/python3.*/site-packages/" "$work/issue.txt" ||
    fail "rfenc was not imported from the checkout's environment"
grep -qx "library $(realpath "$build/corvex/libcorvex.so.0")" "$work/issue.txt" ||
    fail "not the library named by RFENC_LIBRARY_PATH"

echo
[ "$failures" = 0 ] || { echo "wheel test: $failures failure(s)"; exit 1; }
echo "wheel test: passed"
