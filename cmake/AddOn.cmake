# add_addon(<Name> SOURCES <files...>)
# Builds the add-on <Name>.so into the add-on folder. It links the support library and the host
# runtime (whose functions it calls, as an add-on calls into the program that loads it), keeps
# every symbol hidden and exports only the five symbols the host looks up.
set(ADDON_EXPORT_MAP ${CMAKE_CURRENT_LIST_DIR}/addon-exports.map)

# Names of every add-on target, for the demo and the sweeps.
set_property(GLOBAL PROPERTY ADDON_TARGETS "")

function(add_addon name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE addon_support host_runtime)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ADDON_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${ADDON_EXPORT_MAP})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ADDON_EXPORT_MAP})
  set_property(GLOBAL APPEND PROPERTY ADDON_TARGETS ${name})
endfunction()
