# SPDX-License-Identifier: MIT
# Sourced by the other scripts: makes sure the Debian packages the build needs are installed.
# As root it installs what is missing with apt-get; otherwise it names what to install and stops.

rfenc_packages_build=(cmake g++ make pkg-config libgtest-dev libgmock-dev libftdi1-2 socat
    nlohmann-json3-dev)
# The local service rfencd: Boost.Beast/Asio (header-only) and CLI11 for its command line.
rfenc_packages_build+=(libboost-dev libcli11-dev)

# Packaging checks of the test command: the Debian packages (build, lintian), the examples built
# through pkg-config, the Python package's tests and its wheel in a fresh virtual environment,
# and the C# bindings built and run with Mono (the compiler and runtime only: mono-devel would
# add some 160 packages and 180 MB the bindings do not use).
rfenc_packages_packaging=(dpkg-dev debhelper dh-python fakeroot lintian pkg-config python3
    python3-pytest python3-pip python3-setuptools python3-wheel python3-venv
    mono-mcs mono-runtime)

# The release bundle (scripts/release.sh) and its test: the Windows zip made and unpacked.
rfenc_packages_release=(zip unzip)

# The browser side's tests (tests/web): Node.js for the client's tests and playwright-core
# (from the npm registry, by its lock file), Chromium for the pages. npm comes with NodeSource's
# nodejs; Debian's needs its npm package (rfenc_ensure_npm).
rfenc_packages_web=(nodejs chromium)

rfenc_missing_packages() {
    local pkg missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    echo "${missing[@]:-}"
}

rfenc_ensure_packages() {
    local missing
    missing=$(rfenc_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "rfenc: missing Debian packages: $missing" >&2
        echo "rfenc: install them with: sudo apt-get install $missing" >&2
        return 1
    fi
    echo "rfenc: installing $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
}

rfenc_ensure_npm() {
    command -v npm >/dev/null 2>&1 || rfenc_ensure_packages npm
}
