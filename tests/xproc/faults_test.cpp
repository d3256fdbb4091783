// SPDX-License-Identifier: Apache-2.0
// The host store under faults, across real processes: subscribers that fall
// behind, full disks, full reader tables and concurrent writers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "standin.h"

namespace {

using xproc::Child;
using xproc::number_after;

class StoreFaults : public xproc::Xproc {};

// A subscriber whose queue overflowed while it slept: once its queue has
// run dry it is told how far behind it is; after a catch-up it is behind by
// nothing, and the next notification counts nothing missed before it.
TEST_F(StoreFaults, SubscriberLearnsItsGapWithoutWaitingForAMessage) {
    Child sub(dir_, {"gap"});
    ASSERT_EQ(sub.line(), "ready");
    Child lossy(dir_, {"publish-lossy", "40"});
    const std::string totals = lossy.line();
    ASSERT_EQ(lossy.wait(), 0);
    ASSERT_GT(number_after(totals, "missed"), 0) << totals;

    kill(sub.pid(), SIGUSR1);
    const std::string drained = sub.line();
    const long long got = number_after(drained, "drained");
    EXPECT_GT(got, 0) << drained;
    EXPECT_EQ(number_after(drained, "behind"), 40 - got) << drained;
    EXPECT_EQ(sub.line(), "behind 0");

    Child one(dir_, {"publish-lossy", "1"});
    EXPECT_EQ(one.line(), "reached 1 missed 0");
    EXPECT_EQ(one.wait(), 0);
    kill(sub.pid(), SIGUSR1);
    EXPECT_EQ(sub.line(), "msg missed 0 behind 0");
    EXPECT_EQ(sub.wait(), 0);
}

} // namespace

#if defined(TESK_LOAD_BIN) && defined(TESK_CLI_BIN)

namespace {

namespace fs = std::filesystem;
using xproc::finish;

const std::string LOAD = TESK_LOAD_BIN;
const std::string CLI = TESK_CLI_BIN;
const std::string EXAMPLE = std::string(TESK_EXAMPLES_DIR) + "/profiles.json";
const std::string EDITED = std::string(TESK_EXAMPLES_DIR) + "/profiles-edited.json";

// A `teskrova watch` that prints one line per notification into `out`.
std::unique_ptr<Child> watcher(const std::string &store, const std::string &out) {
    return std::make_unique<Child>(store, std::vector<std::string>{"-c", "exec " + CLI + " watch > " + out},
                                   std::vector<std::string>{}, "/bin/sh");
}

// Waits until `n` subscribers have their sockets in the store directory.
bool subscribed(const std::string &store, size_t n) {
    for (int i = 0; i < 1000; ++i) {
        size_t sockets = 0;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(store + "/subscribers", ec))
            sockets += e.is_socket() ? 1 : 0;
        if (sockets >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The file `name` beside the store, holding `text`.
std::string write_file(const std::string &store, const std::string &name, const std::string &text) {
    const std::string path = std::filesystem::path(store).parent_path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

size_t lines_of(const std::string &file) {
    std::ifstream in(file);
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

} // namespace

// 200 idle watchers and a stopped one beside 100 loads, with the default
// reader table of 126 slots: waiting watchers hold no slot, so no load is
// refused, and the live watchers miss nothing.
TEST_F(StoreFaults, ManyWatchersAndAStoppedOneDoNotFillTheReaderTable) {
    {
        Child first(dir_, {"-q", EXAMPLE}, {}, LOAD);
        ASSERT_EQ(finish(first).second, 0);
    }
    const std::string outs = fs::path(dir_).parent_path() / "watch";
    fs::create_directory(outs);
    std::vector<std::unique_ptr<Child>> watchers;
    for (int i = 0; i < 201; ++i)
        watchers.push_back(watcher(dir_, outs + "/" + std::to_string(i)));
    ASSERT_TRUE(subscribed(dir_, 201));
    kill(watchers.back()->pid(), SIGSTOP);
    size_t published = 0;
    for (int i = 0; i < 100; ++i) {
        Child load(dir_, {i % 2 == 0 ? EDITED : EXAMPLE}, {}, LOAD);
        const auto [out, status] = finish(load);
        // Only the stopped watcher may miss anything.
        ASSERT_TRUE(status == 0 || status == 3) << out;
        ASSERT_EQ(out.find("READERS_FULL"), std::string::npos) << out;
        static const std::regex reached(R"(reached (\d+))");
        for (auto m = std::sregex_iterator(out.begin(), out.end(), reached); m != std::sregex_iterator(); ++m)
            ASSERT_GE(std::stoi((*m)[1]), 200) << out;
        for (size_t at = out.find("publish "); at != std::string::npos; at = out.find("\npublish ", at + 1))
            ++published;
    }
    kill(watchers.back()->pid(), SIGKILL);
    watchers.back()->wait();
    ASSERT_TRUE(subscribed(dir_, 1)); // the others are there still
    for (int i = 0; i < 200; ++i)
        kill(watchers[static_cast<size_t>(i)]->pid(), SIGINT);
    size_t short_of = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(watchers[static_cast<size_t>(i)]->wait(), 0);
        short_of += lines_of(outs + "/" + std::to_string(i)) < published ? 1 : 0;
    }
    EXPECT_EQ(short_of, 0u) << "watchers that missed notifications, of " << published;
}

// An idle watcher that has taken a notification beside a writer of 1,000
// commits that publishes nothing: with a 4 MiB map the writer never runs
// out of room, since the watcher pins no state while it waits.
TEST_F(StoreFaults, IdleWatcherPinsNoState) {
    const std::vector<std::string> small{"TESKROVA_STORE_MAP_SIZE=4m"};
    {
        Child first(dir_, {"-q", EXAMPLE}, small, LOAD);
        ASSERT_EQ(finish(first).second, 0);
    }
    const std::string out = fs::path(dir_).parent_path() / "watch.out";
    auto w = watcher(dir_, out);
    ASSERT_TRUE(subscribed(dir_, 1));
    {
        Child edit(dir_, {"-q", EDITED}, small, LOAD);
        ASSERT_EQ(finish(edit).second, 0);
    }
    for (int i = 0; i < 500 && lines_of(out) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(lines_of(out), 0u);
    Child writer(dir_, {"writer", "40", "1000"}, small);
    EXPECT_EQ(writer.line(), "ready");
    const std::string summary = writer.line(60000);
    EXPECT_EQ(writer.wait(60000), 0) << summary;
    EXPECT_EQ(summary.rfind("generations ", 0), 0u) << summary;
}

// 300 dumps beside a writer that keeps committing: each dump is one
// committed generation, whole, with nothing on standard error.
TEST_F(StoreFaults, DumpsBesideAWriterAreOneCommittedStateEach) {
    Child writer(dir_, {"writer", "12", "0"});
    ASSERT_EQ(writer.line(), "ready");
    for (int round = 0; round < 75; ++round) {
        std::vector<std::unique_ptr<Child>> dumps;
        for (int i = 0; i < 4; ++i)
            dumps.push_back(std::make_unique<Child>(dir_, std::vector<std::string>{"dump"},
                                                    std::vector<std::string>{}, CLI));
        for (auto &d : dumps) {
            const auto [out, status] = finish(*d);
            ASSERT_EQ(status, 0) << out;
            // Every generation written in the dump is the same one.
            std::set<std::string> gens;
            static const std::regex written(R"re("(?:name": "p\d+|description": ")g(\d+)")re");
            for (auto m = std::sregex_iterator(out.begin(), out.end(), written); m != std::sregex_iterator(); ++m)
                gens.insert((*m)[1]);
            ASSERT_EQ(gens.size(), 1u) << out;
            ASSERT_EQ(out.find("left out"), std::string::npos) << out;
            ASSERT_EQ(out.find("walk failed"), std::string::npos) << out;
        }
    }
    writer.kill_now();
}


namespace {

// A small tmpfs at `at`, unmounted at the end; mounted() is false where
// mounting is not permitted.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string &at) : at_(at) {
        fs::create_directory(at);
        mounted_ = geteuid() == 0 && std::system(("mount -t tmpfs -o size=4m tmpfs " + at + " 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_ && umount2(at_.c_str(), MNT_DETACH) != 0)
            std::perror("umount");
    }
    bool mounted() const { return mounted_; }
    // Fills the disk to its last byte.
    void fill() const {
        std::ofstream out(at_ + "/fill", std::ios::binary | std::ios::app);
        const std::string chunk(4096, 'x');
        while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && out.flush()) {
        }
    }
    void free() const { fs::remove(at_ + "/fill"); }

  private:
    std::string at_;
    bool mounted_ = false;
};

// A configuration of profiles 1 to n, named <prefix><id>, each with a
// description of `description` bytes.
std::string profiles_json(int n, const std::string &prefix, size_t description) {
    std::string json = R"({"profiles": [)";
    for (int i = 1; i <= n; ++i)
        json += std::string(i == 1 ? "" : ",") + R"({"id": )" + std::to_string(i) + R"(, "name": ")" + prefix +
                std::to_string(i) + R"(", "description": ")" + std::string(description, 'd') + "\"}";
    return json + "]}";
}

} // namespace

// A full disk is an error with its reason and path, never a signal: a load
// the disk cannot take stores nothing; a committed change whose subscriber
// cannot be numbered (its counter unbacked) stays in the outbox, and
// `--resume` sends it once there is room again.
TEST_F(StoreFaults, FullDiskIsAnErrorAndResumeSendsOnceThereIsRoom) {
    const std::string top = fs::path(dir_).parent_path();
    SmallDisk disk(top + "/disk");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root)";
    const std::string store = top + "/disk/store";
    {
        Child first(store, {"-q", EXAMPLE}, {}, LOAD);
        ASSERT_EQ(finish(first).second, 0);
    }
    const std::string seen = top + "/watch.out";
    auto w = watcher(store, seen);
    ASSERT_TRUE(subscribed(store, 1));

    const std::string big_file = write_file(dir_, "big.json", profiles_json(4000, "p", 100));
    disk.fill();
    {
        Child load(store, {big_file}, {}, LOAD);
        const auto [out, status] = finish(load);
        EXPECT_EQ(status, 3) << out;
        EXPECT_NE(out.find(store + "/data.mdb: No space left on device"), std::string::npos) << out;
    }
    {
        // A dump into a file on the full disk says why it failed.
        Child dump(store, {"-c", "exec " + CLI + " dump > " + top + "/disk/dump.json"}, {}, "/bin/sh");
        const auto [out, status] = finish(dump);
        EXPECT_EQ(status, 3) << out;
        EXPECT_NE(out.find("writing the output failed: No space left on device"), std::string::npos) << out;
    }
    disk.free();
    {
        // The file size limit: EFBIG with its path, not SIGXFSZ.
        Child load(store, {"-c", "ulimit -f 400 && exec " + LOAD + " " + big_file}, {}, "/bin/sh");
        const auto [out, status] = finish(load);
        EXPECT_EQ(status, 3) << out;
        EXPECT_NE(out.find(store + "/data.mdb: File too large"), std::string::npos) << out;
    }

    {
        Child killed(store, {"-q", EDITED}, {"TESKROVA_STANDIN_EXIT_AFTER_COMMIT=1"}, LOAD);
        ASSERT_EQ(finish(killed).second, STANDIN_EXIT_AFTER_COMMIT_STATUS);
    }
    // A counter whose page was never allocated (as one made by a stand-in
    // that did not allocate it), on a full disk: once mapped and written,
    // it ended the publisher with SIGBUS.
    const std::string counter = store + "/subscribers/" + std::to_string(w->pid()) + ".seq";
    fs::resize_file(counter, 0);
    fs::resize_file(counter, 8);
    disk.fill();
    const size_t before = lines_of(seen);
    {
        Child resume(store, {"--resume"}, {}, LOAD);
        const auto [out, status] = finish(resume);
        EXPECT_EQ(status, 3) << out;
        EXPECT_NE(out.find(counter + ": No space left on device"), std::string::npos) << out;
    }
    ASSERT_EQ(standin_store_open(store.c_str()), 0) << standin_store_error_text();
    uint32_t waiting = 0;
    EXPECT_EQ(standin_outbox_count(&waiting), 0u);
    EXPECT_GT(waiting, 0u);
    standin_store_close();

    disk.free();
    Child resume(store, {"--resume"}, {}, LOAD);
    const auto [out, status] = finish(resume);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("notifications of an earlier run published"), std::string::npos) << out;
    for (int i = 0; i < 500 && lines_of(seen) < before + waiting; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(lines_of(seen), before + waiting);
    kill(w->pid(), SIGINT);
    EXPECT_EQ(w->wait(), 0);
}



// The disk fills in the middle of a batch written through the map: the
// loader fails with the reason and the path, never a signal, the store is
// as it was (whole, readable, its file no longer than before), and the
// same load goes through once there is room. Readers beside it (their maps
// read-only) never see a part of it.
TEST_F(StoreFaults, DiskFullInsideABatchThroughTheMapLeavesTheStoreWhole) {
    const std::string top = fs::path(dir_).parent_path();
    SmallDisk disk(top + "/disk");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root)";
    const std::string store = top + "/disk/store";
    {
        Child first(store, {"writer", "12", "3"});
        ASSERT_EQ(first.line(), "ready");
        ASSERT_EQ(first.wait(), 0);
    }
    const auto length = fs::file_size(store + "/data.mdb");
    const std::string big_file = write_file(dir_, "big.json", profiles_json(2000, "q", 120));
    disk.fill();
    // Room for the first pages of the batch, not for all of it.
    fs::resize_file(top + "/disk/fill", fs::file_size(top + "/disk/fill") - 512 * 1024);
    std::vector<std::unique_ptr<Child>> readers;
    for (int i = 0; i < 2; ++i)
        readers.push_back(std::make_unique<Child>(store, std::vector<std::string>{"reader", "12", "1"}));
    {
        Child load(store, {big_file}, {}, LOAD);
        const auto [out, status] = finish(load);
        EXPECT_EQ(status, 3) << out;
        EXPECT_NE(out.find(store + "/data.mdb: No space left on device"), std::string::npos) << out;
    }
    // What the failed batch allocated is given back, but for the few
    // pages (96) a writer keeps past the last one for its next batch.
    EXPECT_LE(fs::file_size(store + "/data.mdb"), length + 96 * 4096);
    for (auto &r : readers) {
        const std::string summary = reader_summary(*r);
        EXPECT_NE(summary.find("generations 3..3"), std::string::npos) << summary;
    }
    ASSERT_EQ(standin_store_open(store.c_str()), 0) << standin_store_error_text();
    uint32_t waiting = 1;
    EXPECT_EQ(standin_outbox_count(&waiting), 0u);
    EXPECT_EQ(waiting, 0u); // nothing of the failed batch
    standin_store_close();
    disk.free();
    Child load(store, {"-q", big_file}, {}, LOAD);
    const auto [out, status] = finish(load);
    EXPECT_EQ(status, 0) << out;
}

// Writers through the map and from the heap (TESKROVA_STORE_WRITEMAP=0)
// take turns on one store while readers read: every answer is one whole
// generation, and generations only move forward.
TEST_F(StoreFaults, WritersThroughTheMapAndFromTheHeapShareAStore) {
    std::vector<std::unique_ptr<Child>> readers;
    {
        Child first(dir_, {"writer", "12", "1"});
        ASSERT_EQ(first.line(), "ready");
        ASSERT_EQ(first.wait(), 0);
    }
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::make_unique<Child>(dir_, std::vector<std::string>{"reader", "12", "2"}));
    for (int round = 0; round < 6; ++round) {
        const std::vector<std::string> env =
            round % 2 == 0 ? std::vector<std::string>{} : std::vector<std::string>{"TESKROVA_STORE_WRITEMAP=0"};
        Child writer(dir_, {"writer", "12", "40"}, env);
        EXPECT_EQ(writer.line(), "ready");
        const std::string summary = writer.line(30000);
        EXPECT_EQ(writer.wait(), 0) << summary;
        EXPECT_EQ(number_after(summary, "generations"), 2 + 40 * round) << summary;
    }
    for (auto &r : readers)
        (void)reader_summary(*r);
}

// An object of a million keys is read in linear time (the reader once
// searched an object's keys one by one: minutes for this file), and a key
// of 20 MB is quoted cut: what the loader prints stays small, whatever the
// size of what it complains about.
TEST_F(StoreFaults, HugeObjectsAndKeysAreReadQuicklyAndQuotedCut) {
    std::string many = R"({"profiles": [{"id": 1, "name": "a")";
    for (int i = 0; i < 1000000; ++i)
        many += ", \"k" + std::to_string(i) + "\": 0";
    many += "}]}";
    const std::string long_key(20000000, 'k');
    struct Case {
        std::string file;
        std::string expect;
    } cases[] = {
        {write_file(dir_, "many.json", many), "1000000 problems"},
        {write_file(dir_, "long.json", R"({"profiles": [], ")" + long_key + R"(": 1})"),
         "...[cut, 20000000 bytes]: unknown key"},
    };
    for (const Case &c : cases) {
        Child load(dir_, {"--dry-run", c.file}, {}, TESK_LOAD_BIN);
        const auto [out, status] = xproc::finish(load, 60000);
        EXPECT_EQ(status, 2) << c.file;
        EXPECT_NE(out.find(c.expect), std::string::npos) << out.substr(0, 2000);
        EXPECT_LT(out.size(), 20000u) << c.file;
    }
}


// LMDB opens the store only through the checked directory's descriptor:
// where that path cannot be made (no /proc), the open is refused rather
// than made by the directory's name, which another directory could have
// taken meanwhile.
TEST_F(StoreFaults, StoreIsOpenedOnlyThroughItsCheckedDescriptor) {
    if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs root and a mount namespace (unshare -m)";
    const std::string hidden = "unshare -m sh -c 'mount -t tmpfs none /proc && exec " + LOAD;
    if (std::system((hidden + " --version' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "the loader cannot run without /proc here (a sanitized build)";
    Child load(dir_, {"-m", "sh", "-c", "mount -t tmpfs none /proc && exec " + LOAD + " " + EXAMPLE}, {},
               "/usr/bin/unshare");
    const auto [out, status] = finish(load);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find(dir_ + ": cannot be reached through its descriptor"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir_ + "/data.mdb"));
}

#endif // TESK_LOAD_BIN && TESK_CLI_BIN
