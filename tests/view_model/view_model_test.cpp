// SPDX-License-Identifier: Apache-2.0
// The live view against a model, across real processes: a writer loads
// random batches with the real teskrova-load (profiles added, changed,
// deleted and renamed, names swapped, interfaces moved, raw and typed
// commands) while several `teskrova follow` processes keep their views:
// one is stopped long enough to miss notifications and then continued, one
// is killed and started again, one is stopped through the last batches so
// that no message follows its gap. At the end each writes its view, which
// must be exactly what a fresh `teskrova dump` of the store writes. The
// second run adds notifications the writer never sent: stale copies of
// earlier ones, out of order and twice each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin.h"
#include "standin_seed.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string LOAD = TESK_LOAD_BIN;
const std::string CLI = TESK_CLI_BIN;

std::string slurp(const std::string &path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A process with its standard output and error in a file.
pid_t spawn(const std::vector<std::string> &argv, const std::string &out) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> a;
        for (const std::string &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 (killed) after `ms`.
int reap(pid_t pid, int ms = 30000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool wait_for(const std::string &path, const std::string &text, int ms = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (slurp(path).find(text) == std::string::npos) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The configuration the writer wants, changed at random a batch at a time.
class Model {
  public:
    explicit Model(uint32_t seed) : rng_(seed) {
        for (int i = 0; i < 30; ++i)
            add();
    }

    json config() const {
        json list = json::array();
        for (const auto &[id, p] : profiles_)
            list.push_back(p);
        return json{{"profiles", list}};
    }
    // Earlier states of the profiles, deleted ones too, for stale copies.
    const std::vector<json> &history() const { return history_; }

    void batch(int ops) {
        for (int i = 0; i < ops; ++i) {
            switch (pick(8)) {
            case 0:
                add();
                break;
            case 1:
                some()["description"] = "d" + std::to_string(pick(1000));
                break;
            case 2:
                remove();
                break;
            case 3:
                rename();
                break;
            case 4:
                move_interface();
                break;
            case 5:
                raw_command();
                break;
            case 6:
                some()["mtu"] = 1500 + pick(8000);
                break;
            default:
                some()["max_port"] = pick(64);
            }
        }
        for (const auto &[id, p] : profiles_)
            history_.push_back(p);
    }

  private:
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    json &some() {
        auto it = profiles_.begin();
        std::advance(it, pick(static_cast<uint32_t>(profiles_.size())));
        return it->second;
    }
    std::string fresh_name() { return "p" + std::to_string(names_++); }
    void add() {
        static const uint32_t TYPES[] = {1, 1, 2, 9, 12, 14};
        const uint32_t id = next_id_++;
        json p = {{"id", id}, {"name", fresh_name()}, {"type", TYPES[pick(6)]}, {"description", "new"}};
        p["interfaces"] = json::array();
        profiles_[id] = p;
        if (pick(2) == 0)
            move_interface(id);
    }
    void remove() {
        if (profiles_.size() <= 5)
            return;
        const uint32_t id = some()["id"];
        for (const auto &i : profiles_[id]["interfaces"])
            owner_.erase(i.get<std::string>());
        history_.push_back(profiles_[id]);
        profiles_.erase(id);
    }
    void rename() {
        json &a = some();
        json &b = some();
        if (&a != &b && pick(2) == 0)
            std::swap(a["name"], b["name"]); // both sides of a rename
        else
            a["name"] = fresh_name();
    }
    // An interface (free, or another profile's) bound to `to`.
    void move_interface(uint32_t to = 0) {
        if (to == 0)
            to = some()["id"];
        const std::string name = "eth1/" + std::to_string(1 + pick(40));
        if (const auto held = owner_.find(name); held != owner_.end()) {
            json &from = profiles_[held->second]["interfaces"];
            for (size_t i = 0; i < from.size(); ++i)
                if (from[i] == name)
                    from.erase(i);
        }
        owner_[name] = to;
        profiles_[to]["interfaces"].push_back(name);
    }
    void raw_command() {
        json &p = some();
        if (p.contains("commands") && pick(2) == 0) {
            p.erase("commands");
            return;
        }
        const uint32_t level = pick(100);
        p["commands"] = json::array(
            {{{"name", "storm_control_broadcast"}, {"command", "storm-control broadcast level " + std::to_string(level)},
              {"value", level}}});
    }

    std::mt19937 rng_;
    std::map<uint32_t, json> profiles_;
    std::map<std::string, uint32_t> owner_; // interface -> profile
    std::vector<json> history_;
    uint32_t next_id_ = 1;
    uint32_t names_ = 0;
};

class ViewModel : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/teskrova-view-model-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        store_ = dir_ + "/store";
        setenv("TESKROVA_STORE", store_.c_str(), 1);
    }
    void TearDown() override {
        for (const Follower &f : followers_)
            if (f.pid > 0) {
                kill(f.pid, SIGKILL);
                waitpid(f.pid, nullptr, 0);
            }
        standin_store_close();
        unsetenv("TESKROVA_STORE");
        fs::remove_all(dir_);
    }

    struct Follower {
        pid_t pid = -1;
        std::string out, final_file;
    };

    // Starts follower `i` (again), and waits until it has opened its view.
    void start(size_t i) {
        if (followers_.size() <= i)
            followers_.resize(i + 1);
        Follower &f = followers_[i];
        f.out = dir_ + "/follower-" + std::to_string(i) + "." + std::to_string(starts_++) + ".out";
        f.final_file = dir_ + "/final-" + std::to_string(i) + ".json";
        f.pid = spawn({CLI, "follow", "--json", "--final", f.final_file}, f.out);
        ASSERT_TRUE(wait_for(f.out, "following")) << slurp(f.out);
    }
    void load(const json &config) {
        const std::string file = dir_ + "/config.json";
        std::ofstream(file) << config.dump();
        // A follower that missed a notification makes the loader's status
        // 3; the store is written all the same.
        const int st = reap(spawn({LOAD, "-q", file}, dir_ + "/load.out"));
        ASSERT_TRUE(st == 0 || st == 3) << slurp(dir_ + "/load.out");
    }
    // Publishes copies of earlier notifications, out of order and twice each,
    // and one that names no profile.
    void publish_stale(const Model &m, std::mt19937 &rng) {
        const auto &h = m.history();
        for (int n = 0; n < 6; ++n) {
            const json &p = h[std::uniform_int_distribution<size_t>(0, h.size() - 1)(rng)];
            const std::string name = p["name"], description = p["description"];
            const standin_profile sp{p["id"], name.c_str(), description.c_str(), p["type"], 0, 0, 0, 0};
            char buf[4096];
            const uint32_t size = standin_notif_profile(buf, sizeof buf, &sp, 0, nullptr, 0);
            const uint32_t notice = standin_notif_update_delete(buf + 2048, 2048, p["id"], "stale");
            for (int twice = 0; twice < 2; ++twice) {
                (void)standin_publish(buf, size);
                (void)standin_publish(buf + 2048, notice);
            }
        }
        char cmd[512];
        (void)standin_publish(cmd, standin_notif_command(cmd, sizeof cmd, "config_if_mtu", "mtu 1", 1));
    }

    void run(uint32_t seed, bool stale) {
        Model model(seed);
        std::mt19937 rng(seed);
        load(model.config());
        ASSERT_EQ(standin_store_open(store_.c_str()), 0);
        for (size_t i = 0; i < 4; ++i)
            start(i);
        constexpr int BATCHES = 16;
        for (int b = 0; b < BATCHES; ++b) {
            if (b == 3)
                kill(followers_[1].pid, SIGSTOP); // misses the next batches
            if (b == 7)
                kill(followers_[1].pid, SIGCONT); // and learns it from the next message
            if (b == 5) {
                kill(followers_[2].pid, SIGKILL); // killed ...
                reap(followers_[2].pid);
            }
            if (b == 10)
                start(2); // ... and started again
            if (b == BATCHES - 3)
                kill(followers_[3].pid, SIGSTOP); // no message follows its gap
            model.batch(12);
            load(model.config());
            if (stale)
                publish_stale(model, rng);
        }
        kill(followers_[3].pid, SIGCONT);
        // Its queue runs dry: behind, so it resyncs without a message.
        EXPECT_TRUE(wait_for(followers_[3].out, "\"kind\":\"resync\"")) << slurp(followers_[3].out);
        EXPECT_NE(slurp(followers_[1].out).find("\"kind\":\"resync\""), std::string::npos);

        const std::string dumped = dir_ + "/dump.json";
        ASSERT_EQ(reap(spawn({CLI, "dump"}, dumped)), 0) << slurp(dumped);
        const std::string want = slurp(dumped);
        for (Follower &f : followers_) {
            kill(f.pid, SIGTERM);
            EXPECT_EQ(reap(f.pid), 0) << slurp(f.out);
            f.pid = -1;
            EXPECT_EQ(slurp(f.final_file), want) << f.out << "\n" << slurp(f.out);
        }
    }

    std::string dir_, store_;
    std::vector<Follower> followers_;
    int starts_ = 0;
};

TEST_F(ViewModel, FollowersEndExactAfterGapsKillsAndRestarts) {
    run(20261230, false);
}

TEST_F(ViewModel, StaleDuplicatedNotificationsOutOfOrderDoNoHarm) {
    run(4242, true);
}

} // namespace
