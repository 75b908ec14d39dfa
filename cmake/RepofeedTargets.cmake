# cmake/RepofeedTargets.cmake - one-line declarations of the project's libraries and tests.
# Which folder may use which is HACKING.md's table; tools/check-layers holds every include and
# every dependency named here to it.

# repofeed_library(<folder> SRCS <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
# Declares repofeed_<folder> as a static library of the sources named. Its users include its
# headers as "<folder>/<file>.h", so the project root is on their include path. A dependency is
# PRIVATE unless one of the folder's headers includes that dependency's headers: only then do
# the library's users need what it needs to compile, and only then is it PUBLIC.
function(repofeed_library name)
  cmake_parse_arguments(ARG "" "" "SRCS;PUBLIC;PRIVATE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "repofeed_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}; "
                        "dependencies go after PUBLIC or PRIVATE")
  endif()
  add_library(repofeed_${name} STATIC ${ARG_SRCS})
  target_include_directories(repofeed_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(repofeed_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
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
