// SPDX-License-Identifier: Apache-2.0
// The tools end to end: the real binaries, each run in its own process on
// one store directory, as a user runs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "standin.h"
#include "standin_seed.h"

// POSIX leaves it to the program to declare this variable; Child copies the environment from it.
extern char **environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// These paths come from macros set when the test is built, so the tests run the binaries of that
// build and not installed ones.
const std::string LOAD = TESK_LOAD_BIN;
const std::string CLI = TESK_CLI_BIN;
const std::string EXAMPLES = TESK_EXAMPLES_DIR;
// The same directory as a literal, because the table of exit statuses joins it to other literals
// in a const char * field, which a std::string cannot do.
#define EXAMPLES_DIR_TEXT TESK_EXAMPLES_DIR

// A child process with its standard output and error on pipes.
class Child {
  public:
    // Starts argv[0], which has to be a path because execve does not search PATH. The child gets
    // this process's environment with the store replaced; an empty store leaves TESKROVA_STORE
    // unset, which is how the tests reach the "no store" errors.
    Child(const std::vector<std::string> &argv, const std::string &store,
          const std::vector<std::string> &extra_env = {}) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            // After dup2 the pipes are open as 1 and 2, so the original descriptors are closed and
            // the tool does not inherit them.
            close(out[0]), close(out[1]), close(err[0]), close(err[1]);
            std::vector<std::string> env;
            // Drops a TESKROVA_STORE that the test run itself was started with; 15 is the length
            // of the name with its equals sign.
            for (char **e = environ; *e != nullptr; ++e)
                if (std::strncmp(*e, "TESKROVA_STORE=", 15) != 0)
                    env.emplace_back(*e);
            if (!store.empty())
                env.push_back("TESKROVA_STORE=" + store);
            env.insert(env.end(), extra_env.begin(), extra_env.end());
            // These arrays point into the strings of argv and env, so they are filled after env is
            // complete: a later push_back could move the strings.
            std::vector<char *> a, e;
            for (const std::string &s : argv)
                a.push_back(const_cast<char *>(s.c_str()));
            a.push_back(nullptr);
            for (const std::string &s : env)
                e.push_back(const_cast<char *>(s.c_str()));
            e.push_back(nullptr);
            execve(a[0], a.data(), e.data());
            // Reached only when execve fails. _exit ends the forked copy without running the exit
            // handlers it shares with the test process, and 127 is the shell's status for a
            // command that could not be found.
            _exit(127);
        }
        // While this process held the write ends, the read ends would never report the end of the
        // child's output, and read_until would wait out its whole time.
        close(out[1]);
        close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~Child() {
        // A test that an ASSERT left early still has its child running. Killing and reaping it
        // here keeps a watcher, which may never end by itself, from outliving the test.
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_fd_);
        close(err_fd_);
    }

    // Reads what is there within `ms`; true when `until` returned true.
    template <typename F> bool read_until(F until, int ms) {
        // One deadline for the whole call: every round polls for the time that is left, so steady
        // output cannot extend it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!until()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            // A timeout or an interrupted poll goes back to the top, where the deadline decides.
            if (poll(fds, 2, static_cast<int>(left)) <= 0)
                continue;
            bool any = false;
            for (int i = 0; i < 2; ++i) {
                // A hang-up counts as an event too, so a pipe whose writer is gone is still read
                // until it is empty.
                if (fds[i].revents == 0)
                    continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
                    any = true;
                }
            }
            // Both hang-up flags alone are not the end, since data can remain in a pipe after its
            // writer has closed. Only a round that read nothing ends the loop, with a last look at
            // the condition.
            if (!any && (fds[0].revents & POLLHUP) && (fds[1].revents & POLLHUP))
                return until();
        }
        return true;
    }
    // Reads to the end and waits for the exit status (-1: killed by a
    // signal, or still running after `ms`).
    int finish(int ms = 20000) {
        // The output is drained before the wait: a child with more to write than a pipe holds
        // would otherwise block, and the wait with it.
        read_until([] { return false; }, ms);
        int st = 0;
        if (waitpid(pid_, &st, 0) != pid_)
            return -1;
        // The exit code has a meaning only for a process that ended by itself. A signal gives -1,
        // which no exit status can be, so comparing with 0 also shows that SIGINT was handled.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }
    void signal(int sig) { kill(pid_, sig); }

    std::string out, err;

  private:
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    int status_ = -1;
};

struct Result {
    int status;
    std::string out, err;
};

// Each test gets a new directory for its files and stores, so tests share nothing on disk and can
// run side by side.
class Tools : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/teskrova-tools-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Names the store without creating it; the tests of a missing store depend on that.
        store_ = dir_ + "/store";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a tool to its end and returns its status and both streams. Tests that need a tool
    // running alongside others use Child directly.
    Result run(const std::vector<std::string> &argv, const std::string &store,
               const std::vector<std::string> &extra_env = {}) {
        Child c(argv, store, extra_env);
        const int st = c.finish();
        return {st, c.out, c.err};
    }
    Result run(const std::vector<std::string> &argv) { return run(argv, store_); }

    std::string write(const std::string &name, const std::string &text) {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a tool opens it.
        std::ofstream(path) << text;
        return path;
    }
    static json read_json(const std::string &path) {
        std::ifstream f(path);
        return json::parse(f);
    }
    // The store's content as the tool prints it, which the tests compare before and after.
    // Standard error has to be empty as well, and output that is not JSON throws and so fails the
    // test.
    json dump() {
        const Result r = run({CLI, "dump"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return json::parse(r.out);
    }
    // The ASSERT leaves this function and not the test that called it: the failure is recorded and
    // the caller runs on.
    void load_ok(const std::string &path) {
        const Result r = run({LOAD, "-q", path});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::string dir_, store_;
};

// The example, in canonical form already, comes back as it is; loading the
// dump changes nothing.
TEST_F(Tools, LoadThenDumpGivesTheFileBack) {
    load_ok(EXAMPLES + "/profiles.json");
    json want = read_json(EXAMPLES + "/profiles.json");
    // The dump has no $schema key, so it is taken out before the comparison.
    want.erase("$schema");
    const json got = dump();
    // Objects compare by key whatever their order, but lists compare in order, so profiles,
    // interfaces and commands must come back in the file's sequence.
    EXPECT_EQ(got, want);
    const std::string again = write("dump.json", got.dump(2));
    const Result r = run({LOAD, again});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "no changes\n");
}

// A file written loosely (defaults left out, indexes, any order, a command
// under another name of its family) comes back canonical, and the library
// reads it as written.
TEST_F(Tools, LooseFileComesBackCanonicalAndStable) {
    // The profiles stand in the wrong order of id, 65539 is 0x10003 and so eth1/3, and the list "
    // 5 , 7-9" has spaces to lose. Profile b has no type, which the dump then shows as 1.
    const std::string loose = write("loose.json", R"({"profiles": [
      {"name": "b", "id": 7, "interfaces": [65539, "eth1/1"], "access_vlan": 30, "shutdown": true},
      {"id": 3, "name": "a", "trunk_allowed_vlans": " 5 , 7-9", "arbo_service_port": true,
       "commands": [{"name": "switchport_mode_portchannel", "value": 2, "command": "switchport mode trunk"},
                    {"name": "custom", "no_form": true}]}
    ]})");
    load_ok(loose);
    const json d1 = dump();
    ASSERT_EQ(d1["profiles"].size(), 2u);
    EXPECT_EQ(d1["profiles"][0]["id"], 3);
    EXPECT_EQ(d1["profiles"][0]["trunk_allowed_vlans"], "5,7-9");
    // Both are raw commands. The typed VLAN list and service port of this profile have keys of
    // their own and are not repeated here.
    EXPECT_EQ(d1["profiles"][0]["commands"].size(), 2u);
    // Interfaces keep the order of the file and are not sorted, unlike the profiles.
    EXPECT_EQ(d1["profiles"][1]["interfaces"], json({"eth1/3", "eth1/1"}));
    EXPECT_EQ(d1["profiles"][1]["type"], 1);
    const Result r = run({LOAD, write("d1.json", d1.dump())});
    EXPECT_EQ(r.out, "no changes\n");
    // The second dump shows that the canonical form is stable: loading it and writing it again
    // gives the same document.
    EXPECT_EQ(dump(), d1);

    const Result show = run({CLI, "--json", "show", "a"});
    ASSERT_EQ(show.status, 0) << show.err;
    const json s = json::parse(show.out);
    // The library reads the mode stored under another name of its family.
    EXPECT_EQ(s["switchport_mode"], "trunk");
    EXPECT_EQ(s["trunk_allowed_vlans"], "5,7-9");
    EXPECT_EQ(s["arbo_service_port"], true);
    // A setting that is not stored is left out, not written as null.
    EXPECT_FALSE(s.contains("mtu"));
    // The commands are listed by name, not in file order, with their defaults filled in. "custom"
    // was given no value and so has no value key.
    EXPECT_EQ(s["commands"], json::parse(R"([
      {"name": "custom", "command": "", "no_form": true},
      {"name": "switchport_mode_portchannel", "command": "switchport mode trunk", "no_form": false, "value": 2}])"));
}

// Profiles of every stored type, the hidden types 12 and 14 (which no
// filtered list shows) among them, with and without commands, come back
// from dump with their stored types, and loading the dump changes nothing.
TEST_F(Tools, DumpKeepsProfilesOfEveryStoredType) {
    load_ok(write("types.json", R"({"profiles": [
      {"id": 5, "name": "nine", "type": 9},
      {"id": 6, "name": "twelve", "type": 12},
      {"id": 7, "name": "fourteen", "type": 14, "mtu": 1500}]})"));
    const json d = dump();
    // Indexing a const list past its end is undefined, so the length has to be right before the
    // elements are read.
    ASSERT_EQ(d["profiles"].size(), 3u) << d.dump();
    EXPECT_EQ(d["profiles"][0]["type"], 9);
    EXPECT_EQ(d["profiles"][1]["type"], 12);
    EXPECT_EQ(d["profiles"][2]["type"], 14);
    EXPECT_EQ(d["profiles"][2]["mtu"], 1500);
    const Result r = run({LOAD, write("d.json", d.dump())});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "no changes\n");
}

// Every profile a change touches is named by a notification: a deleted
// profile by a notice without a command, both profiles of an interface that
// moved and of a name that moved, and a command change by its notice only.
TEST_F(Tools, EveryChangedProfileIsAnnounced) {
    const auto config = [](const std::string &profiles) { return R"({"profiles": [)" + profiles + "]}"; };
    const std::string a = R"({"id": 1, "name": "a", "interfaces": ["eth1/1"]})";
    const std::string b = R"({"id": 2, "name": "b", "interfaces": ["eth1/2"]})";
    const std::string c = R"({"id": 3, "name": "c"})";
    const std::string d = R"({"id": 4, "name": "d", "mtu": 9000})";
    const std::string base = config(a + "," + b + "," + c + "," + d);
    struct Case {
        const char *what;
        std::string edited;
        std::vector<std::string> published; // in publish order
    };
    const Case cases[] = {
        {"a profile without commands deleted", config(a + "," + b + "," + d), {"notice 3 (profile deleted)"}},
        {"a profile with a command deleted",
         config(a + "," + b + "," + c),
         {"notice 4 \"mtu 9000\"", "notice 4 (profile deleted)"}},
        {"an interface moved",
         config(R"({"id": 1, "name": "a"},{"id": 2, "name": "b", "interfaces": ["eth1/1", "eth1/2"]},)" + c + "," + d),
         {"profile 1 \"a\"", "profile 2 \"b\""}},
        {"two names swapped",
         config(R"({"id": 1, "name": "b", "interfaces": ["eth1/1"]},{"id": 2, "name": "a", "interfaces": ["eth1/2"]},)" +
                c + "," + d),
         {"profile 1 \"b\"", "profile 2 \"a\""}},
        {"a name taken over from a deleted profile",
         config(a + "," + b + R"(,{"id": 4, "name": "c", "mtu": 9000})"),
         {"notice 3 (profile deleted)", "profile 4 \"c\""}},
        {"a command changed", config(a + "," + b + "," + c + R"(,{"id": 4, "name": "d", "mtu": 1600})"),
         {"notice 4 \"mtu 1600\""}},
    };
    for (const Case &k : cases) {
        load_ok(write("base.json", base));
        const Result r = run({LOAD, write("edited.json", k.edited)});
        ASSERT_EQ(r.status, 0) << k.what << r.err;
        std::vector<std::string> published;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("publish ", 0) == 0)
                published.push_back(l.substr(8, l.find(": reached") - 8));
        EXPECT_EQ(published, k.published) << k.what << "\n" << r.out;
    }
}

// Two watchers in their own processes receive exactly what the edited file
// announces; one stops after --count, the other at SIGINT.
TEST_F(Tools, EditedFileNotifiesWatchersInOtherProcesses) {
    load_ok(EXAMPLES + "/profiles.json");
    Child counted({CLI, "watch", "--json", "--count", "7"}, store_);
    Child open_ended({CLI, "watch", "--timestamps"}, store_);
    for (Child *c : {&counted, &open_ended})
        ASSERT_TRUE(c->read_until([c] { return c->err.find("watching") != std::string::npos; }, 10000)) << c->err;

    const Result r = run({LOAD, EXAMPLES + "/profiles-edited.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("7 notifications published: reached 14, missed 0"), std::string::npos) << r.out;

    ASSERT_EQ(counted.finish(), 0) << counted.err;
    std::vector<json> lines;
    std::istringstream in(counted.out);
    for (std::string l; std::getline(in, l);) {
        json j = json::parse(l);
        // Every line carries its time of receipt, in UTC.
        EXPECT_TRUE(j.contains("time") && j["time"].get<std::string>().size() == 27 &&
                    j["time"].get<std::string>().back() == 'Z')
            << l;
        j.erase("time");
        lines.push_back(j);
    }
    ASSERT_EQ(lines.size(), 7u) << counted.out;
    const json expect[] = {
        {{"kind", "profile"},
         {"id", 10},
         {"name", "uplink-trunk"},
         {"type", 1},
         {"description", "Trunk to the distribution layer, 2 x 100G"},
         {"max_port", 48},
         {"min_port", 1},
         {"state", 1},
         {"interfaces", {"eth1/1", "eth1/2"}}},
        {{"kind", "update_delete"},
         {"id", 10},
         {"command", "switchport trunk allowed vlan 1-10,100-250"},
         {"change", "update"},
         {"profile_deleted", false}},
        {{"kind", "profile"},
         {"id", 11},
         {"name", "user-access"},
         {"type", 1},
         {"description", "Desk ports, one VLAN"},
         {"max_port", 24},
         {"min_port", 1},
         {"state", 1},
         {"interfaces", {"eth2/1", "eth2/2", "eth2/3", "eth2/4"}}},
        {{"kind", "update_delete"},
         {"id", 12},
         {"command", "arbo service-port"},
         {"change", "delete"},
         {"profile_deleted", false}},
        {{"kind", "update_delete"},
         {"id", 13},
         {"command", "switchport private-vlan trunk allowed vlan 300-310"},
         {"change", "delete"},
         {"profile_deleted", true}},
        {{"kind", "update_delete"},
         {"id", 13},
         {"command", "switchport private-vlan trunk native vlan 300"},
         {"change", "delete"},
         {"profile_deleted", true}},
        // The deleted profile itself, named by a notice without a command.
        {{"kind", "update_delete"}, {"id", 13}, {"command", ""}, {"change", "delete"}, {"profile_deleted", true}},
    };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(lines[i], expect[i]) << i;

    ASSERT_TRUE(open_ended.read_until(
        [&] { return std::count(open_ended.out.begin(), open_ended.out.end(), '\n') >= 7; }, 10000))
        << open_ended.out;
    open_ended.signal(SIGINT);
    EXPECT_EQ(open_ended.finish(), 0);
    // Each text line: the time of receipt, then the notification.
    EXPECT_EQ(open_ended.out.substr(27, open_ended.out.find('\n') - 27),
              " profile 10 \"uplink-trunk\" type 1 description \"Trunk to the distribution layer, 2 x 100G\" "
              "max_port 48 min_port 1 state 1 interfaces eth1/1,eth1/2");
    EXPECT_NE(open_ended.out.find("Z update profile 10 \"switchport trunk allowed vlan 1-10,100-250\"\n"),
              std::string::npos)
        << open_ended.out;
    EXPECT_NE(open_ended.out.find("Z delete profile 13 \"switchport private-vlan trunk native vlan 300\" "
                                  "(profile deleted)\n"),
              std::string::npos)
        << open_ended.out;

    // Loading the same file again publishes nothing.
    const Result again = run({LOAD, EXAMPLES + "/profiles-edited.json"});
    EXPECT_EQ(again.out, "no changes\n");
}

// Two loaders at once on one new store: each makes its change set inside its
// batch, so the store ends as exactly one of the two files, never a
// mixture (which change sets made from the same older state would give).
TEST_F(Tools, ConcurrentLoadsLeaveOneWholeFile) {
    json a = read_json(EXAMPLES + "/profiles.json"), b = read_json(EXAMPLES + "/profiles-edited.json");
    a.erase("$schema");
    b.erase("$schema");
    // How the two processes overlap differs from run to run, so several rounds give more chances
    // for a mixture to appear.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // A new path in every round, so both loaders also compete to create the store.
        const std::string store = dir_ + "/race" + std::to_string(round);
        Child first({LOAD, "-q", EXAMPLES + "/profiles.json"}, store);
        Child second({LOAD, "-q", EXAMPLES + "/profiles-edited.json"}, store);
        // Both loaders have to succeed: the one that comes second waits or follows, but does not
        // give up.
        EXPECT_EQ(first.finish(), 0) << first.err;
        EXPECT_EQ(second.finish(), 0) << second.err;
        const Result d = run({CLI, "dump"}, store);
        ASSERT_EQ(d.status, 0) << d.err;
        const json got = json::parse(d.out);
        // Either file may win, since nothing fixes which loader comes last.
        EXPECT_TRUE(got == a || got == b) << got.dump(1);
    }
}

// A faulty file: exit status 2, a message naming the place, and the store
// exactly as it was.
TEST_F(Tools, BadFilesChangeNothing) {
    load_ok(EXAMPLES + "/profiles.json");
    const json before = dump();
    struct Case {
        const char *what;
        std::string text;
        const char *message; // "place: message" after the file's name
    };
    // Two good profiles and an open list. The fault each row appends is therefore in the third
    // element, which the messages call profiles[2].
    const std::string p0 = R"({"profiles": [{"id": 10, "name": "uplink-trunk"}, {"id": 11, "name": "x"}, )";
    const Case cases[] = {
        {"syntax", "{\"profiles\": [\n  {\"id\": 1,}\n]}", "line 2, column 12: syntax error"},
        {"range upside down", p0 + R"({"id": 12, "name": "y", "trunk_allowed_vlans": "10-5"}]})",
         "profiles[2].trunk_allowed_vlans: \"10-5\" is not a range"},
        {"VLAN out of range", p0 + R"({"id": 12, "name": "y", "trunk_native_vlan": 4095}]})",
         "profiles[2].trunk_native_vlan: 4095 is outside the VLANs 1-4094"},
        {"VLAN list out of range", p0 + R"({"id": 12, "name": "y", "pvlan_trunk_allowed_vlans": "0-3"}]})",
         "profiles[2].pvlan_trunk_allowed_vlans: \"0-3\" is outside the VLANs 1-4094"},
        {"wrong type", p0 + R"({"id": "12", "name": "y"}]})", "profiles[2].id: expected a number, got a text"},
        {"long text", p0 + R"({"id": 12, "name": "y", "description": ")" + std::string(128, 'd') + "\"}]}",
         "profiles[2].description: text of 128 bytes, at most 127 fit"},
        {"duplicate id", p0 + R"({"id": 10, "name": "y"}]})", "profiles[2].id: 10 is already the id of profiles[0]"},
        {"duplicate name", p0 + R"({"id": 12, "name": "x"}]})",
         "profiles[2].name: \"x\" is already the name of profiles[1]"},
        {"interface bound twice",
         R"({"profiles": [{"id": 1, "name": "a", "interfaces": ["eth1/2"]}, {"id": 2, "name": "b", "interfaces": ["eth1/2"]}]})",
         "profiles[1].interfaces[0]: eth1/2 is already bound at profiles[0].interfaces[0]"},
        {"unknown key", p0 + R"({"id": 12, "name": "y", "vlan": 3}]})", "profiles[2].vlan: unknown key"},
        {"no profiles", R"({"profile": []})", "profile: unknown key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("bad.json", c.text);
        const Result r = run({LOAD, path});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(path + ": " + c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the store is unchanged"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // The store is compared after each file and not once at the end, so a change is reported
        // under the case that made it.
        EXPECT_EQ(dump(), before);
    }
}

// Exit statuses and messages of both tools.
TEST_F(Tools, ExitStatusesSayFoundNotFoundUsageOrPlatform) {
    load_ok(EXAMPLES + "/profiles.json");
    struct Case {
        std::vector<std::string> argv;
        int status;
        const char *in_err; // text on standard error ("" for none)
        bool with_store = true;
    };
    const Case cases[] = {
        {{CLI, "show", "10"}, 0, ""},
        {{CLI, "show", "user-access"}, 0, ""},
        {{CLI, "show", "nosuch"},
         1,
         "teskrova: no profile with the id or name \"nosuch\": nothing is stored under the key (ROVA_ERR_NO_KEY "
         "0x40480003)"},
        {{CLI, "interface", "eth2/2"}, 0, ""},
        {{CLI, "interface", "196609"}, 0, ""}, // eth3/1 by index
        {{CLI, "interface", "eth9/9"}, 1, "teskrova: no interface record for eth9/9"},
        {{CLI, "interface", "ge1"}, 2, "is not an interface name"},
        {{CLI, "profiles", "--type", "2"}, 0, ""},
        {{CLI, "profiles", "--type", "two"}, 2, "--type"},
        {{CLI}, 2, "A subcommand is required"},
        {{CLI, "frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{CLI, "--store", "frobnicate", "dump", "--json"}, 3, "teskrova: no store at frobnicate"},
        {{CLI, "--json", "--store", "dir", "frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{CLI, "watch", "--count", "0"}, 2, "--count"},
        {{CLI, "watch", "--count", "-1"}, 2, "--count"},
        {{CLI, "--help"}, 0, ""},
        {{CLI, "show", "--help"}, 0, ""},
        {{CLI, "profiles"}, 2, "no store: give --store DIR or set TESKROVA_STORE", false},
        {{CLI, "--store", "/proc/self/nope/store", "profiles"},
         3,
         "teskrova: no store at /proc/self/nope/store; teskrova-load creates one",
         false},
        {{CLI, "--store", EXAMPLES + "/profiles.json", "profiles"},
         3,
         "teskrova: cannot open the store in " EXAMPLES_DIR_TEXT "/profiles.json: ",
         false},
        {{LOAD, "--store", "/proc/self/nope/store", EXAMPLES + "/profiles.json"},
         3,
         "teskrova-load: cannot open the store in /proc/self/nope/store: ",
         false},
        {{LOAD, "/nonexistent.json"}, 2, "teskrova-load: cannot read /nonexistent.json: No such file or directory"},
        {{LOAD, EXAMPLES + "/profiles.json"}, 2, "no store", false},
        {{LOAD, "--help"}, 0, ""},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const auto &a : c.argv)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result r = run(c.argv, c.with_store ? store_ : "");
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.in_err != '\0') {
            EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
        } else if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        }
    }

    // --json everywhere gives one document.
    const json profiles = json::parse(run({CLI, "--json", "profiles", "--type", "2"}).out);
    EXPECT_EQ(profiles, json::parse(R"({"profiles": [{"id": 12, "name": "servers-jumbo", "type": 2}]})"));
    const json intf = json::parse(run({CLI, "interface", "--json", "eth2/2"}).out);
    EXPECT_EQ(intf, json({{"interface", "eth2/2"}, {"if_index", 131074}, {"id", 11}, {"name", "user-access"}}));
    const json show = json::parse(run({CLI, "show", "--json", "12"}).out);
    EXPECT_EQ(show["mtu"], 9216);
    EXPECT_FALSE(show.contains("access_vlan"));
    EXPECT_EQ(show["interfaces"], json({"eth3/1"}));

    // An output that cannot be written is a failure, not a signal.
    const Result full = run({"/bin/sh", "-c", "exec \"$0\" dump > /dev/full", CLI});
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "teskrova: writing the output failed: No space left on device\n");

    // A dry run writes nothing.
    const json before = dump();
    const Result dry = run({LOAD, "--dry-run", EXAMPLES + "/profiles-edited.json"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_NE(dry.out.find("publish notice 12 \"arbo service-port\""), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("9 changes, 7 notifications (dry run: nothing written)"), std::string::npos) << dry.out;
    EXPECT_EQ(dump(), before);
}

// Faulty input of every kind: exit status 2, the reason, and the store as
// it was. Nothing blocks (a FIFO without a writer) or reads without end.
TEST_F(Tools, FaultyInputIsRefusedWithItsReason) {
    load_ok(EXAMPLES + "/profiles.json");
    const json before = dump();
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir_ + "/big.json";
    std::ofstream(big).close();
    fs::resize_file(big, (uint64_t{256} << 20) + 1);
    std::string dups = R"({"profiles": [{"id": 1, "name": "a")";
    for (int i = 0; i < 60; ++i)
        dups += R"(, "mtu": 1)";
    dups += "}]}";
    // Faults found once the whole file is read (an id, an interface bound
    // twice) are shown in file order among the others; a file of many more
    // faults than are shown counts every one.
    std::string late = R"({"profiles": [{"id": 1, "name": "a", "interfaces": ["eth1/1"], "colour": 1},
        {"id": 1, "name": "b", "colour": 1}, {"id": 3, "name": "c", "interfaces": ["eth1/1"], "colour": 1})";
    for (int i = 3; i < 60; ++i)
        late += R"(, {"id": )" + std::to_string(i + 1) + R"(, "name": "p)" + std::to_string(i) + R"(", "colour": 1})";
    late += "]}";
    std::string empties = R"({"profiles": [{})";
    for (int i = 1; i < 100000; ++i)
        empties += ", {}";
    empties += "]}";
    struct Case {
        const char *what;
        std::string path;
        std::vector<std::string> messages; // each in this order on stderr
    };
    const Case cases[] = {
        {"endless device", "/dev/zero", {"teskrova-load: cannot read /dev/zero: a character device"}},
        {"FIFO without a writer", fifo, {"cannot read " + fifo + ": a FIFO"}},
        {"directory", dir_, {"cannot read " + dir_ + ": a directory"}},
        {"missing", dir_ + "/none.json", {"cannot read " + dir_ + "/none.json: No such file or directory"}},
        {"too large", big, {"cannot read " + big + ": larger than 256 MiB, the most this tool reads"}},
        {"trailing bytes",
         write("t.json", R"({"profiles": []} x)"),
         {"line 1, column 18: syntax error while parsing value - invalid literal; last read: '\"profiles\": []} x'; "
          "expected end of input"}},
        {"NUL and more",
         write("n.json", std::string("{\"profiles\": []}\0garbage", 24)),
         {"line 1, column 17: a NUL byte; nothing may follow the document"}},
        {"number beyond a double",
         write("d.json", R"({"$schema": 1e400, "profiles": []})"),
         {"line 1, column 17: number overflow parsing '1e400'"}},
        {"missing id, one fault",
         write("i.json", R"({"profiles": [{"name": "a"}, {"id": 0, "name": "b"}]})"),
         {"profiles[0].id: missing", "teskrova-load: 1 problem in"}},
        {"file order",
         write("o.json", R"({"profiles": [{"id": 1, "name": "a", "colour": 1},
             {"id": 2, "name": "b", "mtu": 1, "mtu": 2}, {"id": 1, "name": "c"}]})"),
         {"profiles[0].colour: unknown key", "profiles[1].mtu: key written twice in one object",
          "profiles[2].id: 1 is already the id of profiles[0]", "3 problems in"}},
        {"capped",
         write("c.json", dups),
         {"profiles[0].mtu: key written twice", "... and 9 more", "teskrova-load: 59 problems in"}},
        {"found late, shown in file order",
         write("l.json", late),
         {"profiles[0].colour: unknown key", "profiles[1].colour: unknown key",
          "profiles[1].id: 1 is already the id of profiles[0]",
          "profiles[2].interfaces[0]: eth1/1 is already bound at profiles[0].interfaces[0]",
          "profiles[2].colour: unknown key", "profiles[47].colour: unknown key", "... and 12 more",
          "teskrova-load: 62 problems in"}},
        {"many more than shown",
         write("e.json", empties),
         {"profiles[0].id: missing", "profiles[0].name: missing", "profiles[24].name: missing", "... and 199950 more",
          "teskrova-load: 200000 problems in"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Child child({LOAD, c.path}, store_);
        EXPECT_EQ(child.finish(5000), 2) << child.err;
        size_t at = 0;
        for (const std::string &m : c.messages) {
            const size_t found = child.err.find(m, at);
            EXPECT_NE(found, std::string::npos) << m << "\n" << child.err;
            at = found == std::string::npos ? at : found;
        }
        EXPECT_LE(std::count(child.err.begin(), child.err.end(), '\n'), 52) << child.err;
        EXPECT_EQ(child.out, "");
        EXPECT_EQ(dump(), before);
    }
    const Result many = run({LOAD, "--json", dir_ + "/e.json"});
    EXPECT_EQ(many.status, 2);
    const json refused = json::parse(many.err);
    EXPECT_EQ(refused["problems"].size(), 50u);
    EXPECT_EQ(refused["more"], 199950);
    // Standard input, and a file its user cannot read (the reason told).
    const Result piped = run({"/bin/sh", "-c", "exec \"$0\" -q - < \"$1\"", LOAD, EXAMPLES + "/profiles-edited.json"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(dump(), before);
    if (geteuid() == 0 && access("/usr/sbin/runuser", X_OK) == 0) {
        const std::string secret = write("secret.json", R"({"profiles": []})");
        chmod(secret.c_str(), 0600);
        chmod(dir_.c_str(), 0755);
        const Result r = run({"/usr/sbin/runuser", "-u", "nobody", "--", LOAD, secret}, store_);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("cannot read " + secret + ": Permission denied"), std::string::npos) << r.err;
    }
}

// The read commands never create a store; the loader does.
TEST_F(Tools, ReadCommandsRefuseAMissingStore) {
    // SetUp only names the store, so it does not exist yet; the check inside the loop shows that
    // neither command leaves one behind.
    for (const char *sub : {"profiles", "dump"}) {
        const Result r = run({CLI, sub});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "teskrova: no store at " + store_ + "; teskrova-load creates one\n");
        EXPECT_FALSE(fs::exists(store_));
    }
    const Result j = run({CLI, "--json", "profiles"});
    // The error has no code of the library behind it, so both of those keys are present and null.
    EXPECT_EQ(json::parse(j.err), json({{"error", "teskrova: no store at " + store_ + "; teskrova-load creates one"},
                                        {"code", nullptr},
                                        {"text", nullptr}}));
    load_ok(EXAMPLES + "/profiles.json");
    EXPECT_TRUE(fs::is_directory(store_));
}

// A store walk that fails midway is a failure: the loader aborts its batch
// (the store stays as it was, nothing is published), dump prints nothing.
TEST_F(Tools, AFailedStoreWalkIsAFailure) {
    load_ok(EXAMPLES + "/profiles.json");
    const json before = dump();
    const std::vector<std::string> fault = {std::string("LD_PRELOAD=") + TESK_FAIL_SHIM,
                                            "TESK_SHIM_FAIL=rova_getnext:3"};
    const Result load = run({LOAD, EXAMPLES + "/profiles-edited.json"}, store_, fault);
    EXPECT_EQ(load.status, 3) << load.err;
    EXPECT_NE(load.err.find("teskrova-load: cannot read the store, nothing written: the store failed"),
              std::string::npos)
        << load.err;
    EXPECT_EQ(load.out, "");
    EXPECT_EQ(dump(), before);
    // A walk of dump failing: the profile list's (the third rova_getnext of
    // the process; the list does not tell, the commands of the profile it
    // left out do), the command list's. The output is then no document.
    for (const char *nth : {"3", "12"}) {
        SCOPED_TRACE(nth);
        const Result d =
            run({CLI, "dump"}, store_,
                {std::string("LD_PRELOAD=") + TESK_FAIL_SHIM, std::string("TESK_SHIM_FAIL=rova_getnext:") + nth});
        EXPECT_EQ(d.status, 3) << d.err;
        EXPECT_NE(d.err.find("teskrova: cannot read the store"), std::string::npos) << d.err;
        EXPECT_FALSE(json::accept(d.out)) << d.out;
    }
}

// A store of more profiles than dump reads in one range of commands, and
// commands of profiles that are not stored (before the first, between two
// of one range, on both sides of a range's edge, after the last): dump
// warns of each of those in id order, exits 0, and writes every stored
// profile with all of its own commands.
TEST_F(Tools, DumpOfManyProfilesWarnsOfCommandsWithoutTheirProfile) {
    json profiles = json::array();
    for (int i = 0; i < 600; ++i) { // ids 2, 4, ..., 1200
        const std::string n = std::to_string(i);
        profiles.push_back({{"id", 2 * i + 2},
                            {"name", std::string("p").append(n)},
                            {"mtu", 1000 + i},
                            {"commands", {{{"name", "z_raw"}, {"command", std::string("raw ").append(n)}}}}});
    }
    load_ok(write("many.json", json({{"profiles", profiles}}).dump()));
    const uint32_t orphans[] = {1, 511, 513, 515, 5000, 0xffffffffu};
    ASSERT_EQ(standin_store_open(store_.c_str()), 0) << standin_store_error_text();
    for (const uint32_t id : orphans)
        ASSERT_EQ(standin_seed_cmd_u32(id, "config_if_mtu", 1500), 0);
    standin_store_close();

    const Result d = run({CLI, "dump"});
    ASSERT_EQ(d.status, 0) << d.err;
    std::string want;
    for (const uint32_t id : orphans)
        want += "teskrova: dump: command config_if_mtu of profile " + std::to_string(id) +
                ", which is not stored; left out\n";
    EXPECT_EQ(d.err, want);
    const json got = json::parse(d.out);
    ASSERT_EQ(got["profiles"].size(), 600u);
    EXPECT_EQ(got["profiles"][300]["mtu"], 1300);
    EXPECT_EQ(got["profiles"][300]["commands"], json::parse(R"([{"name": "z_raw", "command": "raw 300",
                                                                  "no_form": false}])"));
    // Loading the dump deletes the commands left out, and nothing else.
    const Result again = run({LOAD, write("dumped.json", d.out)});
    EXPECT_EQ(again.status, 0) << again.err;
    std::string deletes;
    for (const uint32_t id : orphans)
        deletes += "delete  command config_if_mtu of profile " + std::to_string(id) + " \"\"\n";
    EXPECT_EQ(again.out.substr(0, deletes.size()), deletes);
    EXPECT_NE(again.out.find("\n6 changes written"), std::string::npos) << again.out;
    const Result clean = run({CLI, "dump"});
    EXPECT_EQ(clean.err, "");
    EXPECT_EQ(clean.out, d.out);
}

// Names a publisher may store that are not UTF-8 (one cut inside a
// character too): every command prints them escaped, JSON stays valid and
// dump, load, dump is byte-exact.
TEST_F(Tools, BytesThatAreNotUtf8GoThroughEveryCommand) {
    // 0xc3 begins a character of two bytes in UTF-8. As the 127th and last byte it stands for a
    // name cut in the middle of a character.
    const std::string cut = std::string(126, 'a') + "\xc3";
    std::string cut_hex;
    // The unsigned type matters: a signed char would make 0xc3 negative, and %02x would then print
    // more than two digits.
    for (unsigned char ch : cut) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", ch);
        cut_hex += h;
    }
    // A text that JSON cannot hold is written as an object with its bytes in hex. 626164 is "bad",
    // then come ff and fe, which never occur in UTF-8, and 6e616d65 is "name".
    const std::string file = write("bytes.json", R"({"profiles": [
      {"id": 1, "name": {"hex": "626164fffe6e616d65"}, "description": "tab\there",
       "interfaces": ["eth1/1"], "commands": [{"name": {"hex": "ff"}, "command": {"hex": "6d74752001"}}]},
      {"id": 2, "name": {"hex": ")" + cut_hex + R"("}, "mtu": 1500}]})");
    load_ok(EXAMPLES + "/profiles.json"); // makes the store
    Child watcher({CLI, "watch", "--count", "3"}, store_);
    ASSERT_TRUE(watcher.read_until([&] { return watcher.err.find("watching") != std::string::npos; }, 10000));
    load_ok(file);
    EXPECT_EQ(watcher.finish(), 0) << watcher.err;
    EXPECT_NE(watcher.out.find("\"bad\\xff\\xfename\""), std::string::npos) << watcher.out;

    const Result text = run({CLI, "profiles"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("bad\\xff\\xfename"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(std::string(126, 'a') + "\\xc3"), std::string::npos) << text.out;
    const json profiles = json::parse(run({CLI, "--json", "profiles"}).out);
    EXPECT_EQ(profiles["profiles"][0]["name"], json({{"hex", "626164fffe6e616d65"}}));
    const Result show = run({CLI, "show", "1"});
    EXPECT_EQ(show.status, 0) << show.err;
    // The text output also escapes the tab, a valid character, because it would disturb the rows.
    // JSON has its own escape for it and keeps the description a plain string.
    EXPECT_NE(show.out.find("tab\\x09here"), std::string::npos) << show.out;
    const json shown = json::parse(run({CLI, "--json", "show", "1"}).out);
    EXPECT_EQ(shown["description"], "tab\there");
    const json intf = json::parse(run({CLI, "--json", "interface", "eth1/1"}).out);
    EXPECT_EQ(intf["name"], json({{"hex", "626164fffe6e616d65"}}));

    const Result d1 = run({CLI, "dump"});
    ASSERT_EQ(d1.status, 0) << d1.err;
    const json first = json::parse(d1.out);
    EXPECT_EQ(first["profiles"][1]["name"], json({{"hex", cut_hex}}));
    // This command was given in hex, but its bytes are valid UTF-8, so the dump writes it as a
    // string. Hex is kept for what a string cannot hold.
    EXPECT_EQ(first["profiles"][0]["commands"][0]["command"], "mtu \x01");
    EXPECT_EQ(first["profiles"][0]["commands"][0]["name"], json({{"hex", "ff"}}));
    const std::string fresh = dir_ + "/fresh";
    ASSERT_EQ(run({LOAD, "-q", write("d1.json", d1.out)}, fresh).status, 0);
    const Result d2 = run({CLI, "dump"}, fresh);
    // Compared as text and not as parsed JSON, so the order of keys and the layout have to be the
    // same too. The new store makes sure that the second dump comes from the first alone.
    EXPECT_EQ(d2.out, d1.out);
}

// A typed VLAN list of any length: the command text is cut at a range
// boundary with "...", the value keeps every range and dump writes it whole.
TEST_F(Tools, LongVlanListsRoundTrip) {
    std::string list;
    // The odd numbers from 1 to 999 give 500 ranges of one VLAN each, with no neighbours that
    // could be joined into a shorter list.
    for (int v = 1; v < 1000; v += 2)
        list.append(list.empty() ? "" : ",").append(std::to_string(v));
    const std::string file = write("long.json", R"({"profiles": [{"id": 1, "name": "a", "trunk_allowed_vlans": ")" +
                                                    list + R"(", "pvlan_trunk_allowed_vlans": "5-10,7",
                               "commands": [{"name": "x", "value": "3,1"}]}]})");
    // The dry run prints the command text of each change, which is where the shortened list can be
    // seen.
    const Result dry = run({LOAD, "-n", file});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const size_t at = dry.out.find("\"switchport trunk allowed vlan 1,3,5,");
    ASSERT_NE(at, std::string::npos) << dry.out;
    // From behind the opening quote to the closing one, so the length checked next is that of the
    // stored text alone.
    const std::string text = dry.out.substr(at + 1, dry.out.find('"', at + 1) - at - 1);
    EXPECT_LE(text.size(), 127u);
    // The comma before the dots shows that the last range kept is whole: a cut inside a number
    // would have a digit there.
    EXPECT_EQ(text.substr(text.size() - 4), ",...");
    EXPECT_NE(dry.err.find("profiles[0].pvlan_trunk_allowed_vlans: warning: VLAN ranges out of order or overlapping"),
              std::string::npos)
        << dry.err;
    EXPECT_NE(dry.err.find("profiles[0].commands[0].value: warning: VLAN ranges out of order"), std::string::npos)
        << dry.err;
    load_ok(file);
    const json d = dump();
    EXPECT_EQ(d["profiles"][0]["trunk_allowed_vlans"], list);
    // An unordered or overlapping list draws a warning and is still loaded, with its ranges in the
    // order written.
    EXPECT_EQ(d["profiles"][0]["commands"][0]["value"], "3,1");
    EXPECT_EQ(d["profiles"][0]["pvlan_trunk_allowed_vlans"], "5-10,7");
    const json show = json::parse(run({CLI, "--json", "show", "1"}).out);
    EXPECT_EQ(show["trunk_allowed_vlans"], list);
    EXPECT_EQ(run({LOAD, write("d.json", d.dump())}).out, "no changes\n");
}

// The code block that follows "<!-- MARK -->" in docs/FILE, each line
// without its indentation (a block within a list item); "" when the mark is
// missing.
std::string doc_block(const std::string &file, const std::string &mark) {
    std::ifstream f(std::string(TESK_DOCS_DIR) + "/" + file);
    const std::string doc((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = doc.find("<!-- " + mark + " -->");
    EXPECT_NE(at, std::string::npos) << file << ": " << mark;
    if (at == std::string::npos)
        return "";
    const size_t fence = doc.find("```", at);
    std::istringstream lines(doc.substr(doc.find('\n', fence) + 1));
    std::string block;
    for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.starts_with("```"))
            break;
        block += line + "\n";
    }
    return block;
}

// The example of each command's JSON in docs/cli.md ("<!-- json-example:
// NAME -->" before a ```json block).
json cli_example(const std::string &name) {
    return json::parse(doc_block("cli.md", "json-example: " + name));
}

// The names and kinds of a document's values (lists by their first element).
json shape(const json &j) {
    if (j.is_object()) {
        json s = json::object();
        for (const auto &[k, v] : j.items())
            s[k] = shape(v);
        return s;
    }
    if (j.is_array())
        return j.empty() ? json::array() : json::array({shape(j[0])});
    return j.is_number() ? "number" : j.type_name();
}

// Every command's JSON is what docs/cli.md shows: the same document where
// the example is a store's own content, the same fields and kinds elsewhere.
TEST_F(Tools, JsonOutputIsWhatTheManualShows) {
    load_ok(EXAMPLES + "/profiles.json");
    // The manual's example was taken from this very store content, so the values are compared and
    // not just the shape.
    EXPECT_EQ(json::parse(run({CLI, "--json", "profiles", "--type", "2"}).out), cli_example("profiles"));
    EXPECT_EQ(json::parse(run({CLI, "--json", "interface", "eth2/2"}).out), cli_example("interface"));

    Child watcher({CLI, "watch", "--json", "--count", "1"}, store_);
    ASSERT_TRUE(watcher.read_until([&] { return watcher.err.find("watching") != std::string::npos; }, 10000));
    const Result load = run({LOAD, "--json", EXAMPLES + "/profiles-edited.json"});
    ASSERT_EQ(load.status, 0) << load.err;
    // Compared by shape, because the figures and texts in the manual need not be those of this
    // load.
    EXPECT_EQ(shape(json::parse(load.out)), shape(cli_example("load")));
    ASSERT_EQ(watcher.finish(), 0);
    EXPECT_EQ(shape(json::parse(watcher.out)), shape(cli_example("watch")));

    // show and dump give back the profile each example shows.
    const std::string fresh = dir_ + "/fresh";
    const json profile = cli_example("show");
    // The example of show is itself a valid profile: wrapped in a profiles list it can be loaded,
    // and show must then return it unchanged.
    ASSERT_EQ(run({LOAD, "-q", write("show.json", json({{"profiles", {profile}}}).dump())}, fresh).status, 0);
    EXPECT_EQ(json::parse(run({CLI, "--json", "show", "--id", "10"}, fresh).out), profile);
    const std::string other = dir_ + "/other";
    ASSERT_EQ(run({LOAD, "-q", write("dump.json", cli_example("dump").dump())}, other).status, 0);
    EXPECT_EQ(json::parse(run({CLI, "dump"}, other).out), cli_example("dump"));

    // A failure in JSON mode: one object on standard error, nothing else.
    const Result missing = run({CLI, "--json", "show", "nosuch"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(shape(json::parse(missing.err)), shape(cli_example("error")));
    for (const std::vector<std::string> &usage :
         {std::vector<std::string>{CLI, "--json"}, std::vector<std::string>{LOAD, "--json", "--frobnicate", "x"}}) {
        const Result u = run(usage);
        EXPECT_EQ(u.status, 2);
        const json j = json::parse(u.err);
        EXPECT_EQ(j["code"], nullptr);
        EXPECT_EQ(j["text"], nullptr);
        // rfind with position 0 looks only at the start of the text, so 0 means that the message
        // begins with the tool's name.
        EXPECT_EQ(j["error"].get<std::string>().rfind(usage[0] == CLI ? "teskrova: " : "teskrova-load: ", 0), 0u);
    }
    const Result bad = run({LOAD, "--json", write("bad.json", R"({"profiles": [{"id": 1}]})")});
    EXPECT_EQ(bad.status, 2);
    const json e = json::parse(bad.err);
    // A faulty file is reported in JSON as a list of places and messages, so a caller need not
    // take the text lines apart.
    EXPECT_EQ(e["problems"], json::parse(R"([{"place": "profiles[0].name", "message": "missing"}])"));
}

// The store errors the docs show ("<!-- error-example: NAME -->" before a
// block) are what the tools print: each is made and its standard error
// compared, the test's scratch directory written as the docs' /srv/store.
TEST_F(Tools, StoreErrorsAreWhatTheDocsShow) {
    load_ok(EXAMPLES + "/profiles.json");
    const std::string refused = dir_ + "/refused";
    ASSERT_EQ(run({LOAD, "-q", EXAMPLES + "/profiles.json"}, refused).status, 0);
    fs::remove_all(refused + "/subscribers");
    fs::create_directory_symlink(dir_, refused + "/subscribers");
    struct Case {
        const char *doc, *name;
        std::vector<std::string> argv;
        std::string store;
    };
    const Case cases[] = {
        {"cli.md", "no-store", {CLI, "--store", "/nonexistent/store", "profiles"}, ""},
        {"cli.md", "not-a-store", {CLI, "--store", "/etc/passwd", "profiles"}, ""},
        {"cli.md", "not-found", {CLI, "show", "nosuch"}, store_},
        {"host-store.md", "refused-open", {LOAD, "--store", refused, EXAMPLES + "/profiles.json"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.doc) + ": " + c.name);
        const Result r = run(c.argv, c.store);
        EXPECT_NE(r.status, 0);
        std::string err = r.err;
        for (size_t at; (at = err.find(refused)) != std::string::npos;)
            err.replace(at, refused.size(), "/srv/store");
        EXPECT_EQ(err, doc_block(c.doc, std::string("error-example: ") + c.name));
    }
}

// follow: a JSON line per change the view takes, in the manual's form; at
// SIGTERM the view in exactly the form of a dump of the store, exit 0.
TEST_F(Tools, FollowPrintsEachChangeAndEndsWithTheDump) {
    load_ok(EXAMPLES + "/profiles.json");
    const std::string final_file = dir_ + "/final.json";
    Child follower({CLI, "follow", "--json", "--final", final_file}, store_);
    ASSERT_TRUE(follower.read_until([&] { return follower.err.find("following 4 profiles") != std::string::npos; },
                                    10000))
        << follower.err;
    ASSERT_EQ(run({LOAD, "-q", EXAMPLES + "/profiles-edited.json"}).status, 0);
    ASSERT_TRUE(follower.read_until(
        [&] { return std::count(follower.out.begin(), follower.out.end(), '\n') >= 4; }, 10000))
        << follower.out;
    follower.signal(SIGTERM);
    ASSERT_EQ(follower.finish(), 0) << follower.err;

    std::vector<json> lines;
    std::istringstream in(follower.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(json::parse(l));
    ASSERT_EQ(lines.size(), 4u) << follower.out;
    EXPECT_EQ(lines[2], cli_example("follow"));
    EXPECT_EQ(lines[0]["values"], json::parse(R"({
        "description": {"old": "Trunk to the distribution layer", "new": "Trunk to the distribution layer, 2 x 100G"},
        "trunk_allowed_vlans": {"old": "1-10,100-200", "new": "1-10,100-250"}})"));
    EXPECT_EQ(lines[1]["parts"], json({"interfaces"}));
    EXPECT_EQ(lines[3]["kind"], "removed");
    EXPECT_EQ(lines[3]["id"], 13);

    const Result now = run({CLI, "dump"});
    std::ifstream f(final_file);
    const std::string written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, now.out);
    EXPECT_FALSE(fs::exists(final_file + ".part"));
}

// show: the settings as the configuration writes them, "(none)" for an
// empty list, every other command as stored; --id and --name choose.
TEST_F(Tools, ShowTellsEveryStoredCommand) {
    // The first profile has the name "8" and the second has the id 8, so a bare "8" fits both.
    // Mode 5 has no word of its own, and the empty VLAN list is a stored setting, unlike one left
    // out.
    load_ok(write("show.json", R"({"profiles": [
      {"id": 7, "name": "8", "switchport_mode": "access", "trunk_allowed_vlans": "",
       "commands": [{"name": "storm", "command": "storm-control broadcast level 10", "value": 10}]},
      {"id": 8, "name": "seven", "switchport_mode": 5}]})"));
    const Result text = run({CLI, "show", "--id", "7"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Rows of label and value, the padding between them dropped.
    std::string rows;
    // Drops a space when another one follows, so a run of padding shrinks to its last space and
    // the rows can be matched whatever the column width.
    for (size_t i = 0; i < text.out.size(); ++i)
        if (!(text.out[i] == ' ' && i + 1 < text.out.size() && text.out[i + 1] == ' '))
            rows += text.out[i];
    for (const char *row : {"switchport mode access\n", "trunk allowed vlans (none)\n",
                            "command storm \"storm-control broadcast level 10\" value 10\n", "interfaces (none)\n"})
        EXPECT_NE(rows.find(row), std::string::npos) << row << rows;
    // --name looks at names alone and finds profile 7, while the bare argument in the next line is
    // tried as an id first and finds profile 8.
    EXPECT_EQ(json::parse(run({CLI, "--json", "show", "--name", "8"}).out)["id"], 7);
    EXPECT_EQ(json::parse(run({CLI, "--json", "show", "8"}).out)["id"], 8); // an id first
    EXPECT_EQ(json::parse(run({CLI, "--json", "show", "8"}).out)["switchport_mode"], 5);
    // There is a profile with the id 7 but none with that name, so --name must not fall back to
    // the id.
    const Result none = run({CLI, "show", "--name", "7"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "teskrova: no profile with the name \"7\": nothing is stored under the key "
                        "(ROVA_ERR_NO_KEY 0x40480003)\n");
}

} // namespace
