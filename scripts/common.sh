# Shared by run.sh and test.sh: installs the Debian packages that are missing and builds.
# shellcheck shell=bash

KAVREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

KAVREL_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev librsvg2-bin
    libcli11-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev
    fonts-dejavu-core qt6-translations-l10n desktop-file-utils
    clang libclang-rt-14-dev
    zsh fish
)

# kavrel_install_missing [PACKAGE...]: those packages, KAVREL_PACKAGES when none are named.
kavrel_install_missing() {
    local wanted=("$@") missing=() package
    [ ${#wanted[@]} -eq 0 ] && wanted=("${KAVREL_PACKAGES[@]}")
    for package in "${wanted[@]}"; do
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

# kavrel_generate_locales LOCALE...: generates those locales of the C library (ru_RU.UTF-8 and
# the like) that the system does not have yet.
kavrel_generate_locales() {
    local locale missing=()
    for locale in "$@"; do
        locale -a 2>/dev/null | grep -qix "${locale%.UTF-8}.utf8" || missing+=("$locale")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    kavrel_install_missing locales
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    for locale in "${missing[@]}"; do
        echo "Generating the locale $locale"
        "${sudo[@]}" localedef -i "${locale%.UTF-8}" -c -f UTF-8 "$locale"
    done
}

# kavrel_build DIR [cmake options...] [-- TARGET...]: configures DIR and builds the TARGETs, or
# everything when none are named.
kavrel_build() {
    local dir=$1 options=() targets=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    targets=("$@")
    cmake -S "$KAVREL_ROOT" -B "$dir" -G Ninja "${options[@]}" >/dev/null &&
        cmake --build "$dir" ${targets[@]+--target "${targets[@]}"}
}
