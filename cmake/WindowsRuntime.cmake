# The libraries a Windows program of this build loads, put beside the programs in the build's bin
# folder when the tree is configured: the mingw-w64 runtime (C++ library, GCC's support library,
# the threads library) and Qt's libraries with the plugins the window program loads. So the test
# programs run under wine from where they are built, and bin holds what a copy for Windows needs.

set(kavrel_runtime_folder ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(MAKE_DIRECTORY ${kavrel_runtime_folder})

foreach(library libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
        OUTPUT_VARIABLE kavrel_library_path
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${kavrel_library_path}")
        # The compiler knows only its own folders; the threads library is in the target's.
        find_file(kavrel_library_path_${library} ${library}
                  PATHS /usr/${CMAKE_LIBRARY_ARCHITECTURE} /usr/x86_64-w64-mingw32/lib
                  NO_DEFAULT_PATH)
        set(kavrel_library_path ${kavrel_library_path_${library}})
    endif()
    if(NOT EXISTS "${kavrel_library_path}")
        message(FATAL_ERROR "The mingw-w64 runtime library ${library} was not found")
    endif()
    file(COPY ${kavrel_library_path} DESTINATION ${kavrel_runtime_folder})
endforeach()

# Qt's libraries (bin/) and plugins (plugins/<kind>) of the prefix that provides Qt6Core.
get_filename_component(kavrel_qt_prefix "${Qt6Core_DIR}/../../.." ABSOLUTE)
foreach(module Core Gui Widgets Test)
    if(EXISTS ${kavrel_qt_prefix}/bin/Qt6${module}.dll)
        file(COPY ${kavrel_qt_prefix}/bin/Qt6${module}.dll DESTINATION ${kavrel_runtime_folder})
    endif()
endforeach()
foreach(plugins platforms styles)
    if(EXISTS ${kavrel_qt_prefix}/plugins/${plugins})
        file(COPY ${kavrel_qt_prefix}/plugins/${plugins} DESTINATION ${kavrel_runtime_folder}
             FILES_MATCHING PATTERN "*.dll")
    endif()
endforeach()

# When cross-building, CTest and gtest_discover_tests start the Windows programs through wine, in
# a wine prefix of the project's own (WINEPREFIX when it is set while configuring), without
# wine's debug chatter, and with their output passed on through files (run-under-wine.sh).
if(CMAKE_CROSSCOMPILING)
    find_program(KAVREL_WINE NAMES wine wine64)
endif()
if(KAVREL_WINE)
    if(DEFINED ENV{WINEPREFIX})
        set(KAVREL_WINE_PREFIX "$ENV{WINEPREFIX}" CACHE PATH "Wine prefix of the tests")
    else()
        set(KAVREL_WINE_PREFIX "$ENV{HOME}/.cache/kavrel/wine-prefix" CACHE PATH
            "Wine prefix of the tests")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env "WINEPREFIX=${KAVREL_WINE_PREFIX}" WINEDEBUG=-all
        sh "${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh" "${KAVREL_WINE}")
endif()
