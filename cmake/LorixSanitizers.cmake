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
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang links its sanitizer runtime statically into executables only, so
    # our shared libraries and producers would not link with --no-undefined.
    if("address" IN_LIST _lorix_sanitizers)
      # The shared address runtime behaves as gcc's does, so that an instrumented
      # producer also loads into a program that is not; found through the run path.
      add_link_options(-shared-libsan)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
        OUTPUT_VARIABLE _lorix_sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
      get_filename_component(_lorix_sanitizer_runtime_dir "${_lorix_sanitizer_runtime}" DIRECTORY)
      add_link_options("LINKER:-rpath,${_lorix_sanitizer_runtime_dir}")
    else()
      # clang 14's shared thread runtime faults in libstdc++'s start-up; the
      # libraries take the runtime from the program that loads them.
      set_property(GLOBAL PROPERTY LORIX_SANITIZER_RUNTIME_FROM_PROGRAM ON)
    endif()
  endif()
  if("undefined" IN_LIST _lorix_sanitizers)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  foreach(s IN LISTS _lorix_sanitizers)
    add_compile_definitions(LORIX_SANITIZE_${s}=1)
  endforeach()
endif()
