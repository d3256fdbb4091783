// SPDX-License-Identifier: Apache-2.0
// The program the tests across processes start: a writer churning batches,
// readers checking what libteskrova answers, subscribers, a publisher, and a
// sender under another uid. The store is the one of TESKROVA_STORE. Each
// mode prints "ready" once it is under way, a summary line at the end, and
// exits 0 when everything it checked held.
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standin_seed.h"
#include "teskrova.h"
#include "xproc.h"

namespace {

void ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string &what) {
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
    std::exit(1);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

uint32_t parse_u32(const char *text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// Writes one generation's records for profiles 1..count, in the open batch.
void write_generation(uint64_t gen, uint32_t count, uint32_t upto) {
    for (uint32_t id = 1; id <= count && id <= upto; ++id) {
        const std::string old_name = xproc::profile_name(id, gen - 1);
        uint8_t key[200];
        standin_key_profile_name(key, old_name.c_str());
        (void)standin_delete(key, sizeof key); // absent for the first generation
        const std::string name = xproc::profile_name(id, gen);
        const std::string desc = std::string("g").append(std::to_string(gen));
        const standin_profile p{id, name.c_str(), desc.c_str(), 2, 1, static_cast<uint32_t>(gen),
                                static_cast<uint32_t>(gen), static_cast<uint32_t>(gen)};
        std::vector<uint32_t> intfs;
        for (uint32_t j = 0; j < xproc::intf_count(gen); ++j)
            intfs.push_back(xproc::intf_entry(gen, j));
        if (standin_seed_profile(&p) != 0 ||
            standin_seed_profile_intfs(id, intfs.data(), static_cast<uint32_t>(intfs.size())) != 0 ||
            standin_seed_cmd_u32(id, "config_if_mtu", static_cast<uint32_t>(gen)) != 0)
            fail("write: " + std::string(standin_store_error_text()));
    }
}

// The generation the store holds now (profile 1's), 0 when none.
uint64_t stored_generation() {
    tesk_profile_info info;
    if (tesk_get_profile(1, &info) != 0)
        return 0;
    return std::strtoull(info.description + 1, nullptr, 10);
}

// Waits for SIGUSR1 (blocked from the start of main).
void wait_for_go() {
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    int sig = 0;
    sigwait(&go, &sig);
}

// writer <profiles> <generations, 0: until killed> [hang|wait]: commits one
// batch per generation after the one stored; with "hang", then opens one
// more, half written, and waits to be killed; with "wait", waits for SIGUSR1
// after the first batch.
int writer(int argc, char **argv) {
    if (argc < 4)
        return 2;
    const uint32_t count = parse_u32(argv[2]);
    const uint64_t gens = parse_u32(argv[3]);
    const bool hang = argc > 4 && std::strcmp(argv[4], "hang") == 0;
    const bool wait = argc > 4 && std::strcmp(argv[4], "wait") == 0;
    uint64_t gen = stored_generation();
    const uint64_t first = gen + 1;
    for (bool told = false; gens == 0 || gen + 1 < first + gens;) {
        ++gen;
        if (standin_batch_begin() != 0)
            fail("batch_begin: " + std::string(standin_store_error_text()));
        write_generation(gen, count, count);
        const uint32_t rc = standin_batch_commit();
        if (rc != 0)
            fail("commit of generation " + std::to_string(gen) + ": " + std::string(err_to_str(rc)));
        if (!told) {
            ready();
            told = true;
            if (wait)
                wait_for_go();
        }
    }
    if (hang) {
        if (standin_batch_begin() != 0)
            fail("batch_begin");
        write_generation(gen + 1, count, count / 2);
        std::printf("in-batch\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    std::printf("generations %" PRIu64 "..%" PRIu64 "\n", first, gen);
    return 0;
}

struct Seen {
    uint64_t last = 0; // generations only move forward within one process
    std::string last_what;
    uint64_t lowest = UINT64_MAX;
    uint64_t highest = 0;
    uint64_t answers = 0;
    uint64_t documented_failures = 0;
};

void saw(Seen &s, uint64_t gen, const std::string &what) {
    if (gen < s.last)
        fail(what + std::string(": generation ").append(std::to_string(gen)) +
             std::string(" after ").append(std::to_string(s.last)) + " (" + s.last_what + ")");
    s.last = gen;
    s.last_what = what;
    s.lowest = gen < s.lowest ? gen : s.lowest;
    s.highest = gen > s.highest ? gen : s.highest;
    ++s.answers;
}

// A failed answer: only the stand-in's documented store codes are allowed.
void failed(Seen &s, tesk_rc rc, const std::string &what) {
    if (rc != STANDIN_ERR_READERS_FULL && rc != STANDIN_ERR_STORE)
        fail(what + ": " + err_to_str(rc));
    ++s.documented_failures;
}

uint64_t gen_of_name(const char *name, uint32_t id) {
    const std::string prefix = std::string("p").append(std::to_string(id)).append("g");
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
        fail(std::string("name ") + name);
    return std::strtoull(name + prefix.size(), nullptr, 10);
}

void read_profile(Seen &s, uint32_t id) {
    tesk_profile_info info;
    const tesk_rc rc = tesk_get_profile(static_cast<int32_t>(id), &info);
    if (rc != 0)
        return failed(s, rc, "tesk_get_profile");
    const uint64_t gen = gen_of_name(info.name, id);
    const std::string desc = std::string("g").append(std::to_string(gen));
    if (info.description != desc || info.max_port != gen || info.min_port != gen || info.aux != gen ||
        info.profile_id != id)
        fail("torn profile " + std::string(info.name) + " " + info.description);
    saw(s, gen, "profile");
}

void read_list(Seen &s, uint32_t count) {
    tesk_profile_list *list = nullptr;
    const tesk_rc rc = tesk_get_profilelist(1, 0, &list);
    if (rc != 0)
        return failed(s, rc, "tesk_get_profilelist");
    if (list->count != count)
        fail(std::string("list of ").append(std::to_string(list->count)));
    const uint64_t gen = gen_of_name(list->members[0].name, list->members[0].profile_id);
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->members[i].profile_id != i + 1 || gen_of_name(list->members[i].name, i + 1) != gen)
            fail("list mixes generations: " + std::string(list->members[i].name) +
                 std::string(" with g").append(std::to_string(gen)));
    tesk_free_profilelist(list);
    saw(s, gen, "list");
}

void read_intfs(Seen &s, uint32_t id) {
    tesk_ifindex_list *list = nullptr;
    const tesk_rc rc = tesk_get_profile_ifindexlist(static_cast<int32_t>(id), &list);
    if (rc != 0)
        return failed(s, rc, "tesk_get_profile_ifindexlist");
    if (list->count == 0)
        fail("empty interface list");
    const uint64_t gen = list->if_index[0] / 16;
    if (list->count != xproc::intf_count(gen))
        fail(std::string("interface list of ").append(std::to_string(list->count)) +
             std::string(" for g").append(std::to_string(gen)));
    for (uint32_t j = 0; j < list->count; ++j)
        if (list->if_index[j] != xproc::intf_entry(gen, j))
            fail("torn interface list");
    tesk_free_profile_ifindexlist(list);
    saw(s, gen, "interfaces");
}

void read_mtu(Seen &s, uint32_t id) {
    void *md = nullptr;
    const tesk_rc rc = tesk_get_config_if_mtu(id, &md);
    if (rc != 0)
        return failed(s, rc, "tesk_get_config_if_mtu");
    if (md == nullptr)
        fail("no mtu");
    uint16_t len = 0;
    void *value = nullptr;
    if (tlv_array_find(md, TESK_TLV_CMD_U32, &len, &value, 1) != 0 || len != 4 || value == nullptr)
        fail("mtu buffer");
    uint32_t gen = 0;
    std::memcpy(&gen, value, 4);
    tesk_free_cmd_metadata(md);
    saw(s, gen, "mtu");
}

// reader <profiles> <seconds> [hold]: reads through libteskrova in a loop;
// with "hold", reads once, says ready and waits to be killed.
int reader(int argc, char **argv) {
    if (argc < 4)
        return 2;
    const uint32_t count = parse_u32(argv[2]);
    const double seconds = std::strtod(argv[3], nullptr);
    Seen s;
    if (argc > 4 && std::strcmp(argv[4], "hold") == 0) {
        read_profile(s, 1);
        if (s.answers != 1)
            fail("no answer");
        ready();
        for (;;)
            pause();
    }
    const auto start = std::chrono::steady_clock::now();
    ready();
    uint32_t id = 1;
    do {
        read_profile(s, id);
        read_intfs(s, id);
        read_mtu(s, id);
        read_list(s, count);
        id = id % count + 1;
    } while (seconds_since(start) < seconds);
    std::printf("answers %" PRIu64 " generations %" PRIu64 "..%" PRIu64 " documented_failures %" PRIu64 "\n", s.answers,
                s.lowest, s.highest, s.documented_failures);
    return s.answers != 0 ? 0 : 1;
}

// subscriber <count>: subscribes through libteskrova, reads profile 1 (as a
// daemon does before it waits), receives `count` payloads and checks each
// byte for byte and in order; then reads profile 1 and prints its name.
int subscriber(int argc, char **argv) {
    if (argc < 3)
        return 2;
    const uint32_t count = parse_u32(argv[2]);
    if (tesk_rova_subscriber_init(1, 2, "xproc", nullptr) != 0 || standin_msg_fd() < 0)
        fail("subscribe: " + std::string(standin_store_error_text()));
    tesk_profile_info first;
    (void)tesk_get_profile(1, &first);
    ready();
    for (uint32_t i = 0; i < count; ++i) {
        nubo_msg *m = standin_msg_recv(10000);
        if (m == nullptr)
            fail(std::string("payload ").append(std::to_string(i)) + " not received");
        const std::vector<uint8_t> want = xproc::payload(i);
        const uint32_t size = nubo_payload_size(m);
        const void *got = halm_rova_msg_payload_get(m);
        if (size != want.size() || (size != 0 && std::memcmp(got, want.data(), size) != 0))
            fail(std::string("payload ").append(std::to_string(i)) +
                 std::string(" differs (").append(std::to_string(size)) + " bytes)");
        standin_msg_free(m);
    }
    tesk_profile_info info;
    const tesk_rc rc = tesk_get_profile(1, &info);
    std::printf("received %u rejected %u profile %s\n", count, standin_msg_rejected(), rc == 0 ? info.name : "-");
    return 0;
}

// listen [wait]: subscribes, says ready (with "wait", then waits for
// SIGUSR1), and prints "msg <size> missed <count>" for each notification
// until none came for a second, then "end".
int listen(int argc, char **argv) {
    if (tesk_rova_subscriber_init(1, 2, "xproc", nullptr) != 0 || standin_msg_fd() < 0)
        fail("subscribe: " + std::string(standin_store_error_text()));
    ready();
    if (argc > 2 && std::strcmp(argv[2], "wait") == 0)
        wait_for_go();
    while (nubo_msg *m = standin_msg_recv(1000)) {
        std::printf("msg %u missed %u\n", nubo_payload_size(m), standin_msg_missed());
        std::fflush(stdout);
        standin_msg_free(m);
    }
    std::printf("end\n");
    return 0;
}

// gap: subscribes, says ready, waits for SIGUSR1 while its queue fills,
// takes what the queue holds and prints "drained <n> behind <behind>",
// catches up and prints "behind <behind>"; after the next SIGUSR1 takes one
// more and prints "msg missed <missed> behind <behind>".
int gap() {
    if (tesk_rova_subscriber_init(1, 2, "xproc", nullptr) != 0 || standin_msg_fd() < 0)
        fail("subscribe: " + std::string(standin_store_error_text()));
    ready();
    wait_for_go();
    uint32_t drained = 0;
    for (nubo_msg *m; (m = standin_msg_recv(300)) != nullptr; ++drained)
        standin_msg_free(m);
    std::printf("drained %u behind %u\n", drained, standin_msg_behind());
    standin_msg_catch_up();
    std::printf("behind %u\n", standin_msg_behind());
    std::fflush(stdout);
    wait_for_go();
    nubo_msg *m = standin_msg_recv(5000);
    if (m == nullptr)
        fail("nothing after the catch-up");
    standin_msg_free(m);
    std::printf("msg missed %u behind %u\n", standin_msg_missed(), standin_msg_behind());
    return 0;
}

// publish-lossy <count>: publishes `count` payloads whatever the
// subscribers take, and prints the totals reached and missed.
int publish_lossy(int argc, char **argv) {
    if (argc < 3)
        return 2;
    const uint32_t count = parse_u32(argv[2]);
    uint64_t reached = 0, missed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> pl = xproc::payload(i);
        standin_publish_result r;
        const uint32_t rc = standin_publish_counted(pl.data(), static_cast<uint32_t>(pl.size()), &r);
        if (rc != 0 && rc != STANDIN_ERR_NOTIFY)
            fail("publish: " + std::string(err_to_str(rc)));
        reached += r.reached;
        missed += r.missed;
    }
    std::printf("reached %" PRIu64 " missed %" PRIu64 "\n", reached, missed);
    return 0;
}

// publisher <count>: stores profile 1 named "published", then publishes
// payloads 0..count-1.
int publisher(int argc, char **argv) {
    if (argc < 3)
        return 2;
    const uint32_t count = parse_u32(argv[2]);
    const standin_profile p{1, "published", "", 2, 1, 0, 0, 0};
    if (standin_seed_profile(&p) != 0)
        fail("seed");
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> pl = xproc::payload(i);
        const uint32_t rc = standin_publish(pl.data(), static_cast<uint32_t>(pl.size()));
        if (rc != 0)
            fail(std::string("publish ").append(std::to_string(i)) + ": " + err_to_str(rc));
    }
    std::printf("published %u\n", count);
    return 0;
}

// inject <socket> [connected]: sends one datagram to a subscriber socket as
// user nobody. With "connected" the socket is connected while still root
// (as a descriptor handed to another user would be); without, the
// directory's permissions must keep nobody out.
int inject(int argc, char **argv) {
    if (argc < 3)
        return 2;
    const bool connected = argc > 3 && std::strcmp(argv[3], "connected") == 0;
    const passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr)
        fail("no user nobody");
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, argv[2], sizeof a.sun_path - 1);
    if (connected && connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        fail("connect");
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
        fail("setuid");
    const char text[] = "intruder";
    const ssize_t sent = connected ? send(fd, text, sizeof text, 0)
                                   : sendto(fd, text, sizeof text, 0, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    std::printf("%s\n", sent == static_cast<ssize_t>(sizeof text) ? "sent" : std::strerror(errno));
    return 0;
}

// The records of the store "tesk_rova" as a walk of the platform's iterator
// finds them.
uint32_t walk_count() {
    const char *store = halm_rova_get_name(0, "tesk_rova");
    uint8_t start[1] = {0};
    rova_datum k{start, 0};
    if (const uint32_t rc = rova_iterator_init(store, &k); rc != 0)
        fail("rova_iterator_init: " + std::string(err_to_str(rc)));
    rova_datum *key = nullptr, *rec = nullptr;
    uint32_t n = 0;
    for (uint32_t rc = rova_getkey(store, &key, &rec); rc == 0 && key != nullptr; rc = rova_getnext(store, &key, &rec))
        ++n;
    return n;
}

// walk-in-batch: the first store read of this process happens inside a
// batch: walks the store, puts a record, walks again (the batch is not
// seen yet), commits, and walks once more.
int walk_in_batch() {
    if (const uint32_t rc = standin_batch_begin(); rc != 0)
        fail("batch_begin: " + std::string(err_to_str(rc)));
    const uint32_t before = walk_count();
    if (standin_put("walked", 6, "x", 1) != 0)
        fail("put: " + std::string(standin_store_error_text()));
    const uint32_t inside = walk_count();
    if (const uint32_t rc = standin_batch_commit(); rc != 0)
        fail("commit: " + std::string(err_to_str(rc)) + " " + standin_store_error_text());
    std::printf("walked %u, in the batch %u, after %u\n", before, inside, walk_count());
    return 0;
}

// first-open <dir>: waits for SIGUSR1, then opens the store in `dir` (which
// other processes may be creating at the same moment), reads, and commits
// one record of its own in a batch.
int first_open(int argc, char **argv) {
    if (argc < 3)
        return 2;
    ready();
    wait_for_go();
    if (standin_store_open(argv[2]) != 0)
        fail("open: " + std::string(standin_store_error_text()));
    // A read before the batch, which may find no store yet, and one inside
    // it, where another process may have made it in between.
    const std::string key = std::string("k").append(std::to_string(getpid()));
    rova_datum k{const_cast<char *>(key.data()), static_cast<uint32_t>(key.size())};
    uint32_t err = 0;
    if (rova_read(halm_rova_get_name(0, "tesk_rova"), &k, &err) != nullptr || err != ROVA_ERR_NO_KEY)
        fail("read before: " + std::string(err_to_str(err)));
    if (const uint32_t rc = standin_batch_begin(); rc != 0)
        fail("batch_begin: " + std::string(err_to_str(rc)));
    (void)walk_count();
    if (standin_put(key.data(), static_cast<uint32_t>(key.size()), "v", 1) != 0)
        fail("put: " + std::string(standin_store_error_text()));
    if (const uint32_t rc = standin_batch_commit(); rc != 0)
        fail("commit: " + std::string(err_to_str(rc)) + " " + standin_store_error_text());
    if (rova_read(halm_rova_get_name(0, "tesk_rova"), &k, &err) == nullptr)
        fail("read back: " + std::string(err_to_str(err)));
    std::printf("opened\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    sigprocmask(SIG_BLOCK, &go, nullptr);
    if (mode == "writer")
        return writer(argc, argv);
    if (mode == "reader")
        return reader(argc, argv);
    if (mode == "subscriber")
        return subscriber(argc, argv);
    if (mode == "publisher")
        return publisher(argc, argv);
    if (mode == "listen")
        return listen(argc, argv);
    if (mode == "gap")
        return gap();
    if (mode == "publish-lossy")
        return publish_lossy(argc, argv);
    if (mode == "inject")
        return inject(argc, argv);
    if (mode == "walk-in-batch")
        return walk_in_batch();
    if (mode == "first-open")
        return first_open(argc, argv);
    if (mode == "generation") {
        std::printf("generation %" PRIu64 "\n", stored_generation());
        return 0;
    }
    return 2;
}
