# The version, channel and build date are fixed when the build is configured.
# SOURCE_DATE_EPOCH, when set, makes the date reproducible.
set(BREVANTIS_CHANNEL "stable")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND date -d "@$ENV{SOURCE_DATE_EPOCH}" "+%Y-%m-%d %H:%M:%S %z %Z"
                  OUTPUT_VARIABLE BREVANTIS_BUILD_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  execute_process(COMMAND date "+%Y-%m-%d %H:%M:%S %z %Z"
                  OUTPUT_VARIABLE BREVANTIS_BUILD_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_info.hpp.in
               ${PROJECT_BINARY_DIR}/generated/build_info.hpp @ONLY)

# Releases. The base address of the release host (the environment variable
# of the same name overrides it at run time) and the public half of the
# publisher's release key, a SubjectPublicKeyInfo PEM in base64 on one line.
# The private half is kept by the publisher, never in this repository.
set(BREVANTIS_RELEASE_URL "" CACHE STRING "Base address of the release host (https)")
set(BREVANTIS_RELEASE_PUBKEY
    "LS0tLS1CRUdJTiBQVUJMSUMgS0VZLS0tLS0KTUlJQklqQU5CZ2txaGtpRzl3MEJBUUVGQUFPQ0FROEFNSUlCQ2dLQ0FRRUE4dElEQVFWcmNCa01ON0dJMnNzaAp3dkVrZmk3MURQQnpsNi82aXNnQ3U2cDVQcTdvRk9oUjdtZHdwZkFrUUJOTzVNaUdXY0hKY1RhMUdPRjFMdm1CCjlPYm9iRlJINW5IeG44YWhCL08xWlNZS05ka3N6eXRyaDU3NWVBYjA2bEs1enE5MS9ERUVZVUN2SU1hVGpqOC8Kclh3TkVhSHNkM2FQTWRHQWlnS0k0NlpGSE1oYkhoZ2JRWlRtbUNiNzF2QU5yZkIrNnhFZnZjUG5PVDlpcm1JdwpNZ2JKbUlrNW1jZ1hoN1dhTlVlbE5OY2NwWWZ0azd6aURFNGRTTXBEREx5MWw1Z2dQQXNTRnkwWkJyVTM4bXJVCk9MeWYwd2NGSGFKVGJ4ZDU3aUNMUm1xSi92ODRML0Z1dnF2SzQ4U0hnQ3VBN3FPT25PZGQ3eUdWcEtLTG51c1AKZHdJREFRQUIKLS0tLS1FTkQgUFVCTElDIEtFWS0tLS0tCg=="
    CACHE STRING "Release signing key: PEM public key, base64 on one line (two, space-separated, while the key changes)")
# Two keys only while the release key changes (docs/releases.md).
string(REPLACE " " ";" pubkey_lines "${BREVANTIS_RELEASE_PUBKEY}")
list(LENGTH pubkey_lines pubkey_count)
if(pubkey_count LESS 1 OR pubkey_count GREATER 2)
  message(FATAL_ERROR "BREVANTIS_RELEASE_PUBKEY must be one base64 line of 604 characters, or two separated by a space")
endif()
foreach(pubkey_line IN LISTS pubkey_lines)
  string(LENGTH "${pubkey_line}" pubkey_length)
  if(NOT pubkey_length EQUAL 604 OR NOT pubkey_line MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "BREVANTIS_RELEASE_PUBKEY must be one base64 line of 604 characters, or two separated by a space")
  endif()
endforeach()

# The version and release key differ per executable: tests build variants of
# the program with a key of their own and with a newer version, to publish
# and install real releases on loopback. Every executable that links
# brevantis_app names its identity once:
#   brevantis_build_identity(TARGET VERSION PUBKEY)
function(brevantis_build_identity target version pubkey)
  set(IDENTITY_VERSION "${version}")
  set(IDENTITY_PUBKEY "${pubkey}")
  set(out ${PROJECT_BINARY_DIR}/generated/identity_${target}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/identity.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

# The release key of the test builds: made once per build folder, never
# shipped. Its private half signs the releases that tests publish.
if(BREVANTIS_TESTS)
  set(BREVANTIS_TEST_RELEASE_KEY ${PROJECT_BINARY_DIR}/release-test/release-key.pem)
  if(NOT EXISTS ${BREVANTIS_TEST_RELEASE_KEY})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/release-test)
    execute_process(COMMAND openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048
                            -out ${BREVANTIS_TEST_RELEASE_KEY}
                    RESULT_VARIABLE keygen_rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT keygen_rc EQUAL 0)
      message(FATAL_ERROR "openssl could not make the test release key")
    endif()
  endif()
  execute_process(COMMAND sh -c "openssl pkey -in '${BREVANTIS_TEST_RELEASE_KEY}' -pubout | base64 -w0"
                  OUTPUT_VARIABLE BREVANTIS_TEST_RELEASE_PUBKEY RESULT_VARIABLE pub_rc)
  if(NOT pub_rc EQUAL 0)
    message(FATAL_ERROR "openssl could not read the test release key")
  endif()
  # The version of the newer release that tests publish: the next minor.
  math(EXPR next_minor "${PROJECT_VERSION_MINOR} + 1")
  set(BREVANTIS_TEST_NEXT_VERSION "${PROJECT_VERSION_MAJOR}.${next_minor}.0")
endif()
