# The build texts follow the tree: run as `cmake -DSCRIPT=<buildinfo.cmake>
# -DWORK=<scratch folder> [-DBUILD=<build folder> -DSOURCE=<source folder>]
# -P texts_follow_the_tree.cmake`. In a scratch checkout an edit made without
# any git command makes the commit text dirty, a file only touched does not
# and the index stays as it was, and a tag made after a build
# is the new describe; outside a checkout the texts follow the version given
# while the first build's time is kept. With BUILD, the build graph is
# checked to rerun the texts on an edit of a tracked file and on a new tag.
find_package(Git REQUIRED)

# The scratch folder lies inside the build folder, perhaps inside a
# checkout: git looks no higher than the scratch folder.
set(ENV{GIT_CEILING_DIRECTORIES} "${WORK}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tree ${WORK}/plain)

function(git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -c user.name=t -c user.email=t@t ${ARGN}
    WORKING_DIRECTORY ${WORK}/tree RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ${ARGN}: ${rc}")
  endif()
endfunction()

# Writes the texts for the source folder dir with version; sets the
# variables commit, version and built to what was written.
function(texts dir version)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${WORK}/${dir}.cpp -DSTAMP=${WORK}/${dir}.stamp
    -DSOURCE_DIR=${WORK}/${dir} -DVERSION=${version} -DDOCS=d -DBETA_DOCS=b -P ${SCRIPT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "buildinfo.cmake failed: ${rc}")
  endif()
  file(READ ${WORK}/${dir}.cpp text)
  foreach(flag commit version built)
    string(REGEX MATCH "${flag}Flag = \"([^\"]*)\"" _ "${text}")
    set(${flag} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endforeach()
endfunction()

function(expect what got want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${what}: got '${got}', want '${want}'")
  endif()
endfunction()

# A checkout: clean, edited without git, then tagged.
git(init -q)
file(WRITE ${WORK}/tree/a.txt "one\n")
git(add a.txt)
git(commit -q -m one)
texts(tree 1.0.0)
if(NOT commit MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "a clean checkout without tags: got '${commit}', want the commit's name")
endif()
set(clean "${commit}")
# A tracked file whose time changed and whose text did not, as every file
# of a fresh clone may be to git: the text stays clean and the index is
# left as it was, for it is an input of the build, and one rewritten by
# the build's own texts would make the next build configure again.
file(SHA256 ${WORK}/tree/.git/index index)
execute_process(COMMAND touch -d 2000-01-01 ${WORK}/tree/a.txt RESULT_VARIABLE rc)
expect("touch" "${rc}" "0")
texts(tree 1.0.0)
expect("a file touched without a change" "${commit}" "${clean}")
file(SHA256 ${WORK}/tree/.git/index after)
expect("the index after the texts" "${after}" "${index}")
file(WRITE ${WORK}/tree/a.txt "two\n")
texts(tree 1.0.0)
expect("an edit without any git command" "${commit}" "${clean}-dirty")
file(WRITE ${WORK}/tree/a.txt "one\n")
git(tag v1.1.0)
texts(tree 1.0.0)
expect("a tag made after the build" "${commit}" "v1.1.0")

# Outside a checkout: the version given, the first build's time kept.
texts(plain 1.0.0)
expect("outside a checkout" "${commit}" "unknown")
set(first "${built}")
texts(plain 2.0.0)
expect("a new version outside a checkout" "${version}" "2.0.0")
expect("the first build's time outside a checkout" "${built}" "${first}")

# The build graph: a tracked file and the tags are inputs of the texts.
if(BUILD AND EXISTS ${BUILD}/build.ninja)
  find_program(NINJA ninja REQUIRED)
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t query src/pkg/build/buildinfo.stamp
    OUTPUT_VARIABLE inputs RESULT_VARIABLE rc)
  expect("ninja -t query" "${rc}" "0")
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-common-dir WORKING_DIRECTORY ${SOURCE}
    OUTPUT_VARIABLE common OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    get_filename_component(common "${common}" ABSOLUTE BASE_DIR ${SOURCE})
    foreach(input ${SOURCE}/README.md ${SOURCE}/src/tessaro/main.cpp ${common}/refs/tags)
      string(FIND "${inputs}" "${input}\n" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "the build texts do not follow ${input}:\n${inputs}")
      endif()
    endforeach()
  endif()
endif()
