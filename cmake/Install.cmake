# What `cmake --install` puts under the prefix:
#   bin/addon-host
#   lib/addon-host/add-ons/<Name>.so         the add-ons
#   lib/libaddon-host-platform.so, lib/libaddon-host-runtime.so, lib/libaddon_support.a
#   include/addon-host/                       platform, framework and support headers
#   lib/cmake/AddonHost/                      the CMake package, find_package(AddonHost)
#   lib/pkgconfig/addon-host.pc               the same for pkg-config
#   share/man/man1/addon-host.1, share/bash-completion/completions/addon-host,
#   share/zsh/site-functions/_addon-host     made by the program from its option table
#   share/doc/addon-host/                     README, licences and docs/
#   share/addon-host/krita/                   the Krita plug-in: addon_host_krita/ and its .desktop
#   lib/addon-host/gimp/addon-host-gimp/      the GIMP 2.10 plug-in, in a folder of its name
#   bin/addon-host-link-plugins               links the paint programs' plug-ins for a user
#                                             (both installed from paint/)
# Every run path is relative ($ORIGIN), so the installed tree works wherever it is moved.

set(ADDON_HOST_INSTALL_ADDONS lib/addon-host/add-ons)
set(ADDON_HOST_INSTALL_INCLUDE include/addon-host)
set(ADDON_HOST_INSTALL_PACKAGE lib/cmake/AddonHost)

# Installed beside other programs' libraries: names of their own.
set_target_properties(platform PROPERTIES OUTPUT_NAME addon-host-platform)
set_target_properties(addon_runtime PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(addon-host PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
get_property(addon_targets GLOBAL PROPERTY ADDON_TARGETS)
set_target_properties(${addon_targets} PROPERTIES INSTALL_RPATH "$ORIGIN/../..")

# The names an add-on built elsewhere links: AddonHost::support, AddonHost::runtime, ...
set_target_properties(addon_support PROPERTIES EXPORT_NAME support)
set_target_properties(addon_runtime PROPERTIES EXPORT_NAME runtime)
target_compile_features(framework INTERFACE cxx_std_17)

install(TARGETS addon-host RUNTIME DESTINATION bin)
install(TARGETS ${addon_targets} LIBRARY DESTINATION ${ADDON_HOST_INSTALL_ADDONS})
install(TARGETS platform framework addon_runtime addon_support
  EXPORT AddonHostTargets
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib
  INCLUDES DESTINATION ${ADDON_HOST_INSTALL_INCLUDE})
install(DIRECTORY platform/include/ framework/include/ support/include/
  DESTINATION ${ADDON_HOST_INSTALL_INCLUDE}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT AddonHostTargets NAMESPACE AddonHost:: DESTINATION ${ADDON_HOST_INSTALL_PACKAGE})
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/AddonHostConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/AddonHostConfig.cmake
  INSTALL_DESTINATION ${ADDON_HOST_INSTALL_PACKAGE}
  PATH_VARS ADDON_HOST_INSTALL_ADDONS)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/AddonHostConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/package/AddonHostConfig.cmake
  ${CMAKE_BINARY_DIR}/package/AddonHostConfigVersion.cmake
  ${ADDON_EXPORT_MAP}
  DESTINATION ${ADDON_HOST_INSTALL_PACKAGE})

# pkg-config: its paths relative to the .pc file's own folder, so a moved prefix still works.
configure_file(cmake/addon-host.pc.in ${CMAKE_BINARY_DIR}/package/addon-host.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/addon-host.pc DESTINATION lib/pkgconfig)

# The man page and the completion scripts, written by the program from its option table once
# it is built.
set(generated ${CMAKE_BINARY_DIR}/share)
set(help_outputs "")
foreach(output IN ITEMS
    "man/man1/addon-host.1|--print-man"
    "bash-completion/completions/addon-host|--print-completion;bash"
    "zsh/site-functions/_addon-host|--print-completion;zsh")
  string(REPLACE "|" ";" parts "${output}")
  list(POP_FRONT parts file)
  get_filename_component(folder ${generated}/${file} DIRECTORY)
  add_custom_command(
    OUTPUT ${generated}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:addon-host> "-DARGUMENTS=${parts}"
      -DOUTPUT=${generated}/${file} -P ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
    DEPENDS addon-host ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
    COMMENT "Writing ${file} from the option table"
    VERBATIM)
  list(APPEND help_outputs ${generated}/${file})
endforeach()
add_custom_target(addon-host-help-files ALL DEPENDS ${help_outputs})
install(FILES ${generated}/man/man1/addon-host.1 DESTINATION share/man/man1)
install(FILES ${generated}/bash-completion/completions/addon-host
  DESTINATION share/bash-completion/completions)
install(FILES ${generated}/zsh/site-functions/_addon-host DESTINATION share/zsh/site-functions)

install(FILES README.md LICENSES.md DESTINATION share/doc/addon-host)

# The Krita plug-in, linked from there into the user's pykrita folder; it finds the module from
# its own place (lib/python3/dist-packages, four folders up).
install(DIRECTORY paint/krita/addon_host_krita DESTINATION share/addon-host/krita
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES paint/krita/addon_host_krita.desktop DESTINATION share/addon-host/krita)
install(DIRECTORY docs/ DESTINATION share/doc/addon-host/docs)
