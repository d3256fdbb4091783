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
//     stopped by its pid;
//   - a walk's step, rova_getnext, against a bare cursor's MDB_NEXT (goal:
//     at most 2 times); tesk_get_all_profiles against one walk over the
//     profile keys (goal: at most 1.3 times) and against SQLite's scan of
//     the same profiles by their primary key (goal: no slower).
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
#ifdef TESK_BENCH_SQLITE
#include <sqlite3.h>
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

// One rova_getnext of a walk over the whole store (started again at its
// end: once in 40,000 steps).
void BM_rova_getnext(benchmark::State &state) {
    const char *store = store_name();
    uint8_t start[1] = {0};
    rova_datum k0{start, 0};
    rova_datum *key = nullptr, *rec = nullptr;
    check(rova_iterator_init(store, &k0) == 0, "walk");
    for (auto _ : state) {
        if (rova_getnext(store, &key, &rec) != 0 || key == nullptr)
            check(rova_iterator_init(store, &k0) == 0, "walk");
        benchmark::DoNotOptimize(rec);
    }
}

// A bare cursor's MDB_NEXT over the same records, in a live read
// transaction.
void BM_mdb_cursor_next(benchmark::State &state) {
    MDB_txn *t = nullptr;
    MDB_cursor *c = nullptr;
    check(mdb_txn_begin(g_raw, nullptr, MDB_RDONLY, &t) == 0 && mdb_cursor_open(t, g_raw_dbi, &c) == 0, "cursor");
    MDB_val k{0, nullptr};
    MDB_val v{0, nullptr};
    check(mdb_cursor_get(c, &k, &v, MDB_FIRST) == 0, "first");
    for (auto _ : state) {
        if (mdb_cursor_get(c, &k, &v, MDB_NEXT) != 0)
            check(mdb_cursor_get(c, &k, &v, MDB_FIRST) == 0, "first");
        benchmark::DoNotOptimize(v.mv_data);
    }
    mdb_cursor_close(c);
    mdb_txn_abort(t);
}

// Every profile in one list: the library's call.
void BM_all_profiles(benchmark::State &state) {
    for (auto _ : state) {
        tesk_profile_list *list = nullptr;
        check(tesk_get_all_profiles(&list) == 0 && list->count == PROFILES, "all profiles");
        tesk_free_profilelist(list);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * PROFILES);
}

// One walk over the profile keys with the platform calls, each record's
// identifier read: the floor of tesk_get_all_profiles.
void BM_profile_walk(benchmark::State &state) {
    const char *store = store_name();
    uint8_t first[200];
    standin_key_profile(first, 0);
    for (auto _ : state) {
        rova_datum k0{first, sizeof first};
        check(rova_iterator_init(store, &k0) == 0, "walk");
        rova_datum *key = nullptr, *rec = nullptr;
        uint32_t n = 0;
        uint64_t sum = 0;
        for (uint32_t rc = rova_getkey(store, &key, &rec);
             rc == 0 && key != nullptr && static_cast<const uint8_t *>(key->data)[0] == first[0];
             rc = rova_getnext(store, &key, &rec)) {
            uint32_t id = 0;
            std::memcpy(&id, rec->data, sizeof id);
            sum += id;
            ++n;
        }
        check(n == PROFILES, "profile walk");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * PROFILES);
}

#ifdef TESK_BENCH_SQLITE
sqlite3 *g_sqlite = nullptr;

// The same profiles in an SQLite table keyed by identifier, in a file of
// the benchmark's directory.
void sqlite_setup() {
    check(sqlite3_open((g_root + "/profiles.db").c_str(), &g_sqlite) == SQLITE_OK, "sqlite open");
    check(sqlite3_exec(g_sqlite,
                       "PRAGMA journal_mode=OFF; CREATE TABLE profile(id INTEGER PRIMARY KEY, name TEXT, "
                       "description TEXT, type INTEGER); BEGIN",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "sqlite schema");
    sqlite3_stmt *ins = nullptr;
    check(sqlite3_prepare_v2(g_sqlite, "INSERT INTO profile VALUES (?, ?, 'bench', 2)", -1, &ins, nullptr) ==
              SQLITE_OK,
          "sqlite prepare");
    for (uint32_t id = 1; id <= PROFILES; ++id) {
        const std::string name = std::string("profile").append(std::to_string(id));
        sqlite3_bind_int(ins, 1, static_cast<int>(id));
        sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(ins) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(g_sqlite, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
}

// Every profile's identifier, name and type by a scan of the primary key
// into a list block of the library's shape (grown as the library grows its).
void BM_sqlite_scan(benchmark::State &state) {
    sqlite3_stmt *q = nullptr;
    check(sqlite3_prepare_v2(g_sqlite, "SELECT id, name, type FROM profile ORDER BY id", -1, &q, nullptr) ==
              SQLITE_OK,
          "sqlite prepare");
    for (auto _ : state) {
        uint32_t room = 16, n = 0;
        auto *list = static_cast<tesk_profile_list *>(
            std::malloc(sizeof(tesk_profile_list) + room * sizeof(tesk_profile_summary)));
        while (sqlite3_step(q) == SQLITE_ROW) {
            if (n == room) {
                room *= 2;
                list = static_cast<tesk_profile_list *>(
                    std::realloc(list, sizeof(tesk_profile_list) + room * sizeof(tesk_profile_summary)));
            }
            tesk_profile_summary &m = list->members[n++];
            m.profile_id = static_cast<uint32_t>(sqlite3_column_int(q, 0));
            std::snprintf(m.name, sizeof m.name, "%s", reinterpret_cast<const char *>(sqlite3_column_text(q, 1)));
            m.type = static_cast<uint32_t>(sqlite3_column_int(q, 2));
        }
        sqlite3_reset(q);
        list->count = n;
        check(n == PROFILES, "sqlite scan");
        std::free(list);
    }
    sqlite3_finalize(q);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * PROFILES);
}
#endif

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
    {"rova_getnext", BM_rova_getnext},
    {"mdb_cursor_next", BM_mdb_cursor_next},
    {"all_profiles", BM_all_profiles},
    {"profile_walk", BM_profile_walk},
#ifdef TESK_BENCH_SQLITE
    {"sqlite_scan", BM_sqlite_scan},
#endif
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
#ifdef TESK_BENCH_SQLITE
    sqlite_setup();
#endif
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
