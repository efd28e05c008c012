# CMake toolchain file: cross-compiles for 64-bit Windows with Debian's mingw-w64, posix-threads
# variant (std::thread and std::mutex need it). Used to build Qt and GoogleTest into the cache
# folder that scripts/windows/build-qt.sh prints, and then the project itself:
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH="$(scripts/windows/build-qt.sh | tail -n 1)"
#
# Packages are searched only in the mingw-w64 root and in the CMAKE_PREFIX_PATH folders, never
# among the host's (a host GTest or Qt must not be picked up for Windows). Qt's host tools (moc,
# rcc, uic) are the host's own Qt in /usr, of the same version. Test programs run under wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(KAVREL_MINGW_ROOT /usr/${KAVREL_MINGW_TRIPLET})

set(CMAKE_C_COMPILER ${KAVREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVREL_MINGW_TRIPLET}-windres)

# The folders given in CMAKE_PREFIX_PATH (the cache prefix with Qt and GoogleTest for Windows)
# become search roots too; a root path is not re-rooted under another one.
set(CMAKE_FIND_ROOT_PATH ${KAVREL_MINGW_ROOT})
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not report the host's libraries either.
set(ENV{PKG_CONFIG_LIBDIR} "${KAVREL_MINGW_ROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt for Windows takes its host tools from the host's Qt (Debian's multiarch layout keeps its
# CMake packages under lib/<multiarch>/cmake, where Qt would not look by itself).
if(NOT DEFINED QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Host Qt installation providing moc, rcc and uic")
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
    execute_process(
        COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
        OUTPUT_VARIABLE KAVREL_HOST_MULTIARCH
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(KAVREL_HOST_MULTIARCH AND EXISTS "${QT_HOST_PATH}/lib/${KAVREL_HOST_MULTIARCH}/cmake/Qt6HostInfo")
        set(QT_HOST_PATH_CMAKE_DIR "${QT_HOST_PATH}/lib/${KAVREL_HOST_MULTIARCH}/cmake"
            CACHE PATH "CMake packages of the host Qt")
    endif()
endif()

# How the test programs run under wine is the project's business (cmake/WindowsRuntime.cmake):
# this file describes the compiler only, and the Qt built with it stays valid when that changes.
