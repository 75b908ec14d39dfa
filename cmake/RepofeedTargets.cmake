# cmake/RepofeedTargets.cmake - one-line declarations of the project's libraries and tests.
# A library's DEPS are the folders it may include; nothing else is on its include path's
# link line, so an include that runs the wrong way fails to link.

# repofeed_library(<folder> SRCS <files...> DEPS <targets...>)
# Declares repofeed_<folder> as a static library of the sources named.
function(repofeed_library name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  add_library(repofeed_${name} STATIC ${ARG_SRCS})
  target_include_directories(repofeed_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(repofeed_${name} PUBLIC ${ARG_DEPS})
endfunction()

# repofeed_test(<name> SRCS <files...> DEPS <targets...>)
# One GoogleTest program under ctest; the test links only what it names.
function(repofeed_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SRCS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
