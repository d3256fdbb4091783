# SPDX-License-Identifier: Apache-2.0
# Configures and builds tests/subproject (libteskrova inside a daemon's
# project), runs the daemon, and checks that the inner project left the outer
# one's settings alone: no compile_commands.json, no CPack configuration.
# Usage: cmake -DSOURCE=<libteskrova source> -DWORK=<scratch> -DGENERATOR=<gen>
#              -DCC=<C compiler> -DCXX=<C++ compiler> -P check_subproject.cmake
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/subproject -B ${WORK} -G ${GENERATOR} -DTESK_SOURCE_DIR=${SOURCE}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
foreach(file compile_commands.json CPackConfig.cmake teskrova/CTestTestfile.cmake)
  if(EXISTS ${WORK}/${file})
    message(FATAL_ERROR "the subproject's build wrote ${file}")
  endif()
endforeach()
run(${CMAKE_COMMAND} --build ${WORK} --target portd -j 4)
run(${WORK}/portd)
