# cmake -DRELEASE=<object> -DTESTED=<object> -P release_configuration.cmake
#
# The configuration compiled as the release build compiles it reads no
# environment variable and knows no automation switch; compiled as the test
# build compiles it, it does both, so the words looked for are the right ones.
foreach(side RELEASE TESTED)
  if(NOT EXISTS "${${side}}")
    message(FATAL_ERROR "no object at ${${side}}: build zev_config_release and zev_config_tested")
  endif()
endforeach()

set(words getenv ZEV_PLATFORM_API ZEV_PLATFORM_CLIENT ZEV_SERVICE ZEV_DIRECTORY_KEY ZEV_UPDATER --automation)
foreach(word ${words})
  file(STRINGS "${RELEASE}" found REGEX "${word}")
  if(found)
    message(FATAL_ERROR "the release configuration holds \"${word}\": ${found}")
  endif()
  file(STRINGS "${TESTED}" found REGEX "${word}")
  if(NOT found)
    message(FATAL_ERROR "the test build's configuration lacks \"${word}\": the check looks for the wrong words")
  endif()
endforeach()
message(STATUS "release configuration: no override, no automation switch")
