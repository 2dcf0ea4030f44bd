# The configure-time check of the verification key over a table of keys:
# every key kept in the tree, in whatever encoding or with whatever exponent,
# and every key of another size is refused; a fresh 4096-bit key is accepted.
#   cmake -DFIXTURES=<VerificationKeyFixtures> -DCHECK=<VerificationKeyCheck.cmake>
#         -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P VerificationKeyCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(test_key "${SOURCE_DIR}/Externals/FirmwareTools/Tests/Keys/TestOnlySigning.public.der")
execute_process(COMMAND "${FIXTURES}" "${test_key}" "${WORK_DIR}" RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The key fixtures could not be made: ${error}")
endif()

set(same "the same RSA key as Externals/FirmwareTools/Tests/Keys/TestOnlySigning.private.der in the source tree")
set(small "a 2048-bit RSA key. The verification key must be a 4096-bit RSA key.")
# label | key file | expected failure text (empty: accepted)
set(cases
  "committed test key|${test_key}|${same}"
  "committed test key, non-minimal DER length|${WORK_DIR}/nonminimal.der|${same}"
  "committed test key, indefinite BER length|${WORK_DIR}/indefinite.der|${same}"
  "committed test key's modulus, exponent 3|${WORK_DIR}/exponent3.der|${same}"
  "committed 2048-bit key|${SOURCE_DIR}/Externals/FileContainer/Tests/testdata/TestOnlyKey.public.der|${small}"
  "committed 2048-bit key as private key|${SOURCE_DIR}/Externals/FileContainer/Tests/testdata/TestOnlyKey.private.der|not an RSA key this build can read"
  "fresh 4096-bit key, a byte appended|${WORK_DIR}/trailing.der|not an RSA key this build can read (data after the key)."
  "fresh 4096-bit key|${WORK_DIR}/fresh.der|"
)
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 label)
  list(GET fields 1 key)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DKEY=${key} -DSOURCE_DIR=${SOURCE_DIR} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  # CMake wraps its messages.
  string(REGEX REPLACE "[ \t\r\n]+" " " error "${error}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      list(APPEND failures "${label}: refused: ${error}")
    endif()
  else()
    string(FIND "${error}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      list(APPEND failures "${label}: expected a refusal with \"${expected}\", got result ${result}: ${error}")
    endif()
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
