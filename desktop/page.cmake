# The page: built by its own toolchain once per build folder (again only when
# its sources or lock file change), then embedded Brotli-compressed with the
# content-security hashes of the shell's scripts.
set(zev_web ${PROJECT_SOURCE_DIR}/web)
file(GLOB_RECURSE zev_web_sources CONFIGURE_DEPENDS ${zev_web}/src/*)
set(zev_page_out ${CMAKE_BINARY_DIR}/page)
add_custom_command(
  OUTPUT ${zev_page_out}/index.html
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/page build ${zev_page_out}
  DEPENDS ${zev_web_sources} ${zev_web}/index.html ${zev_web}/package.json ${zev_web}/package-lock.json
          ${zev_web}/vite.config.ts ${zev_web}/tsconfig.json ${PROJECT_SOURCE_DIR}/scripts/page
  COMMENT "Building the page"
  VERBATIM)

add_executable(zev-embed-page tools/embed_page.cpp)
target_include_directories(zev-embed-page PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zev-embed-page PRIVATE PkgConfig::BROTLI PkgConfig::BOTAN)

set(zev_shell_scripts ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/scripts/bridge.js)
set(zev_page_table ${CMAKE_CURRENT_BINARY_DIR}/page_assets.cpp)
add_custom_command(
  OUTPUT ${zev_page_table}
  COMMAND zev-embed-page ${zev_page_table} ${zev_page_out} ${zev_shell_scripts}
  DEPENDS zev-embed-page ${zev_page_out}/index.html ${zev_shell_scripts}
  COMMENT "Embedding the page"
  VERBATIM)
# The embedding belongs to a target that links nothing, which zev_shell waits
# for: inside zev_shell it would wait for every library zev_shell links, and
# the shell's and the window tests' compiles for it.
add_custom_target(zev_page_assets DEPENDS ${zev_page_table})

if(ZEV_TESTS)
  # The page's whole suite in one run (each of its tests has the one bound
  # in vite.config.ts): minutes on a loaded two-core machine.
  add_test(NAME page_unit COMMAND ${PROJECT_SOURCE_DIR}/scripts/page test)
  set_tests_properties(page_unit PROPERTIES LABELS "desktop;web;page" TIMEOUT 600)
endif()
