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
