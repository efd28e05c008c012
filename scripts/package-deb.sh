#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds a Release tree of its own
# (build-deb/, installed under /usr) without the tests and benchmarks, and runs CPack's DEB
# generator. The last line it prints is the path of the package, kavrel_<version>_<arch>.deb.
# Install it with: sudo apt install ./kavrel_<version>_<arch>.deb
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

# What the package build needs: the compiler and libraries, and for the package dpkg-shlibdeps
# (dpkg-dev) and file, with which CPack finds the programs' library dependencies.
kavrel_install_missing g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev librsvg2-bin \
    libcli11-dev dpkg-dev file

kavrel_build build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DKAVREL_BENCHMARKS=OFF

rm -f build-deb/kavrel_*.deb
(cd build-deb && cpack -G DEB >cpack.log) || {
    cat build-deb/cpack.log
    exit 1
}
package=$(ls build-deb/kavrel_*.deb)
echo "$KAVREL_ROOT/$package"
