// SPDX-License-Identifier: Apache-2.0
// The encode-and-commit floor of a fresh load: the records of N generated
// profiles (bench/scale.py's configuration: 4 commands and 2 interfaces
// each), encoded by the stand-in's seed helpers and written in one batch,
// without a configuration file, a parse or a change set. bench/scale.py runs
// it beside teskrova-load on the same records and compares the times.
//
//   bench_floor N        (the store: $TESKROVA_STORE, as the tools use)
//
// Prints one JSON object: profiles, records, seconds (begin to commit).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "standin.h"
#include "standin_seed.h"

namespace {

// Each put fails the batch on its own; the commit reports it.
uint32_t seed_profile(uint32_t i) {
    char name[32], description[64], native_text[64];
    std::snprintf(name, sizeof name, "p%u", i);
    std::snprintf(description, sizeof description, "generated profile %u", i);
    const standin_profile p{i + 1, name, description, 1, 1, 48, 1, 0};
    const uint32_t ifs[2] = {65536 + 2 * i, 65536 + 2 * i + 1};
    const uint32_t native = 1 + i % 4094;
    const tesk_vlan_range ranges[2] = {{1, 10}, {100, 200}};
    uint8_t mode[64], allowed[64], native_tlv[64], mtu[64];
    const uint32_t mode_size = standin_cmd_tlvs_u32(mode, sizeof mode, 2);
    const uint32_t allowed_size = standin_cmd_tlvs_vlan_ranges(allowed, sizeof allowed, sizeof ranges, ranges, 2);
    const uint32_t native_size = standin_cmd_tlvs_u32(native_tlv, sizeof native_tlv, native);
    const uint32_t mtu_size = standin_cmd_tlvs_u32(mtu, sizeof mtu, 9216);
    std::snprintf(native_text, sizeof native_text, "switchport trunk native vlan %u", native);
    int rc = standin_seed_profile(&p);
    rc |= standin_seed_profile_intfs(p.profile_id, ifs, 2);
    for (uint32_t idx : ifs)
        rc |= standin_seed_intf(idx, p.profile_id);
    rc |= standin_seed_cmd(p.profile_id, TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, "switchport mode trunk", 0, mode,
                           mode_size);
    rc |= standin_seed_cmd(p.profile_id, TESK_CMD_NAME_TRUNK_ALLOWED, "switchport trunk allowed vlan 1-10,100-200", 0,
                           allowed, allowed_size);
    rc |= standin_seed_cmd(p.profile_id, TESK_CMD_NAME_TRUNK_NATIVE, native_text, 0, native_tlv, native_size);
    rc |= standin_seed_cmd(p.profile_id, TESK_CMD_NAME_MTU, "mtu 9216", 0, mtu, mtu_size);
    return rc == 0 ? 0 : standin_store_error();
}

} // namespace

int main(int argc, char **argv) {
    char *end = nullptr;
    const unsigned long n = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || n == 0 || n > 1000000) {
        std::fprintf(stderr, "usage: bench_floor N (1 - 1000000 profiles; the store: $TESKROVA_STORE)\n");
        return 2;
    }
    if (std::getenv("TESKROVA_STORE") == nullptr || standin_store_open(std::getenv("TESKROVA_STORE")) != 0) {
        std::fprintf(stderr, "bench_floor: cannot open the store in $TESKROVA_STORE: %s\n",
                     standin_store_error_text());
        return 3;
    }
    const auto start = std::chrono::steady_clock::now();
    uint32_t rc = standin_batch_begin();
    for (uint32_t i = 0; rc == 0 && i < n; ++i)
        rc = seed_profile(i);
    rc = rc == 0 ? standin_batch_commit() : (standin_batch_abort(), rc);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (rc != 0) {
        std::fprintf(stderr, "bench_floor: writing the store failed (0x%08x): %s\n", rc, standin_store_error_text());
        return 3;
    }
    std::printf("{\"profiles\": %lu, \"records\": %u, \"seconds\": %.6f}\n", n,
                standin_store_count(0, TESK_STORE_NAME), took.count());
    return 0;
}
