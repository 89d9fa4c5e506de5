# The back end's transfer types: zev-wire reads the declarations in
# desktop/src/ipc/contract/*.def and writes one C++ type per declaration
# ("wire/types.hpp") with its writer and reader ("wire/records.hpp"), built
# as zev_wire. Every folder may link it, whatever its place in the module
# order: the declarations are the contract itself, below every module that
# writes a page record.
set(zev_wire_dir ${CMAKE_BINARY_DIR}/generated)
file(GLOB zev_wire_defs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/desktop/src/ipc/contract/*.def)
add_executable(zev-wire ${PROJECT_SOURCE_DIR}/desktop/tools/wire_main.cpp
  ${PROJECT_SOURCE_DIR}/desktop/src/ipc/commands.cpp)
target_include_directories(zev-wire PRIVATE ${PROJECT_SOURCE_DIR})
# Every source of the libraries above core waits for the generated header, so
# the generator is built unoptimised and uninstrumented: its one long table
# function is a quarter of a minute of gcc's time at -O3, over a minute with
# the sanitizers, and a few seconds at plain -O0, while little else can
# compile.
target_compile_options(zev-wire PRIVATE -O0 -fno-sanitize=all)
file(MAKE_DIRECTORY ${zev_wire_dir}/wire)
add_custom_command(
  OUTPUT ${zev_wire_dir}/wire/types.hpp ${zev_wire_dir}/wire/records.hpp ${zev_wire_dir}/wire/records.cpp
  COMMAND zev-wire ${zev_wire_dir}
  DEPENDS zev-wire ${zev_wire_defs}
  COMMENT "Writing the transfer types from their declarations"
  VERBATIM)
# The writing belongs to a target that links nothing: a custom command of a
# library waits until every library that one links is built, so writing the
# header inside zev_wire waited for all of zev_core, and every compile above
# core for that.
add_custom_target(zev_wire_records DEPENDS ${zev_wire_dir}/wire/types.hpp ${zev_wire_dir}/wire/records.hpp
  ${zev_wire_dir}/wire/records.cpp)
add_library(zev_wire STATIC ${zev_wire_dir}/wire/records.cpp ${zev_wire_dir}/wire/records.hpp)
add_dependencies(zev_wire zev_wire_records)
target_include_directories(zev_wire PUBLIC ${zev_wire_dir} ${PROJECT_SOURCE_DIR})
target_link_libraries(zev_wire PUBLIC zev_core)
# Core makes some of the records it hands up (the photos view) and so reads
# the types alone ("wire/types.hpp"), never the writers: it links nothing of
# zev_wire, which links it, and only waits for the header to be written.
target_include_directories(zev_core PUBLIC ${zev_wire_dir})
add_dependencies(zev_core zev_wire_records)
# The generated code sits right above core: it reads core's strict JSON
# reader and nothing else of ours.
zev_include_layer(wire core)
