// SPDX-License-Identifier: Apache-2.0
// Cost of the common calls against the stand-in platform, with logging off
// (the usual case in a daemon) and on.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "standin.h"
#include "standin_seed.h"
#include "teskrova.h"

namespace {

// Throws every message away, so the runs with logging on carry no output cost.
int drop_log(uint32_t, const char *) { return 0; }

void seed() {
    // Starting from an empty store gives each benchmark the same 64 profiles, whatever ran before
    // it.
    standin_reset();
    for (uint32_t id = 1; id <= 64; ++id) {
        // The type is 9 for ids divisible by 3 (21 of the 64) and 1 for the rest; profile 17,
        // which the queries ask for, gets 1 since 17 % 3 is 2.
        const standin_profile p{id, "profile", "benchmark profile", id % 3 == 0 ? 9u : 1u, 1, 48, 1, 0};
        standin_seed_profile(&p);
        // Only the port-channel form of the command is stored, so a query that tries the Ethernet
        // name first misses once before it hits.
        standin_seed_cmd_u32(id, TESK_CMD_NAME_SWITCHPORT_MODE_PORTCHANNEL, 2);
        const tesk_vlan_range ranges[2] = {{1, 10}, {20, 30}};
        standin_seed_cmd_vlan_ranges(id, TESK_CMD_NAME_TRUNK_ALLOWED_PCHN, 16, ranges, 2);
    }
}

// The callback is a global that outlives the benchmark, so each caller must set it back to null
// after its loop or the next benchmark would run with logging on.
void with_log(benchmark::State &state) { tesk_rova_log_cb = state.range(0) != 0 ? drop_log : nullptr; }

void BM_GetProfile(benchmark::State &state) {
    seed();
    with_log(state);
    tesk_profile_info info;
    for (auto _ : state)
        benchmark::DoNotOptimize(tesk_get_profile(17, &info));
    tesk_rova_log_cb = nullptr;
}
BENCHMARK(BM_GetProfile)->Arg(0)->Arg(1);

void BM_SwitchportModeSecondProbe(benchmark::State &state) {
    seed();
    with_log(state);
    for (auto _ : state) {
        void *md = nullptr;
        benchmark::DoNotOptimize(tesk_get_switchport_mode(17, &md));
        // Freed inside the loop, so the time covers the block's release as well and memory does
        // not grow with the iterations.
        tesk_free_cmd_metadata(md);
    }
    tesk_rova_log_cb = nullptr;
}
BENCHMARK(BM_SwitchportModeSecondProbe)->Arg(0)->Arg(1);

void BM_TrunkAllowedThirdProbe(benchmark::State &state) {
    seed();
    with_log(state);
    for (auto _ : state) {
        void *md = nullptr;
        benchmark::DoNotOptimize(tesk_get_trunk_allowed_vlans(17, &md));
        tesk_free_cmd_metadata(md);
    }
    tesk_rova_log_cb = nullptr;
}
BENCHMARK(BM_TrunkAllowedThirdProbe)->Arg(0)->Arg(1);

void BM_ProfileList(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        tesk_profile_list *list = nullptr;
        benchmark::DoNotOptimize(tesk_get_profilelist(1, 1, &list));
        tesk_free_profilelist(list);
    }
}
BENCHMARK(BM_ProfileList);

void BM_DecodeProfileNotification(benchmark::State &state) {
    std::vector<uint8_t> array(512, 0);
    const uint32_t id = htonl(17), type = htonl(1), ports = htonl(48);
    // All 129 bytes go into the TLV, the six letters followed by zeros, because the length passed
    // is sizeof name.
    char name[129] = "uplink";
    tlv_array_add(array.data(), 508, TESK_TLV_PROFILE_ID, 4, &id, 1);
    tlv_array_add(array.data(), 508, TESK_TLV_PROFILE_NAME, sizeof name, name, 1);
    tlv_array_add(array.data(), 508, TESK_TLV_PROFILE_TYPE, 4, &type, 1);
    tlv_array_add(array.data(), 508, 40, 4, &ports, 1);
    tlv_array_add(array.data(), 508, 41, 4, &ports, 1);
    // Built once before the loop, so only the decoding is timed.
    nubo_msg *msg = standin_msg_new(array.data(), tlv_array_size(array.data(), 1));
    for (auto _ : state) {
        tesk_notif_iter it;
        tesk_profile_summary summary;
        // Stepping uses the iterator up, so every pass needs a new one; the header is read before
        // the remaining TLVs are stepped through until a nonzero return.
        tesk_get_notif_iter(msg, &it);
        tesk_iter_get_profile_info(&it, &summary);
        uint16_t t = 0;
        int32_t v = 0;
        while (tesk_iter_get_next_type(&it, &t) == 0)
            tesk_iter_parse_profile_max_ports(&it, &v);
        benchmark::DoNotOptimize(v);
    }
    standin_msg_free(msg);
}
BENCHMARK(BM_DecodeProfileNotification);

} // namespace

// Supplies the main function that runs the benchmarks registered above.
BENCHMARK_MAIN();
