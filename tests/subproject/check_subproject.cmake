# SPDX-License-Identifier: Apache-2.0
# Configures and builds tests/subproject (libteskrova inside a daemon's
# project), runs the daemon, and checks that the inner project left the outer
# one's settings alone: no compile_commands.json, no CPack configuration.
# Usage: cmake -DSOURCE=<libteskrova source> -DWORK=<scratch> -DGENERATOR=<gen>
#              -DCC=<C compiler> -DCXX=<C++ compiler> -P check_subproject.cmake
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/subproject -B ${WORK} -G ${GENERATOR} -DTESK_SOURCE_DIR=${SOURCE}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
foreach(file compile_commands.json CPackConfig.cmake teskrova/CTestTestfile.cmake)
  if(EXISTS ${WORK}/${file})
    message(FATAL_ERROR "the subproject's build wrote ${file}")
  endif()
endforeach()
run(${CMAKE_COMMAND} --build ${WORK} --target portd -j 4)
run(${WORK}/portd)
