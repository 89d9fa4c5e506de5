# zev_library(NAME name LINKS ...): one library for a top-level folder (static,
# or shared with ZEV_SHARED_LIBS),
# built from every .cpp below it except those in tests/, bench/ and fuzz/.
#
# Tests: every tests/<stem>.cpp becomes one GoogleTest executable (one CTest
# test) labelled with the library's name, the module's (the folder holding
# tests/) and the stem, so `ctest -L core` or `ctest -L journal` runs a part of
# the suite. Shared fixtures live in tests/support/ (see below).
#
# Benchmarks: every bench/*.cpp below the folder goes into one executable
# zev_<name>_bench. Fuzz targets: every fuzz/*.cpp becomes fuzz_<file>.

# A precompiled header that does not fit a source is a slower build, not an
# error: the source then reads the headers themselves.
set(ZEV_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-error=invalid-pch)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # gcc 12's optimiser reports these on correct code (inlined std::string and
  # std::vector internals); they stay warnings, not errors.
  list(APPEND ZEV_WARNINGS -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow
       -Wno-error=array-bounds -Wno-error=restrict)
endif()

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
    add_library(${lib} ${ZEV_LIBRARY_TYPE} ${sources})
    set(scope PUBLIC)
  else()
    add_library(${lib} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${lib} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${lib} ${scope} ${ZL_LINKS})
  if(sources)
    target_compile_options(${lib} PRIVATE ${ZEV_WARNINGS})
    zev_use_pch(${lib})
  endif()

  if(ZEV_TESTS)
    # Shared test fixtures: tests/support/*.cpp anywhere below the folder form
    # zev_<name>_testing, linked into this library's tests and later ones'.
    set(support_sources ${all_sources})
    list(FILTER support_sources INCLUDE REGEX "/tests/support/[^/]+\\.cpp$")
    if(support_sources)
      add_library(zev_${ZL_NAME}_testing STATIC ${support_sources})
      target_compile_options(zev_${ZL_NAME}_testing PRIVATE ${ZEV_WARNINGS})
      target_link_libraries(zev_${ZL_NAME}_testing PUBLIC ${lib} ${ZL_TEST_LINKS} GTest::gtest GTest::gmock)
      zev_use_pch(zev_${ZL_NAME}_testing TEST)
      set_property(GLOBAL APPEND PROPERTY ZEV_TESTING_LIBS zev_${ZL_NAME}_testing)
    endif()
    get_property(testing_libs GLOBAL PROPERTY ZEV_TESTING_LIBS)

    set(test_sources ${all_sources})
    list(FILTER test_sources INCLUDE REGEX "/tests/[^/]+\\.cpp$")
    foreach(src ${test_sources})
      get_filename_component(tdir ${src} DIRECTORY)
      get_filename_component(stem ${src} NAME_WE)
      get_filename_component(module_dir ${tdir} DIRECTORY)
      get_filename_component(module ${module_dir} NAME)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${module_dir})
      string(REPLACE "/" "_" target_name "test_${rel}_${stem}")
      add_executable(${target_name} ${src})
      target_compile_options(${target_name} PRIVATE ${ZEV_WARNINGS})
      target_link_libraries(${target_name} PRIVATE ${lib} ${testing_libs} ${ZL_TEST_LINKS}
        GTest::gtest_main GTest::gmock Threads::Threads)
      zev_use_pch(${target_name} TEST)
      add_test(NAME ${target_name} COMMAND ${target_name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${target_name} PROPERTIES LABELS "${ZL_NAME};${module};${stem}" TIMEOUT 600)
    endforeach()

    # Every fuzz target also runs in the test build over its saved inputs
    # (fuzz/corpus/<target>/: seeds and every reproducer found), so the
    # targets never rot and past findings stay regression tests.
    set(fuzz_sources ${all_sources})
    list(FILTER fuzz_sources INCLUDE REGEX "/fuzz/[^/]+\\.cpp$")
    foreach(src ${fuzz_sources})
      get_filename_component(fname ${src} NAME_WE)
      get_filename_component(fdir ${src} DIRECTORY)
      get_filename_component(module_dir ${fdir} DIRECTORY)
      get_filename_component(module ${module_dir} NAME)
      add_executable(fuzz_${fname}_corpus ${src} ${PROJECT_SOURCE_DIR}/cmake/fuzz_corpus_main.cpp)
      target_compile_options(fuzz_${fname}_corpus PRIVATE ${ZEV_WARNINGS})
      target_link_libraries(fuzz_${fname}_corpus PRIVATE ${lib})
      zev_use_pch(fuzz_${fname}_corpus)
      add_test(NAME fuzz_${fname}_corpus COMMAND fuzz_${fname}_corpus ${fdir}/corpus/${fname})
      set_tests_properties(fuzz_${fname}_corpus PROPERTIES LABELS "${ZL_NAME};${module};${fname};fuzz" TIMEOUT 600)
    endforeach()
  endif()

  if(ZEV_BENCH)
    set(bench_sources ${all_sources})
    list(FILTER bench_sources INCLUDE REGEX "/bench/[^/]+\\.cpp$")
    if(bench_sources)
      add_executable(zev_${ZL_NAME}_bench ${bench_sources})
      target_compile_options(zev_${ZL_NAME}_bench PRIVATE ${ZEV_WARNINGS})
      target_link_libraries(zev_${ZL_NAME}_bench PRIVATE ${lib} ${ZL_TEST_LINKS} benchmark::benchmark_main)
      zev_use_pch(zev_${ZL_NAME}_bench)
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
