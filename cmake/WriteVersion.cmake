# cmake -DVERSION=x.y.z -DSOURCE_DIR=<repository> -DOUTPUT=<header> -P WriteVersion.cmake
# Writes the header that holds the program's version: the project's version, and the git
# description of the checkout where there is one ("1.0.0 (v1.0.0-3-gabc1234-dirty)"). Run at
# every build; the header is rewritten only when the text changes, so nothing is rebuilt
# otherwise.
cmake_minimum_required(VERSION 3.25)

set(text "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --tags --always --dirty
    OUTPUT_VARIABLE described
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE status)
  if(status EQUAL 0 AND NOT described STREQUAL "")
    set(text "${VERSION} (${described})")
  endif()
endif()

set(content "// Written by cmake/WriteVersion.cmake at build time.
#ifndef ADDON_HOST_VERSION_H
#define ADDON_HOST_VERSION_H

#define ADDON_HOST_VERSION \"${text}\"

#endif
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
