# Shared by run.sh and test.sh: installs the Debian packages that are missing and builds.
# shellcheck shell=bash

KAVREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

KAVREL_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev
    libcli11-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core
    clang libclang-rt-14-dev
)

kavrel_install_missing() {
    local missing=() package
    for package in "${KAVREL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing[@]}"
}

# kavrel_build DIR [cmake options...]
kavrel_build() {
    local dir=$1
    shift
    cmake -S "$KAVREL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null &&
        cmake --build "$dir"
}
