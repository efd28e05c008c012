# libsodium, the library of the strong format's cryptography, as the imported target
# Sodium::Sodium. On Linux Debian's libsodium-dev, found through pkg-config (the .deb depends on
# the runtime package); for Windows a static libsodium of the same version, built from Debian's
# source into the cache folder beside Qt (scripts/windows/build-qt.sh) and found there through
# CMAKE_PREFIX_PATH.
if(TARGET Sodium::Sodium)
    return()
endif()
if(WIN32)
    find_path(KAVREL_SODIUM_INCLUDE_DIR sodium.h REQUIRED)
    find_library(KAVREL_SODIUM_LIBRARY NAMES libsodium.a sodium REQUIRED)
    add_library(Sodium::Sodium STATIC IMPORTED)
    set_target_properties(Sodium::Sodium PROPERTIES
        IMPORTED_LOCATION "${KAVREL_SODIUM_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${KAVREL_SODIUM_INCLUDE_DIR}"
        # The headers declare the functions for a static library only when told so.
        INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KAVREL_SODIUM REQUIRED IMPORTED_TARGET libsodium)
    add_library(Sodium::Sodium ALIAS PkgConfig::KAVREL_SODIUM)
endif()
