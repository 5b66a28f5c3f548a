# tombrix_add_help(TARGET TEXT [OUTPUT name] [HEADER name] [STRICT] [UTF8])
#
# Compiles the help text TEXT into a help file as part of the build, with
# the imported Tombrix::tombrix, whenever the text (or the compiler)
# changes; TARGET is a new target that builds it, made part of `all`.
#   OUTPUT  the help file (default: TEXT's name with .hlp, in the current
#           binary directory); a relative name is taken from there
#   HEADER  also a C header of the block numbers (tombrix-dump header),
#           rewritten only when they change, so a text edit that keeps the
#           blocks recompiles nothing that includes it; a relative name is
#           taken from the current binary directory
#   STRICT  tombrix --strict: a text whose help file would not be what its
#           author meant (LF line ends, a byte order mark, a text area past
#           64 KiB, a stray or misnumbered header line) fails the build
#   UTF8    tombrix --utf8: TEXT is UTF-8 with LF or CR LF line ends, as a
#           modern editor writes it, converted to code page 437 as it is
#           read; a character the code page lacks fails the build, named
#           at its place
# A target whose sources include HEADER depends on TARGET:
#   add_dependencies(app TARGET)
function(tombrix_add_help target text)
  cmake_parse_arguments(PARSE_ARGV 2 arg "STRICT;UTF8" "OUTPUT;HEADER" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tombrix_add_help: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET Tombrix::tombrix)
    message(FATAL_ERROR "tombrix_add_help needs the programs: find_package(Tombrix COMPONENTS tools)")
  endif()
  get_filename_component(text "${text}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT arg_OUTPUT)
    get_filename_component(stem "${text}" NAME_WE)
    set(arg_OUTPUT "${stem}.hlp")
  endif()
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(strict "")
  if(arg_STRICT)
    set(strict --strict)
  endif()
  if(arg_UTF8)
    list(APPEND strict --utf8)
  endif()
  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
                     COMMAND Tombrix::tombrix --batch ${strict} -- "${text}" "${output}"
                     DEPENDS "${text}" $<TARGET_FILE:Tombrix::tombrix>
                     COMMENT "Compiling the help text ${text}"
                     VERBATIM)
  set(outputs "${output}")
  if(arg_HEADER)
    get_filename_component(header "${arg_HEADER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    # The stamp marks the header as made from this help file; the header
    # itself keeps its time when its text is the same.
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.header-stamp")
    add_custom_command(OUTPUT "${stamp}"
                       BYPRODUCTS "${header}"
                       COMMAND ${CMAKE_COMMAND} -DDUMP=$<TARGET_FILE:Tombrix::tombrix-dump> -DHELP=${output}
                               -DHEADER=${header} -P "${_tombrix_help_dir}/TombrixHelpHeader.cmake"
                       COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
                       DEPENDS "${output}" $<TARGET_FILE:Tombrix::tombrix-dump>
                       COMMENT "Writing the block numbers of ${output}"
                       VERBATIM)
    list(APPEND outputs "${stamp}")
  endif()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

set(_tombrix_help_dir "${CMAKE_CURRENT_LIST_DIR}")
