// SPDX-License-Identifier: Apache-2.0
// What the tests across processes share: a helper process started with
// fork and exec, and a fixture that gives each test a store directory of
// its own.
#ifndef TESK_XPROC_CHILD_H
#define TESK_XPROC_CHILD_H

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standin.h"

#ifndef XPROC_HELPER
#error "XPROC_HELPER: path of the helper program"
#endif

namespace xproc {

using Clock = std::chrono::steady_clock;

// One helper process and the read end of its standard output.
class Child {
  public:
    // Runs the helper with `args`, or `program` (its standard error with its
    // output) when given.
    Child(const std::string &store, std::vector<std::string> args, std::vector<std::string> env = {},
          const std::string &program = "") {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            if (!program.empty())
                dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            setenv("TESKROVA_STORE", store.c_str(), 1);
            for (const std::string &e : env)
                putenv(const_cast<char *>(e.c_str()));
            const std::string run = program.empty() ? XPROC_HELPER : program;
            args.insert(args.begin(), run);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(run.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }

    // The next line of output, "" at the end or after `ms`.
    std::string line(int ms = 10000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
                return "";
            char chunk[512];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Waits for the exit; the exit status, or -1 (and the process killed)
    // after `ms`, or 128 + the signal that ended it.
    int wait(int ms = 20000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                reaped_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void kill_now() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buf_;
};

class Xproc : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string path = (std::filesystem::temp_directory_path() / "teskrova-xproc-XXXXXX").string();
        ASSERT_NE(mkdtemp(path.data()), nullptr);
        dir_ = path + "/store"; // created by the first process that opens it
    }
    void TearDown() override {
        standin_store_close();
        std::filesystem::remove_all(std::filesystem::path(dir_).parent_path());
    }
    std::string dir_;
};

// The line's number after `word`, or -1.
inline long long number_after(const std::string &line, const std::string &word) {
    const size_t at = line.find(word + " ");
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + word.size() + 1);
}

// The summary line of a reader (the helper's "reader" role), checked as
// every test wants it: ready, answers, exit 0, no failure beyond the
// documented ones.
inline std::string reader_summary(Child &r) {
    EXPECT_EQ(r.line(), "ready");
    const std::string summary = r.line(30000);
    EXPECT_EQ(r.wait(), 0) << summary;
    EXPECT_EQ(summary.rfind("answers ", 0), 0u) << summary;
    EXPECT_EQ(number_after(summary, "documented_failures"), 0) << summary;
    return summary;
}

// All of a child's output until it ends, and its exit status.
inline std::pair<std::string, int> finish(Child &c, int ms = 20000) {
    std::string out;
    for (std::string l = c.line(ms); !l.empty(); l = c.line(ms))
        out += l + "\n";
    return {out, c.wait(ms)};
}

} // namespace xproc

#endif // TESK_XPROC_CHILD_H
