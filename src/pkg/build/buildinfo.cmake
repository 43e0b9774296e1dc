# Writes the build texts into OUT (a C++ source), replacing it only when
# they changed, then touches STAMP. Inputs: OUT, STAMP, SOURCE_DIR, VERSION,
# DOCS, BETA_DOCS.
find_package(Git QUIET)
set(commit "unknown")
set(epoch "")
if(GIT_FOUND)
  # The index is an input of the build: nothing here may write it. So the
  # commit is described without --dirty (which refreshes the index and
  # writes it back, as after a fresh clone or a touched file), and a change
  # to a tracked file is found by a status that leaves the index alone.
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --always
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE described
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND described)
    execute_process(COMMAND ${GIT_EXECUTABLE} --no-optional-locks status --porcelain --untracked-files=no
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE changed ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      set(commit "${described}")
      if(NOT changed STREQUAL "")
        set(commit "${described}-dirty")
      endif()
    endif()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE committed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND committed MATCHES "^[0-9]+$")
    set(epoch "${committed}")
  endif()
endif()

# The time written is not the build's: it is the commit's time, so that a
# build with nothing changed writes the same text and relinks nothing;
# SOURCE_DATE_EPOCH fixes the instant for reproducible builds. Outside a
# checkout it is the time of the first build in this folder, kept while the
# other texts follow the version and addresses given.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(when "")
if(epoch STREQUAL "" AND EXISTS ${OUT})
  file(STRINGS ${OUT} kept REGEX "builtFlag = \"[^\"]*\"")
  string(REGEX MATCH "builtFlag = \"([^\"]*)\"" kept "${kept}")
  set(when "${CMAKE_MATCH_1}")
endif()
if(when STREQUAL "")
  if(NOT epoch STREQUAL "")
    set(date_args -d "@${epoch}")
  endif()
  execute_process(COMMAND date ${date_args} "+%Y-%m-%dT%H:%M:%S%:z"
    OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(when "")
  endif()
endif()

foreach(var commit when VERSION DOCS BETA_DOCS)
  string(REPLACE "\\" "\\\\" ${var} "${${var}}")
  string(REPLACE "\"" "\\\"" ${var} "${${var}}")
endforeach()

file(WRITE ${OUT}.tmp "// Generated at build time by buildinfo.cmake.
#include \"pkg/build/build.h\"

namespace tessaro::build {
const char* const versionFlag = \"${VERSION}\";
const char* const commitFlag = \"${commit}\";
const char* const builtFlag = \"${when}\";
const char* const docsSite = \"${DOCS}\";
const char* const betaDocsSite = \"${BETA_DOCS}\";
}  // namespace tessaro::build
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
file(TOUCH ${STAMP})
