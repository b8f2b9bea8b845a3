# add_addon(<Name> SOURCES <files...> [PASSES <files...>])
# Builds the add-on <Name>.so into the add-on folder (the variable ADDON_OUTPUT_DIRECTORY; a
# folder that sets ADDON_TEST_ONLY builds test-only add-ons elsewhere) from its SOURCES (manipulator, views) and
# its PASSES, the view-free pixel passes. The passes also form the library <Name>_passes, which
# tests and benchmarks link to call them directly; its include folder is the add-on's, so they
# include the add-on's headers by name. The add-on links the support library and the runtime
# (the class family's out-of-line functions, which it calls as an add-on calls into the program
# that loads it), keeps every symbol hidden and exports only the five symbols the host looks up.
set(ADDON_EXPORT_MAP ${CMAKE_CURRENT_LIST_DIR}/addon-exports.map)

# Names of the add-on targets in the add-on folder, for the demo and the sweeps; and of every
# add-on target, test-only ones too, for the check of the layers.
set_property(GLOBAL PROPERTY ADDON_TARGETS "")
set_property(GLOBAL PROPERTY ADDON_ALL_TARGETS "")

function(add_addon_passes name)
  if(ARGN)
    add_library(${name}_passes STATIC ${ARGN})
    target_include_directories(${name}_passes PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    # The passes call the runtime (the random generator's constructor, ...) as the add-on does.
    target_link_libraries(${name}_passes PUBLIC addon_support addon_runtime)
    set_target_properties(${name}_passes PROPERTIES
      POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  else()
    # No passes of its own: the library only carries the add-on's headers.
    add_library(${name}_passes INTERFACE)
    target_include_directories(${name}_passes INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_passes INTERFACE addon_support)
  endif()
endfunction()

function(add_addon name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PASSES" ${ARGN})
  add_addon_passes(${name} ${ARG_PASSES})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${name}_passes addon_support addon_runtime)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ADDON_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${ADDON_EXPORT_MAP})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ADDON_EXPORT_MAP})
  if(NOT ADDON_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY ADDON_TARGETS ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY ADDON_ALL_TARGETS ${name})
endfunction()
