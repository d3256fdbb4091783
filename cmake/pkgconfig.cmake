# SPDX-License-Identifier: Apache-2.0
# The pkg-config files: configured here, their prefix written when they are
# installed. In a system prefix (/usr, /usr/local) it is that prefix, so that
# pkg-config drops its own folders (-I/usr/include, -L/usr/lib/<multiarch>)
# and prints no path at all for the Debian packages; anywhere else it is
# found from where the file lies (${pcfiledir}), so that an installed or
# unpacked tree can be moved as a whole.

# tesk_install_pc(<file.pc.in> <install component>): the .pc.in's first line
# is "prefix=@TESK_PC_PREFIX@".
function(tesk_install_pc template component)
  get_filename_component(name ${template} NAME_WLE)
  set(TESK_PC_PREFIX "@TESK_PC_PREFIX@") # kept for the install step
  configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY)
  file(RELATIVE_PATH up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" up "${up}")
  install(CODE "set(tesk_pc_file \"${CMAKE_CURRENT_BINARY_DIR}/${name}\")
    set(tesk_pc_dir \"${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
    set(tesk_pc_up \"${up}\")
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install_pc.cmake\")" COMPONENT ${component})
endfunction()
