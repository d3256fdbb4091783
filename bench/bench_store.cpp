// SPDX-License-Identifier: Apache-2.0
// The store backends compared: tesk_get_profile, a one-probe command query
// (tesk_get_config_if_mtu) and tesk_get_profilelist over 1e3, 1e4 and 1e5
// profiles, on the in-memory store and on the LMDB store, each beside the
// raw store calls it makes; and the publish-to-receive latency of one
// notification against a bare datagram round trip.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "standin_seed.h"
#include "teskrova.h"

namespace {

enum Store { MEMORY, LMDB };

std::string g_root; // the benchmark's temporary directory

void cleanup() {
    standin_store_close();
    if (!g_root.empty())
        std::filesystem::remove_all(g_root);
}

// Puts `n` profiles, each with an MTU command, into the store in use.
void seed(uint32_t n) {
    (void)standin_batch_begin();
    for (uint32_t id = 1; id <= n; ++id) {
        const std::string name = std::string("profile").append(std::to_string(id));
        const standin_profile p{id, name.c_str(), "bench", 2, 1, 48, 1, 0};
        if (standin_seed_profile(&p) != 0 || standin_seed_cmd_u32(id, TESK_CMD_NAME_MTU, 1500) != 0)
            std::abort();
    }
    if (standin_batch_commit() != 0)
        std::abort();
}

// Makes the store of `s` hold `n` profiles and be the one in use.
void use(Store s, uint32_t n) {
    static Store current = MEMORY;
    static uint32_t current_n = 0;
    if (current == s && current_n == n)
        return;
    if (g_root.empty()) {
        std::string path = (std::filesystem::temp_directory_path() / "teskrova-bench-XXXXXX").string();
        if (mkdtemp(path.data()) == nullptr)
            std::abort();
        g_root = path;
        std::atexit(cleanup);
    }
    if (s == MEMORY) {
        standin_store_close();
        standin_reset();
        seed(n);
    } else {
        const std::string dir = g_root + std::string("/n").append(std::to_string(n));
        const bool fresh = !std::filesystem::exists(dir);
        if (standin_store_open(dir.c_str()) != 0)
            std::abort();
        if (fresh)
            seed(n);
    }
    current = s;
    current_n = n;
}

uint32_t pick(uint64_t i, uint32_t n) {
    return static_cast<uint32_t>((i * 7919u) % n + 1);
}

const char *store_name() {
    return halm_rova_get_name(static_cast<uint16_t>(context_id_get()), TESK_STORE_NAME);
}

void get_profile(benchmark::State &state, Store s) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    use(s, n);
    tesk_profile_info info;
    uint64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tesk_get_profile(static_cast<int32_t>(pick(i++, n)), &info));
}

// The store calls of tesk_get_profile: the store name and one read.
void raw_get_profile(benchmark::State &state, Store s) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    use(s, n);
    uint8_t key[200];
    uint64_t i = 0;
    for (auto _ : state) {
        standin_key_profile(key, pick(i++, n));
        rova_datum k{key, sizeof key};
        uint32_t err = 0;
        benchmark::DoNotOptimize(rova_read(store_name(), &k, &err));
    }
}

void cmd_query(benchmark::State &state, Store s) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    use(s, n);
    uint64_t i = 0;
    for (auto _ : state) {
        void *md = nullptr;
        if (tesk_get_config_if_mtu(pick(i++, n), &md) != 0 || md == nullptr)
            std::abort();
        tesk_free_cmd_metadata(md);
    }
}

// The store calls of the command query: the profile read, then one probe.
void raw_cmd_query(benchmark::State &state, Store s) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    use(s, n);
    uint8_t key[200];
    uint64_t i = 0;
    for (auto _ : state) {
        const uint32_t id = pick(i++, n);
        standin_key_profile(key, id);
        rova_datum k{key, sizeof key};
        uint32_t err = 0;
        benchmark::DoNotOptimize(rova_read(store_name(), &k, &err));
        standin_key_cmd(key, TESK_CMD_NAME_MTU, id);
        benchmark::DoNotOptimize(rova_iterator_init(store_name(), &k));
        rova_datum *kp = nullptr, *rp = nullptr;
        benchmark::DoNotOptimize(rova_getkey(store_name(), &kp, &rp));
    }
}

void profile_list(benchmark::State &state, Store s) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    use(s, n);
    for (auto _ : state) {
        tesk_profile_list *list = nullptr;
        if (tesk_get_profilelist(1, 0, &list) != 0 || list->count != n)
            std::abort();
        tesk_free_profilelist(list);
    }
}

// The store calls of the list: two walks over the profile keys (one to
// count, one to fill), each ending at the first key of another kind.
void raw_profile_list(benchmark::State &state, Store s) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    use(s, n);
    uint8_t key[200];
    standin_key_profile(key, 0);
    for (auto _ : state) {
        for (int walk = 0; walk < 2; ++walk) {
            rova_datum k{key, sizeof key};
            benchmark::DoNotOptimize(rova_iterator_init(store_name(), &k));
            rova_datum *kp = nullptr, *rp = nullptr;
            (void)rova_getkey(store_name(), &kp, &rp);
            while (kp != nullptr && static_cast<const uint8_t *>(kp->data)[0] == 'e')
                if (rova_getnext(store_name(), &kp, &rp) != 0)
                    break;
        }
    }
}

// One notification published and received by this process (its own
// subscriber).
void publish_receive(benchmark::State &state) {
    use(LMDB, 1000);
    const halm_rova_subscriber_reg reg{0, "bench", 1, 0, nullptr, 0, 0};
    if (halm_rova_subscriber_init(&reg) != 0)
        std::abort();
    char payload[64] = {};
    for (auto _ : state) {
        if (standin_publish(payload, sizeof payload) != 0)
            std::abort();
        nubo_msg *m = standin_msg_recv(-1);
        if (m == nullptr)
            std::abort();
        standin_msg_free(m);
    }
}

// The same bytes over a bare Unix datagram socket pair.
void raw_datagram(benchmark::State &state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0)
        std::abort();
    char payload[64] = {}, in[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(send(fds[0], payload, sizeof payload, 0));
        benchmark::DoNotOptimize(recv(fds[1], in, sizeof in, 0));
    }
    close(fds[0]);
    close(fds[1]);
}

// Back-to-back publishes to three subscribers (sockets this process binds
// in subscribers/), each drained after every publish; against the same
// datagrams sent straight to three connected sockets. The ratio of the two
// is the publish's own cost per notification (goal: at most 2).
constexpr int FANOUT = 3;

struct Fanout {
    int in[FANOUT] = {-1, -1, -1};  // the subscribers' ends
    int out[FANOUT] = {-1, -1, -1}; // connected to them (raw)
};

Fanout &fanout() {
    static Fanout f;
    if (f.in[0] >= 0)
        return f;
    use(LMDB, 1000);
    const std::string subs = std::string(standin_store_dir()) + "/subscribers/";
    for (int i = 0; i < FANOUT; ++i) {
        const std::string path = subs + std::to_string(900000001 + i);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        f.in[i] = socket(AF_UNIX, SOCK_DGRAM, 0);
        f.out[i] = socket(AF_UNIX, SOCK_DGRAM, 0);
        if (bind(f.in[i], reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 ||
            connect(f.out[i], reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
            std::abort();
    }
    return f;
}

// Empties the three sockets, and this process's own subscriber socket
// (publish_receive made it one) in the same way.
void drain(const Fanout &f) {
    char in[128];
    for (int fd : f.in)
        while (recv(fd, in, sizeof in, MSG_DONTWAIT) > 0) {
        }
    if (standin_msg_fd() >= 0)
        while (recv(standin_msg_fd(), in, sizeof in, MSG_DONTWAIT) > 0) {
        }
}

void publish_fanout(benchmark::State &state) {
    Fanout &f = fanout();
    char payload[64] = {};
    for (auto _ : state) {
        standin_publish_result r;
        if (standin_publish_counted(payload, sizeof payload, &r) != 0 || r.reached < FANOUT)
            std::abort();
        drain(f);
    }
    state.SetItemsProcessed(state.iterations());
}

void raw_fanout(benchmark::State &state) {
    Fanout &f = fanout();
    char payload[80] = {}; // the envelope's bytes too
    for (auto _ : state) {
        for (int fd : f.out)
            benchmark::DoNotOptimize(send(fd, payload, sizeof payload, MSG_DONTWAIT));
        drain(f);
    }
    state.SetItemsProcessed(state.iterations());
}

void register_all() {
    for (Store s : {MEMORY, LMDB}) {
        const std::string tag = s == MEMORY ? "/memory" : "/lmdb";
        for (int64_t n : {1000, 10000, 100000}) {
            benchmark::RegisterBenchmark(("tesk_get_profile" + tag).c_str(), get_profile, s)->Arg(n);
            benchmark::RegisterBenchmark(("raw_get_profile" + tag).c_str(), raw_get_profile, s)->Arg(n);
            benchmark::RegisterBenchmark(("tesk_get_config_if_mtu" + tag).c_str(), cmd_query, s)->Arg(n);
            benchmark::RegisterBenchmark(("raw_cmd_query" + tag).c_str(), raw_cmd_query, s)->Arg(n);
            benchmark::RegisterBenchmark(("tesk_get_profilelist" + tag).c_str(), profile_list, s)
                ->Arg(n)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("raw_profile_list" + tag).c_str(), raw_profile_list, s)
                ->Arg(n)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("publish_receive/lmdb", publish_receive);
    benchmark::RegisterBenchmark("raw_datagram", raw_datagram);
    benchmark::RegisterBenchmark("publish_fanout/3", publish_fanout);
    benchmark::RegisterBenchmark("raw_fanout/3", raw_fanout);
}

} // namespace

int main(int argc, char **argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
