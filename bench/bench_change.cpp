// SPDX-License-Identifier: Apache-2.0
// A change's way to a subscriber's decoded result, against its floor, in
// one run. A child process subscribes to the store and decodes every
// profile notification it receives, answering each with a byte on a pipe.
//   - change: the parent commits a batch holding one profile record and
//     its notification in the outbox, sends the outbox, and waits for the
//     child's answer;
//   - floor: the same bytes (the record and the payload) in one durable
//     commit of a raw LMDB environment, one datagram of the payload to the
//     child over a socket pair, and the child's answer.
// The two take turns, CHANGES times each, so that both meet the same disk;
// the p50 and p99 of both and their ratio are
// printed (goal: the change's p50 at most 1.5 times the floor's). Count the
// syncs with strace: `strace -f -c -e trace=fdatasync,fsync,msync
// bench_change 200` (one fdatasync per committed batch is the goal).
//   bench_change [CHANGES, default 1000]
#include <lmdb.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "standin_seed.h"
#include "teskrova.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "bench_change: %s\n", what);
        std::exit(1);
    }
}

void answer(int fd) {
    const char one = 1;
    check(write(fd, &one, 1) == 1, "answer");
}

void await(int fd) {
    char c = 0;
    check(read(fd, &c, 1) == 1, "await");
}

// The subscriber: `n` times a datagram on the socket pair (the floor's),
// then a notification from the store, decoded; each answered.
[[noreturn]] void child(const std::string &dir, int sp, int ans, uint32_t n) {
    check(standin_store_open(dir.c_str()) == 0, "child store");
    const halm_rova_subscriber_reg reg{0, "bench", 1, 0, nullptr, 0, 0};
    check(halm_rova_subscriber_init(&reg) == 0, "subscribe");
    answer(ans); // subscribed
    std::vector<char> buf(STANDIN_MSG_MAX);
    for (uint32_t i = 0; i < n; ++i) {
        check(recv(sp, buf.data(), buf.size(), 0) > 0, "floor recv");
        answer(ans);
        nubo_msg *m = standin_msg_recv(10000);
        check(m != nullptr, "notification");
        tesk_profile_notification out;
        check(tesk_decode_profile_notification(m, &out) == 0, "decode");
        standin_msg_free(m);
        answer(ans);
    }
    _exit(0);
}

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct Bytes {
    uint8_t key[200];
    std::string record;
    std::vector<uint8_t> payload;
};

// Profile `id` as the change stores and announces it.
Bytes profile_bytes(uint32_t id) {
    Bytes b;
    const standin_profile p{id, "bench-profile", "a change's latency", 1, 1, 48, 1, 0};
    b.payload.resize(512);
    const uint32_t n = standin_notif_profile(b.payload.data(), static_cast<uint32_t>(b.payload.size()), &p, 0,
                                             nullptr, 0);
    check(n != 0 && n <= b.payload.size(), "payload");
    b.payload.resize(n);
    check(standin_batch_begin() == 0 && standin_seed_profile(&p) == 0 && standin_batch_commit() == 0, "seed");
    standin_key_profile(b.key, id);
    rova_datum k{b.key, sizeof b.key};
    uint32_t err = 0;
    const rova_datum *rec = rova_read(halm_rova_get_name(0, TESK_STORE_NAME), &k, &err);
    check(rec != nullptr, "read back");
    b.record.assign(static_cast<const char *>(rec->data), rec->len);
    return b;
}

// The floor's environment: a raw LMDB environment of one database.
struct Floor {
    MDB_env *env = nullptr;
    MDB_dbi dbi = 0;
};

Floor open_floor(const std::string &dir) {
    const std::string raw = dir + "/raw";
    std::filesystem::create_directory(raw);
    Floor f;
    MDB_txn *t = nullptr;
    check(mdb_env_create(&f.env) == 0 && mdb_env_set_mapsize(f.env, size_t{64} << 20) == 0 &&
              mdb_env_set_maxdbs(f.env, 4) == 0 && mdb_env_open(f.env, raw.c_str(), MDB_NOTLS, 0600) == 0 &&
              mdb_txn_begin(f.env, nullptr, 0, &t) == 0 && mdb_dbi_open(t, "store", MDB_CREATE, &f.dbi) == 0 &&
              mdb_txn_commit(t) == 0,
          "raw environment");
    return f;
}

// One durable commit of the record and the payload, one datagram, the answer.
double floor_once(const Floor &f, const Bytes &b, uint64_t seq, int sp, int ans) {
    const auto start = Clock::now();
    MDB_txn *t = nullptr;
    MDB_val k{sizeof b.key, const_cast<uint8_t *>(b.key)};
    MDB_val v{b.record.size(), const_cast<char *>(b.record.data())};
    MDB_val ok{sizeof seq, &seq};
    MDB_val ov{b.payload.size(), const_cast<uint8_t *>(b.payload.data())};
    check(mdb_txn_begin(f.env, nullptr, 0, &t) == 0 && mdb_put(t, f.dbi, &k, &v, 0) == 0 &&
              mdb_put(t, f.dbi, &ok, &ov, 0) == 0 && mdb_txn_commit(t) == 0,
          "raw commit");
    check(send(sp, b.payload.data(), b.payload.size(), 0) > 0, "datagram");
    await(ans);
    return micros(Clock::now() - start);
}

// The change: the batch with its outbox entry, the send, the answer.
double change_once(const Bytes &b, int ans) {
    const auto start = Clock::now();
    check(standin_batch_begin() == 0 &&
              standin_put(b.key, sizeof b.key, b.record.data(), static_cast<uint32_t>(b.record.size())) == 0 &&
              standin_outbox_add(b.payload.data(), static_cast<uint32_t>(b.payload.size())) == 0 &&
              standin_batch_commit() == 0,
          "change");
    check(standin_outbox_send(nullptr, nullptr, nullptr) == 0, "send");
    await(ans);
    return micros(Clock::now() - start);
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000;
    check(n > 0, "CHANGES must be a positive number");
    std::string dir = (std::filesystem::temp_directory_path() / "teskrova-change-XXXXXX").string();
    check(mkdtemp(dir.data()) != nullptr, "mkdtemp");
    const std::string store = dir + "/store";
    int sp[2], ans[2];
    check(socketpair(AF_UNIX, SOCK_DGRAM, 0, sp) == 0 && pipe(ans) == 0, "sockets");
    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        close(ans[0]);
        child(store, sp[1], ans[1], n);
    }
    close(ans[1]);
    await(ans[0]); // the child made the store and subscribed
    check(standin_store_open(store.c_str()) == 0, "store");
    const Bytes b = profile_bytes(1);
    const Floor f = open_floor(dir);
    std::vector<double> fl, ch;
    for (uint32_t i = 0; i < n; ++i) {
        fl.push_back(floor_once(f, b, i, sp[0], ans[0]));
        ch.push_back(change_once(b, ans[0]));
    }
    mdb_env_close(f.env);
    int status = 0;
    check(waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "child");
    standin_store_close();
    std::filesystem::remove_all(dir);
    const double f50 = percentile(fl, 0.5), c50 = percentile(ch, 0.5);
    std::printf("{\"changes\": %u, \"floor_p50_us\": %.1f, \"floor_p99_us\": %.1f, \"change_p50_us\": %.1f, "
                "\"change_p99_us\": %.1f, \"ratio_p50\": %.2f}\n",
                n, f50, percentile(fl, 0.99), c50, percentile(ch, 0.99), c50 / f50);
    return 0;
}
