# The Krita plug-in inside Krita: one kritarunner start runs every case (krita_inside.py), and
# pytest compares what it wrote with addon-host run. Krita's Python cannot load a module built
# with sanitizers.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME krita_plugin
    COMMAND ${Python3_EXECUTABLE} -m pytest -p no:cacheprovider -q
      ${CMAKE_CURRENT_SOURCE_DIR}/krita_plugin_test.py)
  set_tests_properties(krita_plugin PROPERTIES
    ENVIRONMENT "ADDON_HOST_BUILD=${CMAKE_BINARY_DIR};ADDON_HOST_SAMPLES=${PROJECT_SOURCE_DIR}/samples;PYTHONDONTWRITEBYTECODE=1"
    ENVIRONMENT_MODIFICATION "ADDON_HOST_ADDONS=unset:;PYTHONPATH=unset:"
    LABELS paint
    TIMEOUT 600
    # It installs the build, as install_and_move does: one install at a time.
    RESOURCE_LOCK build_install)
endif()

# The plug-in's parts that need no Krita (its dialog on PyQt5, offscreen), on Debian's Python,
# with the gated add-on of the dialogs' tests.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME krita_plugin_parts
    COMMAND ${Python3_EXECUTABLE} -m pytest -p no:cacheprovider -q
      ${CMAKE_CURRENT_SOURCE_DIR}/krita_core_test.py)
  set_tests_properties(krita_plugin_parts PROPERTIES
    ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python:${PROJECT_SOURCE_DIR}/paint/krita;ADDON_HOST_SAMPLES=${PROJECT_SOURCE_DIR}/samples;QT_QPA_PLATFORM=offscreen;PYTHONDONTWRITEBYTECODE=1;GATED_ADD_ON=$<TARGET_FILE:paint_gated_addon>"
    ENVIRONMENT_MODIFICATION "ADDON_HOST_ADDONS=unset:"
    LABELS paint)
endif()
