# SPDX-License-Identifier: Apache-2.0
"""teskrova: read the switch's port-profile configuration from the
"tesk_rova" state store and decode its change notifications, through
libteskrova.so.1.

    import teskrova
    p = teskrova.profile("uplinks")            # or teskrova.profile(7)
    print(p.profile_id, p.description, teskrova.mtu(p.profile_id))
    print(teskrova.trunk_allowed_vlans(p.profile_id))  # [(10, 20), (100, 100)] or None
    print(teskrova.decode_notification(payload))

The platform comes from the process, from libteskrova's own dependencies, or
from the libraries named in TESKROVA_PLATFORM_LIBRARIES; on a host,
`import teskrova.standin` brings the stand-in platform. Failures raise
teskrova.Error (code and text); a setting that is not configured is None.
The library is not re-entrant: the binding serialises calls from several
threads.
"""

from ._native import PLATFORM_SETTING, Error, ffi, lib, strerror
from ._notify import (CommandNotification, Kind, Notification, ProfileNotification, UpdateDeleteNotice,
                      decode_message, decode_notification, notification_kind)
from ._queries import (FAMILIES, ROVA_ERR_NO_KEY, ArboState, Command, CommandList, CommandValue, Interface,
                       LOG_LEVELS, LogHandler, Profile, ProfileSummary, ShutdownState, VlanRanges, access_vlan,
                       all_commands, all_profiles, arbo_service_port, commands, format_vlan_ranges, interface_name,
                       interface_profile, interfaces, log_to_logging, mtu, profile, profile_id, profiles,
                       pvlan_trunk_allowed_vlans, pvlan_trunk_native_vlan, range_commands,
                       set_log, settings, shutdown, subscribe, switchport_mode, trunk_allowed_vlans,
                       trunk_native_vlan)
from ._view import Change, ChangeKind, Entry, Followed, Parts, View


def version() -> str:
    """The loaded library's version text."""
    return str(ffi.string(lib.tesk_version()).decode())


def version_number() -> int:
    """The loaded library's version as one number, major * 10000 + minor *
    100 + patch (tesk_version_number(): 10200 for 1.2.0)."""
    return int(lib.tesk_version_number())


__all__ = [
    "ArboState", "Change", "ChangeKind", "Command", "CommandList", "CommandNotification", "CommandValue", "Entry",
    "Error", "FAMILIES", "Followed", "Interface", "Kind", "LOG_LEVELS", "LogHandler", "Notification",
    "PLATFORM_SETTING", "Parts", "Profile", "ProfileNotification", "ProfileSummary", "ROVA_ERR_NO_KEY",
    "ShutdownState", "UpdateDeleteNotice", "View", "VlanRanges", "access_vlan", "all_commands", "all_profiles",
    "arbo_service_port", "commands", "decode_message", "decode_notification", "format_vlan_ranges",
    "interface_name", "interface_profile", "interfaces", "log_to_logging", "mtu", "notification_kind", "profile",
    "profile_id", "profiles", "pvlan_trunk_allowed_vlans", "pvlan_trunk_native_vlan", "range_commands", "set_log",
    "settings", "shutdown", "strerror", "subscribe", "switchport_mode", "trunk_allowed_vlans", "trunk_native_vlan",
    "version", "version_number",
]
