# SPDX-License-Identifier: Apache-2.0
# The library's and the stand-in's source lists are written out by hand (no
# globs, so that a build never picks up a stray file): every .cpp file under
# src/ and standin/src/ must be in them, and every file listed must exist.
# Usage: cmake -DSOURCE=<project source dir> -P check_sources.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/src/sources.cmake) # TESK_SOURCES
file(READ ${SOURCE}/standin/CMakeLists.txt standin)
string(REGEX MATCHALL "src/[A-Za-z0-9_/]+\\.cpp" standin_sources "${standin}")
list(TRANSFORM standin_sources PREPEND ${SOURCE}/standin/)
foreach(pair "src:TESK_SOURCES:src/sources.cmake" "standin/src:standin_sources:standin/CMakeLists.txt")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 dir)
  list(GET pair 1 var)
  list(GET pair 2 where)
  file(GLOB_RECURSE present ${SOURCE}/${dir}/*.cpp)
  foreach(f IN LISTS present)
    if(NOT f IN_LIST ${var})
      message(SEND_ERROR "${f} is not listed in ${where}")
    endif()
  endforeach()
  foreach(f IN LISTS ${var})
    if(NOT EXISTS ${f})
      message(SEND_ERROR "${where} lists ${f}, which does not exist")
    endif()
  endforeach()
endforeach()
