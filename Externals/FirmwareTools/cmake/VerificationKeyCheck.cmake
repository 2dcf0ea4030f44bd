# The configure-time check of the firmware containers' verification key (the
# work is done by VerificationKeyCheck.py, which says what it refuses and why):
# it must be a 4096-bit RSA key whose private half cannot be computed from
# what the project has published, in its tree or its history.
#
# Standalone: cmake -DKEY=<der file> -DSOURCE_DIR=<source tree> [-DBINARY_DIR=<build tree>]
#                   -P VerificationKeyCheck.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(_LORIX_VERIFICATION_KEY_CHECK_DIR ${CMAKE_CURRENT_LIST_DIR})

# LORIX_PYTHON3: the interpreter itself rather than a launcher in front of it
# (one costs seconds a run on some systems).
macro(lorix_verification_key_python)
  if(NOT LORIX_PYTHON3)
    find_program(_lorix_python3 python3 REQUIRED)
    execute_process(COMMAND "${_lorix_python3}" -c "import sys; print(sys.executable)"
      OUTPUT_VARIABLE _lorix_python3 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(LORIX_PYTHON3 "${_lorix_python3}" CACHE FILEPATH "Python interpreter of the verification key check")
  endif()
endmacro()

# The build tree is not read (nor what git ignores in a git work tree).
function(lorix_check_verification_key key source_dir binary_dir)
  lorix_verification_key_python()
  # The reader of PKCS#12 files; without it the check names those it could not read.
  find_program(LORIX_OPENSSL openssl)
  set(openssl "")
  if(LORIX_OPENSSL)
    set(openssl "${LORIX_OPENSSL}")
  endif()
  set(script ${_LORIX_VERIFICATION_KEY_CHECK_DIR}/VerificationKeyCheck.py)
  set(retired ${_LORIX_VERIFICATION_KEY_CHECK_DIR}/../Keys/RetiredModuli.txt)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script} ${retired})
  endif()
  execute_process(COMMAND "${LORIX_PYTHON3}" "${script}" --build-tree "${binary_dir}" "${key}" "${source_dir}"
      "${retired}" ${openssl}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  string(REGEX REPLACE "\n$" "" output "${output}")
  if(NOT output STREQUAL "")
    # One message of many lines: a file name may hold what a CMake list would split on.
    set(prefix "Firmware verification key check: ")
    string(REPLACE "\n" "\n-- ${prefix}" output "${output}")
    message(STATUS "${prefix}${output}")
  endif()
  if(NOT result EQUAL 0)
    string(STRIP "${error}" error)
    message(FATAL_ERROR "${error}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  lorix_check_verification_key("${KEY}" "${SOURCE_DIR}" "${BINARY_DIR}")
  message(STATUS "${KEY}: accepted as the verification key")
endif()
