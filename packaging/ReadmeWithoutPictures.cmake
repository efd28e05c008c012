# Writes the README as the installed documentation carries it: the pictures of the screens stay
# in the source tree, so each picture is replaced by its description in brackets.
#   cmake -DSOURCE=README.md -DOUTPUT=<file> -P ReadmeWithoutPictures.cmake
file(READ "${SOURCE}" readme)
string(REGEX REPLACE "!\\[([^]]*)\\]\\(docs/screenshots/[^)]*\\)" "[\\1]" readme "${readme}")
if(readme MATCHES "!\\[[^]]*\\]\\(docs/screenshots/")
    message(FATAL_ERROR "${SOURCE} still names a picture in docs/screenshots/")
endif()
file(WRITE "${OUTPUT}" "${readme}")
