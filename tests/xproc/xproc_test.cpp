// SPDX-License-Identifier: Apache-2.0
// The shared store and notification delivery across real processes: the
// helper program (xproc_helper) started with fork and exec, on one store
// directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "standin.h"
#include "xproc.h"

#ifndef XPROC_HELPER
#error "XPROC_HELPER: path of the helper program"
#endif

namespace {

using xproc::Child;
using xproc::Clock;
using xproc::finish;
using xproc::number_after;
using xproc::Xproc;

constexpr uint32_t PROFILES = 12;

// Eight readers read profiles, profile lists, interface lists and a command
// through libteskrova while a writer commits batches: every answer comes
// from one generation, and generations move only forward in each reader.
TEST_F(Xproc, ReadersSeeWholeBatchesWhileAWriterChurns) {
    Child writer(dir_, {"writer", std::to_string(PROFILES), "0"});
    ASSERT_EQ(writer.line(), "ready");
    std::vector<std::unique_ptr<Child>> readers;
    for (int i = 0; i < 8; ++i)
        readers.push_back(
            std::make_unique<Child>(dir_, std::vector<std::string>{"reader", std::to_string(PROFILES), "1.5"}));
    long long distinct_max = 0;
    for (auto &r : readers) {
        const std::string summary = reader_summary(*r);
        const size_t dots = summary.find("..");
        if (dots != std::string::npos)
            distinct_max =
                std::max(distinct_max, std::atoll(summary.c_str() + dots + 2) - number_after(summary, "generations"));
        std::printf("  reader: %s\n", summary.c_str());
    }
    writer.kill_now();
    EXPECT_GT(distinct_max, 1) << "the readers never saw the store change";
}

// Killed readers and a writer killed inside a batch leave a store that
// opens, reads, and takes the next writer's batch; with a reader table of
// eight slots, forty killed readers do not fill it.
TEST_F(Xproc, KilledReadersAndWriterDoNotWedgeTheStore) {
    const std::vector<std::string> small{"TESKROVA_STORE_READERS=8"};
    Child hang(dir_, {"writer", std::to_string(PROFILES), "3", "hang"}, small);
    ASSERT_EQ(hang.line(), "ready");
    ASSERT_EQ(hang.line(), "in-batch");

    for (int i = 0; i < 40; ++i) {
        Child r(dir_, {"reader", std::to_string(PROFILES), "0", "hold"}, small);
        ASSERT_EQ(r.line(), "ready") << "reader " << i;
        r.kill_now();
    }
    hang.kill_now(); // inside its fourth batch

    Child gen(dir_, {"generation"}, small);
    EXPECT_EQ(gen.line(), "generation 3"); // the half-written batch is gone
    EXPECT_EQ(gen.wait(), 0);

    Child next(dir_, {"writer", std::to_string(PROFILES), "2"}, small);
    EXPECT_EQ(next.line(), "ready");
    EXPECT_EQ(next.line(), "generations 4..5");
    EXPECT_EQ(next.wait(), 0);

    // Readers killed at random points of their reading, while a writer
    // churns; afterwards a reader still reads whole generations.
    Child churn(dir_, {"writer", std::to_string(PROFILES), "0"}, small);
    ASSERT_EQ(churn.line(), "ready");
    for (int i = 0; i < 10; ++i) {
        Child r(dir_, {"reader", std::to_string(PROFILES), "5"}, small);
        ASSERT_EQ(r.line(), "ready");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r.kill_now();
    }
    churn.kill_now();
    Child last(dir_, {"reader", std::to_string(PROFILES), "0.2"}, small);
    EXPECT_EQ(last.line(), "ready");
    const std::string summary = last.line();
    EXPECT_EQ(last.wait(), 0) << summary;
    EXPECT_EQ(number_after(summary, "documented_failures"), 0) << summary;
    Child after(dir_, {"writer", std::to_string(PROFILES), "1"}, small);
    EXPECT_EQ(after.line(), "ready");
    EXPECT_EQ(after.wait(), 0);
}

// A process whose first read of the store happens inside its batch: the
// batch's writes and its commit work, the walk inside the batch sees the
// committed records only, and the one after the commit sees the new one.
TEST_F(Xproc, FirstReadInsideABatch) {
    Child fill(dir_, {"writer", std::to_string(PROFILES), "1"});
    ASSERT_EQ(fill.line(), "ready");
    ASSERT_EQ(fill.wait(), 0);
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    const uint32_t filled = standin_store_count(0, "tesk_rova");
    standin_store_close();
    ASSERT_GT(filled, PROFILES);

    Child walker(dir_, {"walk-in-batch"});
    const std::string n = std::to_string(filled);
    EXPECT_EQ(walker.line(), "walked " + n + ", in the batch " + n + ", after " + std::to_string(filled + 1));
    EXPECT_EQ(walker.wait(), 0);
}

// Processes opening a store directory nobody has made yet, all at the same
// moment: every open succeeds, and so does every first batch.
TEST_F(Xproc, ConcurrentFirstOpensOfANewStore) {
    constexpr int ROUNDS = 10;
    constexpr int OPENERS = 6;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        const std::string dir = dir_ + std::to_string(round);
        std::vector<std::unique_ptr<Child>> openers;
        for (int i = 0; i < OPENERS; ++i) {
            openers.push_back(std::make_unique<Child>(dir, std::vector<std::string>{"first-open", dir},
                                                      std::vector<std::string>{"TESKROVA_STORE="}));
            ASSERT_EQ(openers.back()->line(), "ready");
        }
        for (auto &o : openers)
            kill(o->pid(), SIGUSR1);
        for (auto &o : openers) {
            EXPECT_EQ(o->line(), "opened");
            EXPECT_EQ(o->wait(), 0);
        }
        ASSERT_EQ(standin_store_open(dir.c_str()), 0) << standin_store_error_text();
        EXPECT_EQ(standin_store_count(0, "tesk_rova"), static_cast<uint32_t>(OPENERS));
        standin_store_close();
    }
}

// Three subscriber processes receive every payload of a publisher process
// in order, byte for byte, and read the profile it stored.
TEST_F(Xproc, SubscribersReceiveEveryPayloadInOrder) {
    constexpr uint32_t COUNT = 200;
    std::vector<std::unique_ptr<Child>> subs;
    for (int i = 0; i < 3; ++i) {
        subs.push_back(std::make_unique<Child>(dir_, std::vector<std::string>{"subscriber", std::to_string(COUNT)}));
        ASSERT_EQ(subs.back()->line(), "ready");
    }
    Child pub(dir_, {"publisher", std::to_string(COUNT)});
    EXPECT_EQ(pub.line(), "published 200");
    EXPECT_EQ(pub.wait(), 0);
    for (auto &s : subs) {
        EXPECT_EQ(s->line(), "received 200 rejected 0 profile published");
        EXPECT_EQ(s->wait(), 0);
    }
}

// A subscriber killed without a word: its socket goes at the next publish,
// and the publish still reaches the live ones.
TEST_F(Xproc, KilledSubscriberIsDroppedAtTheNextPublish) {
    Child live(dir_, {"subscriber", "1"});
    ASSERT_EQ(live.line(), "ready");
    Child dead(dir_, {"subscriber", "1"});
    ASSERT_EQ(dead.line(), "ready");
    const std::string dead_socket = dir_ + "/subscribers/" + std::to_string(dead.pid());
    dead.kill_now();
    ASSERT_TRUE(std::filesystem::exists(dead_socket));

    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    const std::vector<uint8_t> p = xproc::payload(0);
    EXPECT_EQ(standin_publish(p.data(), static_cast<uint32_t>(p.size())), 0u);
    EXPECT_FALSE(std::filesystem::exists(dead_socket));
    EXPECT_EQ(live.line(), "received 1 rejected 0 profile -"); // nothing stored
    EXPECT_EQ(live.wait(), 0);
}

// A daemon that read and now waits for notifications does not keep the
// state it read from a writer: the store does not grow with the writes.
TEST_F(Xproc, WaitingSubscriberDoesNotMakeTheStoreGrow) {
    Child first(dir_, {"writer", std::to_string(PROFILES), "1"});
    ASSERT_EQ(first.line(), "ready");
    ASSERT_EQ(first.wait(), 0);
    Child sub(dir_, {"subscriber", "1"});
    ASSERT_EQ(sub.line(), "ready");
    const auto before = std::filesystem::file_size(dir_ + "/data.mdb");
    Child writer(dir_, {"writer", std::to_string(PROFILES), "1000"});
    EXPECT_EQ(writer.line(), "ready");
    EXPECT_EQ(writer.wait(), 0);
    // A thousand batches kept whole would take some 40 MB.
    EXPECT_LT(std::filesystem::file_size(dir_ + "/data.mdb"), before + 2 * 1024 * 1024);

    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    const std::vector<uint8_t> p = xproc::payload(0);
    EXPECT_EQ(standin_publish(p.data(), static_cast<uint32_t>(p.size())), 0u);
    EXPECT_EQ(sub.line(), "received 1 rejected 0 profile p1g1001");
    EXPECT_EQ(sub.wait(), 0);
}

// Only the store owner's processes can notify: another user cannot reach the
// sockets, and a datagram it sends through a socket connected for it is
// dropped and counted.
TEST_F(Xproc, DatagramFromAnotherUserIsRejected) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    const halm_rova_subscriber_reg reg{0, "xproc", 1, 0, nullptr, 0, 0};
    ASSERT_EQ(halm_rova_subscriber_init(&reg), 0u);
    const std::string socket = dir_ + "/subscribers/" + std::to_string(getpid());

    Child shut_out(dir_, {"inject", socket});
    EXPECT_EQ(shut_out.line(), std::strerror(EACCES));
    EXPECT_EQ(shut_out.wait(), 0);
    Child intruder(dir_, {"inject", socket, "connected"});
    EXPECT_EQ(intruder.line(), "sent");
    EXPECT_EQ(intruder.wait(), 0);

    EXPECT_EQ(standin_msg_recv(300), nullptr);
    EXPECT_EQ(standin_msg_rejected(), 1u);
    ASSERT_EQ(standin_publish("owner", 5), 0u);
    nubo_msg *m = standin_msg_recv(1000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(nubo_payload_size(m), 5u);
    EXPECT_EQ(std::memcmp(halm_rova_msg_payload_get(m), "owner", 5), 0);
    standin_msg_free(m);
}

// ---- the store directory's rules ------------------------------------------

uid_t nobody_uid() {
    const passwd *pw = getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : 0;
}

std::string read_text(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A Unix datagram socket bound at `path`, or -1.
int bound_socket(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A store directory someone else could change, or with a link or a
// stranger's file planted in it, is refused with a text naming the path and
// its fault, and nothing outside it is touched: no file created, written or
// removed through a link.
TEST_F(Xproc, StoreDirectoryThatCannotBeTrustedIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    const uid_t nobody = nobody_uid();
    ASSERT_NE(nobody, 0u);
    namespace fs = std::filesystem;
    const std::string outside = fs::path(dir_).parent_path() / "outside";
    struct Case {
        const char *name;
        std::function<void(const std::string &dir)> plant;
        const char *path; // the refused path, inside the store
        const char *fault;
    };
    const std::vector<Case> cases = {
        {"owned by nobody", [&](const std::string &d) { ASSERT_EQ(chown(d.c_str(), nobody, nobody), 0); }, "",
         "is owned by another user"},
        {"world-writable", [&](const std::string &d) { ASSERT_EQ(chmod(d.c_str(), 0777), 0); }, "",
         "is writable by group or others"},
        {"subscribers a link",
         [&](const std::string &d) {
             fs::create_directory(outside);
             std::ofstream(outside + "/victim") << "keep";
             fs::create_directory_symlink(outside, d + "/subscribers");
         },
         "/subscribers", "is a symbolic link"},
        {"subscribers of nobody",
         [&](const std::string &d) {
             fs::create_directory(d + "/subscribers");
             ASSERT_EQ(chown((d + "/subscribers").c_str(), nobody, nobody), 0);
         },
         "/subscribers", "is owned by another user"},
        {"lock.mdb a link",
         [&](const std::string &d) {
             std::ofstream(outside) << "keep";
             fs::create_symlink(outside, d + "/lock.mdb");
         },
         "/lock.mdb", "is a symbolic link"},
        {"data.mdb dangling", [&](const std::string &d) { fs::create_symlink(outside, d + "/data.mdb"); },
         "/data.mdb", "is a symbolic link"},
        {"data.mdb of nobody",
         [&](const std::string &d) {
             std::ofstream(d + "/data.mdb") << "";
             ASSERT_EQ(chown((d + "/data.mdb").c_str(), nobody, nobody), 0);
         },
         "/data.mdb", "is owned by another user"},
        {"data.mdb a hard link",
         [&](const std::string &d) {
             std::ofstream(outside) << "keep";
             fs::create_hard_link(outside, d + "/data.mdb");
         },
         "/data.mdb", "has other hard links"},
        {"outbox.sent a link",
         [&](const std::string &d) {
             std::ofstream(outside) << "keep";
             fs::create_symlink(outside, d + "/outbox.sent");
         },
         "/outbox.sent", "is a symbolic link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::remove_all(outside);
        ASSERT_TRUE(fs::create_directory(dir_));
        ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
        c.plant(dir_);
        const std::string before = fs::is_directory(outside) ? read_text(outside + "/victim") : read_text(outside);
        EXPECT_EQ(standin_store_open(dir_.c_str()), -1);
        EXPECT_EQ(standin_store_error(), STANDIN_ERR_STORE);
        EXPECT_EQ(std::string(standin_store_error_text()), dir_ + c.path + ": " + c.fault);
        EXPECT_EQ(standin_store_dir(), nullptr);
        EXPECT_FALSE(fs::exists(dir_ + "/write.lock")) << "a refused open made its write lock";
        // Another process given the directory refuses it too.
        Child other(dir_, {"generation"});
        EXPECT_EQ(other.line(), "generation 0"); // the in-memory store, with a line on stderr
        EXPECT_EQ(other.wait(), 0);
        if (fs::is_directory(outside))
            EXPECT_EQ(read_text(outside + "/victim"), before);
        else if (!before.empty())
            EXPECT_EQ(read_text(outside), before);
        else
            EXPECT_FALSE(fs::exists(outside)) << "created through a dangling link";
    }
    // A link given as the store directory itself.
    fs::remove_all(dir_);
    fs::remove_all(outside);
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, dir_);
    EXPECT_EQ(standin_store_open((dir_ + "/").c_str()), -1);
    EXPECT_EQ(std::string(standin_store_error_text()), dir_ + "/: is a symbolic link");
    EXPECT_TRUE(fs::is_empty(outside));
}

// A publish sends only to sockets of the store owner's making: a link
// planted among the subscribers (to another program's socket), a stranger's
// socket and a regular file get nothing and are left where they are.
TEST_F(Xproc, PublishUsesOnlyTheOwnersSockets) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a socket of another user";
    namespace fs = std::filesystem;
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    const halm_rova_subscriber_reg reg{0, "xproc", 1, 0, nullptr, 0, 0};
    ASSERT_EQ(halm_rova_subscriber_init(&reg), 0u);
    const std::string subs = dir_ + "/subscribers/";
    const std::string elsewhere = fs::path(dir_).parent_path() / "program.sock";
    const int program = bound_socket(elsewhere);
    ASSERT_GE(program, 0);
    fs::create_symlink(elsewhere, subs + "4242");
    const int stranger = bound_socket(subs + "4243");
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(chown((subs + "4243").c_str(), nobody_uid(), nobody_uid()), 0);
    const int dead_stranger = bound_socket(subs + "4244");
    ASSERT_EQ(chown((subs + "4244").c_str(), nobody_uid(), nobody_uid()), 0);
    close(dead_stranger);
    std::ofstream(subs + "4245") << "a file";

    standin_publish_result r;
    ASSERT_EQ(standin_publish_counted("owner", 5, &r), 0u) << standin_store_error_text();
    EXPECT_EQ(r.reached, 1u);
    EXPECT_EQ(r.missed, 0u);
    nubo_msg *m = standin_msg_recv(1000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(nubo_payload_size(m), 5u);
    standin_msg_free(m);
    char buf[64];
    EXPECT_EQ(recv(program, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(recv(stranger, buf, sizeof buf, MSG_DONTWAIT), -1);
    for (const char *name : {"4242", "4243", "4244", "4245"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(subs + name))) << name;
    close(program);
    close(stranger);
}


// Readers that exit, and one killed, beside a writer that keeps its store
// open: none of them pins the map, and a thousand batches fit a small one.
TEST_F(Xproc, ExitedAndKilledReadersDoNotFillTheMap) {
    const std::vector<std::string> small{"TESKROVA_STORE_MAP_SIZE=512k"};
    Child writer(dir_, {"writer", std::to_string(PROFILES), "1000", "wait"}, small);
    ASSERT_EQ(writer.line(), "ready");
    for (int i = 0; i < 3; ++i) {
        Child r(dir_, {"reader", std::to_string(PROFILES), "0"}, small);
        EXPECT_EQ(r.line(), "ready");
        EXPECT_NE(r.line(), "");
        EXPECT_EQ(r.wait(), 0);
    }
    Child held(dir_, {"reader", std::to_string(PROFILES), "0", "hold"}, small);
    ASSERT_EQ(held.line(), "ready");
    held.kill_now();
    kill(writer.pid(), SIGUSR1);
    EXPECT_EQ(writer.line(30000), "generations 1..1000");
    EXPECT_EQ(writer.wait(60000), 0);
}

#ifdef TESK_LOAD_BIN

// ---- the loader ------------------------------------------------------------

const std::string LOAD = TESK_LOAD_BIN;
const std::string EXAMPLE = std::string(TESK_EXAMPLES_DIR) + "/profiles.json";

// A writer stopped inside its batch: the loader waits the set time, then
// fails saying which process holds the store, and writes nothing.
TEST_F(Xproc, LoaderWaitsForAStuckWriterOnlyTheSetTime) {
    Child hang(dir_, {"writer", std::to_string(PROFILES), "1", "hang"});
    ASSERT_EQ(hang.line(), "ready");
    ASSERT_EQ(hang.line(), "in-batch");
    Child load(dir_, {EXAMPLE}, {"TESKROVA_STORE_WRITE_WAIT_MS=300"}, LOAD);
    const auto [out, status] = finish(load);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("another process (pid " + std::to_string(hang.pid()) + ") holds the store"), std::string::npos)
        << out;
    hang.kill_now();
    Child gen(dir_, {"generation"});
    EXPECT_EQ(gen.line(), "generation 1");
}

// Settings outside the bounds of standin_store_set_limits() are refused
// when the store opens, each with its name.
TEST_F(Xproc, RefusedSettingsSaySoWhenTheStoreOpens) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"TESKROVA_STORE_MAP_SIZE=4096", "TESKROVA_STORE_MAP_SIZE=4096: under the smallest map, 131072 bytes"},
        {"TESKROVA_STORE_MAP_SIZE=127k", "TESKROVA_STORE_MAP_SIZE=130048: under the smallest map, 131072 bytes"},
        {"TESKROVA_STORE_MAP_SIZE=1", "TESKROVA_STORE_MAP_SIZE=1: under the smallest map"},
        {"TESKROVA_STORE_MAP_SIZE=12q", "TESKROVA_STORE_MAP_SIZE=12q: not a size"},
        {"TESKROVA_STORE_READERS=2", "TESKROVA_STORE_READERS=2: under the fewest readers, 4"},
        {"TESKROVA_STORE_WRITE_WAIT_MS=0", "TESKROVA_STORE_WRITE_WAIT_MS=0: not a wait"},
    };
    for (const auto &[setting, text] : cases) {
        SCOPED_TRACE(setting);
        Child load(dir_, {EXAMPLE}, {setting}, LOAD);
        const auto [out, status] = finish(load);
        EXPECT_EQ(status, 3) << out;
        EXPECT_NE(out.find(text), std::string::npos) << out;
    }
    // The smallest map holds the example and edits of it, back and forth.
    for (const char *file : {"/profiles.json", "/profiles-edited.json", "/profiles.json", "/profiles-edited.json"}) {
        Child fine(dir_, {"-q", std::string(TESK_EXAMPLES_DIR) + file}, {"TESKROVA_STORE_MAP_SIZE=128k"}, LOAD);
        const auto [out, status] = finish(fine);
        EXPECT_EQ(status, 0) << file << ": " << out;
    }
}

// Three subscribers that never read: every publish still reaches the one
// that reads, without a wait per stuck subscriber; the loader says who
// missed what; and a stuck subscriber that reads again learns how many it
// missed, whichever process published them.
TEST_F(Xproc, StuckSubscribersNeitherStallNorMissSilently) {
    std::vector<std::unique_ptr<Child>> stuck;
    for (int i = 0; i < 3; ++i) {
        stuck.push_back(std::make_unique<Child>(dir_, std::vector<std::string>{"listen", "wait"}));
        ASSERT_EQ(stuck.back()->line(), "ready");
    }
    Child reading(dir_, {"listen"});
    ASSERT_EQ(reading.line(), "ready");
    // Their queues fill, and then they miss.
    Child lossy(dir_, {"publish-lossy", "40"});
    const std::string totals = lossy.line();
    EXPECT_EQ(lossy.wait(), 0);
    const long long missed_first = number_after(totals, "missed");
    EXPECT_EQ(number_after(totals, "reached") + missed_first, 4 * 40) << totals;
    EXPECT_GT(missed_first, 0) << totals;
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(reading.line().rfind("msg ", 0), 0u) << i;

    const auto start = Clock::now();
    Child load(dir_, {EXAMPLE}, {}, LOAD);
    const auto [out, status] = finish(load);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0) << out;
    EXPECT_EQ(status, 3) << out; // subscribers missed notifications
    for (auto &s : stuck)
        EXPECT_NE(out.find(std::to_string(s->pid())), std::string::npos) << out;
    EXPECT_NE(out.find("publish profile 10 \"uplink-trunk\": reached 1, missed 3"), std::string::npos) << out;
    EXPECT_NE(out.find("18 notifications published"), std::string::npos) << out;
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(reading.line().rfind("msg ", 0), 0u) << i;

    // One wakes and takes what its queue held; the next notification it
    // gets says how many it missed from both publishers.
    Child &woken = *stuck[0];
    kill(woken.pid(), SIGUSR1);
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    standin_publish_result r;
    const uint32_t rc = standin_publish_counted("x", 1, &r);
    EXPECT_EQ(r.missed, 2u); // the two still stuck
    EXPECT_EQ(rc, STANDIN_ERR_NOTIFY);
    std::vector<std::string> got;
    for (std::string l = woken.line(); l.rfind("msg ", 0) == 0; l = woken.line())
        got.push_back(l);
    ASSERT_GE(got.size(), 2u);
    const long long queued = static_cast<long long>(got.size()) - 1;
    for (long long i = 0; i < queued; ++i)
        EXPECT_EQ(number_after(got[static_cast<size_t>(i)], "missed"), 0) << got[static_cast<size_t>(i)];
    EXPECT_EQ(got.back(), "msg 1 missed " + std::to_string(40 + 18 - queued));
}

// A loader killed between its commit and its publishes: the notifications
// of its change wait in the store's outbox; `--resume` sends them, and so
// does the next run even when it has no change of its own.
TEST_F(Xproc, CommittedChangesAreAnnouncedAfterALoaderDies) {
    const std::string EDITED = std::string(TESK_EXAMPLES_DIR) + "/profiles-edited.json";
    const std::string dies = "TESKROVA_STANDIN_EXIT_AFTER_COMMIT=1";
    Child listener(dir_, {"listen"});
    ASSERT_EQ(listener.line(), "ready");
    auto received = [&listener](size_t n) {
        size_t got = 0;
        for (; got < n && listener.line(3000).rfind("msg ", 0) == 0; ++got) {
        }
        return got;
    };
    {
        Child killed(dir_, {"-q", EXAMPLE}, {dies}, LOAD);
        EXPECT_EQ(finish(killed).second, STANDIN_EXIT_AFTER_COMMIT_STATUS);
    }
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    uint32_t waiting = 0;
    EXPECT_EQ(standin_outbox_count(&waiting), 0u);
    EXPECT_EQ(waiting, 18u);
    EXPECT_GT(standin_store_count(0, "tesk_rova"), 0u); // the change is committed
    standin_store_close();

    Child resume(dir_, {"--resume"}, {}, LOAD);
    const auto [out, status] = finish(resume);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("18 notifications of an earlier run published"), std::string::npos) << out;
    EXPECT_EQ(received(18), 18u);

    {
        Child killed(dir_, {"-q", EDITED}, {dies}, LOAD);
        EXPECT_EQ(finish(killed).second, STANDIN_EXIT_AFTER_COMMIT_STATUS);
    }
    Child again(dir_, {EDITED}, {}, LOAD);
    const auto [out2, status2] = finish(again);
    EXPECT_EQ(status2, 0) << out2;
    EXPECT_NE(out2.find("no changes"), std::string::npos) << out2;
    EXPECT_NE(out2.find("publish a notification of an earlier run"), std::string::npos) << out2;
    const size_t sent = static_cast<size_t>(std::count(out2.begin(), out2.end(), '\n')) - 1;
    EXPECT_GT(sent, 0u) << out2;
    EXPECT_EQ(received(sent), sent);
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0);
    EXPECT_EQ(standin_outbox_count(&waiting), 0u);
    EXPECT_EQ(waiting, 0u);
}

// How many of the next `n` lines of a listener are messages.
size_t messages(Child &listener, size_t n) {
    size_t got = 0;
    while (got < n && listener.line(3000).rfind("msg ", 0) == 0)
        ++got;
    return got;
}

// The syncs of data.mdb made by `args` of the loader: one a committed
// batch, none for the send of the outbox (its removal rides on the next
// batch). -1 without strace.
long syncs_of_data(const std::string &store, std::vector<std::string> args, std::vector<std::string> env = {}) {
    const std::string strace = "/usr/bin/strace";
    if (access(strace.c_str(), X_OK) != 0)
        return -1;
    const std::string trace = store + ".trace";
    args.insert(args.begin(), {"-f", "-y", "-e", "trace=fdatasync,fsync,mmap,msync", "-o", trace, LOAD});
    Child run(store, args, std::move(env), strace);
    (void)finish(run);
    std::ifstream in(trace);
    long n = 0;
    // A batch written through the map is made durable by an msync of the
    // whole map of data.mdb (its meta page's own msync, like the meta
    // page's synchronous write without the map, is not counted).
    std::set<std::string> maps; // "<address>, <length>" of each map of data.mdb
    for (std::string line; std::getline(in, line);) {
        const size_t call = line.find("mmap(");
        const size_t ret = line.rfind(" = 0x");
        if (call != std::string::npos && line.find("data.mdb>") != std::string::npos && ret != std::string::npos) {
            const size_t len = line.find(", ", call) + 2;
            maps.insert(line.substr(ret + 3) + ", " + line.substr(len, line.find(',', len) - len));
        }
        const size_t sync = line.find("msync(");
        if (sync != std::string::npos) {
            const size_t end = line.find(',', line.find(',', sync) + 1);
            n += maps.count(line.substr(sync + 6, end - sync - 6)) != 0 ? 1 : 0;
        }
        n += line.find("data.mdb>") != std::string::npos && line.find("sync(") != std::string::npos &&
                     line.find("msync(") == std::string::npos
                 ? 1
                 : 0;
    }
    std::filesystem::remove(trace);
    return n;
}

// One fdatasync of data.mdb a committed batch, none for a send; a loader
// killed after its publishes but before it marked them sent has them sent
// again by `--resume` (at least once), after which nothing is left.
TEST_F(Xproc, OneSyncABatchAndSentAgainAfterAKillBeforeTheMark) {
    const std::string EDITED = std::string(TESK_EXAMPLES_DIR) + "/profiles-edited.json";
    Child listener(dir_, {"listen"});
    ASSERT_EQ(listener.line(), "ready");
    auto received = [&listener](size_t n) { return messages(listener, n); };
    const long first = syncs_of_data(dir_, {"-q", EXAMPLE});
    if (first < 0)
        GTEST_SKIP() << "strace is not installed";
    EXPECT_EQ(first, 1);
    EXPECT_EQ(received(18), 18u);
    // The edit's batch also removes what the first load sent, in its one commit.
    EXPECT_EQ(syncs_of_data(dir_, {"-q", EDITED}, {"TESKROVA_STANDIN_EXIT_AFTER_PUBLISH=1"}), 1);
    uint32_t waiting = 0;
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    EXPECT_EQ(standin_outbox_count(&waiting), 0u);
    const uint32_t edits = waiting;
    EXPECT_GT(edits, 0u);
    standin_store_close();
    EXPECT_EQ(received(edits), edits);

    EXPECT_EQ(syncs_of_data(dir_, {"--resume"}), 0); // sent again, nothing committed
    EXPECT_EQ(received(edits), edits);
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0);
    EXPECT_EQ(standin_outbox_count(&waiting), 0u);
    EXPECT_EQ(waiting, 0u);
    standin_store_close();
    {
        Child again(dir_, {"--resume"}, {}, LOAD);
        const auto [out, status] = finish(again);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("0 notifications of an earlier run published"), std::string::npos) << out;
    }
    // A torn mark counts as nothing sent: what no batch removed yet goes again.
    std::filesystem::resize_file(dir_ + "/outbox.sent", 12);
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0);
    EXPECT_EQ(standin_outbox_count(&waiting), 0u);
    EXPECT_EQ(waiting, edits);
    standin_store_close();
    Child torn(dir_, {"-q", "--resume"}, {}, LOAD);
    EXPECT_EQ(finish(torn).second, 0);
    EXPECT_EQ(received(edits), edits);
}

// A profile whose notification would not fit one message is refused
// before anything is written.
TEST_F(Xproc, LoaderRefusesAChangeItCouldNotAnnounce) {
    std::string interfaces;
    for (int i = 1; i <= 8185; ++i)
        interfaces += (i == 1 ? "\"eth1/" : ", \"eth1/") + std::to_string(i) + "\"";
    const std::string file = std::filesystem::path(dir_).parent_path() / "big.json";
    std::ofstream(file) << R"({"profiles": [{"id": 7, "name": "wide", "interfaces": [)" << interfaces << "]}]}";
    Child load(dir_, {file}, {}, LOAD);
    const auto [out, status] = finish(load);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find(file + ": profile 7 \"wide\": its notification would be 65544 bytes, over the largest of 65536"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("the store is unchanged"), std::string::npos) << out;
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 0u);
}

// The case of a shared folder: user nobody makes the store directory (mode
// 0777) and a subscribers/ link in a sticky world-writable folder; root's
// loader refuses it, writes nothing and leaves the link's target alone.
TEST_F(Xproc, LoaderRefusesAStoreAnotherUserMade) {
    if (geteuid() != 0 || std::system("command -v runuser >/dev/null") != 0)
        GTEST_SKIP() << "needs root and runuser";
    namespace fs = std::filesystem;
    const std::string shared = fs::path(dir_).parent_path() / "shared";
    const std::string victim = fs::path(dir_).parent_path() / "root-only";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(fs::path(dir_).parent_path().c_str(), 0755), 0);
    fs::create_directory(victim);
    ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
    std::ofstream(victim + "/keep") << "root's";
    const std::string store = shared + "/store";
    const std::string made = "runuser -u nobody -- sh -c 'umask 0; mkdir " + store + " && ln -s " + victim + " " +
                             store + "/subscribers'";
    ASSERT_EQ(std::system(made.c_str()), 0);
    Child load(store, {EXAMPLE}, {}, LOAD);
    const auto [out, status] = finish(load);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find(store + ": is owned by another user"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(victim + "/keep"));
    EXPECT_FALSE(fs::exists(store + "/data.mdb"));
}

#endif // TESK_LOAD_BIN

} // namespace
