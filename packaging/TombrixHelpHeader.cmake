# Writes the C header of a help file's block numbers (tombrix-dump header)
# to HEADER, leaving HEADER as it was when its text would not change.
# Usage: cmake -DDUMP=tombrix-dump -DHELP=file.hlp -DHEADER=blocks.h -P TombrixHelpHeader.cmake
execute_process(COMMAND "${DUMP}" header "${HELP}" OUTPUT_FILE "${HEADER}.new" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${HEADER}.new")
  message(FATAL_ERROR "tombrix-dump header ${HELP} failed (${result})")
endif()
file(COPY_FILE "${HEADER}.new" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.new")
