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
