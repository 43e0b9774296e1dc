# Writes the build texts into OUT (a C++ source), replacing it only when
# they changed. Inputs: OUT, SOURCE_DIR, VERSION, DOCS, BETA_DOCS.
find_package(Git QUIET)
set(commit "unknown")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --always --dirty
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE described
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND described)
    set(commit "${described}")
  endif()
endif()

# Local time with its offset; SOURCE_DATE_EPOCH fixes the instant for
# reproducible builds.
set(when "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(date_args -d "@$ENV{SOURCE_DATE_EPOCH}")
endif()
execute_process(COMMAND date ${date_args} "+%Y-%m-%dT%H:%M:%S%:z"
  OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  set(when "")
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
