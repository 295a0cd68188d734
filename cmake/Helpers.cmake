include(GoogleTest)

# wm_add_test(NAME SOURCES src... LIBS lib...)
# One GoogleTest executable; its cases are listed to CTest when the tests run,
# so building stays quick.
function(wm_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "WM_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# wm_add_bench(NAME SOURCES src... LIBS lib...)
# Benchmarks are built with everything else so they cannot rot, but they are
# not part of the ctest run: run them with `make bench`.
function(wm_add_bench name)
  if(NOT WM_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY WM_BENCHMARKS ${name})
endfunction()
