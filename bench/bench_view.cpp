// SPDX-License-Identifier: Apache-2.0
// The live view on the LMDB store at 1,000 and 100,000 profiles, each with
// two interfaces and three commands (of eight stored names), in one run:
//   - apply/N: one applied notification (the profile changed in the store
//     beforehand, outside the measure) against direct/N, the reads of that
//     profile (tesk_get_profile, tesk_get_profile_ifindexlist,
//     tesk_get_profile_cmds); goal: at most 3 times, the same at both sizes;
//   - profile_cmds/N: tesk_get_profile_cmds alone, the same at both sizes
//     (within 1.2 times);
//   - open/N against all_reads/N (tesk_get_all_profiles, tesk_get_all_cmds
//     and every profile's tesk_get_profile_ifindexlist): at most 1.5 times;
//     open/N also reports the bytes the view holds per profile beside the
//     stored bytes per profile (keys and records; goal: at most 2 times);
//   - readers/R: R threads looking profiles up by id for half a second
//     while one thread applies changes; lookups per second (goal: 8
//     readers at least 6 times one).
// `--count CASE SIZE N` counts the instructions of N calls of CASE at SIZE
// profiles under callgrind (only the measured calls are collected):
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
//       bench_view --count apply 1000 2000
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "standin_seed.h"
#include "teskrova.h"

namespace {

const char *const NAMES[] = {"config_if_mtu",         "switchport_access_vlan", "config_if_shut",
                             "switchport_mode_ethernet", "switchport_trunk_native", "arbo_service_port_config",
                             "switchport_trunk_allowed", "description"};

std::string g_dir;
uint32_t g_size = 0;
tesk_view *g_view = nullptr;
uint32_t g_version = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "bench_view: %s\n", what);
        std::abort();
    }
}

uint32_t pick(uint64_t i) {
    return static_cast<uint32_t>((i * 7919u) % g_size + 1);
}

void put_profile(uint32_t id, uint32_t max_port) {
    const std::string name = "profile" + std::to_string(id);
    const standin_profile p{id, name.c_str(), "bench", 2, 1, max_port, 1, 0};
    check(standin_seed_profile(&p) == 0, "seed profile");
}

void cleanup() {
    tesk_view_close(g_view);
    g_view = nullptr;
    standin_store_close();
    if (!g_dir.empty())
        std::filesystem::remove_all(g_dir);
    g_dir.clear();
}

// A fresh store of `n` profiles, and a view of it.
void ensure_store(uint32_t n) {
    if (g_size == n)
        return;
    cleanup();
    std::string path = (std::filesystem::temp_directory_path() / "teskrova-view-XXXXXX").string();
    check(mkdtemp(path.data()) != nullptr, "mkdtemp");
    g_dir = path;
    check(standin_store_set_limits(uint64_t{4} << 30, 0) == 0, "limits");
    check(standin_store_open(g_dir.c_str()) == 0, standin_store_error_text());
    check(standin_batch_begin() == 0, "batch");
    for (uint32_t id = 1; id <= n; ++id) {
        put_profile(id, 48);
        const uint32_t ifs[2] = {id * 4, id * 4 + 1};
        check(standin_seed_profile_intfs(id, ifs, 2) == 0, "seed interfaces");
        for (uint32_t k = 0; k < 3; ++k)
            check(standin_seed_cmd_u32(id, NAMES[(id + k * 3) % 8], id + k) == 0, "seed command");
    }
    check(standin_batch_commit() == 0, "commit");
    g_size = n;
    check(tesk_view_open(&g_view) == 0, "view open");
}

// One measured call: prepare() outside the measure, run() inside it.
struct Case {
    const char *name;
    void (*prepare)(uint64_t i);
    void (*run)(uint64_t i);
};

nubo_msg *g_msg = nullptr;

// The profile changes in the store before each apply, and before each
// direct read too, so that both read a store just written to.
void change_profile(uint64_t i) {
    put_profile(pick(i), 1000 + ++g_version);
}

void prepare_apply(uint64_t i) {
    const uint32_t id = pick(i);
    change_profile(i);
    uint8_t buf[256];
    const uint32_t n = standin_notif_update_delete(buf, sizeof buf, id, "");
    standin_msg_free(g_msg);
    g_msg = standin_msg_new(buf, n);
}
void run_apply(uint64_t) {
    check(tesk_view_apply(g_view, g_msg, nullptr, nullptr) == 0, "apply");
}

void run_direct(uint64_t i) {
    const uint32_t id = pick(i);
    tesk_profile_info info;
    tesk_ifindex_list *ifs = nullptr;
    tesk_cmd_list *cmds = nullptr;
    check(tesk_get_profile(static_cast<int32_t>(id), &info) == 0 &&
              tesk_get_profile_ifindexlist(static_cast<int32_t>(id), &ifs) == 0 &&
              tesk_get_profile_cmds(id, &cmds) == 0,
          "direct reads");
    tesk_free_profile_ifindexlist(ifs);
    tesk_free_cmd_list(cmds);
}

void run_profile_cmds(uint64_t i) {
    tesk_cmd_list *cmds = nullptr;
    check(tesk_get_profile_cmds(pick(i), &cmds) == 0 && cmds->count == 3, "profile cmds");
    tesk_free_cmd_list(cmds);
}

tesk_view *g_opened = nullptr;
void prepare_open(uint64_t) {
    tesk_view_close(g_opened);
    g_opened = nullptr;
}
void run_open(uint64_t) {
    check(tesk_view_open(&g_opened) == 0, "open");
}

void run_all_reads(uint64_t) {
    tesk_profile_list *pl = nullptr;
    tesk_cmd_list *cl = nullptr;
    check(tesk_get_all_profiles(&pl) == 0 && tesk_get_all_cmds(&cl) == 0, "all reads");
    for (uint32_t k = 0; k < pl->count; ++k) {
        tesk_ifindex_list *ifs = nullptr;
        check(tesk_get_profile_ifindexlist(static_cast<int32_t>(pl->members[k].profile_id), &ifs) == 0, "ifs");
        tesk_free_profile_ifindexlist(ifs);
    }
    tesk_free_profilelist(pl);
    tesk_free_cmd_list(cl);
}

void nothing(uint64_t) {}

const Case CASES[] = {
    {"apply", prepare_apply, run_apply},      {"direct", change_profile, run_direct},
    {"profile_cmds", nothing, run_profile_cmds}, {"open", prepare_open, run_open},
    {"all_reads", nothing, run_all_reads},
};

void run_case(benchmark::State &state, const Case *c) {
    ensure_store(static_cast<uint32_t>(state.range(0)));
    uint64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c->prepare(i);
        state.ResumeTiming();
        c->run(i++);
    }
    prepare_open(0);
}

// Stored bytes per profile (keys and records of its kinds) beside what the
// view holds per profile, through the allocator's count.
void BM_memory(benchmark::State &state) {
    ensure_store(static_cast<uint32_t>(state.range(0)));
    uint64_t stored = 0;
    uint8_t start[1] = {'e'};
    rova_datum k0{start, 1};
    const char *store = halm_rova_get_name(0, TESK_STORE_NAME);
    check(rova_iterator_init(store, &k0) == 0, "walk");
    rova_datum *key = nullptr, *rec = nullptr;
    for (uint32_t rc = rova_getkey(store, &key, &rec); rc == 0 && key != nullptr;
         rc = rova_getnext(store, &key, &rec)) {
        const char kind = static_cast<const char *>(key->data)[0];
        if (kind == 'e' || kind == 'g' || kind == 'h' || kind == 'i')
            stored += key->len + rec->len;
    }
    double held = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        tesk_view *v = nullptr;
        check(tesk_view_open(&v) == 0, "open");
        held = static_cast<double>(mallinfo2().uordblks - before);
        tesk_view_close(v);
    }
    state.counters["view_bytes_per_profile"] = held / g_size;
    state.counters["stored_bytes_per_profile"] = static_cast<double>(stored) / g_size;
    state.counters["ratio"] = held / static_cast<double>(stored);
}

// R readers look profiles up while one thread applies changes.
void BM_readers(benchmark::State &state) {
    ensure_store(100000);
    const int readers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> lookups{0};
        std::vector<std::thread> threads;
        for (int r = 0; r < readers; ++r)
            threads.emplace_back([&, r] {
                // Each reader its own random sequence: readers that walked
                // one sequence a few steps apart would share every entry.
                uint64_t n = 0;
                uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(r + 1);
                while (!stop.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 256; ++k) {
                        x ^= x << 13;
                        x ^= x >> 7;
                        x ^= x << 17;
                        const tesk_view_entry *e = nullptr;
                        if (tesk_view_get(g_view, static_cast<uint32_t>(x % g_size) + 1, &e) == 0) {
                            benchmark::DoNotOptimize(e->info.max_port);
                            tesk_view_release(e);
                        }
                    }
                    n += 256;
                }
                lookups += n;
            });
        uint64_t applies = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end) {
            prepare_apply(applies);
            run_apply(applies++);
        }
        stop = true;
        for (std::thread &t : threads)
            t.join();
        state.counters["lookups_per_s"] = static_cast<double>(lookups) / 0.5;
        state.counters["applies_per_s"] = static_cast<double>(applies) / 0.5;
    }
}

int count_case(const char *name, uint32_t size, long n) {
    for (const Case &c : CASES) {
        if (std::strcmp(c.name, name) != 0)
            continue;
        ensure_store(size);
        CALLGRIND_START_INSTRUMENTATION; // the seeding runs uninstrumented (--instr-atstart=no)
        for (long i = 0; i < n; ++i) {
            c.prepare(static_cast<uint64_t>(i));
            CALLGRIND_TOGGLE_COLLECT;
            c.run(static_cast<uint64_t>(i));
            CALLGRIND_TOGGLE_COLLECT;
        }
        prepare_open(0);
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::atexit(cleanup);
    if (argc == 5 && std::strcmp(argv[1], "--count") == 0)
        return count_case(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                          std::strtol(argv[4], nullptr, 10));
    for (const long size : {1000L, 100000L}) {
        for (const Case &c : CASES)
            benchmark::RegisterBenchmark((std::string(c.name) + "/" + std::to_string(size)).c_str(), run_case, &c)
                ->Arg(size)
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("memory/" + std::to_string(size)).c_str(), BM_memory)->Arg(size)->Iterations(1);
    }
    for (const long readers : {1L, 8L})
        benchmark::RegisterBenchmark(("readers/" + std::to_string(readers)).c_str(), BM_readers)
            ->Arg(readers)
            ->Iterations(1)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
