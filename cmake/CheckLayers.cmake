# cmake -DSOURCE_DIR=<repository> -DTARGETS_FILE=<file> -P CheckLayers.cmake
# Checks that the layers below the host know nothing of it: no source in addons/, support/,
# framework/, runtime/ or platform/ includes a header of host/ (by a path into host/ or by the
# name of one of the headers in host/*/include), and no add-on target reaches a target, a source or
# an include folder under host/. TARGETS_FILE is written at configure time (cmake/Layers.cmake):
# one line per add-on target, "<add-on> <target or folder it reaches>".
cmake_minimum_required(VERSION 3.25)

set(faults "")

file(GLOB host_header_paths ${SOURCE_DIR}/host/*/include/*.h)
set(host_headers "")
foreach(path IN LISTS host_header_paths)
  get_filename_component(name ${path} NAME)
  list(APPEND host_headers ${name})
endforeach()
file(GLOB_RECURSE below
  ${SOURCE_DIR}/addons/*.cpp ${SOURCE_DIR}/addons/*.h
  ${SOURCE_DIR}/support/*.cpp ${SOURCE_DIR}/support/*.h
  ${SOURCE_DIR}/framework/*.cpp ${SOURCE_DIR}/framework/*.h
  ${SOURCE_DIR}/runtime/*.cpp ${SOURCE_DIR}/runtime/*.h
  ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
  ${SOURCE_DIR}/examples/*.cpp ${SOURCE_DIR}/examples/*.h)
foreach(source IN LISTS below)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${line}")
    get_filename_component(name ${header} NAME)
    file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
    if(header MATCHES "(^|/)host/" OR name IN_LIST host_headers)
      list(APPEND faults "${where} includes the host's ${header}")
    endif()
  endforeach()
endforeach()

file(STRINGS ${TARGETS_FILE} reached)
foreach(line IN LISTS reached)
  string(REPLACE " " ";" words "${line}")
  list(GET words 0 addon)
  list(GET words 1 what)
  # A folder may be wrapped in a generator expression ($<BUILD_INTERFACE:...>).
  string(REGEX REPLACE ">$" "" path "${what}")
  string(FIND "${path}/" "${SOURCE_DIR}/host/" at)
  if(NOT at EQUAL -1 OR what MATCHES "^host_")
    list(APPEND faults "add-on ${addon} reaches ${what}, which is the host's")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The layers below the host depend on it:\n  ${text}")
endif()
list(LENGTH below sources)
list(LENGTH reached links)
message(STATUS "${sources} sources and ${links} add-on links checked; none reaches host/")
