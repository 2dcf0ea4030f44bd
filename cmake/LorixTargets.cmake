# Helpers for the target shapes every deliverable of the SDK takes.
#
#   lorix_add_kit_library(<name> SOURCES ... [PUBLIC_INCLUDE dir...] [LINK ...])
#       Static library built position independent with hidden symbols, meant
#       to be linked into exactly one shared deliverable each time.
#   lorix_add_shared_library(<name> OUTPUT_NAME <n> EXPORTS <version script> SOURCES ...)
#       A shared library (lib<n>.so) exporting only what its version script names.
#   lorix_add_producer(<name> EXPORTS <version script> SOURCES ...)
#       A GenTL producer: a MODULE named <name>.cti exporting only GenTL functions.
#   lorix_add_gtest(<name> LABELS <label...> SOURCES ... [LINK ...] [PROPERTIES ...] [SHARDS <n>] [UMOCKDEV])
#       A GoogleTest executable registered with CTest, every test carrying the labels.
#       With SHARDS, a long suite is split into n CTest entries <name>-1 ... <name>-n
#       (GoogleTest sharding) so that ctest -j runs its parts side by side.
#       UMOCKDEV runs it under umockdev's preload library, alone (libusb busy-polls
#       the emulated device nodes).
#       Each label gets a target tests-<label> that builds exactly the suites it
#       labels (a sanitizer build compiles only what it runs).
#   lorix_add_program_test(<name> COMMAND <target> [args...] LABELS <label...> [TIMEOUT <s>] [PROPERTIES ...])
#       A program that is its own test (status 0 passes), with the labels as above; the program's
#       target joins their tests-<label> targets.
#   lorix_add_benchmark(<name> SOURCES ... [LINK ...])
#       A Google Benchmark executable (built, never run by ctest).
#   lorix_deliverable(<target>...)
#       Adds existing targets to `deliverables`, the target that builds what
#       the SDK delivers and nothing else (no test, no benchmark).

include_guard(GLOBAL)

add_custom_target(deliverables)
function(lorix_deliverable)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      add_dependencies(deliverables ${target})
    endif()
  endforeach()
endfunction()

function(_lorix_hide_symbols target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A shared library or plug-in must resolve every symbol at link time, except
# in a sanitizer build whose runtime lives in the program that loads it.
function(lorix_link_no_undefined target)
  get_property(runtime_from_program GLOBAL PROPERTY LORIX_SANITIZER_RUNTIME_FROM_PROGRAM)
  if(NOT runtime_from_program)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

function(_lorix_apply_version_script target script)
  get_filename_component(script_path "${script}" ABSOLUTE)
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${script_path}"
    "LINKER:--exclude-libs,ALL")
  lorix_link_no_undefined(${target})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script_path}")
endfunction()

function(lorix_add_kit_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_INCLUDE;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  _lorix_hide_symbols(${name})
  target_link_libraries(${name} PRIVATE Lorix::warnings)
  if(ARG_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
  add_library(Lorix::${name} ALIAS ${name})
endfunction()

function(lorix_add_shared_library name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;EXPORTS" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "lorix_add_shared_library(${name}) needs EXPORTS <version script>")
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  _lorix_hide_symbols(${name})
  _lorix_apply_version_script(${name} ${ARG_EXPORTS})
  target_link_libraries(${name} PRIVATE Lorix::warnings ${ARG_LINK})
  add_library(Lorix::${name} ALIAS ${name})
endfunction()

function(lorix_add_producer name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "lorix_add_producer(${name}) needs EXPORTS <version script>")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".cti")
  _lorix_hide_symbols(${name})
  _lorix_apply_version_script(${name} ${ARG_EXPORTS})
  target_link_libraries(${name} PRIVATE Lorix::warnings Lorix::GenTL ${ARG_LINK})
endfunction()

function(lorix_add_gtest name)
  cmake_parse_arguments(ARG "UMOCKDEV" "TIMEOUT;SHARDS" "SOURCES;LINK;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Lorix::warnings GTest::gtest GTest::gtest_main ${ARG_LINK})
  # The test code itself compiles at a debug level of optimisation (a third
  # less compile time than -O2) with line tables only; the code under test
  # keeps its build type's. The debug preset keeps full debug information.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og -g1>)
  # A test's own TIMEOUT overrides ctest --timeout: the default is the test
  # command's limit, so that a sanitizer build on a loaded machine is not cut
  # short earlier than the command intends.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  # One CTest entry per executable (or per shard) keeps the suite's start-up
  # cost low; the executable's own gtest output names the failing case.
  set(entries "")
  if(ARG_SHARDS)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}-${shard} COMMAND ${name} --gtest_color=no)
      set_tests_properties(${name}-${shard} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT_MODIFICATION "GTEST_TOTAL_SHARDS=set:${ARG_SHARDS};GTEST_SHARD_INDEX=set:${index}"
        ${ARG_PROPERTIES})
      list(APPEND entries ${name}-${shard})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
      ${ARG_PROPERTIES})
    list(APPEND entries ${name})
  endif()
  if(ARG_UMOCKDEV)
    # ASan wants to come first among the preloads; umockdev's must come first too.
    foreach(entry IN LISTS entries)
      set_tests_properties(${entry} PROPERTIES RUN_SERIAL TRUE)
      set_property(TEST ${entry} APPEND PROPERTY ENVIRONMENT
        "LD_PRELOAD=libumockdev-preload.so.0" "ASAN_OPTIONS=verify_asan_link_order=0")
    endforeach()
  endif()
  _lorix_label_test_target(${name} ${ARG_LABELS})
endfunction()

# The target joins the tests-<label> target of each label.
function(_lorix_label_test_target target)
  foreach(label IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY LORIX_TEST_LABELS ${label})
    set_property(GLOBAL APPEND PROPERTY LORIX_TESTS_${label} ${target})
  endforeach()
endfunction()

# A program that is its own test (status 0 passes), registered with CTest under the labels.
function(lorix_add_program_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
  # The program's target (several tests may run one program).
  list(GET ARG_COMMAND 0 program)
  _lorix_label_test_target(${program} ${ARG_LABELS})
endfunction()

# Runs once the whole tree is read: one tests-<label> target per label.
function(_lorix_add_label_targets)
  get_property(labels GLOBAL PROPERTY LORIX_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label IN LISTS labels)
    get_property(tests GLOBAL PROPERTY LORIX_TESTS_${label})
    add_custom_target(tests-${label})
    add_dependencies(tests-${label} ${tests})
  endforeach()
endfunction()
cmake_language(DEFER CALL _lorix_add_label_targets)

function(lorix_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Each benchmark source may bring its own main.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE Lorix::warnings benchmark::benchmark ${ARG_LINK})
endfunction()
