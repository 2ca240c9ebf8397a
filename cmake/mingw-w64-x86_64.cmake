# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX threads,
# so std::thread and std::mutex work). Libraries are searched only in the
# MinGW sysroot and in the folder of our own cross-built dependencies
# (BREVANTIS_WINDOWS_DEPS, from the environment or the cache), never among the
# host's Linux libraries. Test programs run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${host}-g++-posix)
set(CMAKE_RC_COMPILER ${host}-windres)
set(CMAKE_AR ${host}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${host}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT BREVANTIS_WINDOWS_DEPS AND DEFINED ENV{BREVANTIS_WINDOWS_DEPS})
  set(BREVANTIS_WINDOWS_DEPS $ENV{BREVANTIS_WINDOWS_DEPS})
endif()
# try_compile projects read this file again and need the same value.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BREVANTIS_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${host} ${BREVANTIS_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(BREVANTIS_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(BREVANTIS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BREVANTIS_WINE})
endif()
