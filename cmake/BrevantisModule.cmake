# brevantis_module(NAME [DEPS lib...])
#
# Builds the folder as the static library brevantis_NAME from every *.cpp that
# is not a test, and its *_test.cpp files into one GoogleTest executable run
# by ctest, linked with the shared test support (testsupport/). Headers are
# included from the project root ("kvstore/db.hpp").
# brevantis_project_modules(OUT lib...) sets OUT to the project modules among
# the libraries ("brevantis_config" -> "config"), comma-separated.
function(brevantis_project_modules out)
  set(modules "")
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^brevantis_(.+)$")
      list(APPEND modules ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(JOIN modules "," modules)
  set(${out} "${modules}" PARENT_SCOPE)
endfunction()

function(brevantis_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  set(target brevantis_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)  # headers only, for now
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} ${scope} ${ARG_DEPS})

  # The module's folder and the project modules it links are the layering
  # that the include check holds every source to (cmake/CheckLayers.py).
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  brevantis_project_modules(own_deps ${ARG_DEPS})
  brevantis_project_modules(own_test_deps ${ARG_TEST_DEPS})
  set_property(GLOBAL APPEND PROPERTY BREVANTIS_LAYERS "${name} ${folder} ${own_deps} ${own_test_deps}")

  if(BREVANTIS_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE
        ${target} brevantis_testsupport ${ARG_TEST_DEPS} GTest::gtest_main GTest::gmock)
      gtest_discover_tests(${target}_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 600)
    endif()
  endif()
endfunction()

# brevantis_embed(TARGET SYMBOL FILE...) turns files into a generated C++
# source that maps each file's name (relative to the project root) to its
# bytes, so the executable carries them and never reads them from disk.
function(brevantis_embed target symbol)
  set(out ${PROJECT_BINARY_DIR}/generated/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSYMBOL=${symbol} -DROOT=${PROJECT_SOURCE_DIR}
            "-DFILES=${ARGN}" -P ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
