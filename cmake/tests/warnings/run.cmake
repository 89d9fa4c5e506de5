# cmake -DSOURCE=<project> -DWORK=<folder> -P run.cmake
#
# Builds the small project beside this file (tree/) with the project's
# warning rule, in WORK, configured once as CI is (CI=true) and once as a
# user's machine is (no CI): both build the clean tree; then each warning
# below, added to one file, stops CI's build naming the warning and leaves
# the user's build built, the warning shown; the tree put back builds again.

foreach(var SOURCE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(COPY ${CMAKE_CURRENT_LIST_DIR}/tree/ DESTINATION ${WORK}/tree)
set(tree ${WORK}/tree)

# Each build runs in the environment of its kind: a build that configures
# again reads CI from it as the first configure did.
set(env_ci ${CMAKE_COMMAND} -E env CI=true)
set(env_user ${CMAKE_COMMAND} -E env --unset=CI)
function(configure kind link_options)
  execute_process(COMMAND ${env_${kind}} ${CMAKE_COMMAND} -S ${tree} -B ${WORK}/${kind} -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DZEV_SOURCE=${SOURCE} "-DZEV_FIXTURE_LINK_OPTIONS=${link_options}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fixture tree does not configure (${kind}):\n${out}")
  endif()
endfunction()
foreach(kind ci user)
  configure(${kind} "")
endforeach()

function(build_tree kind rc_out out_out)
  execute_process(COMMAND ${env_${kind}} ${CMAKE_COMMAND} --build ${WORK}/${kind}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${rc_out} ${rc} PARENT_SCOPE)
  set(${out_out} "${out}" PARENT_SCOPE)
endfunction()

foreach(kind ci user)
  build_tree(${kind} rc out)
  if(NOT rc EQUAL 0 OR out MATCHES "warning:")
    message(FATAL_ERROR "the clean fixture tree does not build without a warning (${kind}):\n${out}")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../rewrite.cmake)

# Each case: the file, the text added to it, and what the build says of it.
# The optimiser's warnings are among them: they once stayed warnings in CI.
# The last case is the link's: an option the linker warns of and ignores.
# A % stands for a semicolon, which would split the list.
set(cases
  "names.cpp|int unread() { int left = 0% return 0% }|unused-variable"
  "names.cpp|int either(bool c, int y) { int x% if (c) x = y% return c ? x : x + 1% }|maybe-uninitialized"
  "names.cpp|void short_copy() { char b[4]% std::strcpy(b, \"much too long\")% keep(b)% }|array-bounds"
  "main.cpp|int narrow(long v) { return v << 70% }|shift-count-overflow"
  "link|-Wl,-z,zev-unknown|zev-unknown"
)
set(failures)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 text)
  list(GET parts 2 expected)
  string(REPLACE "%" ";" text "${text}")
  if(file STREQUAL "link")
    set(where "the link")
    foreach(kind ci user)
      configure(${kind} "${text}")
    endforeach()
  else()
    set(where ${file})
    file(READ ${tree}/${file} original)
    rewrite(${file} "${original}${text}\n")
  endif()
  build_tree(ci rc out)
  if(rc EQUAL 0)
    list(APPEND failures "CI's build went on past ${text} in ${where}:\n${out}")
  elseif(NOT out MATCHES "${expected}")
    list(APPEND failures "CI's build stopped at ${text} in ${where} without naming ${expected}:\n${out}")
  endif()
  build_tree(user rc out)
  if(NOT rc EQUAL 0)
    list(APPEND failures "a user's build stopped at ${text} in ${where}:\n${out}")
  elseif(NOT out MATCHES "warning: [^\n]*${expected}")
    list(APPEND failures "a user's build showed no warning naming ${expected} for ${text} in ${where}:\n${out}")
  endif()
  if(file STREQUAL "link")
    foreach(kind ci user)
      configure(${kind} "")
    endforeach()
  else()
    rewrite(${file} "${original}")
  endif()
  foreach(kind ci user)
    build_tree(${kind} rc out)
    if(NOT rc EQUAL 0 OR out MATCHES "warning:")
      list(APPEND failures "the tree put back after ${text} in ${where} does not build cleanly (${kind}):\n${out}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message("every warning stopped CI's build and stayed a warning in a user's")
