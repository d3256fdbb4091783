// Fuzz target: the input is the contents of the store. Every query of the
// library then runs against it, with the stand-in platform's store and TLV
// array library underneath.
//
// Input: byte 0 selects logging (bit 0) and, when bit 1 is set, what
// rova_getkey leaves out (bits 2-5);
// then records, each
//   kind (1) | selector (1) | length (2, little end first) | bytes
// where kind picks the key kind (profile, name, interface, interface list,
// command) and selector the profile, interface or command name the key is
// built for. The record bytes are taken as they come: short, long or
// malformed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "standin.h"
#include "standin_seed.h"
#include "teskrova.h"

namespace {

const char *const command_names[] = {
    "switchport_mode_ethernet",
    "switchport_mode_portchannel",
    "switchport_trunk_allowed",
    "switchport_trunk_allowed_if_range",
    "switchport_trunk_allowed_pchn",
    "switchport_set_pvlan_trunk_allowed_vlan",
    "switchport_trunk_native",
    "switchport_trunk_native_if_range",
    "switchport_trunk_native_pchn",
    "switchport_access_vlan",
    "switchport_access_vlan_if_range",
    "switchport_access_vlan_pchn",
    "switchport_set_pvlan_trunk_native_vlan",
    "config_if_mtu",
    "config_if_shut",
    "arbo_service_port_config",
};
constexpr size_t command_count = sizeof command_names / sizeof command_names[0];
constexpr uint32_t profile_count = 4;
const char *const profile_names[profile_count] = {"p0", "p1", "p2", "p3"};

int quiet_log(uint32_t, const char *text) {
    // Touch the text so a bad terminator shows up.
    return static_cast<int>(std::strlen(text) & 1u);
}

void put_record(uint8_t kind, uint8_t selector, const uint8_t *rec, uint32_t len) {
    uint8_t key[200];
    const uint32_t profile = selector % profile_count;
    switch (kind % 5) {
    case 0:
        standin_key_profile(key, profile);
        break;
    case 1:
        standin_key_profile_name(key, profile_names[profile]);
        break;
    case 2:
        standin_key_intf(key, selector % 8);
        break;
    case 3:
        standin_key_profile_intfs(key, profile);
        break;
    default:
        standin_key_cmd(key, command_names[(selector / profile_count) % command_count], profile);
        break;
    }
    standin_put(key, sizeof key, rec, len);
}

void run_queries() {
    for (uint32_t id = 0; id < profile_count + 1; ++id) {
        tesk_profile_info info;
        tesk_get_profile(static_cast<int32_t>(id), &info);
        uint8_t state = 0;
        uint32_t value = 0;
        char description[128];
        tesk_get_profile_state(static_cast<int32_t>(id), &state);
        tesk_get_profile_max_port(static_cast<int32_t>(id), &value);
        tesk_get_profile_min_port(static_cast<int32_t>(id), &value);
        tesk_get_profile_description(static_cast<int32_t>(id), description);

        tesk_rc (*const queries[])(uint32_t, void **) = {
            tesk_get_switchport_mode,        tesk_get_trunk_allowed_vlans,    tesk_get_pvlan_trunk_allowed_vlans,
            tesk_get_trunk_native_vlans,     tesk_get_switchport_access_vlan, tesk_get_pvlan_trunk_native_vlan,
            tesk_get_config_if_mtu,
        };
        for (auto query : queries) {
            void *metadata = nullptr;
            query(id, &metadata);
            tesk_free_cmd_metadata(metadata);
        }
        uint32_t flag = 0;
        tesk_get_arbo_config(id, 0, &flag);
        uint32_t shutdown = 0;
        tesk_get_profile_shutdown_cmd(id, &shutdown);

        tesk_ifindex_list *intfs = nullptr;
        if (tesk_get_profile_ifindexlist(static_cast<int32_t>(id), &intfs) == 0)
            tesk_free_profile_ifindexlist(intfs);
    }
    for (const char *name : profile_names) {
        uint32_t id = 0;
        tesk_get_profile_id(name, &id);
        tesk_profile_info info;
        tesk_get_profile_by_name(name, &info);
    }
    for (uint32_t if_index = 0; if_index < 8; ++if_index) {
        tesk_intf_info *intf = nullptr;
        tesk_get_intf(if_index, &intf);
        uint32_t profile = 0;
        tesk_get_if_profile(if_index, &profile);
    }
    for (uint32_t type : {0u, 1u, 9u, 12u}) {
        tesk_profile_list *list = nullptr;
        tesk_get_profilelist(1, type, &list);
        tesk_free_profilelist(list);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    standin_reset();
    tesk_rova_log_cb = nullptr;
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    size_t at = 1;
    while (at + 4 <= size) {
        const uint8_t kind = data[at];
        const uint8_t selector = data[at + 1];
        uint32_t len = static_cast<uint32_t>(data[at + 2]) | (static_cast<uint32_t>(data[at + 3]) << 8);
        at += 4;
        if (len > size - at)
            len = static_cast<uint32_t>(size - at);
        put_record(kind, selector, data + at, len);
        at += len;
    }
    tesk_rova_log_cb = (flags & 1u) != 0 ? quiet_log : nullptr;
    if ((flags & 2u) != 0)
        standin_getkey_omit((flags >> 2) & 0xfu);
    run_queries();
    tesk_rova_log_cb = nullptr;
    return 0;
}
