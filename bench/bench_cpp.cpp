// SPDX-License-Identifier: Apache-2.0
// Each typed call of teskrova.hpp against the C calls it wraps, doing the
// same work (query, read the value, release), in the same run. Logging off.
// Pairs: BM_C_<call> and BM_Cpp_<call>.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "standin.h"
#include "standin_seed.h"
#include "teskrova.hpp"

namespace {

constexpr uint32_t PID = 17;

// Starts from a reset, so a function that the library calls again finds the same data and not a
// second layer on top of the last run's.
void seed() {
    standin_reset();
    // A null callback keeps logging out of both sides, so the timings compare the calls alone.
    tesk_rova_log_cb = nullptr;
    for (uint32_t id = 1; id <= 64; ++id) {
        // Only profile 17 is named "uplink"; the other 63 share "profile". A lookup of "uplink"
        // therefore has exactly one match, with 16 profiles seeded before it and 47 after.
        const standin_profile p{id, id == PID ? "uplink" : "profile", "benchmark profile", 1, 1, 48, 1, 0};
        standin_seed_profile(&p);
        standin_seed_cmd_u32(id, TESK_CMD_NAME_MTU, 9216);
        // The trunk benchmarks add up upper minus lower, so these two ranges give (10 - 1) + (30 -
        // 20) = 19 on both sides.
        const tesk_vlan_range ranges[2] = {{1, 10}, {20, 30}};
        standin_seed_cmd_vlan_ranges(id, TESK_CMD_NAME_TRUNK_ALLOWED_PCHN, 24, ranges, 2);
        standin_seed_cmd(id, TESK_CMD_NAME_SHUTDOWN, "no shutdown", 0, nullptr, 0);
        standin_seed_cmd(id, TESK_CMD_NAME_ARBO, "", 0, nullptr, 0);
    }
    // Only the queried profile gets interfaces; the interface benchmarks ask for no other.
    const uint32_t ifs[4] = {0x10001, 0x10002, 0x10003, 0x10004};
    standin_seed_profile_intfs(PID, ifs, 4);
}

// ---- profile by id and by name
void BM_C_Profile(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        // The struct lives inside the loop and is filled by the call, so there is nothing to
        // release. Handing one field to DoNotOptimize keeps the compiler from dropping the read.
        tesk_profile_info info;
        benchmark::DoNotOptimize(tesk_get_profile(PID, &info));
        benchmark::DoNotOptimize(info.max_port);
    }
}
void BM_Cpp_Profile(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        auto p = teskrova::profile(PID);
        // Dereferenced without a test, which holds only because seed() has stored PID.
        benchmark::DoNotOptimize(p->max_port);
    }
}

void BM_C_ProfileByName(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        tesk_profile_info info{};
        benchmark::DoNotOptimize(tesk_get_profile_by_name("uplink", &info));
        benchmark::DoNotOptimize(info.max_port);
    }
}
void BM_Cpp_ProfileByName(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        // The argument's type picks the lookup: a string_view goes by name, where the integer PID
        // goes by id.
        auto p = teskrova::profile(std::string_view("uplink"));
        benchmark::DoNotOptimize(p->max_port);
    }
}

// ---- lists
void BM_C_ProfileList(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        // The list belongs to the caller, so it is freed within the same iteration. That puts the
        // release into the measured time, as the wrapper's result also ends its life inside its
        // loop body.
        tesk_profile_list *list = nullptr;
        benchmark::DoNotOptimize(tesk_get_profilelist(1, 0, &list));
        uint32_t sum = 0;
        for (uint32_t i = 0; i < list->count; ++i)
            sum += list->members[i].profile_id;
        benchmark::DoNotOptimize(sum);
        tesk_free_profilelist(list);
    }
}
void BM_Cpp_ProfileList(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        // No free appears here: the result goes out of scope at the end of each iteration, which
        // is the counterpart of the C side's explicit release.
        auto list = teskrova::profiles();
        uint32_t sum = 0;
        for (const tesk_profile_summary &p : *list)
            sum += p.profile_id;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_C_Interfaces(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        tesk_ifindex_list *list = nullptr;
        benchmark::DoNotOptimize(tesk_get_profile_ifindexlist(PID, &list));
        // With the four seeded indexes the sum is 0x10001 + 0x10002 + 0x10003 + 0x10004 = 0x4000a.
        // It wraps modulo 2^32 if the data grows, which does no harm, as it only keeps the reads
        // alive.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < list->count; ++i)
            sum += list->if_index[i];
        benchmark::DoNotOptimize(sum);
        tesk_free_profile_ifindexlist(list);
    }
}
void BM_Cpp_Interfaces(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        auto list = teskrova::interfaces(PID);
        uint32_t sum = 0;
        for (uint32_t i : *list)
            sum += i;
        benchmark::DoNotOptimize(sum);
    }
}

// ---- command values
void BM_C_Mtu(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        // Two steps on the C side: the query hands out a metadata block, and a second call reads
        // the number from it. Both start from null and 0, so a missing command leaves mtu at 0.
        void *md = nullptr;
        uint32_t mtu = 0;
        benchmark::DoNotOptimize(tesk_get_config_if_mtu(PID, &md));
        if (md != nullptr)
            benchmark::DoNotOptimize(tesk_cmd_metadata_u32(md, &mtu));
        benchmark::DoNotOptimize(mtu);
        tesk_free_cmd_metadata(md);
    }
}
void BM_Cpp_Mtu(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        auto mtu = teskrova::mtu(PID);
        // value_or(0) gives the same result for a missing command as the C side's initial 0; with
        // the seeded data both yield 9216.
        benchmark::DoNotOptimize(mtu.value_or(0));
    }
}

void BM_C_TrunkAllowed(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        void *md = nullptr;
        benchmark::DoNotOptimize(tesk_get_trunk_allowed_vlans(PID, &md));
        const tesk_vlan_range_value *v = nullptr;
        size_t len = 0;
        uint32_t sum = 0;
        // The range pointer is read only after the parse succeeds. It is used before md is freed,
        // and must stay so, since it may point into that block.
        if (md != nullptr && tesk_cmd_metadata_vlan_ranges(md, &v, &len) == 0)
            for (uint32_t i = 0; i < v->range_count; ++i)
                sum += v->ranges[i].upper - v->ranges[i].lower;
        benchmark::DoNotOptimize(sum);
        tesk_free_cmd_metadata(md);
    }
}
void BM_Cpp_TrunkAllowed(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        // Query, parse and release are behind this one call; the loop below must do the same
        // arithmetic as the C loop, or the pair no longer compares equal work.
        auto v = teskrova::trunk_allowed_vlans(PID);
        uint32_t sum = 0;
        for (const tesk_vlan_range &r : *v)
            sum += r.upper - r.lower;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_C_Shutdown(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        uint32_t s = 0;
        benchmark::DoNotOptimize(tesk_get_profile_shutdown_cmd(PID, &s));
        benchmark::DoNotOptimize(s);
    }
}
void BM_Cpp_Shutdown(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        auto s = teskrova::shutdown(PID);
        benchmark::DoNotOptimize(*s);
    }
}

void BM_C_Arbo(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        uint32_t flag = 0;
        // The C call takes a further argument, 0 here, that the wrapper's call does not ask for.
        benchmark::DoNotOptimize(tesk_get_arbo_config(PID, 0, &flag));
        benchmark::DoNotOptimize(flag);
    }
}
void BM_Cpp_Arbo(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        auto a = teskrova::arbo_service_port(PID);
        benchmark::DoNotOptimize(*a);
    }
}

// ---- a profile notification: header and six attributes
std::vector<uint8_t> notification_payload() {
    // Starts larger than needed and is cut to the used size at the end, so the message built from
    // it carries no unused tail.
    std::vector<uint8_t> a(512, 0);
    auto add = [&](uint16_t type, const void *v, uint16_t len) { tlv_array_add(a.data(), 508, type, len, v, 1); };
    // Numbers go in as network byte order and the interface index through its own conversion,
    // because the payload is in wire form.
    const uint32_t id = htonl(PID), type = htonl(1), ports = htonl(48), wire = ifidx_to_wire(0x10001);
    const uint8_t st = 1;
    add(TESK_NOTIF_TLV_PROFILE_ID, &id, 4);
    // The lengths count the terminating zero: "uplink" is 6 + 1 = 7, and the description below is
    // 17 + 1 = 18.
    add(TESK_NOTIF_TLV_PROFILE_NAME, "uplink", 7);
    add(TESK_NOTIF_TLV_PROFILE_TYPE, &type, 4);
    add(TESK_NOTIF_TLV_DESCRIPTION, "benchmark profile", 18);
    add(TESK_NOTIF_TLV_MAX_PORTS, &ports, 4);
    add(TESK_NOTIF_TLV_MIN_PORTS, &ports, 4);
    add(TESK_NOTIF_TLV_SUPER_PROFILE, &id, 4);
    add(TESK_NOTIF_TLV_STATE, &st, 1);
    add(TESK_NOTIF_TLV_IF_INDEX, &wire, 4);
    a.resize(tlv_array_size(a.data(), 1));
    return a;
}

void BM_C_Notification(benchmark::State &state) {
    seed();
    const std::vector<uint8_t> a = notification_payload();
    // One message serves all iterations. Each iteration opens a new iterator on it, so the walk
    // starts again from the beginning.
    nubo_msg *msg = standin_msg_new(a.data(), static_cast<uint32_t>(a.size()));
    for (auto _ : state) {
        tesk_notif_iter it;
        tesk_profile_summary head;
        uint16_t type = 0;
        uint32_t sum = 0;
        // The order matters: the iterator must be opened before the header can be read through it,
        // and || stops at the first failure. The attribute walk then follows on the same iterator.
        if (tesk_get_notif_iter(msg, &it) != 0 || tesk_iter_get_profile_info(&it, &head) != 0)
            continue;
        // A non-zero return ends the walk. The parsers in the cases read the attribute the
        // iterator stands on, so they must be called before the next step.
        while (tesk_iter_next(&it, &type) == 0) {
            char desc[TESK_NAME_SIZE];
            int32_t n = 0;
            uint32_t u = 0;
            uint8_t st = 0;
            switch (type) {
            case TESK_NOTIF_TLV_DESCRIPTION:
                if (tesk_iter_parse_profile_desc(&it, desc) == 0)
                    sum += static_cast<uint8_t>(desc[0]);
                break;
            case TESK_NOTIF_TLV_MAX_PORTS:
                if (tesk_iter_parse_profile_max_ports(&it, &n) == 0)
                    sum += static_cast<uint32_t>(n);
                break;
            case TESK_NOTIF_TLV_MIN_PORTS:
                if (tesk_iter_parse_profile_min_ports(&it, &n) == 0)
                    sum += static_cast<uint32_t>(n);
                break;
            case TESK_NOTIF_TLV_SUPER_PROFILE:
                if (tesk_iter_parse_profile_super_profile(&it, &u) == 0)
                    sum += u;
                break;
            case TESK_NOTIF_TLV_STATE:
                if (tesk_iter_parse_profile_state(&it, &st) == 0)
                    sum += st;
                break;
            case TESK_NOTIF_TLV_IF_INDEX:
                if (tesk_iter_parse_profile_if_index(&it, &u) == 0)
                    sum += u;
                break;
            default:
                break;
            }
        }
        // If each attribute parses back to what was put in, this is 98 (the letter b) + 48 + 48 +
        // 17 + 1 + 65537, plus 17 from the header: 65766. The C++ side should reach the same
        // number.
        benchmark::DoNotOptimize(sum + head.profile_id);
    }
    standin_msg_free(msg);
}
void BM_Cpp_Notification(benchmark::State &state) {
    seed();
    const std::vector<uint8_t> a = notification_payload();
    nubo_msg *msg = standin_msg_new(a.data(), static_cast<uint32_t>(a.size()));
    for (auto _ : state) {
        auto n = teskrova::notification::open(msg);
        if (!n)
            continue;
        const auto head = n->profile_header();
        if (!head)
            continue;
        uint32_t sum = 0;
        // The cases mirror those of the C loop one for one; an attribute added to one side must be
        // added to the other. A failed parse adds 0 here through value_or, and there by skipping
        // the addition.
        for (const teskrova::tlv &t : *n) {
            switch (t.type()) {
            case TESK_NOTIF_TLV_DESCRIPTION:
                if (const auto d = t.description())
                    sum += static_cast<uint8_t>(d->data[0]);
                break;
            case TESK_NOTIF_TLV_MAX_PORTS:
                sum += static_cast<uint32_t>(t.max_ports().value_or(0));
                break;
            case TESK_NOTIF_TLV_MIN_PORTS:
                sum += static_cast<uint32_t>(t.min_ports().value_or(0));
                break;
            case TESK_NOTIF_TLV_SUPER_PROFILE:
                sum += t.super_profile().value_or(0);
                break;
            case TESK_NOTIF_TLV_STATE:
                sum += t.state().value_or(0);
                break;
            case TESK_NOTIF_TLV_IF_INDEX:
                sum += t.if_index().value_or(0);
                break;
            default:
                break;
            }
        }
        benchmark::DoNotOptimize(sum + head->profile_id);
    }
    standin_msg_free(msg);
}

// ---- a profile's whole command list
void BM_C_Commands(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        tesk_cmd_list *l = nullptr;
        benchmark::DoNotOptimize(tesk_get_profile_cmds(PID, &l));
        size_t sum = 0;
        // The null test is part of the loop condition, so a failed query leaves the sum at 0, as
        // the test of l does on the C++ side.
        for (uint32_t i = 0; l != nullptr && i < l->count; ++i)
            sum += l->entries[i].value_count + l->entries[i].name[0];
        benchmark::DoNotOptimize(sum);
        tesk_free_cmd_list(l);
    }
}
void BM_Cpp_Commands(benchmark::State &state) {
    seed();
    for (auto _ : state) {
        auto l = teskrova::commands(PID);
        size_t sum = 0;
        if (l)
            for (const teskrova::command c : *l)
                sum += c.value_count() + static_cast<unsigned char>(c.name()[0]);
        // The cast to unsigned char above matches the C side's plain char for ASCII names; a byte
        // above 127 could make the two sums differ where char is signed.
        benchmark::DoNotOptimize(sum);
    }
}

struct Entry {
    const char *name;
    void (*fn)(benchmark::State &);
};
// A benchmark runs only if it is listed here. Each C function stands directly before its C++
// partner, so the pair is registered, and by default reported, side by side.
const Entry BENCHMARKS[] = {
    {"BM_C_Profile", BM_C_Profile},
    {"BM_Cpp_Profile", BM_Cpp_Profile},
    {"BM_C_ProfileByName", BM_C_ProfileByName},
    {"BM_Cpp_ProfileByName", BM_Cpp_ProfileByName},
    {"BM_C_ProfileList", BM_C_ProfileList},
    {"BM_Cpp_ProfileList", BM_Cpp_ProfileList},
    {"BM_C_Interfaces", BM_C_Interfaces},
    {"BM_Cpp_Interfaces", BM_Cpp_Interfaces},
    {"BM_C_Mtu", BM_C_Mtu},
    {"BM_Cpp_Mtu", BM_Cpp_Mtu},
    {"BM_C_TrunkAllowed", BM_C_TrunkAllowed},
    {"BM_Cpp_TrunkAllowed", BM_Cpp_TrunkAllowed},
    {"BM_C_Shutdown", BM_C_Shutdown},
    {"BM_Cpp_Shutdown", BM_Cpp_Shutdown},
    {"BM_C_Arbo", BM_C_Arbo},
    {"BM_Cpp_Arbo", BM_Cpp_Arbo},
    {"BM_C_Notification", BM_C_Notification},
    {"BM_Cpp_Notification", BM_Cpp_Notification},
    {"BM_C_Commands", BM_C_Commands},
    {"BM_Cpp_Commands", BM_Cpp_Commands},
};

} // namespace

// TESK_BENCH_ITERATIONS=N runs every benchmark exactly N times, for counting
// instructions: under callgrind the difference between two such runs,
// divided by the difference of their N, is the cost of one call without the
// set-up (bench/callgrind_cpp.sh).
int main(int argc, char **argv) {
    const char *fixed = std::getenv("TESK_BENCH_ITERATIONS");
    for (const Entry &e : BENCHMARKS) {
        // Registering at run time returns a handle, which the BENCHMARK macro at namespace scope
        // could not adjust from the environment; without the variable the library picks the
        // iteration count itself.
        benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(e.name, e.fn);
        if (fixed != nullptr)
            b->Iterations(std::strtoll(fixed, nullptr, 10));
    }
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is a mistake, and the
    // program stops before it measures anything.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
