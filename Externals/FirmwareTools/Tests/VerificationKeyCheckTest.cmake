# The configure-time check of the verification key over a table of keys:
# every key kept in the tree, in whatever encoding or with whatever exponent,
# every modulus with a prime of a private key kept in the tree in any format
# a toolkit reads, of a public key or certificate there, or of a retired key,
# every modulus whose factors follow from the key alone, and every key of
# another size is refused; a fresh 4096-bit key is accepted, also in a tree
# full of other key material (its certificate and copies, unrelated private
# keys, keys of another algorithm, encrypted keys, files that are no DER), and
# the output names the encrypted keys the check cannot read. The leaked key is
# also kept in forms the toolkit reads leniently, in large files, in archives
# and beside or in a build tree; files that cost much work to read are refused
# or read within seconds, and what is not read is named. Encrypted files that a
# vendored library or a test PKI ships are named, not refused.
# The scratch files go to a temporary folder outside the source tree, which a
# configure of the same tree would otherwise read.
#   cmake -DFIXTURES=<VerificationKeyFixtures> -DCHECK=<VerificationKeyCheck.cmake>
#         -DSOURCE_DIR=<source tree> [-DLORIX_PYTHON3=<python>] -P VerificationKeyCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
find_program(PYTHON3 NAMES ${LORIX_PYTHON3} python3 REQUIRED)
execute_process(COMMAND mktemp -d RESULT_VARIABLE result OUTPUT_VARIABLE WORK_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "No temporary folder: ${result}")
endif()
# The check runs as a builder does: root's power over file permissions would
# read a folder that no builder can list.
execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_builder "")
if(user STREQUAL "0")
  find_program(SETPRIV setpriv REQUIRED)
  set(as_builder "${SETPRIV}" --bounding-set=-dac_override,-dac_read_search)
endif()
set(locked "${WORK_DIR}/formats/gitbelow/Locked")
# remove_scratch(): removes the scratch files, the locked folder too.
function(remove_scratch)
  if(EXISTS "${locked}")
    execute_process(COMMAND chmod 700 "${locked}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
endfunction()
# fail(<message>): removes the scratch files and fails.
function(fail text)
  remove_scratch()
  message(FATAL_ERROR "${text}")
endfunction()
set(signing "Externals/FirmwareTools/Tests/Keys/TestOnlySigning")
set(small "Externals/FileContainer/Tests/testdata/TestOnlyKey")
set(test_key "${SOURCE_DIR}/${signing}.public.der")
set(retired_list "Externals/FirmwareTools/Keys/RetiredModuli.txt")
execute_process(COMMAND "${FIXTURES}" "${test_key}" "${SOURCE_DIR}/${small}.private.der"
  "${SOURCE_DIR}/${signing}.private.der" "${SOURCE_DIR}/${retired_list}" "${WORK_DIR}"
  RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  fail("The key fixtures could not be made: ${error}")
endif()
# PKCS#12 files and encrypted keys as the toolkit writes them: the scratch
# tree gets the fresh key's private half among them.
set(tree "${WORK_DIR}/tree")
set(formats "${WORK_DIR}/formats")
set(other_pem "${tree}/Keys/Other.pem")
find_program(OPENSSL openssl REQUIRED)
function(openssl)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    fail("openssl ${ARGN}: ${error}")
  endif()
endfunction()
foreach(folder pkcs12empty msblob pvk pkcs8empty pkcs8emptyder pkcs8legacy pkcs8scrypt pkcs8scryptder)
  file(MAKE_DIRECTORY "${formats}/${folder}/Keys")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}/public/msblob/Keys")
foreach(command
    "pkcs12;-export;-nocerts;-inkey;${formats}/pkcs8pem/Keys/signing.pem;-passout;pass:;-out;${formats}/pkcs12empty/Keys/signing.pfx"
    "pkcs8;-topk8;-in;${WORK_DIR}/fresh.private.pem;-passout;pass:secret;-out;${tree}/Keys/ContainerSigning.enc.pem"
    "pkcs8;-topk8;-in;${other_pem};-outform;DER;-passout;pass:secret;-out;${tree}/Keys/Other.enc.der"
    "pkcs8;-topk8;-scrypt;-in;${other_pem};-passout;pass:secret;-out;${tree}/Keys/Other.scrypt.pem"
    "rsa;-in;${other_pem};-aes256;-traditional;-passout;pass:secret;-out;${tree}/Keys/Other.traditional.pem"
    "pkcs12;-export;-nocerts;-inkey;${other_pem};-passout;pass:secret;-out;${tree}/Keys/Other.secret.p12"
    "rsa;-provider;legacy;-provider;default;-in;${other_pem};-outform;PVK;-passout;pass:secret;-out;${tree}/Keys/Other.pvk"
    # Microsoft's key formats, which the toolkit reads without being told.
    "rsa;-in;${formats}/pkcs8pem/Keys/signing.pem;-outform;MSBLOB;-out;${formats}/msblob/Keys/signing.blob"
    "rsa;-in;${formats}/pkcs8pem/Keys/signing.pem;-outform;PVK;-pvk-none;-out;${formats}/pvk/Keys/signing.pvk"
    "rsa;-pubin;-inform;DER;-in;${WORK_DIR}/public/x509/Keys/Other.public.der;-outform;MSBLOB;-pubout;-out;${WORK_DIR}/public/msblob/Keys/other.blob"
    # Encrypted with the empty password, which the toolkit tries.
    "pkcs8;-topk8;-in;${formats}/pkcs8pem/Keys/signing.pem;-passout;pass:;-out;${formats}/pkcs8empty/Keys/signing.pem"
    "pkcs8;-topk8;-in;${formats}/pkcs8pem/Keys/signing.pem;-outform;DER;-passout;pass:;-out;${formats}/pkcs8emptyder/Keys/signing.p8"
    "pkcs8;-topk8;-in;${formats}/pkcs8pem/Keys/signing.pem;-v1;PBE-MD5-DES;-provider;legacy;-provider;default;-outform;DER;-passout;pass:;-out;${formats}/pkcs8legacy/Keys/signing.p8"
    "pkcs8;-topk8;-scrypt;-in;${formats}/pkcs8pem/Keys/signing.pem;-passout;pass:;-out;${formats}/pkcs8scrypt/Keys/signing.pem"
    "pkcs8;-topk8;-scrypt;-in;${formats}/pkcs8pem/Keys/signing.pem;-outform;DER;-passout;pass:;-out;${formats}/pkcs8scryptder/Keys/signing.p8"
    # Lenient forms of the leaked key that the toolkit reads.
    "pkey;-in;${formats}/pemblanks/Keys/signing.pem;-noout"
    "rsa;-inform;DER;-in;${formats}/nosign/Keys/signing.der;-noout"
    "pkey;-inform;DER;-in;${formats}/pieces/Keys/signing.p8;-noout")
  openssl(${command})
endforeach()
# The scratch tree also keeps the committed private keys where the source tree has them.
foreach(key "${signing}.private.der" "${small}.private.der")
  get_filename_component(folder "${tree}/${key}" DIRECTORY)
  file(COPY "${SOURCE_DIR}/${key}" DESTINATION "${folder}")
endforeach()

# The leaked key in archives, once after 72 MiB of zeros, once in archives
# nested five deep; an archive of over 4096 files.
set(archived "${WORK_DIR}/archived")
foreach(archive "formats/zip/Keys/keys.zip;--format=zip;signing.pem"
    "formats/tar/Keys/keys.tar;--format=gnutar;signing.pem" "formats/targz/Keys/keys.tar.gz;z;signing.pem"
    "formats/bomb/Data/bomb.tar.gz;z;zeros.bin;signing.pem" "archived/nest1.tar.gz;z;signing.pem"
    "archived/nest2.zip;--format=zip;nest1.tar.gz" "archived/nest3.tar;--format=gnutar;nest2.zip"
    "archived/nest4.tar.gz;z;nest3.tar" "formats/deeparchives/Data/deep.zip;--format=zip;nest4.tar.gz"
    "formats/manyfiles/Data/many.tar;--format=gnutar;many")
  list(POP_FRONT archive name option)
  get_filename_component(folder "${WORK_DIR}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  set(flags cf)
  if(option STREQUAL "z")
    set(flags czf)
    set(option "")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${flags} "${WORK_DIR}/${name}" ${option} ${archive}
    WORKING_DIRECTORY "${archived}" RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    fail("${name}: ${error}")
  endif()
endforeach()
file(REMOVE "${archived}/zeros.bin")
file(MAKE_DIRECTORY "${formats}/gz/Keys")
file(ARCHIVE_CREATE OUTPUT "${formats}/gz/Keys/signing.pem.gz" PATHS "${archived}/signing.pem" FORMAT raw
  COMPRESSION GZip)
# A git work tree that ignores a folder and a file holding the leaked key.
find_program(GIT git REQUIRED)
# A tree whose .git is an empty folder, inside a git work tree: the ignore
# rules of that other tree, and those the tree brings, are not its own.
file(MAKE_DIRECTORY "${formats}/outergit/tree/.git")
file(WRITE "${formats}/outergit/tree/.gitignore" "/Keys/\n")
file(COPY "${formats}/gitignored/Keys/signing.pem.tmp" DESTINATION "${formats}/outergit/tree/Keys")
foreach(repository gitignored outergit)
  execute_process(COMMAND "${GIT}" init -q WORKING_DIRECTORY "${formats}/${repository}" RESULT_VARIABLE result
    ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    fail("git init: ${error}")
  endif()
endforeach()
# Archives with the leaked key in their own bytes, a PKCS#12 file of version 2,
# and archives that cost much work to read.
execute_process(COMMAND "${PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/VerificationKeyArchives.py" "${WORK_DIR}"
  RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  fail("The key archives could not be made: ${error}")
endif()
# The toolkit reads the leaked key in each of these.
foreach(command
    "pkey;-in;${formats}/tartail/Keys/keys.tar;-noout"
    "pkey;-in;${formats}/ziptail/Keys/keys.zip;-noout"
    "pkey;-in;${formats}/gzcomment/Keys/notes.txt.gz;-noout"
    "rsa;-inform;DER;-in;${formats}/version2/Keys/signing.der;-noout"
    "rsa;-in;${formats}/version5/Keys/signing.key;-noout"
    "pkey;-inform;DER;-in;${formats}/version2pkcs8/Keys/signing.p8;-noout"
    "pkey;-inform;DER;-in;${formats}/extrabyte/Keys/signing.p8;-noout"
    "pkcs12;-in;${formats}/pkcs12v2/Keys/signing.p12;-passin;pass:;-nodes;-out;${WORK_DIR}/pkcs12v2.pem"
    "pkey;-in;${WORK_DIR}/pkcs12v2.pem;-noout"
    "pkey;-in;${formats}/pkcs8empty/Keys/signing.pem;-passin;pass:;-noout"
    "rsa;-inform;PVK;-in;${formats}/pvkempty/Keys/signing.pvk;-passin;pass:;-provider;legacy;-provider;default;-noout"
    "pkey;-inform;DER;-in;${formats}/pkcs8emptyder/Keys/signing.p8;-passin;pass:;-noout"
    "pkey;-inform;DER;-in;${formats}/pkcs8legacy/Keys/signing.p8;-passin;pass:;-provider;legacy;-provider;default;-noout"
    "pkey;-in;${formats}/pkcs8scrypt/Keys/signing.pem;-passin;pass:;-noout"
    "pkey;-inform;DER;-in;${formats}/pkcs8scryptder/Keys/signing.p8;-passin;pass:;-noout"
    "pkcs12;-in;${formats}/costlymac/Keys/signing.p12;-nomacver;-passin;pass:;-nodes;-out;${WORK_DIR}/costlymac.pem"
    "pkey;-in;${WORK_DIR}/costlymac.pem;-noout")
  openssl(${command})
endforeach()
# The leaked key in PEM's own encryption with the empty password, which the
# toolkit tries: the key is MD5 of the empty password and the IV's first half.
set(iv 00112233445566778899AABBCCDDEEFF)
file(MAKE_DIRECTORY "${formats}/pemempty/Keys")
openssl(rsa -in "${archived}/signing.pem" -traditional -outform DER -out "${WORK_DIR}/traditional.der")
execute_process(COMMAND "${PYTHON3}" -c "import hashlib; print(hashlib.md5(bytes.fromhex('${iv}')[:8]).hexdigest())"
  OUTPUT_VARIABLE pem_key OUTPUT_STRIP_TRAILING_WHITESPACE)
openssl(enc -aes-128-cbc -K ${pem_key} -iv ${iv} -in "${WORK_DIR}/traditional.der" -out "${WORK_DIR}/traditional.enc")
openssl(base64 -in "${WORK_DIR}/traditional.enc" -out "${WORK_DIR}/traditional.b64")
file(READ "${WORK_DIR}/traditional.b64" body)
# The markers in pieces, so that this file holds no such block itself.
set(marker "-----")
file(WRITE "${formats}/pemempty/Keys/signing.pem" "${marker}BEGIN RSA PRIVATE KEY${marker}\nProc-Type: 4,ENCRYPTED\n"
  "DEK-Info: AES-128-CBC,${iv}\n\n${body}${marker}END RSA PRIVATE KEY${marker}\n")
openssl(rsa -in "${formats}/pemempty/Keys/signing.pem" -passin pass: -noout)
# The leaked key in PEM with short headers and in an archive of what OpenSSL
# reads with the empty password among files with a password.
foreach(form colon nocolon spaces highbytes)
  openssl(pkey -in "${formats}/pemheader${form}/Keys/signing.pem" -noout)
  openssl(storeutl "${formats}/pemheader${form}/Keys/signing.pem")
endforeach()
# PKCS#12 files that openssl reads with no password, which their MAC opens,
# and not with the empty one.
foreach(form "" inner)
  set(no_password "${formats}/pkcs12nopassword${form}/Keys/signing.p12")
  openssl(pkcs12 -in "${no_password}" -passin pass: -nodes -out "${WORK_DIR}/nopassword.pem")
  openssl(pkey -in "${WORK_DIR}/nopassword.pem" -noout)
  execute_process(COMMAND "${OPENSSL}" pkcs12 -in "${no_password}" -passin pass: -nodes -nomacver
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    fail("${no_password}: the empty password opens it")
  endif()
endforeach()
# Ordinary encrypted files, made with OpenSSL's defaults and a password: 40
# PKCS#12 files in a tar.gz, 70 keys in one PEM file, a zip of three PKCS#12
# files of 1,500,000 iterations and one of 4,500,000. The same archive and PEM
# file also hold the leaked key with the empty password.
set(ordinary "${formats}/ordinary")
set(pki "${WORK_DIR}/pki/pki")
file(MAKE_DIRECTORY "${ordinary}/Data" "${ordinary}/Keys" "${formats}/amongpkcs12/Data" "${formats}/amongkeys/Keys"
  "${pki}" "${WORK_DIR}/slow")
openssl(req -x509 -key "${other_pem}" -subj /CN=Ordinary -days 1 -out "${WORK_DIR}/ordinary.crt")
set(password_keys "")
foreach(i RANGE 1 70)
  if(i LESS_EQUAL 40)
    openssl(pkcs12 -export -in "${WORK_DIR}/ordinary.crt" -inkey "${other_pem}" -passout pass:changeit
      -out "${pki}/client${i}.p12")
  endif()
  openssl(pkcs8 -topk8 -in "${other_pem}" -passout pass:secret -out "${WORK_DIR}/secret.pem")
  file(READ "${WORK_DIR}/secret.pem" secret_key)
  string(APPEND password_keys "${secret_key}")
  if(i EQUAL 35)
    file(READ "${formats}/pkcs8empty/Keys/signing.pem" empty_key)
    set(keys_before "${password_keys}")
  endif()
endforeach()
file(WRITE "${ordinary}/Keys/bundle.pem" "${password_keys}")
string(LENGTH "${keys_before}" before)
string(SUBSTRING "${password_keys}" ${before} -1 keys_after)
file(WRITE "${formats}/amongkeys/Keys/bundle.pem" "${keys_before}${empty_key}${keys_after}")
foreach(i 1 2 3)
  openssl(pkcs12 -export -in "${WORK_DIR}/ordinary.crt" -inkey "${other_pem}" -iter 1500000 -passout pass:changeit
    -out "${WORK_DIR}/slow/slow${i}.p12")
endforeach()
openssl(pkcs12 -export -nocerts -inkey "${other_pem}" -iter 4500000 -passout pass:changeit
  -out "${ordinary}/Keys/slowest.p12")
# The leaked key with the empty password and iteration counts far above the
# defaults, which openssl still reads in seconds.
file(MAKE_DIRECTORY "${formats}/pkcs8slow/Keys" "${formats}/pkcs12slow/Keys")
openssl(pkcs8 -topk8 -in "${formats}/pkcs8pem/Keys/signing.pem" -iter 2000000 -passout pass:
  -out "${formats}/pkcs8slow/Keys/signing.pem")
openssl(pkcs12 -export -nocerts -inkey "${formats}/pkcs8pem/Keys/signing.pem" -iter 4500000 -passout pass:
  -out "${formats}/pkcs12slow/Keys/signing.p12")
foreach(archive "${ordinary}/Data/pki.tar.gz;pki;czf;pki" "${ordinary}/Data/slow.zip;slow;cf;--format=zip;slow1.p12;slow2.p12;slow3.p12")
  list(POP_FRONT archive name folder flags)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${flags} "${name}" ${archive}
    WORKING_DIRECTORY "${WORK_DIR}/${folder}" RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    fail("${name}: ${error}")
  endif()
endforeach()
file(COPY "${formats}/pkcs12empty/Keys/signing.pfx" DESTINATION "${pki}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${formats}/amongpkcs12/Data/pki.tar.gz" pki
  WORKING_DIRECTORY "${WORK_DIR}/pki" RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  fail("pki.tar.gz: ${error}")
endif()
# A build tree of a scratch source tree, and one of another source tree.
foreach(tree ownbuild otherbuild)
  set(home "${formats}/${tree}")
  if(tree STREQUAL "otherbuild")
    set(home "${formats}/ownbuild")
  endif()
  file(WRITE "${formats}/${tree}/build/x/CMakeCache.txt"
    "CMAKE_CACHEFILE_DIR:INTERNAL=${formats}/${tree}/build/x\nCMAKE_HOME_DIRECTORY:INTERNAL=${home}\n")
  file(COPY "${archived}/signing.pem" DESTINATION "${formats}/${tree}/build/x/Keys")
endforeach()
# Folders whose CMakeCache.txt names itself and the tree by paths that lead
# there from where the check runs, as a file kept in any source tree can.
foreach(fake "relativebuild;." "procbuild;/proc/self/cwd")
  list(POP_FRONT fake folder top)
  file(WRITE "${formats}/${folder}/build/x/CMakeCache.txt"
    "CMAKE_CACHEFILE_DIR:INTERNAL=${top}/build/x\nCMAKE_HOME_DIRECTORY:INTERNAL=${top}\n")
  file(COPY "${archived}/signing.pem" DESTINATION "${formats}/${folder}/build/x/Keys")
endforeach()
# git(<folder> <argument>...): runs git there as a builder who commits.
function(git folder)
  execute_process(COMMAND "${GIT}" -c user.name=Builder -c user.email=builder@example.invalid -c commit.gpgsign=false
      -c protocol.file.allow=always ${ARGN} WORKING_DIRECTORY "${folder}" RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    fail("git ${ARGN}: ${error}")
  endif()
endfunction()
# commit_all(<folder>): a git work tree of the folder, everything in it committed.
function(commit_all folder)
  foreach(command "init;-q" "add;-A" "commit;-q;-m;Build")
    git("${folder}" ${command})
  endforeach()
endfunction()
# A build tree of a source tree whose files are committed, beside one that git
# does not track: the source tree a git work tree, and one below the top of a
# git work tree.
set(committed "${formats}/committedbuild")
set(below "${formats}/committedbelow/sdk")
foreach(repository "${committed};${committed}" "${formats}/committedbelow;${below}")
  list(POP_FRONT repository repository_top build_source)
  foreach(folder x a)
    file(WRITE "${build_source}/build/${folder}/CMakeCache.txt"
      "CMAKE_CACHEFILE_DIR:INTERNAL=${build_source}/build/${folder}\nCMAKE_HOME_DIRECTORY:INTERNAL=${build_source}\n")
    file(COPY "${archived}/signing.pem" DESTINATION "${build_source}/build/${folder}/Keys")
    if(folder STREQUAL "x")
      commit_all("${repository_top}")
    endif()
  endforeach()
endforeach()
# A build tree of the source tree committed in a submodule of it.
set(with_submodule "${formats}/committedsubmodule")
set(vendored "${with_submodule}/vendor/build/x")
file(WRITE "${WORK_DIR}/vendor/README" "Vendored.\n")
file(WRITE "${with_submodule}/README" "Top.\n")
commit_all("${WORK_DIR}/vendor")
commit_all("${with_submodule}")
git("${with_submodule}" submodule add -q "${WORK_DIR}/vendor" vendor)
file(WRITE "${vendored}/CMakeCache.txt"
  "CMAKE_CACHEFILE_DIR:INTERNAL=${vendored}\nCMAKE_HOME_DIRECTORY:INTERNAL=${with_submodule}\n")
file(COPY "${archived}/signing.pem" DESTINATION "${vendored}/Keys")
git("${with_submodule}/vendor" add -A)
git("${with_submodule}/vendor" commit -q -m Build)
git("${with_submodule}" add -A)
git("${with_submodule}" commit -q -m Build)

# A git folder below the top of the tree, and a folder no builder can list.
file(COPY "${archived}/signing.pem" DESTINATION "${formats}/gitbelow/Sub/.git")
file(WRITE "${formats}/gitbelow/Sub/Notes.txt" "Kept.\n")
file(COPY "${archived}/signing.pem" DESTINATION "${locked}")
execute_process(COMMAND chmod 000 "${locked}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("chmod ${locked}: ${result}")
endif()

# A tree with nothing but a copy of the fresh key's public half.
set(copy_tree "${WORK_DIR}/copy-tree")
file(COPY "${WORK_DIR}/fresh.der" DESTINATION "${copy_tree}/Keys")

set(same "the same RSA key as ${signing}.private.der in the source tree")
set(factor "an RSA modulus with a prime factor of")
set(wrong_size "a 2048-bit RSA key. The verification key must be a 4096-bit RSA key.")
set(passed_over "passed over, no RSA key")
set(encrypted "encrypted, not checked")
set(shares "shares a prime factor with the RSA key in")
set(alone "whose factors follow from the key alone")
set(skipped "skipped")
set(beyond "rounds of key derivation, more than a builder's key takes, not read")
# The check bounds its work by counts, not by time; this only catches a case
# that runs away (a loaded two-core machine takes several times a quiet one's).
set(seconds 120)
# label | key file | tree (empty: the source tree) | expected failure text (empty: accepted)
#   | texts the output must hold, separated by "+" | a variable the check is run with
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
  "fresh 4096-bit key in a tree full of key material|${WORK_DIR}/fresh.der|${tree}||Keys/Ec.public.der: ${passed_over}+Keys/Ec.private.der: ${passed_over}+Junk/Text.der: ${passed_over}+Junk/Deep.der: ${passed_over}+Keys/ContainerSigning.enc.pem: ${encrypted}+Keys/Other.enc.der: ${encrypted}+Keys/Other.scrypt.pem: ${encrypted}+Keys/Other.traditional.pem: ${encrypted}+Keys/Other.secret.p12: ${encrypted}+Keys/encrypted_rsa: ${encrypted}+Keys/Other.ppk: ${encrypted}+Keys/Other.pvk: ${encrypted}+a key hidden in program code or data cannot be checked"
  "fresh 4096-bit key beside a copy of it|${WORK_DIR}/fresh.der|${copy_tree}|"
  "committed test key in the scratch tree|${test_key}|${tree}|${same}"
  "the second prime of the committed 2048-bit key times a prime|${WORK_DIR}/sharedsmallprime.der|${tree}|${factor} ${small}.private.der"
  "an unrelated private key's modulus times a prime|${WORK_DIR}/pkcs1shared.der|${tree}|${factor} Keys/Other."
  "the third prime of a three-prime key times a prime|${WORK_DIR}/threeprimeshared.der|${tree}|${factor} Keys/ThreePrimes.private.der"
  "private key as PKCS#8 PEM|${WORK_DIR}/leaked.der|${formats}/pkcs8pem|${factor} Keys/signing.pem"
  "private key as PKCS#1 PEM|${WORK_DIR}/leaked.der|${formats}/pkcs1pem|${factor} Keys/signing.key"
  "private key as DER under another name|${WORK_DIR}/leaked.der|${formats}/dername|${factor} Keys/signing.bin"
  "private key as DER, upper-case extension|${WORK_DIR}/leaked.der|${formats}/derupper|${factor} KEYS/SIGNING.DER"
  "private key as unencrypted OpenSSH key|${WORK_DIR}/leaked.der|${formats}/openssh|${factor} Keys/id_rsa"
  "private key as unencrypted PuTTY key|${WORK_DIR}/leaked.der|${formats}/putty|${factor} Keys/signing.ppk"
  "private key in PKCS#12 without a password|${WORK_DIR}/leaked.der|${formats}/pkcs12|${factor} Keys/signing.p12"
  "private key in PKCS#12 with an empty password|${WORK_DIR}/leaked.der|${formats}/pkcs12empty|${factor} Keys/signing.pfx"
  "private key after its certificate|${WORK_DIR}/leaked.der|${formats}/withcert|${factor} Keys/signing.crt"
  "private key with zeroed primes|${WORK_DIR}/leaked.der|${formats}/zeroed|${factor} Keys/Signing.private.der"
  "private exponent of the key, modulus and primes zeroed|${WORK_DIR}/exponent.der|${formats}/exponent|whose private exponent is in Keys/Signing.private.der"
  "a prime of a public key times a prime|${WORK_DIR}/publicshared.der|${WORK_DIR}/public/x509|${shares} Keys/Other.public.der"
  "a prime of a PKCS#1 PEM public key times a prime|${WORK_DIR}/publicshared.der|${WORK_DIR}/public/pkcs1pem|${shares} Keys/other.pem"
  "a prime of an OpenSSH public key times a prime|${WORK_DIR}/publicshared.der|${WORK_DIR}/public/ssh|${shares} Keys/other.pub"
  "a prime of an RSASSA-PSS public key times a prime|${WORK_DIR}/publicshared.der|${WORK_DIR}/public/pss|${shares} Keys/other.pss.der"
  "a prime of an SSH2 public key times a prime|${WORK_DIR}/publicshared.der|${WORK_DIR}/public/ssh2|${shares} Keys/other.ssh2"
  "a prime of a certificate's key times a prime|${WORK_DIR}/publicshared.der|${WORK_DIR}/public/cert|${shares} Certs/other.crt"
  "the retired development key times a prime|${WORK_DIR}/retired.der|${copy_tree}|${factor} a retired key"
  "a prime modulus|${WORK_DIR}/prime.der|${copy_tree}|${alone} (it is prime)"
  "a perfect power|${WORK_DIR}/power.der|${copy_tree}|${alone} (a perfect power)"
  "a small factor|${WORK_DIR}/smallfactor.der|${copy_tree}|${alone} (the factor 65521)"
  "two primes close together|${WORK_DIR}/closeprimes.der|${copy_tree}|${alone} (two primes close together)"
  "private key as PEM with blanks in its base64|${WORK_DIR}/leaked.der|${formats}/pemblanks|${factor} Keys/signing.pem"
  "private key as PKCS#1 DER without sign bytes|${WORK_DIR}/leaked.der|${formats}/nosign|${factor} Keys/signing.der"
  "private key as PKCS#8 DER with its OCTET STRING in pieces|${WORK_DIR}/leaked.der|${formats}/pieces|${factor} Keys/signing.p8"
  "private key as a Microsoft key blob|${WORK_DIR}/leaked.der|${formats}/msblob|${factor} Keys/signing.blob"
  "private key as an unencrypted PVK file|${WORK_DIR}/leaked.der|${formats}/pvk|${factor} Keys/signing.pvk"
  "a prime of a Microsoft public key blob times a prime|${WORK_DIR}/publicshared.der|${WORK_DIR}/public/msblob|${shares} Keys/other.blob"
  "private key beside a file named CMakeCache.txt|${WORK_DIR}/leaked.der|${formats}/cmakecache|${factor} Tools/data/signing.pem"
  "private key in the build tree|${WORK_DIR}/leaked.der|${formats}/buildtree||out/: ${skipped}, the build tree|BINARY_DIR=${formats}/buildtree/out"
  "private key that a git work tree around the tree ignores|${WORK_DIR}/leaked.der|${formats}/outergit/tree|${factor} Keys/signing.pem.tmp"
  "private key in what git ignores|${WORK_DIR}/leaked.der|${formats}/gitignored||out/: ${skipped}, ignored by git+Keys/signing.pem.tmp: ${skipped}, ignored by git"
  "private key at the start of a 1.1 MB file|${WORK_DIR}/leaked.der|${formats}/large|${factor} Keys/signing.pem"
  "private key as DER padded past 1 MiB|${WORK_DIR}/leaked.der|${formats}/derpadded|${factor} Keys/signing.der"
  "private key past the first 8 MiB of a file|${WORK_DIR}/leaked.der|${formats}/huge||Data/Big.bin: only its first 8 MiB read"
  "private key in a zip archive|${WORK_DIR}/leaked.der|${formats}/zip|${factor} signing.pem in Keys/keys.zip"
  "private key in a tar archive|${WORK_DIR}/leaked.der|${formats}/tar|${factor} signing.pem in Keys/keys.tar"
  "private key in a tar.gz archive|${WORK_DIR}/leaked.der|${formats}/targz|${factor} signing.pem in Keys/keys.tar.gz"
  "private key compressed with gzip|${WORK_DIR}/leaked.der|${formats}/gz|${factor} Keys/signing.pem.gz"
  "private key after 72 MiB of zeros in a tar.gz archive|${WORK_DIR}/leaked.der|${formats}/bomb||Data/bomb.tar.gz: not read beyond more than 64 MiB unpacked"
  "private key in archives nested five deep|${WORK_DIR}/leaked.der|${formats}/deeparchives||nest1.tar.gz in nest2.zip in nest3.tar in nest4.tar.gz in Data/deep.zip: an archive nested 5 deep, not read"
  "fresh 4096-bit key beside an archive of over 4096 files|${WORK_DIR}/fresh.der|${formats}/manyfiles||Data/many.tar: not read beyond more than 4096 members"
  "fresh 4096-bit key beside 1 MB of nested indefinite lengths|${WORK_DIR}/fresh.der|${formats}/nested||Junk/Nested.der: ${passed_over}"
  "fresh 4096-bit key beside 40 keys with zeroed moduli|${WORK_DIR}/fresh.der|${formats}/bundle|Keys/Bundle.der in the source tree takes more work to read than any key needs"
  "private key after a tar archive's end blocks|${WORK_DIR}/leaked.der|${formats}/tartail|${factor} Keys/keys.tar"
  "private key after the end blocks of a gzipped tar archive|${WORK_DIR}/leaked.der|${formats}/targztail|${factor} Keys/keys.tar.gz"
  "private key gzipped, junk after the gzip member|${WORK_DIR}/leaked.der|${formats}/gzjunk|${factor} Keys/signing.pem.gz"
  "private key gzipped, cut short before the CRC|${WORK_DIR}/leaked.der|${formats}/gzcut|${factor} Keys/signing.pem.gz"
  "private key after a zip archive's end record|${WORK_DIR}/leaked.der|${formats}/ziptail|${factor} Keys/keys.zip"
  "private key in a gzip header's comment|${WORK_DIR}/leaked.der|${formats}/gzcomment|${factor} Keys/notes.txt.gz"
  "private key as PKCS#1 DER of version 2|${WORK_DIR}/leaked.der|${formats}/version2|${factor} Keys/signing.der"
  "private key as PKCS#1 PEM of version 5|${WORK_DIR}/leaked.der|${formats}/version5|${factor} Keys/signing.key"
  "private key of version 2 in PKCS#8 DER with a byte after it|${WORK_DIR}/leaked.der|${formats}/version2pkcs8|${factor} Keys/signing.p8"
  "private key as PKCS#8 DER with a byte after it|${WORK_DIR}/leaked.der|${formats}/extrabyte|${factor} Keys/signing.p8"
  "private key in PKCS#12 of version 2 with an empty password|${WORK_DIR}/leaked.der|${formats}/pkcs12v2|${factor} Keys/signing.p12"
  "private key as PKCS#8 PEM encrypted with the empty password|${WORK_DIR}/leaked.der|${formats}/pkcs8empty|${factor} Keys/signing.pem"
  "private key as PKCS#8 DER encrypted with the empty password|${WORK_DIR}/leaked.der|${formats}/pkcs8emptyder|${factor} Keys/signing.p8"
  "private key as PKCS#8 DER of a legacy scheme encrypted with the empty password|${WORK_DIR}/leaked.der|${formats}/pkcs8legacy|${factor} Keys/signing.p8"
  "private key as PKCS#8 PEM encrypted with scrypt and the empty password|${WORK_DIR}/leaked.der|${formats}/pkcs8scrypt|${factor} Keys/signing.pem"
  "private key as PKCS#8 DER encrypted with scrypt and the empty password|${WORK_DIR}/leaked.der|${formats}/pkcs8scryptder|${factor} Keys/signing.p8"
  "private key in PKCS#12 whose MAC takes 2^30 rounds|${WORK_DIR}/leaked.der|${formats}/costlymac|${factor} Keys/signing.p12"
  "fresh 4096-bit key beside a zip of PKCS#12 files of 2^30 rounds|${WORK_DIR}/fresh.der|${formats}/costlyzip||costly00.p12 in Data/copies.zip: encrypted with 2147483648 ${beyond}+costly19.p12 in Data/copies.zip: encrypted with 2147483648 ${beyond}"
  "fresh 4096-bit key beside an encrypted key of 2^30 rounds|${WORK_DIR}/fresh.der|${formats}/costlykey||Keys/signing.p8: encrypted with 2147483648 ${beyond}"
  "fresh 4096-bit key beside scrypt keys of hostile parameters|${WORK_DIR}/fresh.der|${formats}/scrypthostile||Keys/few.p8: ${encrypted}+Keys/large.p8: encrypted with 33554432 ${beyond}+Keys/huge.p8: encrypted with 2^64 or more ${beyond}+Keys/megabytes.p8: encrypted with 2^64 or more ${beyond}"
  "fresh 4096-bit key beside a zip of bzip2 members with a wrong CRC|${WORK_DIR}/fresh.der|${formats}/bz2crc||Data/members.zip: not read beyond more than 64 MiB unpacked"
  "fresh 4096-bit key beside a zip of bzip2 files with a wrong CRC|${WORK_DIR}/fresh.der|${formats}/bz2files||Data/files.zip: not read beyond more than 64 MiB unpacked"
  "private key in a build tree of the source tree|${WORK_DIR}/leaked.der|${formats}/ownbuild||build/x/: ${skipped}, a build tree of this source tree"
  "private key in a folder whose CMakeCache.txt names the tree by relative paths|${WORK_DIR}/leaked.der|${formats}/relativebuild|${factor} build/x/Keys/signing.pem"
  "private key in a folder whose CMakeCache.txt names the tree through /proc/self/cwd|${WORK_DIR}/leaked.der|${formats}/procbuild|${factor} build/x/Keys/signing.pem"
  "private key in PEM's own encryption with the empty password|${WORK_DIR}/leaked.der|${formats}/pemempty|${factor} Keys/signing.pem"
  "private key as a PVK file encrypted with the empty password|${WORK_DIR}/leaked.der|${formats}/pvkempty|${factor} Keys/signing.pvk"
  "fresh 4096-bit key beside one small encrypted key a thousand times|${WORK_DIR}/fresh.der|${formats}/manyencrypted||Keys/bundle.der: ${encrypted}"
  "fresh 4096-bit key beside hundreds of small encrypted keys|${WORK_DIR}/fresh.der|${formats}/manydistinct|Keys/bundle.der in the source tree takes more work to read than any key needs (more than 512 tries of the empty password"
  "fresh 4096-bit key beside forty encrypted keys of a million iterations|${WORK_DIR}/fresh.der|${formats}/millionkeys|Keys/bundle.der in the source tree takes more work to read than any key needs (more than 33554432 rounds"
  "fresh 4096-bit key beside ordinary encrypted files|${WORK_DIR}/fresh.der|${formats}/ordinary||pki/client1.p12 in Data/pki.tar.gz: ${encrypted}+pki/client40.p12 in Data/pki.tar.gz: ${encrypted}+Keys/bundle.pem: ${encrypted}+slow1.p12 in Data/slow.zip: ${encrypted}+slow3.p12 in Data/slow.zip: ${encrypted}+Keys/slowest.p12: ${encrypted}"
  "private key in PKCS#12 that opens with no password, not the empty one|${WORK_DIR}/leaked.der|${formats}/pkcs12nopassword|${factor} Keys/signing.p12"
  "private key with the empty password among 70 keys with a password|${WORK_DIR}/leaked.der|${formats}/amongkeys|${factor} Keys/bundle.pem"
  "private key in PKCS#12 with the empty password among 40 with a password|${WORK_DIR}/leaked.der|${formats}/amongpkcs12|${factor} pki/signing.pfx in Data/pki.tar.gz"
  "private key in a committed build tree of the source tree|${WORK_DIR}/leaked.der|${committed}|${factor} build/x/Keys/signing.pem|build/a/: ${skipped}, a build tree of this source tree"
  "private key in a committed build tree, configured into|${WORK_DIR}/leaked.der|${committed}|${factor} build/x/Keys/signing.pem||BINARY_DIR=${committed}/build/x"
  "private key in a committed build tree of a source tree below the top of a git work tree|${WORK_DIR}/leaked.der|${below}|${factor} build/x/Keys/signing.pem|build/a/: ${skipped}, a build tree of this source tree"
  "private key in a build tree of the source tree committed in its submodule|${WORK_DIR}/leaked.der|${with_submodule}|${factor} vendor/build/x/Keys/signing.pem"
  "private key as PKCS#8 encrypted with the empty password in 2,000,000 iterations|${WORK_DIR}/leaked.der|${formats}/pkcs8slow|${factor} Keys/signing.pem"
  "private key in PKCS#12 with the empty password and 4,500,000 iterations|${WORK_DIR}/leaked.der|${formats}/pkcs12slow|${factor} Keys/signing.p12"
  "private key in PEM, a short header with a colon on its first line|${WORK_DIR}/leaked.der|${formats}/pemheadercolon|${factor} Keys/signing.pem"
  "private key in PEM, a short header without a colon|${WORK_DIR}/leaked.der|${formats}/pemheadernocolon|${factor} Keys/signing.pem"
  "private key in PEM, a short header ended by a line of blanks|${WORK_DIR}/leaked.der|${formats}/pemheaderspaces|${factor} Keys/signing.pem"
  "private key in PEM, a short header ended by a line of bytes over 127|${WORK_DIR}/leaked.der|${formats}/pemheaderhighbytes|${factor} Keys/signing.pem"
  "private key as a tar member of a type GNU tar extracts as a regular file|${WORK_DIR}/leaked.der|${formats}/tartype|${factor} signing.der in Keys/keys.tar"
  "private key at the bottom of a tree a thousand folders deep|${WORK_DIR}/leaked.der|${formats}/deep|${factor} d/d/d/d/"
  "private key in a build tree of another source tree|${WORK_DIR}/leaked.der|${formats}/otherbuild|${factor} build/x/Keys/signing.pem"
  "fresh 4096-bit key beside a git folder below the top and a folder it cannot list|${WORK_DIR}/fresh.der|${formats}/gitbelow||Sub/.git/: ${skipped}, a git folder+Locked/: cannot be listed"
  "fresh 4096-bit key beside a PKCS#12 file, no openssl|${WORK_DIR}/fresh.der|${formats}/pkcs12empty|Keys/signing.pfx in the source tree is a PKCS#12 file, and there is no openssl to read it||LORIX_OPENSSL=${WORK_DIR}/no-openssl"
)
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(LENGTH fields count)
  foreach(i RANGE 5)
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
  set(definition "")
  if(NOT field5 STREQUAL "")
    set(definition "-D${field5}")
  endif()
  string(TIMESTAMP start "%s")
  # Run from the top of the tree it reads, as a configure from a source tree is.
  execute_process(COMMAND ${as_builder} "${CMAKE_COMMAND}" -DKEY=${key} -DSOURCE_DIR=${source} -DLORIX_PYTHON3=${LORIX_PYTHON3}
      ${definition} -P "${CHECK}" WORKING_DIRECTORY "${source}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  string(TIMESTAMP end "%s")
  math(EXPR took "${end} - ${start}")
  if(took GREATER seconds)
    list(APPEND failures "${label}: took ${took} s")
  endif()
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
  fail("${failures}")
endif()
remove_scratch()
