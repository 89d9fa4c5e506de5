# A library's files include only the layers it names in MAY_INCLUDE: each
# target's link checks what its compiles read (IncludeOrder.cmake).

# zev_library(NAME name LINKS ...): one library for a top-level folder (static,
# or shared with ZEV_SHARED_LIBS),
# built from every .cpp below it except those in tests/, bench/ and fuzz/.
#
# Tests: the tests/<stem>.cpp files of one module (the folder holding tests/)
# form one GoogleTest executable, test_<module path>, so a build links one
# program per module instead of one per file. Each file is still one CTest
# test, test_<module path>_<stem>, that runs the module's program on that
# file's suites alone (a process of its own, as before), labelled with the
# library's name, the module's and the stem, so `ctest -L core` or
# `ctest -L journal` runs a part of the suite. A suite name belongs to one
# file of its module. Shared fixtures live in tests/support/ (see below).
#
# Benchmarks: every bench/*.cpp below the folder goes into one executable
# zev_<name>_bench. Fuzz targets: every fuzz/*.cpp becomes fuzz_<file>.

# Warnings: every source of the project is compiled with ZEV_WARNINGS. In CI
# (CI=true in the environment the build folder is configured in) a warning
# fails the build, a compile's or a link's; in a user's build it stays a
# warning, so a compiler newer than CI's, with warnings of its own, still
# builds. Where gcc warns about correct code, the code says so where it is
# (core/support/gcc_diagnostic.hpp), not here.
set(ZEV_WARNINGS -Wall -Wextra -Wpedantic)
if("$ENV{CI}")
  # A precompiled header that does not fit a source is a slower build, not an
  # error: the source then reads the headers themselves.
  list(APPEND ZEV_WARNINGS -Werror -Wno-error=invalid-pch)
  add_link_options(-Wl,--fatal-warnings)
endif()
add_compile_options(${ZEV_WARNINGS})

# Unity builds: a library's sources are compiled a few at a time as one
# translation unit, so the headers and the template code they share are
# parsed and generated once per batch instead of once per source. Names at
# namespace scope therefore stay distinct across one library's sources.
option(ZEV_UNITY "Compile sources in batches (unity build)" ON)
set(ZEV_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
function(zev_unity target)
  if(ZEV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZEV_UNITY_BATCH})
    # Every source of a batch reads as an included file, where gcc would
    # flag a class using a file-local type as if it stood in a header
    # (a gcc warning clang does not know).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()
# Test programs are batched too. A test file keeps its helpers in
# `namespace ZEV_TEST_FILE { ... }`: in a batch that names a namespace of the
# file's own, so helpers of one name in two files never meet; compiled alone
# it is the anonymous namespace.
function(zev_test_unity target)
  zev_unity(${target})
  if(ZEV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_UNIQUE_ID ZEV_TEST_FILE)
  else()
    target_compile_definitions(${target} PRIVATE ZEV_TEST_FILE=)
  endif()
endfunction()

# zev_add_file_tests(PROGRAM BASE FILES LABELS WORKDIR TIMEOUT [PREFIX...]):
# one CTest test per file, test_<BASE>_<stem>, running PROGRAM on the suites
# that file defines (a parameterised or typed suite with any instantiation
# name). PREFIX, if given, is the command put in front of the program (a
# virtual display). The tests' names are left in ZEV_FILE_TESTS. The same
# files may be given again under another BASE (the window tests under a
# second set of fonts).
function(zev_add_file_tests program base files labels workdir timeout)
  set(prefix ${ARGN})
  set(names)
  foreach(src ${files})
    get_filename_component(stem ${src} NAME_WE)
    file(STRINGS ${src} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*,")
    set(suites)
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z_][A-Za-z0-9_]*).*$" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
    list(REMOVE_DUPLICATES suites)
    if(NOT suites)
      message(FATAL_ERROR "${src} defines no test suite")
    endif()
    set(filter)
    foreach(suite ${suites})
      get_property(owner GLOBAL PROPERTY ZEV_SUITE_${program}_${suite})
      if(owner AND NOT owner STREQUAL src)
        message(FATAL_ERROR "test suite ${suite} is defined in ${owner} and ${src}: a suite belongs to one file")
      endif()
      set_property(GLOBAL PROPERTY ZEV_SUITE_${program}_${suite} ${src})
      list(APPEND filter "${suite}.*" "${suite}/*" "*/${suite}.*" "*/${suite}/*")
    endforeach()
    list(JOIN filter ":" filter)
    set(name test_${base}_${stem})
    add_test(NAME ${name} COMMAND ${prefix} $<TARGET_FILE:${program}> --gtest_filter=${filter}
      WORKING_DIRECTORY ${workdir})
    set_tests_properties(${name} PROPERTIES LABELS "${labels};${stem}" TIMEOUT ${timeout})
    list(APPEND names ${name})
  endforeach()
  set(ZEV_FILE_TESTS ${names} PARENT_SCOPE)
endfunction()

# zev_tests_of(FILES LIB LABEL [TEST_LINKS...]): the tests among a library's
# FILES. Each tests/ folder forms one program test_<module path> linking LIB,
# the test fixture libraries made so far and TEST_LINKS, each of its files
# one CTest test labelled LABEL and the module. Every fuzz target also runs
# in the test build over its saved inputs (fuzz/corpus/<target>/: seeds and
# every reproducer found), so the targets never rot and past findings stay
# regression tests.
function(zev_tests_of files lib label)
  set(test_links ${ARGN})
  get_property(testing_libs GLOBAL PROPERTY ZEV_TESTING_LIBS)
  set(test_sources ${files})
  list(FILTER test_sources INCLUDE REGEX "/tests/[^/]+\\.cpp$")
  set(test_dirs)
  foreach(src ${test_sources})
    get_filename_component(tdir ${src} DIRECTORY)
    list(APPEND test_dirs ${tdir})
  endforeach()
  list(REMOVE_DUPLICATES test_dirs)
  foreach(tdir ${test_dirs})
    get_filename_component(module_dir ${tdir} DIRECTORY)
    get_filename_component(module ${module_dir} NAME)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${module_dir})
    string(REPLACE "/" "_" program "test_${rel}")
    file(GLOB module_tests CONFIGURE_DEPENDS ${tdir}/*.cpp)
    add_executable(${program} ${module_tests})
    # Tests that read the project's own files (goldens, the page's sources).
    target_compile_definitions(${program} PRIVATE ZEV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_link_libraries(${program} PRIVATE ${lib} ${testing_libs} ${test_links}
      GTest::gtest_main GTest::gmock Threads::Threads)
    zev_use_pch(${program} TEST)
    zev_test_unity(${program})
    string(REPLACE "/" "_" base "${rel}")
    zev_add_file_tests(${program} ${base} "${module_tests}" "${label};${module}" ${CMAKE_CURRENT_BINARY_DIR} 600)
  endforeach()

  set(fuzz_sources ${files})
  list(FILTER fuzz_sources INCLUDE REGEX "/fuzz/[^/]+\\.cpp$")
  foreach(src ${fuzz_sources})
    get_filename_component(fname ${src} NAME_WE)
    get_filename_component(fdir ${src} DIRECTORY)
    get_filename_component(module_dir ${fdir} DIRECTORY)
    get_filename_component(module ${module_dir} NAME)
    # The runner's main is compiled once for every target. It reads the
    # standard headers alone: the shared precompiled header, built with fmt's
    # definitions, would not fit it and gcc would parse its headers instead.
    if(NOT TARGET zev_fuzz_corpus_main)
      add_library(zev_fuzz_corpus_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/fuzz_corpus_main.cpp)
    endif()
    add_executable(fuzz_${fname}_corpus ${src})
    target_link_libraries(fuzz_${fname}_corpus PRIVATE ${lib} zev_fuzz_corpus_main)
    zev_use_pch(fuzz_${fname}_corpus)
    add_test(NAME fuzz_${fname}_corpus COMMAND fuzz_${fname}_corpus ${fdir}/corpus/${fname})
    set_tests_properties(fuzz_${fname}_corpus PROPERTIES LABELS "${label};${module};${fname};fuzz" TIMEOUT 600)
  endforeach()
endfunction()

# Every benchmark program's main: Google Benchmark's, ending with status 1
# when a benchmark stopped with an error (bench_main.cpp).
function(zev_bench_main target)
  if(NOT TARGET zev_bench_main)
    add_library(zev_bench_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/bench_main.cpp)
    target_link_libraries(zev_bench_main PRIVATE benchmark::benchmark)
  endif()
  target_link_libraries(${target} PRIVATE zev_bench_main benchmark::benchmark)
endfunction()

function(zev_library)
  cmake_parse_arguments(ZL "" "NAME;EXCLUDE" "LINKS;TEST_LINKS;MAY_INCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB_RECURSE all_files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp ${dir}/*.h)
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
    zev_use_pch(${lib})
    zev_unity(${lib})
  endif()
  zev_include_layer(${ZL_NAME} ${ZL_MAY_INCLUDE})
  zev_defer_include_checks()

  if(ZEV_TESTS)
    # Shared test fixtures: tests/support/*.cpp anywhere below the folder form
    # zev_<name>_testing, linked into this library's tests and later ones'.
    set(support_sources ${all_sources})
    list(FILTER support_sources INCLUDE REGEX "/tests/support/[^/]+\\.cpp$")
    if(support_sources)
      add_library(zev_${ZL_NAME}_testing STATIC ${support_sources})
      target_link_libraries(zev_${ZL_NAME}_testing PUBLIC ${lib} ${ZL_TEST_LINKS} GTest::gtest GTest::gmock)
      zev_use_pch(zev_${ZL_NAME}_testing TEST)
      zev_unity(zev_${ZL_NAME}_testing)
      set_property(GLOBAL APPEND PROPERTY ZEV_TESTING_LIBS zev_${ZL_NAME}_testing)
    endif()
    zev_tests_of("${all_sources}" ${lib} ${ZL_NAME} ${ZL_TEST_LINKS})
  endif()

  if(ZEV_BENCH)
    set(bench_sources ${all_sources})
    list(FILTER bench_sources INCLUDE REGEX "/bench/[^/]+\\.cpp$")
    if(bench_sources)
      add_executable(zev_${ZL_NAME}_bench ${bench_sources})
      target_link_libraries(zev_${ZL_NAME}_bench PRIVATE ${lib} ${ZL_TEST_LINKS})
      zev_bench_main(zev_${ZL_NAME}_bench)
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

# zev_ordered_modules(PREFIX name ORDER entries... OUTSIDE folders...
#                     TOOLS folders... LINKS ... TEST_LINKS ...): one library per module of a
# folder whose modules stand in one declared order, bottom first. An entry is
# a folder under src/ (the module of that name, its library
# zev_<PREFIX>_<folder with _ for />), or NAME:FOLDER,FOLDER,... for folders
# built as one library. Each library links the one below it, so the modules
# below it; zev_<PREFIX> links them all. A file of a module includes only
# its own module and those below it: the link of every target that compiled
# a module's file checks what the compile read (IncludeOrder.cmake), and the
# tests module_order_<PREFIX>_<module> check each module's library again
# over its last build. A folder
# holding files that is in no module, and not one of OUTSIDE, stops the
# configure. TOOLS names the folders (of the project) of the build's tools,
# which may use test fixtures. Tests, fuzz corpora and benchmarks are laid out as in
# zev_library; the test fixtures in tests/support/ folders form
# zev_<PREFIX>_testing.
function(zev_ordered_modules)
  cmake_parse_arguments(ZM "" "PREFIX" "ORDER;OUTSIDE;TOOLS;LINKS;TEST_LINKS" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
  file(RELATIVE_PATH src_rel ${PROJECT_SOURCE_DIR} ${src})
  set(check_dir ${CMAKE_CURRENT_BINARY_DIR}/module_order)
  set(order_file ${check_dir}/order.txt)

  set(names)
  set(folders)
  set(order_text "")
  foreach(entry ${ZM_ORDER})
    if(entry MATCHES "^([^:]+):(.+)$")
      set(name ${CMAKE_MATCH_1})
      string(REPLACE "," ";" entry_folders "${CMAKE_MATCH_2}")
    else()
      set(name ${entry})
      set(entry_folders ${entry})
    endif()
    string(MAKE_C_IDENTIFIER "${name}" id)
    list(APPEND names ${id})
    set(name_${id} ${name})
    set(folders_${id} ${entry_folders})
    foreach(folder ${entry_folders})
      if(NOT IS_DIRECTORY ${src}/${folder})
        message(FATAL_ERROR "${src_rel}/${folder}, named in the module order of ${CMAKE_CURRENT_LIST_FILE}, does not exist")
      endif()
      list(APPEND folders ${folder})
      set(module_of_${folder} ${id})
    endforeach()
    list(JOIN entry_folders " " joined)
    string(APPEND order_text "${name} ${joined}\n")
  endforeach()
  file(MAKE_DIRECTORY ${check_dir})
  file(CONFIGURE OUTPUT ${order_file} CONTENT "${order_text}")
  zev_include_modules(${src_rel} ${order_file} ${ZM_TOOLS})
  zev_defer_include_checks()

  # Every file under src/ belongs to the module whose folder is the longest
  # leading part of its path.
  file(GLOB_RECURSE all_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${src}/*)
  set(support_sources)
  foreach(path ${all_files})
    file(RELATIVE_PATH rel ${src} ${path})
    if(NOT rel MATCHES "/")
      continue()  # the entry point
    endif()
    set(outside FALSE)
    foreach(folder ${ZM_OUTSIDE})
      if(rel MATCHES "^${folder}/")
        set(outside TRUE)
      endif()
    endforeach()
    if(outside)
      continue()
    endif()
    set(owner "")
    set(owner_length 0)
    foreach(folder ${folders})
      string(LENGTH "${folder}/" length)
      string(SUBSTRING "${rel}" 0 ${length} head)
      if(head STREQUAL "${folder}/" AND length GREATER owner_length)
        set(owner ${module_of_${folder}})
        set(owner_length ${length})
      endif()
    endforeach()
    if(owner STREQUAL "")
      get_filename_component(dir ${rel} DIRECTORY)
      message(FATAL_ERROR "${src_rel}/${dir} holds ${rel} but is in no module: add the folder to the module order in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    list(APPEND files_${owner} ${path})
    if(rel MATCHES "/tests/support/[^/]+\\.cpp$")
      list(APPEND support_sources ${path})
    endif()
  endforeach()

  set(below)
  foreach(id ${names})
    set(lib zev_${ZM_PREFIX}_${id})
    set(module_files ${files_${id}})
    set(sources ${module_files})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "/(tests|bench|fuzz)/")

    # The module's library checked again over its last build.
    if(ZEV_TESTS AND sources)
      add_test(NAME module_order_${ZM_PREFIX}_${id} COMMAND ${CMAKE_COMMAND}
        -DLIST=${CMAKE_BINARY_DIR}/include_order/${lib}.list -DRULES=${CMAKE_BINARY_DIR}/include_order/rules.cmake
        -DROOT=${PROJECT_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR} -DTARGET=${lib}
        -P ${PROJECT_SOURCE_DIR}/cmake/include_order.cmake)
      set_tests_properties(module_order_${ZM_PREFIX}_${id} PROPERTIES LABELS "${ZM_PREFIX};module_order;${id}"
        TIMEOUT 60)
    endif()

    if(sources)
      add_library(${lib} ${ZEV_LIBRARY_TYPE} ${sources})
      set(scope PUBLIC)
    else()
      add_library(${lib} INTERFACE)
      set(scope INTERFACE)
    endif()
    target_include_directories(${lib} ${scope} ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} ${scope} ${ZM_LINKS} ${below})
    if(sources)
      zev_use_pch(${lib})
      zev_unity(${lib})
    endif()
    set(below ${lib})
    set(lib_of_${id} ${lib})
  endforeach()
  set(all_libs)
  foreach(id ${names})
    list(APPEND all_libs zev_${ZM_PREFIX}_${id})
  endforeach()
  add_library(zev_${ZM_PREFIX} INTERFACE)
  target_link_libraries(zev_${ZM_PREFIX} INTERFACE ${all_libs})

  if(ZEV_TESTS)
    file(GLOB shared_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
    list(APPEND support_sources ${shared_support})
    set(testing zev_${ZM_PREFIX}_testing)
    add_library(${testing} STATIC ${support_sources})
    target_link_libraries(${testing} PUBLIC zev_${ZM_PREFIX} ${ZM_TEST_LINKS} GTest::gtest GTest::gmock)
    zev_use_pch(${testing} TEST)
    zev_unity(${testing})
    set_property(GLOBAL APPEND PROPERTY ZEV_TESTING_LIBS ${testing})

    foreach(id ${names})
      zev_tests_of("${files_${id}}" ${lib_of_${id}} ${ZM_PREFIX} ${ZM_TEST_LINKS})
    endforeach()
  endif()

  if(ZEV_BENCH)
    set(bench_sources)
    foreach(id ${names})
      set(found ${files_${id}})
      list(FILTER found INCLUDE REGEX "/bench/[^/]+\\.cpp$")
      list(APPEND bench_sources ${found})
    endforeach()
    # With tests on, the test-support code the benchmarks use comes from the
    # test-support libraries; the copies compiled in by the *_for_bench files
    # for builds without tests would be second definitions.
    get_property(testing_libs GLOBAL PROPERTY ZEV_TESTING_LIBS)
    if(testing_libs)
      list(FILTER bench_sources EXCLUDE REGEX "/bench/[^/]+_for_bench\\.cpp$")
    endif()
    if(bench_sources)
      add_executable(zev_${ZM_PREFIX}_bench ${bench_sources})
      target_link_libraries(zev_${ZM_PREFIX}_bench PRIVATE zev_${ZM_PREFIX} ${ZM_TEST_LINKS})
      zev_bench_main(zev_${ZM_PREFIX}_bench)
      if(testing_libs)
        target_link_libraries(zev_${ZM_PREFIX}_bench PRIVATE ${testing_libs})
      else()
        # The fakes compiled in by the *_for_bench files check what they are
        # sent with GoogleTest's assertions.
        find_package(GTest REQUIRED)
        target_link_libraries(zev_${ZM_PREFIX}_bench PRIVATE GTest::gtest GTest::gmock)
      endif()
      zev_use_pch(zev_${ZM_PREFIX}_bench)
    endif()
  endif()

  if(ZEV_FUZZ)
    foreach(id ${names})
      set(fuzz_sources ${files_${id}})
      list(FILTER fuzz_sources INCLUDE REGEX "/fuzz/[^/]+\\.cpp$")
      foreach(path ${fuzz_sources})
        get_filename_component(fname ${path} NAME_WE)
        add_executable(fuzz_${fname} ${path})
        target_link_libraries(fuzz_${fname} PRIVATE ${lib_of_${id}})
        target_link_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer)
      endforeach()
    endforeach()
  endif()
endfunction()
