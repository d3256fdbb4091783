# SPDX-License-Identifier: Apache-2.0
"""teskrova: read the switch's port-profile configuration from the
"tesk_rova" state store and decode its change notifications, through
libteskrova.so.1.

    import teskrova
    p = teskrova.profile("uplinks")            # or teskrova.profile(7)
    print(p.id, p.description, teskrova.mtu(p.id))
    print(teskrova.trunk_allowed_vlans(p.id))  # [(10, 20), (100, 100)] or None
    print(teskrova.decode_notification(payload))

Failures raise teskrova.Error (code and text); a setting that is not
configured is None. The library is not re-entrant: serialise calls from
several threads.
"""

from ._native import ROVA_ERR_NO_KEY, Error, ffi, lib, strerror
from ._notify import (CommandNotification, Kind, ProfileNotification, UpdateDeleteNotice, decode_message,
                      decode_notification)
from ._queries import (COMMANDS, Arbo, Interface, Profile, ProfileSummary, Shutdown, access_vlan, arbo,
                       commands, format_vlan_ranges, interface_name, interface_profile, interfaces, mtu, profile, profile_id,
                       profiles, pvlan_trunk_allowed_vlans, pvlan_trunk_native_vlan, set_log, shutdown,
                       switchport_mode, trunk_allowed_vlans, trunk_native_vlan)


def version() -> str:
    """The loaded library's version text."""
    return ffi.string(lib.tesk_version()).decode()


__all__ = [
    "Arbo", "COMMANDS", "CommandNotification", "Error", "Interface", "Kind", "Profile", "ProfileNotification",
    "ProfileSummary", "ROVA_ERR_NO_KEY", "Shutdown", "UpdateDeleteNotice", "access_vlan", "arbo", "commands",
    "decode_message", "decode_notification", "format_vlan_ranges", "interface_name", "interface_profile", "interfaces", "mtu",
    "profile", "profile_id", "profiles", "pvlan_trunk_allowed_vlans", "pvlan_trunk_native_vlan", "set_log",
    "shutdown", "strerror", "switchport_mode", "trunk_allowed_vlans", "trunk_native_vlan", "version",
]
