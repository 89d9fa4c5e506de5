# Precompiled headers: the heavy third-party headers nearly every source pulls
# in (nlohmann's JSON through the strict reader, fmt, and GoogleTest in the
# tests) are parsed once per build instead of once per source. Every library
# reuses zev_pch; every test, fixture and fuzz-corpus executable reuses
# zev_test_pch. Targets with other needs (the window shell) may opt out.
option(ZEV_PCH "Precompile the heavy third-party headers" ON)

set(ZEV_PCH_HEADERS
  <algorithm> <cstdint> <expected> <functional> <map> <memory> <optional>
  <span> <string> <string_view> <utility> <variant> <vector>
  <nlohmann/json.hpp> <fmt/format.h>)

if(ZEV_PCH)
  # Written only when its text changes: a source rewritten at every configure
  # would be compiled again at every build, scripts/run's included.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zev_pch.cpp CONTENT "// The precompiled header's own source.\n")
  add_library(zev_pch OBJECT ${CMAKE_BINARY_DIR}/zev_pch.cpp)
  target_link_libraries(zev_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
  # Built with the same flags as every user (ZEV_WARNINGS among them): gcc
  # refuses a header built under others (-Wpedantic, for one, changes the
  # predefined macros).
  target_precompile_headers(zev_pch PRIVATE ${ZEV_PCH_HEADERS})
  if(ZEV_TESTS)
    add_library(zev_test_pch OBJECT ${CMAKE_BINARY_DIR}/zev_pch.cpp)
    target_link_libraries(zev_test_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt GTest::gtest GTest::gmock)
    target_compile_options(zev_test_pch PRIVATE ${ZEV_TEST_SANITIZE})
    target_precompile_headers(zev_test_pch PRIVATE ${ZEV_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endif()

# zev_use_pch(TARGET [TEST]): reuse the shared precompiled header. TEST marks
# test code: it reuses the test header and takes the test code's sanitizer
# options (ZEV_TEST_SANITIZE), with or without precompiled headers.
function(zev_use_pch target)
  if(ARGV1 STREQUAL "TEST")
    target_compile_options(${target} PRIVATE ${ZEV_TEST_SANITIZE})
  endif()
  if(NOT ZEV_PCH)
    return()
  endif()
  if(ARGV1 STREQUAL "TEST" AND TARGET zev_test_pch)
    target_precompile_headers(${target} REUSE_FROM zev_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM zev_pch)
  endif()
endfunction()
