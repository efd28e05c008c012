# Writes the completion script of one shell: cmake -DPROGRAM=kavrel-cli -DSHELL_NAME=bash
# -DOUTPUT=file -P WriteCompletion.cmake
execute_process(COMMAND ${PROGRAM} completion ${SHELL_NAME}
                OUTPUT_FILE ${OUTPUT}.new
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT}.new)
    message(FATAL_ERROR "${PROGRAM} completion ${SHELL_NAME} failed: ${result}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
