# SPDX-License-Identifier: Apache-2.0
# Install step of a pkg-config file (tesk_install_pc() in pkgconfig.cmake):
# writes tesk_pc_file into <prefix>/tesk_pc_dir with its prefix for the
# prefix being installed to.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
  string(REGEX REPLACE "/+$" "" tesk_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  set(tesk_pc_prefix "\${pcfiledir}/${tesk_pc_up}")
endif()
file(READ "${tesk_pc_file}" tesk_pc_text)
string(REPLACE "@TESK_PC_PREFIX@" "${tesk_pc_prefix}" tesk_pc_text "${tesk_pc_text}")
get_filename_component(tesk_pc_name "${tesk_pc_file}" NAME)
set(tesk_pc_dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${tesk_pc_dir}/${tesk_pc_name}")
message(STATUS "Installing: ${tesk_pc_dest}")
file(WRITE "${tesk_pc_dest}" "${tesk_pc_text}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${tesk_pc_dest}")
