include_guard(GLOBAL)
# -DLORIX_SANITIZE=address|thread|undefined, or address and undefined together
# ("address,undefined"), instruments the whole tree, so that kit code linked
# into several deliverables is checked in every one. "fuzzer" is the libFuzzer
# build (clang): every library carries the coverage hooks and both address and
# undefined checks; only the fuzz targets link the libFuzzer driver (Tools/Fuzz).
# LORIX_BUILD_FUZZERS in an address sanitizer build adds the fuzz targets to it
# (below).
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

# The fuzz targets can also be built in an address sanitizer build (clang), so
# that one tree serves both: the libraries they link (every static and object
# library) carry the coverage hooks, the test programs do not, as the hooks
# would slow their compile and run by a quarter for nothing.
if(LORIX_BUILD_FUZZERS AND NOT LORIX_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT "address" IN_LIST _lorix_sanitizers)
    message(FATAL_ERROR "LORIX_BUILD_FUZZERS needs clang and LORIX_SANITIZE=fuzzer, or one that includes address")
  endif()
  function(_lorix_add_fuzz_coverage directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
      endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
      _lorix_add_fuzz_coverage(${subdirectory})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _lorix_add_fuzz_coverage ${CMAKE_SOURCE_DIR})
endif()
