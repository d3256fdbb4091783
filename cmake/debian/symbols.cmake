# SPDX-License-Identifier: Apache-2.0
# The Debian symbols file of a library, from its version script: every name
# of a node <PREFIX>_<major>.<minor> is listed with that node as its version
# and <major>.<minor>.0, the release that added it, as the version a program
# using it needs. The node names themselves, which the linker defines, are
# listed the same way.
#
#   libteskrova.so.1 libteskrova1 #MINVER#
#   * Build-Depends-Package: libteskrova-dev
#    TESKROVA_1.0@TESKROVA_1.0 1.0.0
#    tesk_get_profile@TESKROVA_1.0 1.0.0
#    ...

# tesk_debian_symbols(<version script> <soname> <package> <dev package> <output>)
function(tesk_debian_symbols map soname package dev_package output)
  file(READ "${map}" script)
  # Comments out, then one node at a time: NAME { global: a; b; local: *; } [PARENT];
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" script "${script}")
  string(REPLACE ";" "," script "${script}") # CMake's list separator stays out of the nodes
  string(REGEX MATCHALL "[A-Za-z0-9_.]+[ \t\n]*{[^}]*}" nodes "${script}")
  if(NOT nodes)
    message(FATAL_ERROR "${map}: no version node")
  endif()
  set(text "${soname} ${package} #MINVER#\n* Build-Depends-Package: ${dev_package}\n")
  foreach(node IN LISTS nodes)
    string(REGEX MATCH "^[A-Za-z0-9_.]+" name "${node}")
    if(NOT name MATCHES "_([0-9]+)\\.([0-9]+)$")
      message(FATAL_ERROR "${map}: node ${name} is not named <PREFIX>_<major>.<minor>")
    endif()
    set(since "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.0")
    # The names between "global:" and "local:" (or the node's end).
    string(REGEX REPLACE "^[^{]*{" "" body "${node}")
    string(REGEX REPLACE "}$" "" body "${body}")
    string(REGEX REPLACE "local:.*" "" body "${body}")
    string(REPLACE "global:" "" body "${body}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*," names "${body}")
    set(sorted "")
    foreach(entry IN LISTS names)
      string(REGEX REPLACE "[ \t\n]*,$" "" entry "${entry}")
      list(APPEND sorted "${entry}")
    endforeach()
    list(SORT sorted)
    foreach(symbol IN LISTS sorted)
      string(APPEND text " ${symbol}@${name} ${since}\n")
    endforeach()
  endforeach()
  file(WRITE "${output}" "${text}")
endfunction()
