# The libraries of the Windows build: static, cross-built from Debian's source
# packages by scripts/windows-deps.sh into BREVANTIS_WINDOWS_DEPS. They get
# the same target names the Linux build finds through pkg-config and CMake's
# modules, so the modules' CMakeLists are the same on both systems.
set(deps ${BREVANTIS_WINDOWS_DEPS})
if(NOT deps OR NOT EXISTS ${deps}/lib/libcrypto.a)
  message(FATAL_ERROR "BREVANTIS_WINDOWS_DEPS does not name the built dependencies (scripts/windows-deps.sh)")
endif()
set(mingw_lib /usr/x86_64-w64-mingw32/lib)

function(brevantis_static_import target)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFINES;SYSTEM;INCLUDES" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(files "")
  foreach(lib IN LISTS ARG_LIBS)
    if(EXISTS ${deps}/lib/lib${lib}.a)
      list(APPEND files ${deps}/lib/lib${lib}.a)
    elseif(EXISTS ${mingw_lib}/lib${lib}.a)
      list(APPEND files ${mingw_lib}/lib${lib}.a)
    else()
      # Reported, not fatal: only what links it fails (while a library is
      # still being built, the others can be worked on).
      message(WARNING "lib${lib}.a is missing in ${deps}/lib")
      list(APPEND files ${deps}/lib/lib${lib}.a)
    endif()
  endforeach()
  set(includes ${deps}/include ${ARG_INCLUDES})
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_LINK_LIBRARIES "${files};${ARG_SYSTEM}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
endfunction()

# Every library is static: one group lets the linker resolve references
# between them whatever order CMake lists them in (libssl after libcrypto).
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group")

find_package(Threads REQUIRED)
brevantis_static_import(ZLIB::ZLIB LIBS z)
brevantis_static_import(OpenSSL::Crypto LIBS crypto SYSTEM ws2_32 crypt32 bcrypt advapi32 user32)
brevantis_static_import(OpenSSL::SSL LIBS ssl SYSTEM OpenSSL::Crypto)
brevantis_static_import(PkgConfig::LIBSSH2 LIBS ssh2 SYSTEM OpenSSL::Crypto ws2_32)
brevantis_static_import(CURL::libcurl LIBS curl DEFINES CURL_STATICLIB
  SYSTEM PkgConfig::LIBSSH2 OpenSSL::SSL ZLIB::ZLIB ws2_32 crypt32 bcrypt iphlpapi)
brevantis_static_import(LibXml2::LibXml2 LIBS xml2 DEFINES LIBXML_STATIC SYSTEM ws2_32 INCLUDES ${deps}/include/libxml2)
brevantis_static_import(yaml-cpp LIBS yaml-cpp)
brevantis_static_import(PkgConfig::UTF8PROC LIBS utf8proc DEFINES UTF8PROC_STATIC)
brevantis_static_import(PkgConfig::LIBZIP LIBS zip SYSTEM ZLIB::ZLIB bcrypt advapi32)
brevantis_static_import(PkgConfig::BROTLIDEC LIBS brotlidec-static brotlicommon-static)
# The image libraries of the web derivatives.
brevantis_static_import(JPEG::JPEG LIBS jpeg)
brevantis_static_import(PkgConfig::LIBPNG16 LIBS png16 SYSTEM ZLIB::ZLIB)
brevantis_static_import(PkgConfig::LIBTIFF4 LIBS tiff SYSTEM JPEG::JPEG ZLIB::ZLIB)
brevantis_static_import(PkgConfig::LCMS2 LIBS lcms2)
brevantis_static_import(nlohmann_json::nlohmann_json)
brevantis_static_import(CLI11::CLI11)
# The web server: TLS through OpenSSL as on Linux; Windows' sockets.
brevantis_static_import(PkgConfig::HTTPLIB DEFINES CPPHTTPLIB_OPENSSL_SUPPORT
  SYSTEM OpenSSL::SSL ws2_32 crypt32)
brevantis_static_import(PkgConfig::UPDATE_HTTPLIB DEFINES CPPHTTPLIB_OPENSSL_SUPPORT
  SYSTEM OpenSSL::SSL ws2_32 crypt32)

if(BREVANTIS_TESTS)
  enable_testing()
  brevantis_static_import(GTest::gtest LIBS gtest SYSTEM Threads::Threads)
  brevantis_static_import(GTest::gtest_main LIBS gtest_main SYSTEM GTest::gtest)
  brevantis_static_import(GTest::gmock LIBS gmock SYSTEM GTest::gtest)
  include(GoogleTest)
endif()
