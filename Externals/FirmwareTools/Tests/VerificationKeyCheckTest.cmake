# The configure-time check of the verification key over a table of keys:
# every key kept in the tree, in whatever encoding or with whatever exponent,
# every modulus with a prime of a key kept in the tree, and every key of
# another size is refused; a fresh 4096-bit key is accepted, also in a tree
# that holds a certificate and a copy of it, keys of another algorithm and
# files that are no DER, which the check passes over.
#   cmake -DFIXTURES=<VerificationKeyFixtures> -DCHECK=<VerificationKeyCheck.cmake>
#         -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P VerificationKeyCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(signing "Externals/FirmwareTools/Tests/Keys/TestOnlySigning")
set(small "Externals/FileContainer/Tests/testdata/TestOnlyKey")
set(test_key "${SOURCE_DIR}/${signing}.public.der")
execute_process(COMMAND "${FIXTURES}" "${test_key}" "${SOURCE_DIR}/${small}.private.der"
  "${SOURCE_DIR}/${signing}.private.der" "${WORK_DIR}" RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The key fixtures could not be made: ${error}")
endif()
# The scratch tree also keeps the committed private keys where the source tree has them.
set(tree "${WORK_DIR}/tree")
foreach(key "${signing}.private.der" "${small}.private.der")
  get_filename_component(folder "${tree}/${key}" DIRECTORY)
  file(COPY "${SOURCE_DIR}/${key}" DESTINATION "${folder}")
endforeach()

# A tree with nothing but a copy of the fresh key's public half.
set(copy_tree "${WORK_DIR}/copy-tree")
file(COPY "${WORK_DIR}/fresh.der" DESTINATION "${copy_tree}/Keys")

set(same "the same RSA key as ${signing}.private.der in the source tree")
set(factor "an RSA modulus with a prime factor of")
set(wrong_size "a 2048-bit RSA key. The verification key must be a 4096-bit RSA key.")
set(passed_over "passed over, no RSA key")
# label | key file | tree (empty: the source tree) | expected failure text (empty: accepted)
#   | texts the output must hold, separated by "+"
set(cases
  "committed test key|${test_key}||${same}"
  "committed test key, non-minimal DER length|${WORK_DIR}/nonminimal.der||${same}"
  "committed test key, indefinite BER length|${WORK_DIR}/indefinite.der||${same}"
  "committed test key's modulus, exponent 3|${WORK_DIR}/exponent3.der||${same}"
  "committed 2048-bit key|${SOURCE_DIR}/${small}.public.der||${wrong_size}"
  "committed 2048-bit key as private key|${SOURCE_DIR}/${small}.private.der||not an RSA key this build can read"
  "fresh 4096-bit key, a byte appended|${WORK_DIR}/trailing.der||not an RSA key this build can read (data after the key)."
  "fresh 4096-bit key|${WORK_DIR}/fresh.der||"
  "committed 2048-bit modulus times a prime|${WORK_DIR}/multiple.der||${factor} ${small}.private.der"
  "a prime of the committed signing key times a prime|${WORK_DIR}/sharedprime.der||${factor} ${signing}.private.der"
  "fresh 4096-bit key beside its certificate and copy|${WORK_DIR}/fresh.der|${tree}||Certificates/Fresh.cert.der: ${passed_over}+Keys/Ec.public.der: ${passed_over}+Keys/Ec.private.der: ${passed_over}+Junk/Text.der: ${passed_over}"
  "fresh 4096-bit key beside a copy of it|${WORK_DIR}/fresh.der|${copy_tree}|"
  "committed test key in the scratch tree|${test_key}|${tree}|${same}"
  "the second prime of the committed 2048-bit key times a prime|${WORK_DIR}/sharedsmallprime.der|${tree}|${factor} ${small}.private.der"
  "a PKCS#1 private key's modulus times a prime|${WORK_DIR}/pkcs1shared.der|${tree}|${factor} Keys/Other.pkcs1.private.der"
  "the third prime of a three-prime key times a prime|${WORK_DIR}/threeprimeshared.der|${tree}|${factor} Keys/ThreePrimes.private.der"
)
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  foreach(i RANGE 4)
    if(i LESS count)
      list(GET fields ${i} field${i})
    else()
      set(field${i} "")
    endif()
  endforeach()
  set(label "${field0}")
  set(key "${field1}")
  set(source "${field2}")
  if(source STREQUAL "")
    set(source "${SOURCE_DIR}")
  endif()
  set(expected "${field3}")
  string(REPLACE "+" ";" shown "${field4}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DKEY=${key} -DSOURCE_DIR=${source} -P "${CHECK}"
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
  foreach(text IN LISTS shown)
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
      list(APPEND failures "${label}: the output lacks \"${text}\": ${output}")
    endif()
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
