# Shared compile settings and helpers for every target of the tree.

find_program(ZR_CCACHE ccache)
if(ZR_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZR_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZR_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Warnings fail the build of our own code. Third-party headers come in as system
# headers (imported targets, /usr/include), whose warnings the compiler keeps quiet.
option(ZR_WERROR "Treat warnings in the project's own code as errors" OFF)
if(ZR_WERROR)
  add_compile_options(-Werror)
endif()

if(ZR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The local PostgreSQL server with PostGIS that database tests share: the CTest tests
# Postgres.Start and Postgres.Stop (fixture "Postgres") start it once before the first
# test that needs it and stop it after the last; the state file names its address and
# sign-in (ZrTesting/PostgresServer.h reads it).
set(ZR_POSTGRES_STATE ${CMAKE_BINARY_DIR}/Testing/Postgres/server.env)

# The throwaway MIT Kerberos KDC of the sign-in tests: Kdc.Start and Kdc.Stop (fixture "Kdc",
# Testing/Servers/kdc_server.py) start it once for the run; ZrTesting/KdcServer.h reads its
# state file.
set(ZR_KDC_STATE ${CMAKE_BINARY_DIR}/Testing/Kdc/server.env)

# zr_kdc_suites(<suite>...): suites already listed under SERVER_SUITES of zr_add_tests that
# need the KDC; they join the fixture "Kdc" and get its state file in ZR_KDC_STATE.
function(zr_kdc_suites)
  foreach(suite ${ARGN})
    set_property(TEST ${suite} APPEND PROPERTY FIXTURES_REQUIRED Kdc)
    set_property(TEST ${suite} APPEND PROPERTY ENVIRONMENT "ZR_KDC_STATE=${ZR_KDC_STATE}")
  endforeach()
endfunction()

# The throwaway slapd of the directory tests: Slapd.Start and Slapd.Stop (fixture "Slapd",
# Testing/Servers/slapd_server.py, after the KDC for its GSSAPI keytab); ZrTesting/SlapdServer.h
# reads its state file.
set(ZR_SLAPD_STATE ${CMAKE_BINARY_DIR}/Testing/Slapd/server.env)

# zr_slapd_suites(<suite>...): suites already added as CTest entries that need the directory;
# they join the fixtures "Slapd" and "Kdc" and get both state files.
function(zr_slapd_suites)
  foreach(suite ${ARGN})
    set_property(TEST ${suite} APPEND PROPERTY FIXTURES_REQUIRED Slapd Kdc)
    set_property(TEST ${suite} APPEND PROPERTY ENVIRONMENT "ZR_SLAPD_STATE=${ZR_SLAPD_STATE}"
                                                           "ZR_KDC_STATE=${ZR_KDC_STATE}")
  endforeach()
endfunction()

# The exit code of a test program that skipped tests and failed none, where CTest runs it as
# one entry (SKIP_RETURN_CODE); the object that gives it, linked into every test program.
set(ZR_SKIPPED_EXIT_CODE 77)
if(ZR_BUILD_TESTS)
  add_library(ZrTesting.SuiteSkips OBJECT ${PROJECT_SOURCE_DIR}/Testing/Source/SuiteSkips.cpp)
  target_link_libraries(ZrTesting.SuiteSkips PRIVATE GTest::gtest)
endif()

# zr_add_tests(<name> LABEL <deliverable> SOURCES ... LIBS ... [SERVER_SUITES <suite>...]
#              [POSTGRES_SUITES <suite>...])
# One GoogleTest executable, discovered by CTest and labelled by deliverable.
# POSTGRES_SUITES: suites that need the PostgreSQL server; each runs as one CTest entry
# in the fixture "Postgres" (and makes its own database, see ZrTesting/PostgresServer.h).
function(zr_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;SERVER_SUITES;POSTGRES_SUITES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock ZrTesting.SuiteSkips)
  # Helpers every test program shares (ZrTesting/...). The case files are reached
  # through a link beside the programs, not a path compiled in, so that a clone in
  # another folder still hits the compiler cache.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Testing/Include)
  # Under the sanitizers most of the build is test bodies: they are compiled for speed of
  # the build (-Og), the code they test keeps the preset's optimisation.
  if(ZR_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -Og)
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/Testing/Data ${CMAKE_BINARY_DIR}/bin/TestingData SYMBOLIC)
  # A suite that starts a server (SERVER_SUITES) runs as one CTest entry, so that its
  # server starts once for all its tests rather than once per test process.
  # LeakSanitizer's check at exit must not trip over Mesa: llvmpipe draws on the calling
  # thread (no workers winding down), and dynamic TLS is not tracked through
  # __tls_get_addr (the tracker keeps stale blocks of unloaded modules and crashes on them).
  # The outside libraries' leaks of Testing/lsan-suppressions.txt are not reported (discovered
  # tests carry theirs compiled in, __lsan_default_suppressions).
  set(environment "LP_NUM_THREADS=0;ASAN_OPTIONS=intercept_tls_get_addr=0"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Testing/lsan-suppressions.txt")
  # A suite entry that skips a test inside is counted and listed by CTest as skipped
  # (Testing/Source/SuiteSkips.cpp); its output names the skipped tests.
  list(APPEND environment "ZR_SKIPPED_EXIT_CODE=${ZR_SKIPPED_EXIT_CODE}")
  set(filter "")
  foreach(suite ${ARG_SERVER_SUITES})
    add_test(NAME ${suite} COMMAND ${name} --gtest_filter=${suite}.* WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${suite} PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "${environment}"
                                             SKIP_RETURN_CODE ${ZR_SKIPPED_EXIT_CODE})
    string(APPEND filter ":${suite}.*")
  endforeach()
  foreach(suite ${ARG_POSTGRES_SUITES})
    add_test(NAME ${suite} COMMAND ${name} --gtest_filter=${suite}.* WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${suite} PROPERTIES LABELS "${ARG_LABEL}" FIXTURES_REQUIRED Postgres
                                             ENVIRONMENT "ZR_POSTGRES_STATE=${ZR_POSTGRES_STATE};${environment}"
                                             SKIP_RETURN_CODE ${ZR_SKIPPED_EXIT_CODE})
    string(APPEND filter ":${suite}.*")
  endforeach()
  if(filter)
    string(SUBSTRING "${filter}" 1 -1 filter)
    set(filter TEST_FILTER "-${filter}")
  endif()
  # Listed when CTest runs, not at build time: building would otherwise start every
  # sanitized test program once just to list its tests.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    # Discovered tests take no list-valued property: the two settings go apart.
    PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0"
               ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:0"
    ${filter}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()

# zr_add_library and zr_ranked_folder: a library declared once (cmake/ZrLibraries.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/ZrLibraries.cmake)

# zr_soname(<variable> <library file>): the soname of a shared library (its links followed), for
# code that loads the library by name when it first needs it.
function(zr_soname variable file)
  get_filename_component(real "${file}" REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE header)
  if(NOT header MATCHES "SONAME +([^\n]+)")
    message(FATAL_ERROR "No soname in ${real}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" soname)
  set(${variable} "${soname}" PARENT_SCOPE)
endfunction()
