# cmake -DSOURCE=<project> -DWORK=<folder> -P run.cmake
#
# Builds the small tree beside this file (tree/) with the project's include
# checks, in WORK: the clean tree builds; then each include below, added to
# one file, stops the build with the message that names the file and the
# include, whatever its spelling; the tree put back builds again.

foreach(var SOURCE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(COPY ${CMAKE_CURRENT_LIST_DIR}/tree/ DESTINATION ${WORK}/tree)
set(tree ${WORK}/tree)
set(build ${WORK}/build)

execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${build} -G Ninja -DZEV_SOURCE=${SOURCE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fixture tree does not configure:\n${out}")
endif()

function(build_tree rc_out out_out)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${rc_out} ${rc} PARENT_SCOPE)
  set(${out_out} "${out}" PARENT_SCOPE)
endfunction()

build_tree(rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the clean fixture tree does not build:\n${out}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../rewrite.cmake)

# Each case: the file, the line added to it, and what the refusal says.
set(cases
  "core/json/strict.cpp|#include <store/fs/files.hpp>|core/json/strict.cpp includes store/fs/files.hpp (#include <store/fs/files.hpp>): core may include nothing of ours"
  "core/json/strict.cpp|#include \"store/fs/files.hpp\"|core/json/strict.cpp includes store/fs/files.hpp (#include \"store/fs/files.hpp\"): core may include nothing of ours"
  "core/json/strict.cpp|#include \"../../store/fs/files.hpp\"|core/json/strict.cpp includes store/fs/files.hpp (#include \"../../store/fs/files.hpp\"): core may include nothing of ours"
  "store/fs/files.cpp|#include \"../../desktop/src/low/low.hpp\"|store/fs/files.cpp includes desktop/src/low/low.hpp (#include \"../../desktop/src/low/low.hpp\"): store may include core"
  "desktop/src/mid/mid.cpp|#include \"../high/high.hpp\"|desktop/src/mid/mid.cpp includes desktop/src/high/high.hpp (#include \"../high/high.hpp\"): module mid sits below high in the declared order"
  "desktop/src/low/low.hpp|#include <desktop/src/mid/mid.hpp>|desktop/src/low/low.hpp includes desktop/src/mid/mid.hpp (#include <desktop/src/mid/mid.hpp>): module low sits below mid in the declared order"
  "desktop/src/mid/mid.cpp|#include \"../shell/window.hpp\"|desktop/src/mid/mid.cpp includes desktop/src/shell/window.hpp (#include \"../shell/window.hpp\"): desktop/src/shell/window.hpp is in no module of the declared order"
  "desktop/src/mid/mid.cpp|#include \"desktop/tests/support/fixture.hpp\"|desktop/src/mid/mid.cpp includes desktop/tests/support/fixture.hpp (#include \"desktop/tests/support/fixture.hpp\"): only tests, benchmarks, fuzz targets and the build's tools use test fixtures"
  "desktop/src/main.cpp|#include \"../tests/support/fixture.hpp\"|desktop/src/main.cpp includes desktop/tests/support/fixture.hpp (#include \"../tests/support/fixture.hpp\"): only tests"
  "desktop/src/shell/window.cpp|#include <store/fs/tests/support/temp.hpp>|desktop/src/shell/window.cpp includes store/fs/tests/support/temp.hpp (#include <store/fs/tests/support/temp.hpp>): only tests"
)
set(failures)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  file(READ ${tree}/${file} original)
  rewrite(${file} "${original}${line}\n")
  build_tree(rc out)
  string(REPLACE "\n" " " flat "${out}")
  string(REGEX REPLACE "[ \t]+" " " flat "${flat}")
  string(FIND "${flat}" "${expected}" at)
  if(rc EQUAL 0)
    list(APPEND failures "${line} in ${file} was not refused")
  elseif(at EQUAL -1)
    list(APPEND failures "${line} in ${file} was refused without \"${expected}\":\n${out}")
  endif()
  rewrite(${file} "${original}")
  build_tree(rc out)
  if(NOT rc EQUAL 0)
    list(APPEND failures "the tree put back after ${line} in ${file} does not build:\n${out}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message("every include against the order was refused, whatever its spelling")
