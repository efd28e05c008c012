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

# kavrel_add_windows_icon(TARGET): gives a Windows program the program's icon (assets/kavrel.svg
# drawn at 16, 24, 32, 48 and 256 pixels, put together by icotool of Debian's icoutils) and its
# version, as the resources Explorer shows.
function(kavrel_add_windows_icon target)
    find_program(KAVREL_ICOTOOL icotool)
    if(NOT KAVREL_ICOTOOL)
        message(FATAL_ERROR "icotool (Debian package icoutils) is needed for the program's icon")
    endif()
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/windows-icon)
    file(MAKE_DIRECTORY ${folder})
    set(source ${PROJECT_SOURCE_DIR}/assets/kavrel.svg)
    set(sizes 16 24 32 48 256)
    set(commands)
    set(pictures)
    foreach(size IN LISTS sizes)
        list(APPEND commands COMMAND ${KAVREL_RSVG_CONVERT} --width=${size} --height=${size}
             --output=${folder}/kavrel-${size}.png ${source})
        list(APPEND pictures ${folder}/kavrel-${size}.png)
    endforeach()
    add_custom_command(
        OUTPUT ${folder}/kavrel.ico
        ${commands}
        COMMAND ${KAVREL_ICOTOOL} --create --output=${folder}/kavrel.ico ${pictures}
        DEPENDS ${source}
        COMMENT "Drawing the program's icon for Windows"
        VERBATIM)
    set(KAVREL_ICON_FILE ${folder}/kavrel.ico)
    configure_file(${PROJECT_SOURCE_DIR}/src/app/kavrel.rc.in ${folder}/kavrel.rc @ONLY)
    set_source_files_properties(${folder}/kavrel.rc PROPERTIES OBJECT_DEPENDS ${folder}/kavrel.ico)
    target_sources(${target} PRIVATE ${folder}/kavrel.rc ${folder}/kavrel.ico)
endfunction()
