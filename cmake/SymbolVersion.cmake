# addon_host_symbol_version(<target>)
# Gives every symbol the shared library <target> exports the version ADDON_HOST_1, so that what
# links against it (the add-ons, the module, add-ons built with the SDK) refers to our
# definitions by name and version.
set(ADDON_HOST_SYMBOL_MAP ${CMAKE_CURRENT_LIST_DIR}/addon-host-symbols.map)

function(addon_host_symbol_version target)
  target_link_options(${target} PRIVATE -Wl,--version-script=${ADDON_HOST_SYMBOL_MAP})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ADDON_HOST_SYMBOL_MAP})
endfunction()
