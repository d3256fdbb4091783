// SPDX-License-Identifier: Apache-2.0
// The store records of bench/scale.py's generated profile i (4 commands and
// 2 interfaces each), encoded by the stand-in's record encoders and handed
// to a sink one by one: bench_floor puts them into the stand-in's store,
// bench_peer into SQLite or Redis, so that every store gets the same bytes.
#ifndef TESK_BENCH_PROFILE_RECORDS_H
#define TESK_BENCH_PROFILE_RECORDS_H

#include <cstdint>
#include <cstdio>

#include "standin_seed.h"

namespace tesk_bench {

// Records a profile has: profile, name, interface list, 2 interfaces, 4
// commands.
constexpr uint32_t records_per_profile = 9;

// Calls put(key, key_len, rec, rec_len) for each record of profile i (its
// id is i + 1); stops at the first put that does not return 0 and returns
// that, else 0.
template <class Put> int profile_records(uint32_t i, Put &&put) {
    char name[32], description[64], native_text[64];
    std::snprintf(name, sizeof name, "p%u", i);
    std::snprintf(description, sizeof description, "generated profile %u", i);
    const standin_profile p{i + 1, name, description, 1, 1, 48, 1, 0};
    uint8_t key[200];

    tesk_rova_profile profile;
    standin_profile_record(&profile, &p);
    standin_key_profile(key, p.profile_id);
    int rc = put(key, sizeof key, &profile, sizeof profile);
    uint8_t name_rec[12];
    standin_name_record(name_rec, p.profile_id);
    standin_key_profile_name(key, p.name);
    if (rc == 0)
        rc = put(key, sizeof key, name_rec, sizeof name_rec);

    const uint32_t ifs[2] = {65536 + 2 * i, 65536 + 2 * i + 1};
    uint8_t list[64];
    const uint32_t list_size = standin_intf_list_record(list, sizeof list, ifs, 2);
    standin_key_profile_intfs(key, p.profile_id);
    if (rc == 0)
        rc = put(key, sizeof key, list, list_size);
    for (uint32_t idx : ifs) {
        uint8_t intf[36];
        standin_intf_record(intf, idx, p.profile_id);
        standin_key_intf(key, idx);
        if (rc == 0)
            rc = put(key, sizeof key, intf, sizeof intf);
    }

    const uint32_t native = 1 + i % 4094;
    const tesk_vlan_range ranges[2] = {{1, 10}, {100, 200}};
    uint8_t mode[64], allowed[64], native_tlv[64], mtu[64];
    std::snprintf(native_text, sizeof native_text, "switchport trunk native vlan %u", native);
    const struct {
        const char *name;
        const char *cmd;
        const uint8_t *tlvs;
        uint32_t size;
    } cmds[] = {
        {TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, "switchport mode trunk", mode,
         standin_cmd_tlvs_u32(mode, sizeof mode, 2)},
        {TESK_CMD_NAME_TRUNK_ALLOWED, "switchport trunk allowed vlan 1-10,100-200", allowed,
         standin_cmd_tlvs_vlan_ranges(allowed, sizeof allowed, sizeof ranges, ranges, 2)},
        {TESK_CMD_NAME_TRUNK_NATIVE, native_text, native_tlv, standin_cmd_tlvs_u32(native_tlv, sizeof native_tlv, native)},
        {TESK_CMD_NAME_MTU, "mtu 9216", mtu, standin_cmd_tlvs_u32(mtu, sizeof mtu, 9216)},
    };
    for (const auto &c : cmds) {
        uint8_t rec[512];
        const uint32_t n = standin_cmd_record(rec, sizeof rec, c.name, c.cmd, 0, c.tlvs, c.size);
        standin_key_cmd(key, c.name, p.profile_id);
        if (rc == 0)
            rc = n != 0 && n <= sizeof rec ? put(key, sizeof key, rec, n) : -1;
    }
    return rc;
}

} // namespace tesk_bench

#endif // TESK_BENCH_PROFILE_RECORDS_H
