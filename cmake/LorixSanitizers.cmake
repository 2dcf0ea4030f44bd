include_guard(GLOBAL)
# -DLORIX_SANITIZE=address|thread|undefined|fuzzer instruments the whole tree, so
# that kit code linked into several deliverables is checked in every one.
if(LORIX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
elseif(LORIX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(LORIX_SANITIZE STREQUAL "undefined")
  add_compile_options(-fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=undefined)
elseif(LORIX_SANITIZE STREQUAL "fuzzer")
  # libFuzzer builds (clang): every library carries the coverage hooks and both sanitizers; only
  # the fuzz targets link the libFuzzer driver (Tools/Fuzz).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT LORIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LORIX_SANITIZE must be address, thread, undefined or fuzzer, not '${LORIX_SANITIZE}'")
endif()
if(LORIX_SANITIZE)
  add_compile_definitions(LORIX_SANITIZE_${LORIX_SANITIZE}=1)
endif()
