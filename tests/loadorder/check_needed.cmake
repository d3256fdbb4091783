# SPDX-License-Identifier: Apache-2.0
# The dynamic section of LIB must (NEEDED=1) or must not (NEEDED=0) list
# PLATFORM (a file name) among its DT_NEEDED entries.
execute_process(COMMAND ${READELF} -d ${LIB} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d ${LIB} failed")
endif()
string(REPLACE "." "\\." platform_re "${PLATFORM}")
string(REGEX MATCH "\\(NEEDED\\)[ ]+Shared library: \\[${platform_re}\\]" found "${dyn}")
if(NEEDED AND NOT found)
  message(FATAL_ERROR "${LIB} has no DT_NEEDED on ${PLATFORM}:\n${dyn}")
elseif(NOT NEEDED AND found)
  message(FATAL_ERROR "${LIB} has a DT_NEEDED on ${PLATFORM}:\n${dyn}")
endif()
