# zev_library(NAME name LINKS ...): one static library for a top-level folder,
# built from every .cpp below it except those in tests/, bench/ and fuzz/.
#
# Tests: every folder named tests/ becomes one GoogleTest executable (one CTest
# test), linked
# with the library and labelled with the library's name and the module's
# (the folder holding tests/), so `ctest -L core` or `ctest -L journal` runs
# a part of the suite. Files ending in _helper.cpp in a tests/ folder are
# compiled into that folder's executable as well.
#
# Benchmarks: every bench/*.cpp below the folder goes into one executable
# zev_<name>_bench. Fuzz targets: every fuzz/*.cpp becomes fuzz_<file>.

set(ZEV_WARNINGS -Wall -Wextra -Wpedantic -Werror)

function(zev_library)
  cmake_parse_arguments(ZL "" "NAME;EXCLUDE" "LINKS;TEST_LINKS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "/(tests|bench|fuzz)/")
  if(ZL_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ZL_EXCLUDE}")
  endif()
  set(lib zev_${ZL_NAME})
  if(sources)
    add_library(${lib} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${lib} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${lib} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${lib} ${scope} ${ZL_LINKS})
  if(sources)
    target_compile_options(${lib} PRIVATE ${ZEV_WARNINGS})
  endif()

  if(ZEV_TESTS)
    set(test_sources ${all_sources})
    list(FILTER test_sources INCLUDE REGEX "/tests/[^/]+\\.cpp$")
    set(test_dirs "")
    foreach(src ${test_sources})
      get_filename_component(tdir ${src} DIRECTORY)
      list(APPEND test_dirs ${tdir})
    endforeach()
    list(REMOVE_DUPLICATES test_dirs)
    foreach(tdir ${test_dirs})
      get_filename_component(module_dir ${tdir} DIRECTORY)
      get_filename_component(module ${module_dir} NAME)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${module_dir})
      string(REPLACE "/" "_" target_name "test_${rel}")
      file(GLOB tsrcs CONFIGURE_DEPENDS ${tdir}/*.cpp)
      add_executable(${target_name} ${tsrcs})
      target_compile_options(${target_name} PRIVATE ${ZEV_WARNINGS})
      target_link_libraries(${target_name} PRIVATE ${lib} ${ZL_TEST_LINKS} GTest::gtest_main GTest::gmock Threads::Threads)
      add_test(NAME ${target_name} COMMAND ${target_name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${target_name} PROPERTIES LABELS "${ZL_NAME};${module}")
    endforeach()
  endif()

  if(ZEV_BENCH)
    set(bench_sources ${all_sources})
    list(FILTER bench_sources INCLUDE REGEX "/bench/[^/]+\\.cpp$")
    if(bench_sources)
      add_executable(zev_${ZL_NAME}_bench ${bench_sources})
      target_compile_options(zev_${ZL_NAME}_bench PRIVATE ${ZEV_WARNINGS})
      target_link_libraries(zev_${ZL_NAME}_bench PRIVATE ${lib} ${ZL_TEST_LINKS} benchmark::benchmark_main)
    endif()
  endif()

  if(ZEV_FUZZ)
    set(fuzz_sources ${all_sources})
    list(FILTER fuzz_sources INCLUDE REGEX "/fuzz/[^/]+\\.cpp$")
    foreach(src ${fuzz_sources})
      get_filename_component(fname ${src} NAME_WE)
      add_executable(fuzz_${fname} ${src})
      target_link_libraries(fuzz_${fname} PRIVATE ${lib})
      target_link_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer)
    endforeach()
  endif()
endfunction()
