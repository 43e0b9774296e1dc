# Read by ctest before it runs anything (a file of the directory's
# TEST_INCLUDE_FILES): lists the GoogleTest suites of one test executable
# and registers one test per suite, "PREFIX.Suite", that runs all its cases
# in one process. A process per case would start the executable, and a
# fixture's shared simulator, once for every case.
#
# Set by the including file: TESSARO_EXE, TESSARO_PREFIX, TESSARO_WORKDIR,
# TESSARO_ENV (the tests' ENVIRONMENT property).

if(NOT EXISTS "${TESSARO_EXE}")
  # Not built yet: one test that says so when it runs.
  add_test("${TESSARO_PREFIX}.NOT_BUILT" "${TESSARO_EXE}")
  return()
endif()
execute_process(COMMAND "${TESSARO_EXE}" --gtest_list_tests WORKING_DIRECTORY "${TESSARO_WORKDIR}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE listed TIMEOUT 60)
if(NOT listed EQUAL 0)
  # A listing that fails is a failing test, with the executable's words.
  add_test("${TESSARO_PREFIX}.NOT_LISTED" "${TESSARO_EXE}" --gtest_list_tests)
  set_tests_properties("${TESSARO_PREFIX}.NOT_LISTED" PROPERTIES WORKING_DIRECTORY "${TESSARO_WORKDIR}"
    ENVIRONMENT "${TESSARO_ENV}")
  return()
endif()
# A suite's line is flush left and ends with its name and a dot; its cases
# are indented below it. Comments (a case's parameter, a suite's type)
# follow two spaces and a '#'.
# A suite none of whose cases ran to the end (each skipped itself) is
# reported as skipped; a failure after the skipped ones keeps it failed.
set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
string(REGEX REPLACE "  #[^\n]*" "" listing "\n${listing}")
string(REGEX MATCHALL "\n[^ \n][^\n]*\\.\n" suites "${listing}\n")
foreach(line IN LISTS suites)
  string(REGEX REPLACE "^\n(.*)\\.\n$" "\\1" suite "${line}")
  set(name "${TESSARO_PREFIX}.${suite}")
  add_test("${name}" "${TESSARO_EXE}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${TESSARO_WORKDIR}" ENVIRONMENT "${TESSARO_ENV}"
    SKIP_REGULAR_EXPRESSION "${all_skipped}")
endforeach()
