# SPDX-License-Identifier: Apache-2.0
# run(<command> <args>...) for the tests' CMake scripts: runs the command,
# stops the script with its output when it fails, prints its output and
# leaves it in `out`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
  set(out "${out}" PARENT_SCOPE)
endfunction()
