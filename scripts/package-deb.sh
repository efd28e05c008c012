#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds a Release tree of its own
# (build-deb/, installed under /usr) without the tests and benchmarks, with Debian's build flags
# (dpkg-buildflags: hardening), runs CPack's DEB generator, and checks the package with lintian,
# failing on any error lintian reports (its warnings are printed). The last line it prints is the
# path of the package, kavrel_<version>_<arch>.deb.
# Install it with: sudo apt install ./kavrel_<version>_<arch>.deb
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

# What the package build needs: the compiler and libraries, and for the package dpkg-shlibdeps
# (dpkg-dev) and file, with which CPack finds the programs' library dependencies.
kavrel_install_missing g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev librsvg2-bin \
    libcli11-dev dpkg-dev file lintian

# Debian's hardening flags, all of them (stack protector, fortified functions, read-only
# relocations bound at start), given to the cache each time so that a tree configured before
# takes them too; and the programs stripped as Debian strips them (cmake/debian-strip.sh).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
kavrel_build build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DKAVREL_BENCHMARKS=OFF \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
    "-DCMAKE_STRIP=$KAVREL_ROOT/cmake/debian-strip.sh"

rm -f build-deb/kavrel_*.deb
(cd build-deb && cpack -G DEB >cpack.log) || {
    cat build-deb/cpack.log
    exit 1
}
package=$(ls build-deb/kavrel_*.deb)

# lintian exits non-zero when it finds an error; warnings and notes are shown, not fatal.
echo "lintian $package:"
lintian --display-info --tag-display-limit 0 "$package" || {
    echo "lintian found errors in $package" >&2
    exit 1
}
echo "$KAVREL_ROOT/$package"
