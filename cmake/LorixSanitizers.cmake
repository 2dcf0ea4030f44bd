include_guard(GLOBAL)
# -DLORIX_SANITIZE=address|thread|undefined, or address and undefined together
# ("address,undefined"), instruments the whole tree, so that kit code linked
# into several deliverables is checked in every one. "fuzzer" is the libFuzzer
# build (clang): every library carries the coverage hooks and both address and
# undefined checks; only the fuzz targets link the libFuzzer driver (Tools/Fuzz).
if(LORIX_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(LORIX_SANITIZE_fuzzer=1)
  return()
endif()

string(REPLACE "," ";" _lorix_sanitizers "${LORIX_SANITIZE}")
set(_lorix_known address thread undefined)
foreach(s IN LISTS _lorix_sanitizers)
  if(NOT s IN_LIST _lorix_known)
    message(FATAL_ERROR "LORIX_SANITIZE takes address, thread, undefined, address,undefined or fuzzer, not '${LORIX_SANITIZE}'")
  endif()
endforeach()
if("thread" IN_LIST _lorix_sanitizers AND NOT _lorix_sanitizers STREQUAL "thread")
  message(FATAL_ERROR "The thread sanitizer cannot be combined with another one")
endif()

if(_lorix_sanitizers)
  list(JOIN _lorix_sanitizers "," _lorix_joined)
  add_compile_options(-fsanitize=${_lorix_joined} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_lorix_joined})
  if("undefined" IN_LIST _lorix_sanitizers)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  foreach(s IN LISTS _lorix_sanitizers)
    add_compile_definitions(LORIX_SANITIZE_${s}=1)
  endforeach()
endif()
