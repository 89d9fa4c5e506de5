# cmake -DRELEASE=<object> -DTESTED=<object> -DNM=<nm> -DREADELF=<readelf> -P release_configuration.cmake
#
# The configuration compiled as the release build compiles it reads no
# environment variable and knows no automation switch; compiled as the test
# build compiles it, it does both, so the words looked for are the right ones.
#
# Only what the object calls (its undefined symbols) and what it holds (its
# read-only data) is read: debug information names declarations the code
# never uses (a full -g build carries <cstdlib>'s getenv that way).
foreach(side RELEASE TESTED)
  if(NOT EXISTS "${${side}}")
    message(FATAL_ERROR "no object at ${${side}}: build zev_config_release and zev_config_tested")
  endif()
endforeach()
foreach(tool NM READELF)
  if(NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "no ${tool} at \"${${tool}}\"")
  endif()
endforeach()

# The symbols an object calls, one a line.
function(called object out)
  execute_process(COMMAND "${NM}" --undefined-only --format=just-symbols "${object}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

# The text of every read-only data section of an object.
function(held object out)
  execute_process(COMMAND "${READELF}" --section-headers --wide "${object}"
    OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "${READELF} could not read ${object}")
  endif()
  string(REGEX MATCHALL "\\.rodata[^ \t\n]*" sections "${headers}")
  list(REMOVE_DUPLICATES sections)
  set(dump_args)
  foreach(section ${sections})
    list(APPEND dump_args --string-dump=${section})
  endforeach()
  set(text "")
  if(dump_args)
    execute_process(COMMAND "${READELF}" ${dump_args} "${object}"
      OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(status)
      message(FATAL_ERROR "${READELF} could not dump the read-only data of ${object}")
    endif()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

called("${RELEASE}" release_calls)
called("${TESTED}" tested_calls)
held("${RELEASE}" release_data)
held("${TESTED}" tested_data)

if(release_calls MATCHES "(^|\n)(secure_)?getenv(\n|$)")
  message(FATAL_ERROR "the release configuration calls getenv")
endif()
if(NOT tested_calls MATCHES "(^|\n)(secure_)?getenv(\n|$)")
  message(FATAL_ERROR "the test build's configuration calls no getenv: the check looks for the wrong symbol")
endif()

set(words ZEV_PLATFORM_API ZEV_PLATFORM_CLIENT ZEV_SERVICE ZEV_DIRECTORY_KEY ZEV_UPDATER --automation)
foreach(word ${words})
  string(FIND "${release_data}" "${word}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the release configuration holds \"${word}\"")
  endif()
  string(FIND "${tested_data}" "${word}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the test build's configuration lacks \"${word}\": the check looks for the wrong words")
  endif()
endforeach()
message(STATUS "release configuration: no override, no automation switch")
