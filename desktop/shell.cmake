# The window shell: the only part of the application that links GTK and
# WebKit, with the embedded page.
set(zev_bridge_js ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/scripts/bridge.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zev_bridge_js})
file(READ ${zev_bridge_js} ZEV_BRIDGE_JS)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/desktop/src/shell/bridge_script.hpp
  CONTENT "#pragma once\n// Generated from scripts/bridge.js at configure time.\n#include <string_view>\nnamespace zev::shell {\ninline constexpr std::string_view bridge_script = R\"zevjs(@ZEV_BRIDGE_JS@)zevjs\";\n}\n"
  @ONLY)

# The page's closed list of symbols, read out of its symbol component: the
# practice window is handed every one of them drawn before its page runs.
set(zev_symbols_tsx ${PROJECT_SOURCE_DIR}/web/src/elements/SystemSymbol.tsx)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zev_symbols_tsx})
file(READ ${zev_symbols_tsx} ZEV_SYMBOLS_TSX)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/desktop/src/shell/symbol_source.hpp
  CONTENT "#pragma once\n// Generated from web/src/elements/SystemSymbol.tsx at configure time.\n#include <string_view>\nnamespace zev::shell {\ninline constexpr std::string_view symbol_source = R\"zevtsx(@ZEV_SYMBOLS_TSX@)zevtsx\";\n}\n"
  @ONLY)

file(GLOB zev_shell_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/*.cpp)
add_library(zev_shell ${ZEV_LIBRARY_TYPE} ${zev_shell_sources} ${zev_page_table})
target_include_directories(zev_shell PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(zev_shell PUBLIC zev_desktop PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::LIBNOTIFY)
add_dependencies(zev_shell zev_page_assets)
# Batched like the back end's libraries: each source reads the GTK, WebKit
# and back-end headers, which alone were most of the shell's compile. The
# embedded page stays a compile of its own, so a page change rebuilds only it.
zev_unity(zev_shell)
set_source_files_properties(${zev_page_table} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The launcher icon at the icon theme's sizes, drawn from our own artwork by
# scripts/install-desktop-entry.
add_executable(zev-render-icon tools/render_icon.cpp)
target_link_libraries(zev-render-icon PRIVATE PkgConfig::GTK3)

add_executable(zev-desktop src/main.cpp)
target_link_libraries(zev-desktop PRIVATE zev_shell)

# Window tests: the real shell and page in WebKitGTK under a virtual X
# server the test command starts.
if(ZEV_TESTS)
  add_test(NAME desktop_entry COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/desktop_entry_test.sh ${PROJECT_SOURCE_DIR}
                                      ${CMAKE_BINARY_DIR})
  set_tests_properties(desktop_entry PROPERTIES LABELS "desktop;shell;desktop_entry" TIMEOUT 120)
  # One program holds every window test; each file is one CTest test on a
  # virtual display of its own (with_display.sh), so they run side by side.
  file(GLOB zev_window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/window_tests/*_test.cpp)
  set(target test_desktop_shell_window)
  add_executable(${target} ${zev_window_tests})
  target_compile_definitions(${target} PRIVATE ZEV_DESKTOP_BINARY="$<TARGET_FILE:zev-desktop>"
    ZEV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE zev_shell GTest::gtest_main GTest::gmock Threads::Threads)
  # Fixtures of the back end's tests: the loopback platform and relay, private D-Bus buses and keyrings, faked services.
  foreach(testing zev_provider_testing zev_session_testing zev_desktop_testing zev_directory_testing)
    if(TARGET ${testing})
      target_link_libraries(${target} PRIVATE ${testing})
    endif()
  endforeach()
  # The tests start the built program, so linking them waits for it. Only
  # the link: a target's dependency would hold back its compiles until the
  # program, and so every library, is linked. Ninja builds a file named in
  # LINK_DEPENDS first; other generators get the target's dependency.
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:zev-desktop>)
  else()
    add_dependencies(${target} zev-desktop)
  endif()
  zev_use_pch(${target} TEST)
  zev_test_unity(${target})
  # The fonts the window tests draw with are their own (FONTCONFIG_FILE), so
  # the machine's other fonts change no result: every window test runs with
  # DejaVu, and again with Noto, whose taller lines show text laid too tight.
  # Each set is the named files of packages deps/debian.txt installs.
  set(zev_font_root /usr/share/fonts/truetype)
  set(zev_fonts_dejavu dejavu "DejaVu Sans" "DejaVu Serif" "DejaVu Sans Mono"
    DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSansMono.ttf DejaVuSansMono-Bold.ttf DejaVuSerif.ttf DejaVuSerif-Bold.ttf)
  set(zev_fonts_noto noto "Noto Sans" "Noto Serif" "Noto Sans Mono"
    NotoSans-Regular.ttf NotoSans-Bold.ttf NotoSans-Italic.ttf NotoSans-BoldItalic.ttf
    NotoSansMono-Regular.ttf NotoSansMono-Bold.ttf
    NotoSerif-Regular.ttf NotoSerif-Bold.ttf NotoSerif-Italic.ttf NotoSerif-BoldItalic.ttf
    NotoSansSymbols-Regular.ttf NotoSansSymbols-Bold.ttf NotoSansSymbols2-Regular.ttf NotoSansMath-Regular.ttf)
  foreach(set dejavu noto)
    list(POP_FRONT zev_fonts_${set} folder ZEV_FONT_SANS ZEV_FONT_SERIF ZEV_FONT_MONO)
    set(ZEV_FONT_SET ${set})
    set(ZEV_FONT_DIR ${zev_font_root}/${folder})
    set(ZEV_FONT_CACHE ${CMAKE_BINARY_DIR}/fonts/cache)
    set(ZEV_FONT_GLOBS "")
    foreach(file ${zev_fonts_${set}})
      string(APPEND ZEV_FONT_GLOBS "      <glob>${ZEV_FONT_DIR}/${file}</glob>\n")
    endforeach()
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/shell/window_tests/fonts/fonts.conf.in
      ${CMAKE_BINARY_DIR}/fonts/${set}.conf @ONLY)
  endforeach()

  # JavaScriptCore releases shared counts through instrumented shared_ptr
  # code, sometimes with a vptr UBSan cannot read: ubsan.supp matches that
  # check by the header it fires in, since the code is built not to
  # recover and would otherwise end the run with status 1 and no report.
  # The back end's own tests still stop at the first finding.
  # GTK and WebKit leak by design at exit, so leak checking is off here.
  set(zev_window_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;NO_AT_BRIDGE=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=0:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/src/shell/window_tests/ubsan.supp")
  zev_add_file_tests(${target} desktop_shell "${zev_window_tests}" "desktop;shell;window" ${CMAKE_CURRENT_BINARY_DIR} 300
    ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/window_tests/with_display.sh)
  set_tests_properties(${ZEV_FILE_TESTS} PROPERTIES
    ENVIRONMENT "${zev_window_env};FONTCONFIG_FILE=${CMAKE_BINARY_DIR}/fonts/dejavu.conf")
  zev_add_file_tests(${target} desktop_shell_noto "${zev_window_tests}" "desktop;shell;window;noto" ${CMAKE_CURRENT_BINARY_DIR}
    300 ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/window_tests/with_display.sh)
  set_tests_properties(${ZEV_FILE_TESTS} PROPERTIES
    ENVIRONMENT "${zev_window_env};FONTCONFIG_FILE=${CMAKE_BINARY_DIR}/fonts/noto.conf")
endif()

# Start-up to first content against a plain WebKitGTK window, for
# scripts/bench-compare: the plain window and the watcher that times both.
if(ZEV_BENCH)
  add_executable(zev-bench-plain-window tools/bench_plain_window_main.cpp)
  target_link_libraries(zev-bench-plain-window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
  add_executable(zev-bench-first-content tools/bench_first_content_main.cpp)
  target_link_libraries(zev-bench-first-content PRIVATE PkgConfig::GTK3)
endif()

# zev-screens DIR: one picture per view of the page, for review (scripts/screens).
# The door is pictured against the loopback platform and a private keyring,
# which are test fixtures: the tool is built where tests are, on demand
# (scripts/screens builds it), since no test runs it.
if(ZEV_TESTS)
  add_executable(zev-screens EXCLUDE_FROM_ALL tools/screens_main.cpp)
  target_link_libraries(zev-screens PRIVATE zev_shell zev_provider_testing zev_session_testing)
endif()
