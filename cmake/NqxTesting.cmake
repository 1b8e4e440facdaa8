# Tests and benchmarks.
#
#   nqx_add_test(<name> SOURCES ... [LIBS ...] [WINDOW] [DATA_FOLDER])
#     A GoogleTest program registered with ctest, labelled after its top folder (skf, emulator, ...).
#     On Windows presets ctest runs it through scripts/wine-run in this build folder's Wine prefix;
#     WINDOW marks tests that make windows: each runs in a Wine session of its own (prefix copy,
#     wineserver, Xvfb display; see scripts/wine-lib.sh), so window tests run side by side.
#     DATA_FOLDER marks tests that write the user's data folder. Every Windows test gets a fresh
#     application-data folder of its own (build/test-appdata/<name>, NQX_TEST_APPDATA), so these
#     run side by side too.
#     UNMANAGED (with WINDOW): the program's windows are kept from a window manager. Wine on a bare
#     Xvfb otherwise waits up to two seconds for one at each activated window it hides: for
#     programs that open and close many windows and do not test what a window manager does.
#   nqx_wine_test_environment(<name> [WINDOW] [UNMANAGED])
#     The same for a Windows test added with add_test (e.g. through a wrapper script that ends in
#     scripts/wine-run).
#   nqx_add_benchmark(<name> SOURCES ... [LIBS ...])
#     A program that prints figures; never run by ctest.

if(NOT NQX_TESTS)
  function(nqx_add_test)
  endfunction()
  function(nqx_add_benchmark)
  endfunction()
  function(nqx_wine_test_environment)
  endfunction()
  return()
endif()

enable_testing()

if(WIN32)
  # Debian ships GoogleTest as sources; build them with the cross compiler, without our warnings.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_library(nqx::gtest_main ALIAS gtest_main)
  add_library(nqx::gmock ALIAS gmock)
  # Every test program writes its progress unbuffered (see the source).
  add_library(nqx_test_output OBJECT ${CMAKE_SOURCE_DIR}/platform/testsupport/unbuffered_output.cpp)

  set(NQX_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NQX_WINE_RUN} --build-dir ${CMAKE_BINARY_DIR})
  # One Wine session (prefix, wineserver, display) for the whole ctest run.
  add_test(NAME wine-session-start
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-session start ${CMAKE_BINARY_DIR})
  add_test(NAME wine-session-stop
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-session stop ${CMAKE_BINARY_DIR})
  set_tests_properties(wine-session-start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 600)
  set_tests_properties(wine-session-stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)
  # wine-run against a session stopped under its program, in a session of the test's own.
  add_test(NAME scripts_wine_run_test COMMAND ${CMAKE_SOURCE_DIR}/scripts/tests/wine-run-test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(scripts_wine_run_test PROPERTIES LABELS tools TIMEOUT 300 FIXTURES_REQUIRED wine)
  # scripts/run stopped by TERM and Ctrl-C while it follows a client that restarted itself (stand-ins
  # for Wine and the client: no Wine session needed).
  add_test(NAME scripts_run_stop_test COMMAND ${CMAKE_SOURCE_DIR}/scripts/tests/run-stop-test.sh)
  set_tests_properties(scripts_run_stop_test PROPERTIES LABELS tools TIMEOUT 300)
else()
  find_package(GTest REQUIRED)
  add_library(nqx::gtest_main ALIAS GTest::gtest_main)
  add_library(nqx::gmock ALIAS GTest::gmock)
endif()

# Label of a target: the top folder of the directory that defines it.
function(_nqx_top_folder out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  set(${out} ${top} PARENT_SCOPE)
endfunction()

# A test program's own sources: what runs in them is the test's bookkeeping, while the code under
# test comes optimised from its libraries. -O1 (not -O0, which would also change what the headers
# see) compiles them in about two thirds of the time -O3 takes.
function(nqx_test_code_options target)
  target_compile_options(${target} PRIVATE -O1)
endfunction()

function(nqx_add_test name)
  cmake_parse_arguments(T "WINDOW;DATA_FOLDER;FIXED_ORDER;UNMANAGED" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} nqx::gmock nqx::gtest_main)
  # Its sources reuse the test programs' precompiled headers (cmake/NqxPrecompiled.cmake).
  set_property(TARGET ${name} PROPERTY NQX_TEST ON)
  nqx_test_code_options(${name})
  if(WIN32)
    target_link_libraries(${name} PRIVATE nqx_test_output)
  endif()
  _nqx_top_folder(label)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Windows test programs run their tests in a new random order each time, so that no test
  # passes only because another ran before it. FIXED_ORDER marks a program whose tests are known
  # to depend on their order: a fault to mend, not a state to keep.
  if(WIN32 AND NOT T_FIXED_ORDER)
    add_test(NAME ${name} COMMAND ${name} --gtest_shuffle)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT})
  if(WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
    if(T_WINDOW)
      set_property(TEST ${name} APPEND PROPERTY LABELS window)
      if(T_UNMANAGED)
        nqx_wine_test_environment(${name} WINDOW UNMANAGED)
      else()
        nqx_wine_test_environment(${name} WINDOW)
      endif()
    else()
      nqx_wine_test_environment(${name})
    endif()
  endif()
endfunction()

function(nqx_wine_test_environment name)
  cmake_parse_arguments(E "WINDOW;UNMANAGED" "" "" ${ARGN})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "NQX_TEST_APPDATA_DIR=${CMAKE_BINARY_DIR}/test-appdata/${name}")
  if(E_WINDOW)
    # Activation, keyboard focus and the pointer are per Wine desktop and display: a window test
    # runs in a session that no other test shares while it runs.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT NQX_WINDOW_TEST=1)
    if(E_UNMANAGED)
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT NQX_WINE_UNMANAGED=1)
    endif()
  endif()
endfunction()

function(nqx_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
endfunction()
