# The application's configuration as build settings, compiled into the
# program through a generated header (README, "Building for release").
# Addresses and public keys default to the production ones where those are
# public; the OAuth client pair is the packager's and never lives in the
# source. The loopback overrides and the automation switch exist only in
# builds configured for tests.
set(ZEV_PLATFORM_API "https://api.gotphoto.com/v4" CACHE STRING "The photo platform's API base")
set(ZEV_PLATFORM_AUTH_HOST "https://api.gotphoto.com" CACHE STRING
  "The photo platform's authorization host; grants go to its /oauth/access_token")
set(ZEV_PLATFORM_CLIENT_ID "" CACHE STRING "The platform OAuth client id (empty: sign-in cannot work)")
set(ZEV_PLATFORM_CLIENT_SECRET "" CACHE STRING "The platform OAuth client secret (empty: sign-in cannot work)")
mark_as_advanced(ZEV_PLATFORM_CLIENT_SECRET)
set(ZEV_SERVICE "https://service.zev.app/" CACHE STRING "The Zev service: relay, colleague directory, usage reports")
set(ZEV_DIRECTORY_KEY "" CACHE STRING
  "The colleague directory's Ed25519 public key, 64 hex digits (empty: colleagues are never named)")
set(ZEV_UPDATER_ENDPOINT "https://service.zev.app/desktop/latest.json" CACHE STRING "The release manifest's address")
set(ZEV_UPDATER_PUBKEY "" CACHE STRING
  "The minisign public key releases are signed with, base64 (empty: the build never checks for updates)")
option(ZEV_TEST_OVERRIDES "Read loopback overrides from the environment and allow WebDriver automation" ${ZEV_TESTS})

if(NOT ZEV_DIRECTORY_KEY STREQUAL "" AND NOT ZEV_DIRECTORY_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "ZEV_DIRECTORY_KEY must be 64 hex digits or empty")
endif()
string(LENGTH "${ZEV_DIRECTORY_KEY}" zev_key_length)
if(NOT zev_key_length EQUAL 0 AND NOT zev_key_length EQUAL 64)
  message(FATAL_ERROR "ZEV_DIRECTORY_KEY must be 64 hex digits or empty")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/updater_key.cmake)
if(NOT ZEV_UPDATER_PUBKEY STREQUAL "")
  zev_updater_key("${ZEV_UPDATER_PUBKEY}" zev_key_id zev_key zev_key_refused)
  if(NOT zev_key_refused STREQUAL "")
    message(FATAL_ERROR "ZEV_UPDATER_PUBKEY must be a minisign public key in base64 or empty: ${zev_key_refused}")
  endif()
endif()

# Writes the settings header into `folder` for a build that does (1) or does
# not (0) read the test overrides. Every value becomes a C string literal.
function(zev_write_build_settings folder overrides)
  foreach(name ZEV_PLATFORM_API ZEV_PLATFORM_AUTH_HOST ZEV_PLATFORM_CLIENT_ID ZEV_PLATFORM_CLIENT_SECRET ZEV_SERVICE
               ZEV_DIRECTORY_KEY ZEV_UPDATER_ENDPOINT ZEV_UPDATER_PUBKEY)
    string(REPLACE "\\" "\\\\" value "${${name}}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(${name} "${value}")
  endforeach()
  set(ZEV_BUILT_TEST_OVERRIDES ${overrides})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/config/build_settings.hpp.in
    ${folder}/desktop/src/config/build_settings.hpp @ONLY)
endfunction()

if(ZEV_TEST_OVERRIDES)
  zev_write_build_settings(${CMAKE_CURRENT_BINARY_DIR}/generated-settings 1)
else()
  zev_write_build_settings(${CMAKE_CURRENT_BINARY_DIR}/generated-settings 0)
endif()
# The product's version, the project's: the one place it is written.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated-settings/desktop/src/page/product_version.hpp
  CONTENT "#pragma once\n// Generated from the project's version at configure time.\nnamespace zev::page {\ninline constexpr const char* product_version = \"@PROJECT_VERSION@\";\n}\n"
  @ONLY)
target_include_directories(zev_desktop_ipc PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated-settings)

# The release build's configuration, checked from the test build: the same
# source compiled without the overrides may read no environment variable and
# know no automation switch, while this build's copy does both (so the check
# is seen to bite). A build that reads the overrides has that copy already:
# the configuration library's own object.
if(ZEV_TESTS)
  zev_write_build_settings(${CMAKE_CURRENT_BINARY_DIR}/generated-release 0)
  set(zev_config_flavours release)
  set(zev_config_tested zev_desktop_config)
  if(NOT ZEV_TEST_OVERRIDES)
    zev_write_build_settings(${CMAKE_CURRENT_BINARY_DIR}/generated-tested 1)
    list(APPEND zev_config_flavours tested)
    set(zev_config_tested zev_config_tested)
  endif()
  foreach(flavour ${zev_config_flavours})
    add_library(zev_config_${flavour} OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/src/config/configured.cpp)
    target_include_directories(zev_config_${flavour} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated-${flavour}
                                                             ${PROJECT_SOURCE_DIR})
    target_link_libraries(zev_config_${flavour} PRIVATE nlohmann_json::nlohmann_json)
  endforeach()
  add_test(NAME desktop_release_configuration
    COMMAND ${CMAKE_COMMAND} -DRELEASE=$<TARGET_OBJECTS:zev_config_release> -DTESTED=$<TARGET_OBJECTS:${zev_config_tested}>
            -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/release_configuration.cmake)
  set_tests_properties(desktop_release_configuration PROPERTIES LABELS "desktop;config" TIMEOUT 60)
endif()
