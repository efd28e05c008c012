# The Debian package, made by scripts/package-deb.sh (cpack -G DEB in a Release tree configured
# with CMAKE_INSTALL_PREFIX=/usr): both programs, the speed test's data file, the desktop entry
# and icon, the manual pages and the documentation; what the build installs, nothing else (the
# tests and benchmarks have no install rules).

# The maintainer: whoever builds the package says so as Debian's tools ask (DEBFULLNAME and
# DEBEMAIL); otherwise the author of the commit the package is built from, who is answerable for
# it. Without either, cpack stops and asks for KAVREL_PACKAGE_MAINTAINER.
find_package(Git QUIET)
set(maintainer "")
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>"
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
    endif()
endif()
set(KAVREL_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING
    "Maintainer field of the Debian package (name <address>)")

# What Debian asks of every package's documentation folder: the copyright in its machine-readable
# format, and the changelog (of a native package: changelog.gz), compressed with gzip -9n.
if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
    # The changelog is dated with the commit the package is built from, so that the same commit
    # gives the same package.
    set(KAVREL_PACKAGE_DATE "")
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%aD
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE KAVREL_PACKAGE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
    endif()
    if(NOT KAVREL_PACKAGE_DATE)
        string(TIMESTAMP KAVREL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    endif()
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
    find_program(KAVREL_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/doc/changelog.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${changelog} ${CMAKE_BINARY_DIR}/packaging/doc/changelog
        COMMAND ${KAVREL_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/packaging/doc/changelog
        DEPENDS ${changelog}
        COMMENT "Compressing the package's changelog"
        VERBATIM)
    add_custom_target(package-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/doc/changelog.gz)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/doc/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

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
    "A small single-user desktop program (Qt 6) that protects files with a
bit-stream cipher of its own. A password guards its window; after login it
encrypts and decrypts single files, packs files into an encrypted archive and
unpacks it, and measures the cipher's speed. Every encryption draws a fresh key
text that is shown once and stored nowhere. The window speaks Russian.
.
The cipher keeps casual eyes off files and no more. With the default key
length of 6 there are a few dozen key texts, and any file is opened in
seconds by trying them all. A long key length (hundreds of characters) makes
guessing impractical, but it is still no modern cipher: use an established
tool for anything that must stay secret.
.
kavrel-cli does the same jobs from the command line, for scripts.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The Qt 6 runtime libraries come from the programs themselves (dpkg-shlibdeps); the platform
# plugins the window loads are in libqt6gui6, which the programs link, and the artwork is
# embedded as PNG, which Qt reads without a plugin.
# Qt's own texts (the file dialogs, the context menus, the standard buttons) in Russian come
# from Qt's translation files, which Debian ships apart.
set(depends "qt6-translations-l10n")
find_program(KAVREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KAVREL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # adds what it finds to the list below
else()
    list(APPEND depends
         "libqt6core6 (>= ${Qt6_VERSION})" "libqt6gui6 (>= ${Qt6_VERSION})"
         "libqt6widgets6 (>= ${Qt6_VERSION})"
         "libstdc++6 (>= 12)" "libgcc-s1" "libc6 (>= 2.36)")
endif()
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${depends})
# The window's texts need a font with Cyrillic letters.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")

include(CPack)
