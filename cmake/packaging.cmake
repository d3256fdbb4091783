# SPDX-License-Identifier: Apache-2.0
# Debian packages, one per install component, made by CPack's DEB generator:
#
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build/release
#   cpack --config build/release/CPackConfig.cmake -B build/release/packages
#
# The table at the end is the one place that maps an install component to
# its package. A new component joins with one entry there, naming its
# package, Debian section, summary, description, the components it needs
# (each becomes "Depends: <package> (= <this version>)") and any documents
# of its own for /usr/share/doc/<package>; its install() rules say
# COMPONENT <component>. For example:
#
#   tesk_deb_package(tools teskrova-tools utils "Command-line tools for libteskrova"
#                    "..." DEPENDS runtime standin DOCS docs/cli.md)
#
# Every package gets /usr/share/doc/<package>/copyright (DEP-5, Apache-2.0)
# and changelog.Debian.gz (from CHANGELOG.md); its ELF files are stripped
# and their debug information goes into <package>-dbgsym (a .ddeb beside
# the .deb). A package marked SHARED_LIBRARY is "Multi-Arch: same" and has
# dpkg's ldconfig trigger run instead of maintainer scripts; SYMBOLS <script>
# adds a symbols file made from that version script's nodes.
#
# A component that a build may leave out is listed inside the same if() as
# its install() rules, so that no empty package is made.
#
# Depends on shared libraries come from dpkg-shlibdeps (package dpkg-dev);
# the library packages carry a shlibs file (and libteskrova1 a symbols
# file), so that packages built against them get their Depends the same way.
#
# The maintainer is TESK_PACKAGE_CONTACT; it defaults to DEBFULLNAME and
# DEBEMAIL from the environment, as Debian's own tools take them, and else
# to a placeholder a distributor replaces.

include(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian/symbols.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libteskrova)
set(CPACK_PACKAGE_VENDOR "libteskrova developers")
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
  set(tesk_contact_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(tesk_contact_default "libteskrova maintainers <maintainers@libteskrova.example.org>")
endif()
set(TESK_PACKAGE_CONTACT "${tesk_contact_default}"
  CACHE STRING "Maintainer of the Debian packages (name <address>)")
if(TESK_PACKAGE_CONTACT STREQUAL "libteskrova developers <libteskrova@localhost>") # earlier builds' default
  set(TESK_PACKAGE_CONTACT "${tesk_contact_default}" CACHE STRING "Maintainer of the Debian packages (name <address>)" FORCE)
endif()
set(CPACK_PACKAGE_CONTACT "${TESK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs of later components link the libraries of this build: shlibdeps
# looks for them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/standin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Depends between the packages of this build name the exact version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Stripped ELF files; their debug information in <package>-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/finish.cmake)
set(CPACK_TESK_MULTIARCH_SAME "")
set(CPACK_TESK_LDCONFIG_TRIGGER "")
set(CPACK_COMPONENTS_ALL "")


# Breaks a text into lines of at most 72 characters at its spaces, as the
# extended description of a Debian package wants them.
function(tesk_wrap_text text out)
  string(ASCII 1 semicolon) # stands for ";", CMake's list separator, while wrapping
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE " " ";" words "${text}")
  set(lines "")
  set(line "")
  foreach(word ${words})
    string(LENGTH "${line} ${word}" n)
    if(line AND n GREATER 72)
      string(APPEND lines "${line}\n")
      set(line "${word}")
    elseif(line)
      string(APPEND line " ${word}")
    else()
      set(line "${word}")
    endif()
  endforeach()
  string(REPLACE "${semicolon}" ";" text "${lines}${line}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# What every package carries in /usr/share/doc/<package>.
set(TESK_DEB_DIR ${PROJECT_BINARY_DIR}/debian)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
tesk_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} ${CPACK_DEBIAN_PACKAGE_RELEASE}
  libteskrova "${TESK_PACKAGE_CONTACT}" ${TESK_DEB_DIR}/changelog.Debian)
file(WRITE ${TESK_DEB_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: libteskrova

Files: *
Copyright: 2026 libteskrova developers
License: Apache-2.0

License: Apache-2.0
 Licensed under the Apache License, Version 2.0 (the \"License\"); you may
 not use this file except in compliance with the License. You may obtain a
 copy of the License at
 .
 http://www.apache.org/licenses/LICENSE-2.0
 .
 Unless required by applicable law or agreed to in writing, software
 distributed under the License is distributed on an \"AS IS\" BASIS, WITHOUT
 WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the
 License for the specific language governing permissions and limitations
 under the License.
 .
 On Debian systems, the complete text of the Apache License, Version 2.0
 can be found in \"/usr/share/common-licenses/Apache-2.0\".
")
file(WRITE ${TESK_DEB_DIR}/triggers "activate-noawait ldconfig\n")

# tesk_deb_package(<component> <package> <section> <summary> <description>
#                  [SHARED_LIBRARY] [ARCH_ALL] [SYMBOLS <version script> <soname> <dev package>]
#                  [DEPENDS <component>...] [DOCS <file>...]
#                  [PACKAGE_DEPENDS <text>] [RECOMMENDS <text>] [SUGGESTS <text>])
# ARCH_ALL: "Architecture: all" (nothing compiled). PACKAGE_DEPENDS,
# RECOMMENDS and SUGGESTS: the fields' text for packages outside this build.
macro(tesk_deb_package component package section summary description)
  cmake_parse_arguments(_tesk_deb "SHARED_LIBRARY;ARCH_ALL" "PACKAGE_DEPENDS;RECOMMENDS;SUGGESTS"
                        "SYMBOLS;DEPENDS;DOCS" ${ARGN})
  string(TOUPPER "${component}" _tesk_deb_c)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(CPACK_DEBIAN_${_tesk_deb_c}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${_tesk_deb_c}_PACKAGE_SECTION ${section})
  if(_tesk_deb_ARCH_ALL)
    set(CPACK_DEBIAN_${_tesk_deb_c}_PACKAGE_ARCHITECTURE all)
  endif()
  if(DEFINED _tesk_deb_PACKAGE_DEPENDS)
    set(CPACK_DEBIAN_${_tesk_deb_c}_PACKAGE_DEPENDS "${_tesk_deb_PACKAGE_DEPENDS}")
  endif()
  foreach(_tesk_deb_field RECOMMENDS SUGGESTS)
    if(DEFINED _tesk_deb_${_tesk_deb_field})
      set(CPACK_DEBIAN_${_tesk_deb_c}_PACKAGE_${_tesk_deb_field} "${_tesk_deb_${_tesk_deb_field}}")
    endif()
  endforeach()
  set(CPACK_COMPONENT_${_tesk_deb_c}_DISPLAY_NAME "${package}")
  tesk_wrap_text("${description}" _tesk_deb_text)
  set(CPACK_DEBIAN_${_tesk_deb_c}_DESCRIPTION "${summary}\n${_tesk_deb_text}")
  set(CPACK_COMPONENT_${_tesk_deb_c}_DEPENDS ${_tesk_deb_DEPENDS})
  install(FILES ${TESK_DEB_DIR}/copyright ${TESK_DEB_DIR}/changelog.Debian.gz ${_tesk_deb_DOCS}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  set(_tesk_deb_control "")
  if(_tesk_deb_SHARED_LIBRARY)
    list(APPEND CPACK_TESK_MULTIARCH_SAME ${package})
    list(APPEND CPACK_TESK_LDCONFIG_TRIGGER ${package})
    list(APPEND _tesk_deb_control ${TESK_DEB_DIR}/triggers)
  endif()
  if(_tesk_deb_SYMBOLS)
    list(GET _tesk_deb_SYMBOLS 0 _tesk_deb_map)
    list(GET _tesk_deb_SYMBOLS 1 _tesk_deb_soname)
    list(GET _tesk_deb_SYMBOLS 2 _tesk_deb_dev)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tesk_deb_map})
    tesk_debian_symbols(${_tesk_deb_map} ${_tesk_deb_soname} ${package} ${_tesk_deb_dev}
      ${TESK_DEB_DIR}/${package}/symbols)
    list(APPEND _tesk_deb_control ${TESK_DEB_DIR}/${package}/symbols)
  endif()
  set(CPACK_DEBIAN_${_tesk_deb_c}_PACKAGE_CONTROL_EXTRA "${_tesk_deb_control}")
endmacro()

# ---- component -> package ---------------------------------------------------
tesk_deb_package(runtime libteskrova1 libs "Read a switch's port-profile configuration (shared library)"
  "libteskrova reads the port profiles a switch's configuration daemon publishes in the tesk_rova state store and decodes the store's change notifications. This package holds the shared library libteskrova.so.1; the platform it calls (store, publish/subscribe, TLV arrays) is the device's own."
  SHARED_LIBRARY SYMBOLS ${PROJECT_SOURCE_DIR}/src/teskrova.map libteskrova.so.1 libteskrova-dev)
tesk_deb_package(dev libteskrova-dev libdevel "Read a switch's port-profile configuration (development files)"
  "The header teskrova.h, the link to the shared library, the pkg-config file teskrova.pc and the CMake package teskrova for building daemons against libteskrova."
  DEPENDS runtime)
tesk_deb_package(standin libteskrova-standin1 libs "Host stand-in of the platform libteskrova runs on (shared library)"
  "An in-process stand-in of the switch platform libteskrova calls (state store, publish/subscribe, message transport, TLV arrays, interface indexes), for running and testing daemons on a development host. Not for a device image."
  SHARED_LIBRARY)
tesk_deb_package(standin-dev libteskrova-standin-dev libdevel "Host stand-in of the platform libteskrova runs on (development files)"
  "The stand-in's headers (the platform interface, the control API standin.h, the publisher-side helpers standin_seed.h), the link to its shared library, the pkg-config file teskrova_standin.pc and the CMake package teskrova_standin."
  DEPENDS standin dev)
if(TESK_BUILD_TOOLS)
  # The stand-in is there for teskrova and teskrova-load, which link it;
  # teskrova-platform-check links no platform: it loads the one it is told,
  # and libteskrova over it.
  tesk_deb_package(tools teskrova-tools utils "Command-line tools for libteskrova (load, show, watch, check)" "teskrova-load puts a JSON port-profile configuration into the tesk_rova store as the configuration daemon would and publishes its notifications; teskrova shows what a daemon reads through libteskrova and prints the notifications it receives. They run on the host stand-in platform. teskrova-platform-check checks that a platform, the device's own named with --platform, has what libteskrova relies on." DEPENDS runtime standin)
endif()
if(TESK_PYTHON)
  tesk_deb_package(python python3-teskrova python "Python binding of libteskrova" "The teskrova module reads port profiles, interfaces and profile commands through libteskrova with typed answers and decodes its notifications, on the platform the device carries (or the libraries named in TESKROVA_PLATFORM_LIBRARIES). Pure Python over cffi in ABI mode: nothing is compiled."
    DEPENDS runtime DOCS ${PROJECT_SOURCE_DIR}/docs/python.md ARCH_ALL PACKAGE_DEPENDS "python3, python3-cffi"
    # teskrova.capture reads capture files through libpcap, loaded when a
    # file is read: the binding works without it.
    RECOMMENDS "libpcap0.8")
  tesk_deb_package(python-standin python3-teskrova-standin python "Python binding of libteskrova: the host stand-in and pytest fixture" "teskrova.standin seeds the host stand-in platform's store, publishes and receives notifications and injects faults; the pytest fixture teskrova_store (found by its entry point) gives each test a fresh store. For a development host, not for a device image."
    DEPENDS python standin ARCH_ALL PACKAGE_DEPENDS "python3" SUGGESTS "python3-pytest")
endif()

include(CPack)
