# cmake -DROOT=<project> -DORDER_FILE=<file> -DMODULE=<name> -DFILES_FILE=<file> [-DSTAMP=<file>]
#   -P module_order_check.cmake
#
# Reads the `#include "desktop/..."` lines of one module's files and stops
# when one of them reaches above the module in the declared order.
# ORDER_FILE holds one module a line, bottom first: its name, then the
# folders under desktop/src it is built from. FILES_FILE holds the module's
# files, one a line, relative to ROOT. A source or header may include its own
# module and those below it; a test, benchmark or fuzz target may also
# include the shared fixtures in desktop/tests/support. On success the stamp
# file is written.

foreach(var ROOT ORDER_FILE MODULE FILES_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "module_order_check.cmake needs -D${var}=...")
  endif()
endforeach()

file(STRINGS ${ORDER_FILE} order_lines)
set(rank 0)
set(folders)
foreach(line ${order_lines})
  string(REPLACE " " ";" parts "${line}")
  list(POP_FRONT parts name)
  set(rank_of_${name} ${rank})
  foreach(folder ${parts})
    list(APPEND folders ${folder})
    set(module_of_${folder} ${name})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
if(NOT DEFINED rank_of_${MODULE})
  message(FATAL_ERROR "module ${MODULE} is not in ${ORDER_FILE}")
endif()
set(mine ${rank_of_${MODULE}})

# The module a path under desktop/src belongs to: the one whose folder is the
# longest leading part of the path.
function(owner_of path out)
  set(best "")
  set(best_length 0)
  foreach(folder ${folders})
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${folder}/" AND length GREATER best_length)
      set(best ${module_of_${folder}})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(STRINGS ${FILES_FILE} files)
set(faults)
foreach(file ${files})
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"desktop/")
  set(is_test FALSE)
  if(file MATCHES "/(tests|bench|fuzz)/")
    set(is_test TRUE)
  endif()
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" target "${line}")
    if(target MATCHES "^desktop/tests/support/")
      if(NOT is_test)
        list(APPEND faults "${file} includes ${target}: only tests, benchmarks and fuzz targets use the shared test fixtures")
      endif()
      continue()
    endif()
    if(NOT target MATCHES "^desktop/src/(.+)$")
      list(APPEND faults "${file} includes ${target}, which is in no module")
      continue()
    endif()
    owner_of("${CMAKE_MATCH_1}" owner)
    if(owner STREQUAL "")
      list(APPEND faults "${file} includes ${target}, which is in no module of the declared order")
    elseif(rank_of_${owner} GREATER mine)
      list(APPEND faults "${file} includes ${target}: module ${MODULE} sits below ${owner} in the declared order")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the module order (ZEV_DESKTOP_ORDER in desktop/CMakeLists.txt):\n  ${text}")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
