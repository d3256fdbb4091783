# SPDX-License-Identifier: Apache-2.0
# The sources of libteskrova, one a line, relative to src/. A new source file
# joins here.
set(TESK_SOURCES
  cmd/arbo.cpp
  cmd/check.cpp
  cmd/cmd_list.cpp
  cmd/cmdlist.cpp
  cmd/metadata.cpp
  cmd/metadata_read.cpp
  cmd/mtu.cpp
  cmd/query.cpp
  cmd/shutdown.cpp
  cmd/single_vlan.cpp
  cmd/switchport_mode.cpp
  cmd/value.cpp
  cmd/vlan_format.cpp
  cmd/vlan_ranges.cpp
  frame/globals.cpp
  frame/keys.cpp
  frame/log.cpp
  frame/profile.cpp
  frame/registration.cpp
  frame/store.cpp
  frame/strerror.cpp
  frame/text.cpp
  frame/version.cpp
  notify/attr.cpp
  notify/header.cpp
  notify/iter.cpp
  notify/kind.cpp
  notify/payload.cpp
  notify/profile_notification.cpp
  notify/update_delete.cpp
  query/intf.cpp
  query/intf_list.cpp
  query/profile_attr.cpp
  query/profile_list.cpp
  query/profile_lookup.cpp
  view/block.cpp
  view/index.cpp
  view/lookup.cpp
  view/read.cpp
  view/view.cpp
)
list(TRANSFORM TESK_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
