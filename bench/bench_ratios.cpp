// SPDX-License-Identifier: Apache-2.0
// The library's calls side by side with the platform calls they must make,
// in one run, so that the ratio of the two shows the library's own work.
//
// Every case is a pair (or more) of operations on the same seeded store:
//   lib/...         the library call (and the free of what it hands out)
//   raw/...         the platform sequence the call cannot avoid: for every
//                   store operation a context lookup and a store-name lookup
//                   first, the key built afresh, the store call itself; for
//                   the command queries the TLV find in the record and the
//                   block allocated, filled and freed
//   prebuilt/...    the same platform calls with a key built once and the
//                   store name looked up once (the floor of the store alone)
//
// Two ways to run it:
//   bench_ratios [Google Benchmark flags]   timings (use
//       --benchmark_enable_random_interleaving=true with repetitions for
//       medians of interleaved runs; bench/ratios.py does)
//   bench_ratios --count CASE ITERATIONS    runs one case ITERATIONS times
//       with callgrind's collection switched on around the loop only; run it
//       under valgrind --tool=callgrind --collect-atstart=no
//   bench_ratios --list                     the case names
// Store: the stand-in's in-memory store; --store DIR (before the other
// flags) runs on its LMDB store in DIR instead (emptied and seeded).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "standin.h"
#include "standin_seed.h"
#include "teskrova.h"

namespace {

constexpr int MODE = 1;
constexpr uint32_t PROFILE = 17;
constexpr const char *STORE = TESK_STORE_NAME;

constexpr uint16_t TLV_DESC = TESK_NOTIF_TLV_DESCRIPTION;
constexpr uint16_t TLV_MAX_PORTS = TESK_NOTIF_TLV_MAX_PORTS;
constexpr uint16_t TLV_MIN_PORTS = TESK_NOTIF_TLV_MIN_PORTS;
constexpr uint16_t TLV_SUPER = TESK_NOTIF_TLV_SUPER_PROFILE;
constexpr uint16_t TLV_STATE = TESK_NOTIF_TLV_STATE;
constexpr uint16_t TLV_IF_INDEX = TESK_NOTIF_TLV_IF_INDEX;

int drop_log(uint32_t, const char *) {
    return 0;
}

// ---- the store ------------------------------------------------------------

uint32_t g_seeded = 0; // profiles in the store; 0: not seeded

void seed(uint32_t profiles) {
    if (g_seeded == profiles)
        return;
    standin_reset();
    (void)standin_batch_begin();
    for (uint32_t id = 1; id <= profiles; ++id) {
        const standin_profile p{id, "profile", "benchmark profile", id % 3 == 0 ? 9u : 1u, 1, 48, 1, 0};
        standin_seed_profile(&p);
    }
    // The commands of the profile the queries ask for (and of its
    // neighbours, so that a probe does not start at the end of the store).
    for (uint32_t id = PROFILE - 1; id <= PROFILE + 1; ++id) {
        standin_seed_cmd_u32(id, TESK_CMD_NAME_MTU, 9216);
        standin_seed_cmd_u32(id, TESK_CMD_NAME_SWITCHPORT_MODE_PORTCHANNEL, 2);
        const tesk_vlan_range ranges[2] = {{1, 10}, {20, 30}};
        standin_seed_cmd_vlan_ranges(id, TESK_CMD_NAME_TRUNK_ALLOWED_PCHN, 16, ranges, 2);
    }
    (void)standin_batch_commit();
    g_seeded = profiles;
}

// ---- raw platform sequences -----------------------------------------------

const char *store_name() {
    return halm_rova_get_name(static_cast<uint16_t>(context_id_get() & 0xffffu), STORE);
}

struct Key {
    uint8_t bytes[200];
};

void key_profile(Key *k, uint32_t id) {
    std::memset(k->bytes, 0, sizeof k->bytes);
    k->bytes[0] = 'e';
    const uint32_t n = htonl(id);
    std::memcpy(k->bytes + 8, &n, 4);
}

// The command key: name at 8, 1 at 136, container at 140, zero after.
void key_cmd(Key *k, const char *name, uint32_t container) {
    const size_t len = std::strlen(name);
    std::memset(k->bytes, 0, 8);
    k->bytes[0] = 'g';
    std::memcpy(k->bytes + 8, name, len);
    std::memset(k->bytes + 8 + len, 0, 128 - len);
    const uint32_t one = htonl(1), c = htonl(container);
    std::memcpy(k->bytes + 136, &one, 4);
    std::memcpy(k->bytes + 140, &c, 4);
    std::memset(k->bytes + 144, 0, sizeof k->bytes - 144);
}

// The whole key is zero where the builders above leave it alone.
Key g_key{};

rova_datum *raw_read(const char *name, Key *k) {
    rova_datum kd{k->bytes, 200};
    uint32_t err = 0;
    return rova_read(name, &kd, &err);
}

void raw_get_profile(bool prebuilt, const char *cached) {
    if (!prebuilt)
        key_profile(&g_key, PROFILE);
    rova_datum *rec = raw_read(prebuilt ? cached : store_name(), &g_key);
    benchmark::DoNotOptimize(rec);
}

// One probe: iterator start at the command key and its first position.
void raw_probe(bool prebuilt, const char *cached, Key *k, rova_datum **key, rova_datum **rec) {
    rova_datum kd{k->bytes, 200};
    rova_iterator_init(prebuilt ? cached : store_name(), &kd);
    rova_getkey(prebuilt ? cached : store_name(), key, rec);
}

// A command query's platform calls: profile read, `names` probes (the last
// one the hit), the value found and handed out in a new block.
void raw_cmd_query(bool prebuilt, const char *cached, const std::vector<Key> &keys, const char *const *names,
                   size_t probes, uint16_t type) {
    Key pk;
    if (!prebuilt)
        key_profile(&pk, PROFILE);
    rova_datum *p = raw_read(prebuilt ? cached : store_name(), prebuilt ? &g_key : &pk);
    benchmark::DoNotOptimize(p);
    rova_datum *key = nullptr;
    rova_datum *rec = nullptr;
    for (size_t i = 0; i < probes; ++i) {
        Key k;
        if (!prebuilt)
            key_cmd(&k, names[i], PROFILE);
        raw_probe(prebuilt, cached, prebuilt ? const_cast<Key *>(&keys[i]) : &k, &key, &rec);
    }
    uint16_t len = 0;
    void *value = nullptr;
    tlv_array_find(static_cast<uint8_t *>(rec->data) + 272, type, &len, &value, MODE);
    const uint32_t room = 4 + tlv_data_size(uint32_t{len} + 1);
    void *md = std::malloc(4 + room);
    std::memset(md, 0, 4 + room);
    tlv_array_add(md, room, type, len, value, MODE);
    benchmark::DoNotOptimize(md);
    std::free(md);
}

// One walk over the profile keys, as a list must make it twice.
void raw_walk(bool prebuilt, const char *cached) {
    Key k;
    key_profile(&k, 0);
    rova_datum kd{k.bytes, 200};
    rova_iterator_init(prebuilt ? cached : store_name(), &kd);
    rova_datum *key = nullptr;
    rova_datum *rec = nullptr;
    uint32_t n = 0;
    uint32_t rc = rova_getkey(prebuilt ? cached : store_name(), &key, &rec);
    while (rc == 0 && key != nullptr && static_cast<const uint8_t *>(key->data)[0] == 'e') {
        ++n;
        rc = rova_getnext(prebuilt ? cached : store_name(), &key, &rec);
    }
    benchmark::DoNotOptimize(n);
}

// ---- notifications --------------------------------------------------------

std::vector<uint8_t> g_notif_bytes;
nubo_msg *g_notif = nullptr;

// A profile notification of 13 TLVs: the three header TLVs, description,
// port limits, super profile, state and five interfaces.
void make_notification() {
    if (g_notif != nullptr)
        return;
    g_notif_bytes.assign(1024, 0);
    uint8_t *a = g_notif_bytes.data();
    const uint32_t room = 1020;
    auto u32 = [a](uint16_t type, uint32_t v) {
        const uint32_t n = htonl(v);
        tlv_array_add(a, room, type, 4, &n, MODE);
    };
    char name[129] = "uplink";
    char desc[40] = "benchmark profile";
    u32(TESK_TLV_PROFILE_ID, PROFILE);
    tlv_array_add(a, room, TESK_TLV_PROFILE_NAME, sizeof name, name, MODE);
    u32(TESK_TLV_PROFILE_TYPE, 1);
    tlv_array_add(a, room, TLV_DESC, sizeof desc, desc, MODE);
    u32(TLV_MAX_PORTS, 48);
    u32(TLV_MIN_PORTS, 1);
    u32(TLV_SUPER, 3);
    const uint8_t state = 1;
    tlv_array_add(a, room, TLV_STATE, 1, &state, MODE);
    for (uint32_t i = 0; i < 5; ++i)
        u32(TLV_IF_INDEX, ifidx_to_wire(0x10001 + i));
    g_notif = standin_msg_new(a, tlv_array_size(a, MODE));
}

struct Decoded {
    tesk_profile_summary header;
    char desc[TESK_NAME_SIZE];
    int32_t max_ports, min_ports;
    uint32_t super_profile;
    uint8_t state;
    uint32_t if_index[8];
    uint32_t if_count;
};

void lib_decode_per_tlv() {
    Decoded d;
    d.if_count = 0;
    tesk_notif_iter it;
    tesk_get_notif_iter(g_notif, &it);
    tesk_iter_get_profile_info(&it, &d.header);
    uint16_t type = 0;
    while (tesk_iter_get_next_type(&it, &type) == 0) {
        switch (type) {
        case TLV_DESC:
            tesk_iter_parse_profile_desc(&it, d.desc);
            break;
        case TLV_MAX_PORTS:
            tesk_iter_parse_profile_max_ports(&it, &d.max_ports);
            break;
        case TLV_MIN_PORTS:
            tesk_iter_parse_profile_min_ports(&it, &d.min_ports);
            break;
        case TLV_SUPER:
            tesk_iter_parse_profile_super_profile(&it, &d.super_profile);
            break;
        case TLV_STATE:
            tesk_iter_parse_profile_state(&it, &d.state);
            break;
        case TLV_IF_INDEX:
            if (d.if_count < 8)
                tesk_iter_parse_profile_if_index(&it, &d.if_index[d.if_count++]);
            break;
        default:
            break;
        }
    }
    benchmark::DoNotOptimize(d);
}

void lib_decode_one_call() {
    tesk_profile_notification d;
    benchmark::DoNotOptimize(tesk_decode_profile_notification(g_notif, &d));
    benchmark::DoNotOptimize(d);
}

void raw_decode() {
    const void *payload = halm_rova_msg_payload_get(g_notif);
    const uint32_t count = tlv_array_count(payload, MODE);
    uint32_t cursor = 0;
    uint16_t type = 0, len = 0;
    void *value = nullptr;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        tlv_array_get_next(payload, &type, &len, &value, MODE, &cursor);
        sum += type;
    }
    benchmark::DoNotOptimize(sum);
}

// ---- the cases --------------------------------------------------------------

struct Case {
    std::string name;
    uint32_t profiles; // store size the case runs on
    bool log;
    std::function<void()> op;
};

const char *const SWPORT_MODE[] = {TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, TESK_CMD_NAME_SWITCHPORT_MODE_PORTCHANNEL};
const char *const TRUNK_ALLOWED[] = {TESK_CMD_NAME_TRUNK_ALLOWED, TESK_CMD_NAME_TRUNK_ALLOWED_IF_RANGE,
                                     TESK_CMD_NAME_TRUNK_ALLOWED_PCHN};
const char *const MTU[] = {TESK_CMD_NAME_MTU};

// "a" "b" "c" as one name (snprintf: gcc 12 misreads string concatenation
// at -O3).
std::string join(const std::string &a, const std::string &b, const std::string &c = "") {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s%s%s", a.c_str(), b.c_str(), c.c_str());
    return buf;
}

std::vector<Key> prebuilt_keys(const char *const *names, size_t n) {
    std::vector<Key> keys(n);
    for (size_t i = 0; i < n; ++i)
        key_cmd(&keys[i], names[i], PROFILE);
    return keys;
}

const char *g_cached_name = nullptr;

std::vector<Case> make_cases() {
    std::vector<Case> cases;
    const uint32_t small = 64;
    for (int log = 0; log <= 1; ++log) {
        const std::string sfx = log ? "/log_on" : "/log_off";
        cases.push_back({join("lib/get_profile", sfx), small, log != 0, [] {
                             tesk_profile_info info;
                             benchmark::DoNotOptimize(tesk_get_profile(PROFILE, &info));
                         }});
        cases.push_back({join("lib/mtu", sfx), small, log != 0, [] {
                             void *md = nullptr;
                             tesk_get_config_if_mtu(PROFILE, &md);
                             tesk_free_cmd_metadata(md);
                         }});
        cases.push_back({join("lib/switchport_mode", sfx), small, log != 0, [] {
                             void *md = nullptr;
                             tesk_get_switchport_mode(PROFILE, &md);
                             tesk_free_cmd_metadata(md);
                         }});
        cases.push_back({join("lib/trunk_allowed", sfx), small, log != 0, [] {
                             void *md = nullptr;
                             tesk_get_trunk_allowed_vlans(PROFILE, &md);
                             tesk_free_cmd_metadata(md);
                         }});
        cases.push_back({join("lib/decode_per_tlv", sfx), small, log != 0, [] { lib_decode_per_tlv(); }});
        cases.push_back({join("lib/decode_one_call", sfx), small, log != 0, [] { lib_decode_one_call(); }});
    }
    for (int prebuilt = 0; prebuilt <= 1; ++prebuilt) {
        const std::string pfx = prebuilt ? "prebuilt/" : "raw/";
        const bool pb = prebuilt != 0;
        cases.push_back({join(pfx, "get_profile"), small, false, [pb] { raw_get_profile(pb, g_cached_name); }});
        auto mtu_keys = prebuilt_keys(MTU, 1);
        cases.push_back({join(pfx, "mtu"), small, false,
                         [pb, mtu_keys] { raw_cmd_query(pb, g_cached_name, mtu_keys, MTU, 1, TESK_TLV_CMD_U32); }});
        auto mode_keys = prebuilt_keys(SWPORT_MODE, 2);
        cases.push_back({join(pfx, "switchport_mode"), small, false, [pb, mode_keys] {
                             raw_cmd_query(pb, g_cached_name, mode_keys, SWPORT_MODE, 2, TESK_TLV_CMD_U32);
                         }});
        auto trunk_keys = prebuilt_keys(TRUNK_ALLOWED, 3);
        cases.push_back({join(pfx, "trunk_allowed"), small, false, [pb, trunk_keys] {
                             raw_cmd_query(pb, g_cached_name, trunk_keys, TRUNK_ALLOWED, 3, TESK_TLV_CMD_VLAN_RANGES);
                         }});
    }
    cases.push_back({"raw/decode", small, false, [] { raw_decode(); }});
    for (uint32_t n : {1000u, 10000u, 100000u}) {
        const std::string sfx = join("/", std::to_string(n));
        for (int log = 0; log <= 1; ++log)
            cases.push_back({join("lib/profilelist", sfx, log ? "/log_on" : "/log_off"), n, log != 0, [] {
                                 tesk_profile_list *list = nullptr;
                                 tesk_get_profilelist(1, 0, &list);
                                 tesk_free_profilelist(list);
                             }});
        cases.push_back({join("raw/walk", sfx), n, false, [] { raw_walk(false, g_cached_name); }});
        cases.push_back({join("prebuilt/walk", sfx), n, false, [] { raw_walk(true, g_cached_name); }});
    }
    return cases;
}

void prepare(const Case &c) {
    seed(c.profiles);
    make_notification();
    key_profile(&g_key, PROFILE);
    g_cached_name = store_name();
    tesk_rova_log_cb = c.log ? drop_log : nullptr;
}

int count_case(const std::vector<Case> &cases, const char *name, long iterations) {
    for (const Case &c : cases) {
        if (c.name != name)
            continue;
        prepare(c);
        for (int i = 0; i < 3; ++i) // first-call costs stay outside the count
            c.op();
        CALLGRIND_TOGGLE_COLLECT;
        for (long i = 0; i < iterations; ++i)
            c.op();
        CALLGRIND_TOGGLE_COLLECT;
        tesk_rova_log_cb = nullptr;
        return 0;
    }
    std::fprintf(stderr, "no case %s\n", name);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--store") == 0) {
        if (standin_store_open(argv[2]) != 0) {
            std::fprintf(stderr, "cannot open the store in %s\n", argv[2]);
            return 2;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    const std::vector<Case> cases = make_cases();
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Case &c : cases)
            std::printf("%s\n", c.name.c_str());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0)
        return count_case(cases, argv[2], std::atol(argv[3]));

    for (const Case &c : cases) {
        benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State &state) {
            prepare(c);
            for (auto _ : state)
                c.op();
            tesk_rova_log_cb = nullptr;
            if (c.profiles >= 1000)
                state.counters["ns_per_profile"] =
                    benchmark::Counter(static_cast<double>(state.iterations()) * c.profiles,
                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    standin_store_close();
    return 0;
}
