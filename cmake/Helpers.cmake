include(GoogleTest)

# wm_add_test(NAME SOURCES src... LIBS lib...)
# One GoogleTest executable; its cases are listed to CTest when the tests run,
# so building stays quick.
function(wm_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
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

# wm_add_report_gate(MEDIA)
# The quick grid of the robustness report's MEDIA section as the test
# report_quick_MEDIA: it fails when survival or false alarms cross the bounds
# written in the section. These are measurements, not memory checks, so the
# sanitizer build leaves them out (the engines' own tests run there). The
# limit is generous: under a parallel build and test run a grid's half-minute
# of processor time can take minutes of wall time.
function(wm_add_report_gate media)
  if(NOT BUILD_TESTING OR WM_SANITIZE)
    return()
  endif()
  add_test(NAME report_quick_${media}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/report.d/${media} --quick --build ${CMAKE_BINARY_DIR}
                   --out ${CMAKE_CURRENT_BINARY_DIR}/report_quick_${media})
  set_tests_properties(report_quick_${media} PROPERTIES LABELS report TIMEOUT 900)
endfunction()

# wm_install_library(TARGET [PC_NAME name] [DESCRIPTION text] [REQUIRES pkgs...])
# Installs a library, the public headers of its module's include/ folder and
# a relocatable pkg-config file (the prefix is found from where the .pc lies).
function(wm_install_library target)
  cmake_parse_arguments(ARG "" "PC_NAME;DESCRIPTION;INCLUDE_DIR" "REQUIRES;LIBS" ${ARGN})
  if(NOT ARG_PC_NAME)
    set(ARG_PC_NAME ${target})
  endif()
  if(NOT ARG_INCLUDE_DIR)
    set(ARG_INCLUDE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  install(TARGETS ${target}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(EXISTS ${ARG_INCLUDE_DIR})
    install(DIRECTORY ${ARG_INCLUDE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  file(RELATIVE_PATH to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  list(JOIN ARG_REQUIRES " " requires)
  set(libs "-l${target}")
  foreach(l IN LISTS ARG_LIBS)
    string(APPEND libs " -l${l}")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PC_NAME}.pc CONTENT
"prefix=\${pcfiledir}/${to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${ARG_PC_NAME}
Description: ${ARG_DESCRIPTION}
Version: ${PROJECT_VERSION}
Requires.private: ${requires}
Libs: -L\${libdir} ${libs}
Cflags: -I\${includedir}
")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PC_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# wm_install_program(TARGET): the program into bin/.
function(wm_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# wm_add_qt_test(NAME SOURCES src... LIBS lib... [INCLUDES dir...] [DEFINITIONS def...]
#                [PROGRAM target] [SCREEN])
# One QtTest executable of a window. Without SCREEN it runs on the offscreen
# platform; with SCREEN (it draws, or needs an OpenGL context) under
# xvfb-run on xcb, and only where xvfb-run exists. PROGRAM names the program
# the test starts (built first; its path is PROGRAM_EXE in the test).
function(wm_add_qt_test name)
  cmake_parse_arguments(ARG "SCREEN" "PROGRAM" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  find_program(XVFB_RUN xvfb-run)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_PROGRAM)
    add_dependencies(${name} ${ARG_PROGRAM})
  endif()
  if(ARG_SCREEN)
    if(XVFB_RUN)
      add_test(NAME ${name} COMMAND ${XVFB_RUN} -a $<TARGET_FILE:${name}>)
      set(environment "QT_QPA_PLATFORM=xcb")
      if(WM_SANITIZE)
        # Mesa loads its driver with dlopen and unloads it at exit, so the
        # leak check sees its process caches as "<unknown module>" frames
        # that no suppression can name; memory errors are still caught.
        list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
      endif()
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
