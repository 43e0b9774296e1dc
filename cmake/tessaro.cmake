include(${CMAKE_CURRENT_LIST_DIR}/build_speed.cmake)

# tessaro_package(NAME SOURCES ... [DEPS ...])
# One static library per package folder; includes are rooted at src/.
function(tessaro_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${P_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(P_DEPS)
    target_link_libraries(${name} PUBLIC ${P_DEPS})
  endif()
  tessaro_use_pch(${name} lib)
endfunction()

# tessaro_test(PREFIX SOURCES ... [DEPS ...])
# One GoogleTest executable; ctest runs each of its suites as one test named
# "PREFIX.Suite" (cmake/gtest_suites.cmake), so that one package's tests run
# with ctest -R '^PREFIX\.' and the cases of a suite share one process. The
# suites are listed when ctest runs, not after every link.
function(tessaro_test prefix)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  string(REPLACE "." "_" exe "test_${prefix}")
  add_executable(${exe} ${T_SOURCES})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  tessaro_test_optimisation(${exe})
  tessaro_use_pch(${exe} test)
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake")
  file(GENERATE OUTPUT "${suites}" CONTENT
    "set(TESSARO_EXE [==[$<TARGET_FILE:${exe}>]==])
set(TESSARO_PREFIX [==[${prefix}]==])
set(TESSARO_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TESSARO_ENV [==[TESSARO_SOURCE_DIR=${CMAKE_SOURCE_DIR}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/gtest_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${suites}")
endfunction()
