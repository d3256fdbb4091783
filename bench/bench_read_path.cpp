// SPDX-License-Identifier: Apache-2.0
// The stand-in's LMDB read path beside LMDB's own calls, and a daemon's read
// beside Redis, in one run:
//   - rova_read against mdb_get of the same record in a live read
//     transaction; an iterator start with its first rova_getkey against a
//     cursor's MDB_SET_RANGE (goal: each at most 1.5 times);
//   - the live view's lookup of a profile by id (hold and release) against
//     tesk_get_profile of it (goal: at least 25 times fewer instructions)
//     and against one HGETALL of its fields (at least 1,000 times faster);
//   - a daemon's read of one profile and three commands through
//     libteskrova against one HGETALL of the same eleven fields from a
//     private redis-server on a Unix socket (goal: at least 20 times
//     faster). The Redis half runs only when redis-server is found (and the
//     benchmark was built with hiredis); the server is started here and
//     stopped by its pid.
// The raw LMDB calls run on a second environment holding a copy of the
// same records (LMDB forbids opening one environment twice in a process).
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#ifdef TESK_BENCH_REDIS
#include <hiredis/hiredis.h>
#endif

#include "standin_seed.h"
#include "teskrova.h"

namespace {

constexpr uint32_t PROFILES = 10000;

std::string g_root;
MDB_env *g_raw = nullptr;
MDB_dbi g_raw_dbi = 0;
pid_t g_redis = -1;
tesk_view *g_view = nullptr; // opened once the store is seeded

const char *store_name() {
    return halm_rova_get_name(0, TESK_STORE_NAME);
}

uint32_t pick(uint64_t i) {
    return static_cast<uint32_t>((i * 7919u) % PROFILES + 1);
}

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "bench_read_path: %s\n", what);
        std::abort();
    }
}

void cleanup() {
    if (g_redis > 0) {
        kill(g_redis, SIGTERM);
        waitpid(g_redis, nullptr, 0);
    }
    tesk_view_close(g_view);
    if (g_raw != nullptr)
        mdb_env_close(g_raw);
    standin_store_close();
    if (!g_root.empty())
        std::filesystem::remove_all(g_root);
}

// The stand-in's store with PROFILES profiles, each with an MTU, an access
// VLAN and a shutdown command; then the same records copied into a raw
// LMDB environment by a walk of the platform's iterator.
void setup() {
    std::string path = (std::filesystem::temp_directory_path() / "teskrova-readpath-XXXXXX").string();
    check(mkdtemp(path.data()) != nullptr, "mkdtemp");
    g_root = path;
    std::atexit(cleanup);
    check(standin_store_open((g_root + "/store").c_str()) == 0, standin_store_error_text());
    check(standin_batch_begin() == 0, "batch");
    for (uint32_t id = 1; id <= PROFILES; ++id) {
        const std::string name = std::string("profile").append(std::to_string(id));
        const standin_profile p{id, name.c_str(), "bench", 2, 1, 48, 1, 0};
        check(standin_seed_profile(&p) == 0 && standin_seed_cmd_u32(id, TESK_CMD_NAME_MTU, 1500) == 0 &&
                  standin_seed_cmd_u32(id, TESK_CMD_NAME_ACCESS_VLAN, 100) == 0 &&
                  standin_seed_cmd(id, TESK_CMD_NAME_SHUTDOWN, "shutdown", 0, nullptr, 0) == 0,
              "seed");
    }
    check(standin_batch_commit() == 0, "commit");

    const std::string raw = g_root + "/raw";
    std::filesystem::create_directory(raw);
    MDB_txn *t = nullptr;
    check(mdb_env_create(&g_raw) == 0 && mdb_env_set_mapsize(g_raw, size_t{1} << 30) == 0 &&
              mdb_env_set_maxdbs(g_raw, 4) == 0 && mdb_env_open(g_raw, raw.c_str(), MDB_NOTLS, 0600) == 0 &&
              mdb_txn_begin(g_raw, nullptr, 0, &t) == 0 && mdb_dbi_open(t, "tesk_rova@0", MDB_CREATE, &g_raw_dbi) == 0,
          "raw environment");
    uint8_t start[1] = {0};
    rova_datum k0{start, 0};
    check(rova_iterator_init(store_name(), &k0) == 0, "walk");
    rova_datum *key = nullptr, *rec = nullptr;
    for (uint32_t rc = rova_getkey(store_name(), &key, &rec); rc == 0 && key != nullptr;
         rc = rova_getnext(store_name(), &key, &rec)) {
        MDB_val k{key->len, key->data};
        MDB_val v{rec->len, rec->data};
        check(mdb_put(t, g_raw_dbi, &k, &v, 0) == 0, "raw put");
    }
    check(mdb_txn_commit(t) == 0, "raw commit");
    check(tesk_view_open(&g_view) == 0, "view open");
}

// rova_read of a profile record: the stand-in's read.
// (The store's name is looked up once, as mdb_get's handle is opened once.)
void BM_rova_read(benchmark::State &state) {
    const char *store = store_name();
    uint8_t key[200];
    uint64_t i = 0;
    for (auto _ : state) {
        standin_key_profile(key, pick(i++));
        rova_datum k{key, sizeof key};
        uint32_t err = 0;
        benchmark::DoNotOptimize(rova_read(store, &k, &err));
    }
}

// mdb_get of the same record in a live read transaction.
void BM_mdb_get(benchmark::State &state) {
    MDB_txn *t = nullptr;
    check(mdb_txn_begin(g_raw, nullptr, MDB_RDONLY, &t) == 0, "raw txn");
    uint8_t key[200];
    uint64_t i = 0;
    for (auto _ : state) {
        standin_key_profile(key, pick(i++));
        MDB_val k{sizeof key, key};
        MDB_val v{0, nullptr};
        check(mdb_get(t, g_raw_dbi, &k, &v) == 0, "mdb_get");
        benchmark::DoNotOptimize(v.mv_data);
    }
    mdb_txn_abort(t);
}

// rova_iterator_init at a command key and its first rova_getkey.
void BM_rova_iterator_start(benchmark::State &state) {
    const char *store = store_name();
    uint8_t key[200];
    uint64_t i = 0;
    for (auto _ : state) {
        standin_key_cmd(key, TESK_CMD_NAME_MTU, pick(i++));
        rova_datum k{key, sizeof key};
        benchmark::DoNotOptimize(rova_iterator_init(store, &k));
        rova_datum *kp = nullptr, *rp = nullptr;
        benchmark::DoNotOptimize(rova_getkey(store, &kp, &rp));
    }
}

// A cursor's MDB_SET_RANGE at the same key, in a live read transaction.
void BM_mdb_cursor_set_range(benchmark::State &state) {
    MDB_txn *t = nullptr;
    MDB_cursor *c = nullptr;
    check(mdb_txn_begin(g_raw, nullptr, MDB_RDONLY, &t) == 0 && mdb_cursor_open(t, g_raw_dbi, &c) == 0, "cursor");
    uint8_t key[200];
    uint64_t i = 0;
    for (auto _ : state) {
        standin_key_cmd(key, TESK_CMD_NAME_MTU, pick(i++));
        MDB_val k{sizeof key, key};
        MDB_val v{0, nullptr};
        check(mdb_cursor_get(c, &k, &v, MDB_SET_RANGE) == 0, "set_range");
        benchmark::DoNotOptimize(v.mv_data);
    }
    mdb_cursor_close(c);
    mdb_txn_abort(t);
}

// What a daemon reads of one profile: the profile and three commands.
void BM_daemon_read(benchmark::State &state) {
    uint64_t i = 0;
    for (auto _ : state) {
        const uint32_t id = pick(i++);
        tesk_profile_info info;
        void *mtu = nullptr, *vlan = nullptr;
        uint32_t shut = 0;
        check(tesk_get_profile(static_cast<int32_t>(id), &info) == 0 && tesk_get_config_if_mtu(id, &mtu) == 0 &&
                  tesk_get_switchport_access_vlan(id, &vlan) == 0 && tesk_get_profile_shutdown_cmd(id, &shut) == 0,
              "daemon read");
        tesk_free_cmd_metadata(mtu);
        tesk_free_cmd_metadata(vlan);
        benchmark::DoNotOptimize(shut);
    }
}

// tesk_get_profile alone, and the live view's lookup of the same profile
// by id (a hold and its release), from memory.
void BM_get_profile(benchmark::State &state) {
    uint64_t i = 0;
    for (auto _ : state) {
        tesk_profile_info info;
        check(tesk_get_profile(static_cast<int32_t>(pick(i++)), &info) == 0, "get_profile");
        benchmark::DoNotOptimize(info.max_port);
    }
}

void BM_view_get(benchmark::State &state) {
    uint64_t i = 0;
    for (auto _ : state) {
        const tesk_view_entry *e = nullptr;
        check(tesk_view_get(g_view, pick(i++), &e) == 0, "view get");
        benchmark::DoNotOptimize(e->info.max_port);
        tesk_view_release(e);
    }
}

#ifdef TESK_BENCH_REDIS
redisContext *g_redis_client = nullptr;

// Starts a private redis-server on a Unix socket in the benchmark's
// directory and fills one hash per profile with the same eleven fields.
// False when redis-server cannot be run.
bool start_redis() {
    const std::string sock = g_root + "/redis.sock";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execlp("redis-server", "redis-server", "--port", "0", "--unixsocket", sock.c_str(), "--unixsocketperm",
               "700", "--save", "", "--appendonly", "no", "--dir", g_root.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return false;
    g_redis = pid;
    for (int i = 0; i < 500 && g_redis_client == nullptr; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            g_redis = -1;
            return false;
        }
        if (std::filesystem::exists(sock)) {
            redisContext *c = redisConnectUnix(sock.c_str());
            if (c != nullptr && c->err == 0)
                g_redis_client = c;
            else if (c != nullptr)
                redisFree(c);
        }
        if (g_redis_client == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (g_redis_client == nullptr)
        return false;
    for (uint32_t id = 1; id <= PROFILES; ++id) {
        const std::string name = std::string("profile").append(std::to_string(id));
        redisAppendCommand(g_redis_client,
                           "HSET profile:%u id %u name %s description bench type 2 state 1 max_port 48 min_port 1 "
                           "aux 0 mtu 1500 access_vlan 100 shutdown 1",
                           id, id, name.c_str());
    }
    for (uint32_t id = 1; id <= PROFILES; ++id) {
        void *reply = nullptr;
        check(redisGetReply(g_redis_client, &reply) == REDIS_OK, "redis HSET");
        freeReplyObject(reply);
    }
    return true;
}

// One HGETALL of a profile's eleven fields over the Unix socket.
void BM_redis_hgetall(benchmark::State &state) {
    uint64_t i = 0;
    for (auto _ : state) {
        auto *r = static_cast<redisReply *>(redisCommand(g_redis_client, "HGETALL profile:%u", pick(i++)));
        check(r != nullptr && r->type == REDIS_REPLY_ARRAY && r->elements == 22, "HGETALL");
        freeReplyObject(r);
    }
}
#endif

// `--count NAME N`: runs benchmark NAME for exactly N iterations in
// counted_loop(), for an instruction count of that function alone:
//   valgrind --tool=callgrind --collect-atstart=no
//       --toggle-collect='*counted_loop*' bench_read_path --count rova_read 20000
// (the count's total over N is the instructions per call, which, unlike
// times, do not move with the host's load).
using Bench = void (*)(benchmark::State &);
const std::pair<const char *, Bench> BENCHES[] = {
    {"rova_read", BM_rova_read},
    {"mdb_get", BM_mdb_get},
    {"rova_iterator_start", BM_rova_iterator_start},
    {"mdb_cursor_set_range", BM_mdb_cursor_set_range},
    {"daemon_read", BM_daemon_read},
    {"get_profile", BM_get_profile},
    {"view_get", BM_view_get},
};

__attribute__((noinline)) void counted_loop(Bench b, benchmark::IterationCount n) {
    benchmark::RegisterBenchmark("counted", b)->Iterations(n);
    benchmark::RunSpecifiedBenchmarks();
}

} // namespace

int main(int argc, char **argv) {
    setup();
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
        for (const auto &[name, b] : BENCHES)
            if (std::strcmp(name, argv[2]) == 0) {
                int one = 1;
                benchmark::Initialize(&one, argv);
                counted_loop(b, std::strtoll(argv[3], nullptr, 10));
                return 0;
            }
        return 2;
    }
    for (const auto &[name, b] : BENCHES)
        benchmark::RegisterBenchmark(name, b);
#ifdef TESK_BENCH_REDIS
    if (start_redis())
        benchmark::RegisterBenchmark("redis_hgetall", BM_redis_hgetall);
    else
        std::fprintf(stderr, "bench_read_path: no redis-server: the Redis half is skipped\n");
#else
    std::fprintf(stderr, "bench_read_path: built without hiredis: the Redis half is skipped\n");
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
