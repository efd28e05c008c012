# The window program's artwork: drawn from the SVG files in assets/ to PNG on the build machine
# (rsvg-convert, Debian's librsvg2-bin) at its own size and at twice that size for high-density
# screens ("name@2x.png", which QIcon picks by itself), and embedded as resources under
# :/assets/. So no build of the program needs Qt's SVG module: the Windows build's Qt has none.

find_program(KAVREL_RSVG_CONVERT rsvg-convert)
if(NOT KAVREL_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) is needed to draw the "
                        "window program's artwork")
endif()

# kavrel_add_artwork(TARGET NAME...): embeds assets/NAME.svg, drawn, as :/assets/NAME.png and
# :/assets/NAME@2x.png in TARGET.
function(kavrel_add_artwork target)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/artwork)
    file(MAKE_DIRECTORY ${folder})
    set(pictures)
    foreach(name IN LISTS ARGN)
        set(source ${PROJECT_SOURCE_DIR}/assets/${name}.svg)
        add_custom_command(
            OUTPUT ${folder}/${name}.png ${folder}/${name}@2x.png
            COMMAND ${KAVREL_RSVG_CONVERT} --zoom=1 --output=${folder}/${name}.png
                    ${source}
            COMMAND ${KAVREL_RSVG_CONVERT} --zoom=2 --output=${folder}/${name}@2x.png
                    ${source}
            DEPENDS ${source}
            COMMENT "Drawing the artwork ${name}.svg"
            VERBATIM)
        list(APPEND pictures ${folder}/${name}.png ${folder}/${name}@2x.png)
    endforeach()
    qt_add_resources(${target} kavrel_artwork PREFIX /assets BASE ${folder} FILES ${pictures})
endfunction()

# The program's icon for Windows, drawn once per build tree: assets/kavrel.svg at 16, 24, 32, 48
# and 256 pixels, put together by icotool of Debian's icoutils (windows-icon/kavrel.ico). Both
# programs carry it, and the setup shows it (scripts/package-windows.sh builds kavrel_windows_icon).
if(WIN32)
    find_program(KAVREL_ICOTOOL icotool)
    if(NOT KAVREL_ICOTOOL)
        message(FATAL_ERROR "icotool (Debian package icoutils) is needed for the program's icon")
    endif()
    set(KAVREL_WINDOWS_ICON ${CMAKE_BINARY_DIR}/windows-icon/kavrel.ico)
    set(kavrel_icon_source ${PROJECT_SOURCE_DIR}/assets/kavrel.svg)
    set(kavrel_icon_commands)
    set(kavrel_icon_pictures)
    foreach(size 16 24 32 48 256)
        set(picture ${CMAKE_BINARY_DIR}/windows-icon/kavrel-${size}.png)
        list(APPEND kavrel_icon_commands COMMAND ${KAVREL_RSVG_CONVERT} --width=${size}
             --height=${size} --output=${picture} ${kavrel_icon_source})
        list(APPEND kavrel_icon_pictures ${picture})
    endforeach()
    add_custom_command(
        OUTPUT ${KAVREL_WINDOWS_ICON}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows-icon
        ${kavrel_icon_commands}
        COMMAND ${KAVREL_ICOTOOL} --create --output=${KAVREL_WINDOWS_ICON} ${kavrel_icon_pictures}
        DEPENDS ${kavrel_icon_source}
        COMMENT "Drawing the program's icon for Windows"
        VERBATIM)
    add_custom_target(kavrel_windows_icon DEPENDS ${KAVREL_WINDOWS_ICON})
endif()

# kavrel_add_windows_resources(TARGET DESCRIPTION): gives the Windows program TARGET (TARGET.exe)
# the program's icon and a version resource with DESCRIPTION, as Explorer shows them.
function(kavrel_add_windows_resources target description)
    set(KAVREL_ICON_FILE ${KAVREL_WINDOWS_ICON})
    set(KAVREL_FILE_DESCRIPTION ${description})
    set(KAVREL_FILE_NAME ${target}.exe)
    set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/WindowsResources.rc.in ${resources} @ONLY)
    set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${KAVREL_WINDOWS_ICON})
    target_sources(${target} PRIVATE ${resources})
    add_dependencies(${target} kavrel_windows_icon)
endfunction()
