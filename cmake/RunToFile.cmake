# cmake -DPROGRAM=<program> "-DARGUMENTS=<a;b>" -DOUTPUT=<file> -P RunToFile.cmake
# Runs the program and writes what it prints into OUTPUT, which appears only when the program
# succeeded.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} ${ARGUMENTS}
  OUTPUT_FILE ${OUTPUT}.part
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENTS} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
