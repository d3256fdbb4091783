# SPDX-License-Identifier: Apache-2.0
# CPack post-build script (CPACK_POST_BUILD_SCRIPTS): finishes the .deb and
# .ddeb files of CPack's DEB generator where it cannot be told what to do.
#
# - Packages named in CPACK_TESK_MULTIARCH_SAME (and their -dbgsym) get
#   "Multi-Arch: same": CPack writes no Multi-Arch field.
# - Packages named in CPACK_TESK_LDCONFIG_TRIGGER lose the postinst and
#   postrm CPack writes for any library under /usr/lib, which only call
#   ldconfig: their triggers file (activate-noawait ldconfig, among the
#   control files) has dpkg run ldconfig instead. A script that does more
#   than that is kept, and the package check's lintian run reports it.
# - The -dbgsym packages get the md5sums of their files (CPack lists them
#   by absolute build paths), their debug files mode 0644, and their
#   /usr/share/doc/<package>-dbgsym as a link to the package's own, which
#   holds the copyright and changelog, as Debian's own debug packages do.
# - Stripped programs and libraries lose their .comment section (compiler
#   versions), as Debian's dh_strip removes it.
#
# Each package changed is unpacked with dpkg-deb -R and built again with
# dpkg-deb -b, owner and group root.
find_program(TESK_DPKG_DEB dpkg-deb REQUIRED)
find_program(TESK_OBJCOPY objcopy REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.d?deb$")
    continue()
  endif()
  execute_process(COMMAND ${TESK_DPKG_DEB} -f ${deb} Package OUTPUT_VARIABLE package
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "-dbgsym$" "" parent "${package}")
  set(debug OFF)
  if(NOT parent STREQUAL package)
    set(debug ON)
  endif()
  set(multiarch OFF)
  set(trigger OFF)
  if(parent IN_LIST CPACK_TESK_MULTIARCH_SAME)
    set(multiarch ON)
  endif()
  if(package IN_LIST CPACK_TESK_LDCONFIG_TRIGGER)
    set(trigger ON)
  endif()
  set(root "${deb}.finish")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND ${TESK_DPKG_DEB} -R ${deb} ${root} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
  list(SORT files)
  set(elf OFF)
  if(NOT debug)
    foreach(f IN LISTS files)
      if(NOT IS_SYMLINK "${root}/${f}")
        file(READ "${root}/${f}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
          execute_process(COMMAND ${TESK_OBJCOPY} --remove-section=.comment "${root}/${f}" COMMAND_ERROR_IS_FATAL ANY)
          set(elf ON)
        endif()
      endif()
    endforeach()
  endif()
  if(NOT multiarch AND NOT trigger AND NOT debug AND NOT elf)
    file(REMOVE_RECURSE "${root}")
    continue()
  endif()
  if(multiarch)
    file(READ "${root}/DEBIAN/control" control)
    if(NOT control MATCHES "\nMulti-Arch:")
      string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n" control "${control}")
      file(WRITE "${root}/DEBIAN/control" "${control}")
    endif()
  endif()
  if(trigger)
    foreach(script postinst postrm)
      if(EXISTS "${root}/DEBIAN/${script}")
        file(READ "${root}/DEBIAN/${script}" text)
        string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"(configure|remove)\" \\]\\; then\n[ \t]*ldconfig\nfi\n" "" rest "${text}")
        if(rest MATCHES "^[ \t\n]*$")
          file(REMOVE "${root}/DEBIAN/${script}")
        endif()
      endif()
    endforeach()
  endif()
  # md5sums of the regular files as they now are.
  set(sums "")
  foreach(f IN LISTS files)
    if(NOT IS_SYMLINK "${root}/${f}")
      if(debug)
        file(CHMOD "${root}/${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      endif()
      file(MD5 "${root}/${f}" sum)
      string(APPEND sums "${sum}  ${f}\n")
    endif()
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${sums}")
  if(debug)
    file(MAKE_DIRECTORY "${root}/usr/share/doc")
    file(CREATE_LINK ${parent} "${root}/usr/share/doc/${package}" SYMBOLIC)
  endif()
  execute_process(COMMAND ${TESK_DPKG_DEB} --root-owner-group -b ${root} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
