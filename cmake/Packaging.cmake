# The Debian package, made by scripts/package-deb.sh (cpack -G DEB in a Release tree configured
# with CMAKE_INSTALL_PREFIX=/usr): both programs, the speed test's data file, the desktop entry
# and icon, the manual pages and the documentation; what the build installs, nothing else (the
# tests and benchmarks have no install rules).

set(KAVREL_PACKAGE_MAINTAINER "Kavrel developers <kavrel@localhost>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kavrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password-guarded file and archive encryption utility")
# The program looks for its data where the build said it would be installed.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kavrel_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small single-user desktop program (Qt 6) that protects files with a bit-stream
cipher of its own. A password guards its window; after login it encrypts and
decrypts single files, packs files into an encrypted archive and unpacks it,
and measures the cipher's speed. Every encryption draws a fresh key text that
is shown once and stored nowhere. The window speaks Russian.
.
kavrel-cli does the same jobs from the command line, for scripts.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The Qt 6 runtime libraries come from the programs themselves (dpkg-shlibdeps); the platform
# plugins the window loads are in libqt6gui6, which the programs link, and the artwork is
# embedded as PNG, which Qt reads without a plugin.
find_program(KAVREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KAVREL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
           "libqt6core6 (>= ${Qt6_VERSION})" "libqt6gui6 (>= ${Qt6_VERSION})"
           "libqt6widgets6 (>= ${Qt6_VERSION})"
           "libstdc++6 (>= 12)" "libgcc-s1" "libc6 (>= 2.36)")
endif()
# The window's texts need a font with Cyrillic letters.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")

include(CPack)
