# Fails when a host source outside the command line includes CommandLine.h: the sessions and
# the browser host take their inputs from SessionInputs.h, so they do not depend on the command
# line. Run as `cmake -DHOST_FOLDER=<repository>/host -P CommandLineHeaderUsers.cmake`.
cmake_policy(SET CMP0057 NEW)
# The command line: its parser, the program's main and the batch of many inputs it runs.
set(allowed cli/src/CommandLine.cpp cli/src/main.cpp cli/src/Batch.cpp cli/include/CommandLine.h)
file(GLOB_RECURSE sources RELATIVE ${HOST_FOLDER}
  ${HOST_FOLDER}/*.cpp ${HOST_FOLDER}/*.h ${HOST_FOLDER}/*.js)
set(offenders "")
foreach(source ${sources})
  if(source IN_LIST allowed)
    continue()
  endif()
  file(STRINGS ${HOST_FOLDER}/${source} lines REGEX "#[ \t]*include[ \t]*[<\"]CommandLine\\.h[>\"]")
  if(lines)
    list(APPEND offenders ${source})
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "these host sources include CommandLine.h but are not the command line's: "
    "${offenders}; take the session's inputs from SessionInputs.h")
endif()
list(LENGTH sources count)
message(STATUS "${count} host sources checked; only the command line includes CommandLine.h")
