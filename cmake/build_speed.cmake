# How the tree builds quickly: unity builds, shared precompiled headers, a
# fast linker and a compiler cache where they are installed. None of it
# changes what is built; every switch can be turned off for a plain build.

option(TESSARO_UNITY "Compile several sources of a target as one (unity build)" ON)
option(TESSARO_PCH "Precompile the headers nearly every source includes" ON)
option(TESSARO_CCACHE "Compile through ccache when it is installed" ON)
set(TESSARO_LINKER "auto" CACHE STRING "Linker for -fuse-ld (auto: mold, then lld, then the default)")

if(TESSARO_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  # Sixteen sources a unit: a failing file is one of a few, and the shared
  # headers are parsed once for all of them.
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()
# Each source of a unity unit has a name of its own, TESSARO_UNITY_ID, for
# the namespace that keeps its private names apart from those of the other
# sources of its unit:
#   namespace { namespace TESSARO_UNITY_ID { struct Kind { ... }; } }
#   ... TESSARO_UNITY_ID::Kind ...
# A source compiled alone (a plain build, or one left out of the units)
# has the name given here.
set(CMAKE_UNITY_BUILD_UNIQUE_ID TESSARO_UNITY_ID)
add_compile_definitions(TESSARO_UNITY_ID=tessaro_alone)

if(TESSARO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TESSARO_CCACHE_PROGRAM ccache)
  if(TESSARO_CCACHE_PROGRAM)
    # Precompiled headers are cached only when ccache may ignore their
    # macros and time stamps.
    set(launcher ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${TESSARO_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()

include(CheckLinkerFlag)
if(TESSARO_LINKER STREQUAL "auto")
  foreach(ld mold lld)
    check_linker_flag(CXX "-fuse-ld=${ld}" TESSARO_HAS_LD_${ld})
    if(TESSARO_HAS_LD_${ld})
      add_link_options(-fuse-ld=${ld})
      break()
    endif()
  endforeach()
elseif(TESSARO_LINKER)
  add_link_options(-fuse-ld=${TESSARO_LINKER})
endif()

# Line tables instead of full debug information: stack traces and debuggers
# still name every function and line, at a fraction of the compile and link
# time. Flags set by hand are kept.
foreach(lang C CXX)
  if(CMAKE_${lang}_FLAGS_RELWITHDEBINFO STREQUAL "-O2 -g -DNDEBUG")
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING
        "Flags used by the compiler during RELWITHDEBINFO builds." FORCE)
  endif()
endforeach()

# The tests' own sources are optimised less than the program: -O1 compiles
# them in two thirds of the time -O2 takes and leaves them quick to run.
# The libraries they test keep the build's own flags.
function(tessaro_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# One precompiled header for every library and tool, one for every test
# executable; each target reuses it instead of building its own.
set(TESSARO_PCH_STD <algorithm> <chrono> <cstdint> <cstring> <expected> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>)
set(TESSARO_PCH_OWN [["base/error.h"]] [["base/format.h"]] [["base/utf8.h"]])

# tessaro_use_pch(TARGET KIND): KIND is lib or test.
function(tessaro_use_pch target kind)
  if(NOT TESSARO_PCH)
    return()
  endif()
  set(pch tessaro_pch_${kind})
  if(NOT TARGET ${pch})
    add_library(${pch} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp)
    set_target_properties(${pch} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(${pch} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${pch} PRIVATE fmt::fmt PkgConfig::UTF8PROC nlohmann_json::nlohmann_json)
    set(headers ${TESSARO_PCH_STD} ${TESSARO_PCH_OWN})
    if(kind STREQUAL "test")
      target_link_libraries(${pch} PRIVATE GTest::gmock GTest::gtest)
      tessaro_test_optimisation(${pch})
      # The simulator, the server handle and the handlers: what most test
      # sources include, and the longest of the project's headers to read.
      list(APPEND headers <gtest/gtest.h> <gmock/gmock.h> [["sim/server.h"]] [["ormo/server.h"]]
           [["vorn/types/handlers.h"]])
    endif()
    target_precompile_headers(${pch} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()
