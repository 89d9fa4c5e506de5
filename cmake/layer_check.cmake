# cmake -DROOT=<folder> -DLAYER=<name> -DLAYERS=<a,b,...> -DMAY_INCLUDE=<x,y/z.hpp,...>
#       -DFILES_FILE=<file> [-DSTAMP=<file>] -P layer_check.cmake
#
# Reads the `#include "<layer>/..."` lines of one top-level library's files
# and stops when one reaches a layer the library may not include. LAYERS
# names every top-level folder of ours; MAY_INCLUDE the layers (or single
# headers of a layer, "wire/types.hpp") the library sits above. A library
# always includes itself. A source or header may not include another
# layer's test fixtures (tests/support/); a test, benchmark or fuzz target
# may, of the layers it may include. FILES_FILE holds the files, one a line,
# absolute or relative to ROOT. On success the stamp file is written.

foreach(var ROOT LAYER LAYERS FILES_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "layer_check.cmake needs -D${var}=...")
  endif()
endforeach()

cmake_policy(SET CMP0057 NEW)
string(REPLACE "," ";" LAYERS "${LAYERS}")
string(REPLACE "," ";" MAY_INCLUDE "${MAY_INCLUDE}")
file(STRINGS ${FILES_FILE} files)
set(faults)
foreach(file ${files})
  if(IS_ABSOLUTE "${file}")
    set(path "${file}")
    file(RELATIVE_PATH file ${ROOT} ${path})
  else()
    set(path ${ROOT}/${file})
  endif()
  set(is_test FALSE)
  if(file MATCHES "/(tests|bench|fuzz)/")
    set(is_test TRUE)
  endif()
  file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" target "${line}")
    string(REGEX REPLACE "/.*$" "" layer "${target}")
    if(NOT layer IN_LIST LAYERS)
      continue()  # a library's own header folder, not one of ours
    endif()
    if(target MATCHES "/tests/support/" AND NOT is_test)
      list(APPEND faults "${file} includes ${target}: only tests, benchmarks and fuzz targets use test fixtures")
      continue()
    endif()
    if(layer STREQUAL LAYER OR layer IN_LIST MAY_INCLUDE OR target IN_LIST MAY_INCLUDE)
      continue()
    endif()
    if(MAY_INCLUDE)
      list(JOIN MAY_INCLUDE ", " allowed)
    else()
      set(allowed "nothing of ours")
    endif()
    list(APPEND faults "${file} includes ${target}: ${LAYER} may include ${allowed}")
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the order of the libraries (the README's layout table):\n  ${text}")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
