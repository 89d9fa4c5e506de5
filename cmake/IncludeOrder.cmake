# The order of the libraries and of the modules, checked on what the compiler
# read. Every compile keeps a copy of the dependency file gcc writes (the
# files it opened, whatever the spelling that named them: "x", <x>, "../x");
# each program and library then checks, as the last step of its link, every
# include of each file of ours those compiles read (include_order.cmake).
# So a build of any library or program stops on an include the order does
# not allow, at the link of the first target that compiled the file.
#
#   zev_keep_includes()            before any target: the compile launcher
#   zev_include_layer(NAME MAY...) a top-level folder and what it may include
#   zev_include_modules(FOLDER ORDER_FILE TOOLS...)  a folder of ordered
#                                  modules, and the folders of the build's
#                                  tools (which may use test fixtures)
#   zev_defer_include_checks()     a folder's targets checked at their links
#   zev_check_includes()           at the end of the top folder: the rules

set(ZEV_INCLUDE_ORDER_DIR ${CMAKE_CURRENT_LIST_DIR})

# Every compile runs through keep_includes.sh, which copies the compiler's
# dependency file to <object>.includes before Ninja reads and deletes it.
# The launcher is not part of the command ccache hashes.
macro(zev_keep_includes)
  foreach(zev_lang C CXX)
    set(CMAKE_${zev_lang}_COMPILER_LAUNCHER sh ${ZEV_INCLUDE_ORDER_DIR}/keep_includes.sh
      ${CMAKE_${zev_lang}_COMPILER_LAUNCHER})
  endforeach()
endmacro()

function(zev_include_layer name)
  set_property(GLOBAL APPEND PROPERTY ZEV_INCLUDE_LAYERS ${name})
  set_property(GLOBAL PROPERTY ZEV_INCLUDE_MAY_${name} ${ARGN})
endfunction()

# FOLDER (relative to the project) holds modules whose order, bottom first,
# ORDER_FILE gives (one module a line: its name, then its folders under
# FOLDER); TOOLS names the folders of the build's tools. The places of the
# modules' layer outside FOLDER's modules sit above every module.
function(zev_include_modules folder order_file)
  set_property(GLOBAL PROPERTY ZEV_INCLUDE_MODULES_FOLDER ${folder})
  set_property(GLOBAL PROPERTY ZEV_INCLUDE_MODULES_ORDER ${order_file})
  set_property(GLOBAL PROPERTY ZEV_INCLUDE_TOOLS ${ARGN})
endfunction()

# Checks the includes of every target of the current folder at its link: the
# step is added once the folder is read to its end (a target's build steps
# are added in the folder that made it). zev_library and
# zev_ordered_modules ask it for theirs; the top folder calls
# zev_check_includes.
function(zev_defer_include_checks)
  get_property(deferred DIRECTORY PROPERTY ZEV_INCLUDE_CHECKS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY ZEV_INCLUDE_CHECKS_DEFERRED TRUE)
    cmake_language(DEFER CALL zev_check_folder_includes)
  endif()
endfunction()

function(zev_check_folder_includes)
  set(dir ${CMAKE_BINARY_DIR}/include_order)
  set(script ${ZEV_INCLUDE_ORDER_DIR}/include_order.cmake)
  get_property(order GLOBAL PROPERTY ZEV_INCLUDE_MODULES_ORDER)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set(list ${dir}/${target}.list)
    file(GENERATE OUTPUT ${list} CONTENT
      "I $<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,\nI >\nO $<JOIN:$<TARGET_OBJECTS:${target}>,\nO >\n")
    # A change of the rules or of the check links the target again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/rules.cmake ${script} ${order})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DLIST=${list} -DRULES=${dir}/rules.cmake -DROOT=${PROJECT_SOURCE_DIR}
              -DBUILD=${CMAKE_BINARY_DIR} -DTARGET=${target} -P ${script}
      VERBATIM)
  endforeach()
endfunction()

# The rules every check reads, and the checks of the top folder's targets:
# called at the end of the top folder.
function(zev_check_includes)
  set(dir ${CMAKE_BINARY_DIR}/include_order)
  get_property(layers GLOBAL PROPERTY ZEV_INCLUDE_LAYERS)
  set(rules "set(LAYERS ${layers})\n")
  foreach(layer ${layers})
    get_property(may GLOBAL PROPERTY ZEV_INCLUDE_MAY_${layer})
    string(APPEND rules "set(MAY_${layer} ${may})\n")
  endforeach()
  get_property(folder GLOBAL PROPERTY ZEV_INCLUDE_MODULES_FOLDER)
  get_property(order GLOBAL PROPERTY ZEV_INCLUDE_MODULES_ORDER)
  get_property(tools GLOBAL PROPERTY ZEV_INCLUDE_TOOLS)
  string(APPEND rules "set(MODULES_FOLDER ${folder})\nset(MODULES_ORDER ${order})\nset(TOOLS ${tools})\n")
  file(CONFIGURE OUTPUT ${dir}/rules.cmake CONTENT "${rules}")
  zev_check_folder_includes()
endfunction()
