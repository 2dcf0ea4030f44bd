include_guard(GLOBAL)
# lorix_embed_text(<var> SYMBOL <name> INPUT <file> [BYTES])
#   Generates a header that defines `const char <name>[]` holding the file's
#   text (with BYTES, every byte as it is in the file, carriage returns too,
#   then a zero byte), and stores the header's path in <var> (add it to a target's sources;
#   its folder goes on the include path as `${CMAKE_CURRENT_BINARY_DIR}/generated`).
set(LORIX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedText.cmake)

function(lorix_embed_text var)
  cmake_parse_arguments(ARG "BYTES" "SYMBOL;INPUT" "" ${ARGN})
  get_filename_component(input "${ARG_INPUT}" ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${ARG_SYMBOL}.inc)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${ARG_SYMBOL} -DBYTES=${ARG_BYTES}
      -P ${LORIX_EMBED_SCRIPT}
    DEPENDS ${input} ${LORIX_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_INPUT}")
  set(${var} ${output} PARENT_SCOPE)
endfunction()
