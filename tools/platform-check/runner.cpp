// SPDX-License-Identifier: Apache-2.0
#include "runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace platform_check {

namespace {

// The result as the child writes it: status, then the detail and the carry,
// each as a 32-bit length and its bytes.
void put_text(std::string &out, const std::string &s) {
    // The length goes out in the machine's own byte order, as the reader is the process this one
    // was forked from.
    const auto n = static_cast<uint32_t>(s.size());
    out.append(reinterpret_cast<const char *>(&n), sizeof n);
    out += s;
}

// Takes one text at `*at` and moves `*at` past it; false when the input ends inside the length or
// the bytes. `*at` must not be past the end on entry, or the subtraction would wrap.
bool take_text(const std::string &in, size_t *at, std::string *s) {
    uint32_t n = 0;
    if (in.size() - *at < sizeof n)
        return false;
    std::memcpy(&n, in.data() + *at, sizeof n);
    *at += sizeof n;
    // Comparing with what is left, not adding `n` to the position, keeps a huge length from
    // overflowing.
    if (in.size() - *at < n)
        return false;
    s->assign(in, *at, n);
    *at += n;
    return true;
}

// The input must be used up exactly: detail "no" with an empty carry is 1 + 4 + 2 + 4 = 11 bytes,
// and a longer or shorter input is refused. On false `*r` may be partly filled.
bool decode(const std::string &in, Result *r) {
    if (in.empty() || in[0] > static_cast<char>(Status::info))
        return false;
    r->status = static_cast<Status>(in[0]);
    size_t at = 1;
    return take_text(in, &at, &r->detail) && take_text(in, &at, &r->carry) && at == in.size();
}

// A pipe may take only part of the bytes, hence the loop. On an error it gives up silently; the
// parent then finds a result that decode() refuses.
void write_all(int fd, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

Result in_child(const Check &check, Run run) {
    const std::string load_error = load(run.options.target);
    if (!load_error.empty()) {
        // True when the error text begins with "the platform"; the hint on --platform is added
        // only then, and only if no platform was named.
        const bool platform = load_error.rfind("the platform", 0) == 0;
        return {Status::fail,
                "not loaded: " + load_error +
                    (platform && !run.options.target.named
                         ? " (no --platform given: the stand-in is the default; name the device's platform with "
                           "--platform)"
                         : ""),
                {}};
    }
    // Comes after load(), as it calls into the platform, and before the check, which may look for
    // those keys. If it fails, the check is not run.
    if (check.probe_keys && run.options.scratch)
        if (std::string e = restore_probe_keys(run); !e.empty())
            return {Status::fail, e, {}};
    return check.run(run);
}

[[noreturn]] void child(int fd, const Check &check, const Run &run) {
    // What the platform prints stays out of the report on standard output.
    (void)dup2(STDERR_FILENO, STDOUT_FILENO);
    Result r;
    try {
        r = in_child(check, run);
    } catch (const std::exception &e) {
        r = {Status::fail, std::string("the check could not run: ") + e.what(), {}};
    }
    std::string out(1, static_cast<char>(r.status));
    put_text(out, r.detail);
    put_text(out, r.carry);
    write_all(fd, out);
    // Leaves without exit handlers or a flush of stdio buffers copied from the parent; ending also
    // closes the pipe, which tells the parent the result is complete.
    _exit(0);
}

// Both lookups may yield null for an unknown number, shown as "?". Signal 11 on Linux gives
// "signal 11 (SIGSEGV, Segmentation fault)".
std::string signal_name(int sig) {
    const char *abbrev = sigabbrev_np(sig);
    const char *text = strsignal(sig);
    char buf[96];
    std::snprintf(buf, sizeof buf, "signal %d (SIG%s, %s)", sig, abbrev != nullptr ? abbrev : "?",
                  text != nullptr ? text : "?");
    return buf;
}

// Reads the child's result until it closes the pipe or `ms` have passed.
bool read_until(int fd, int ms, std::string *in) {
    using clock = std::chrono::steady_clock;
    // One fixed deadline on a steady clock: neither interrupted calls, nor many small reads, nor a
    // change of the system time extend the limit.
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // A negative timeout would make poll() wait without end, so the loop stops before passing
        // one.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // the time is up (or the pipe cannot be watched): the child is stopped
        char buf[4096];
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means that no process holds the write end any more. A read error ends here too, and
        // decode() then judges what arrived.
        if (got <= 0)
            return true;
        in->append(buf, static_cast<size_t>(got));
    }
}

} // namespace

Result run_isolated(const Check &check, const Run &run) {
    int fds[2];
    if (pipe(fds) != 0)
        return {Status::fail, std::string("no pipe for the check's process: ") + std::strerror(errno), {}};
    // Text still buffered would be copied into the child by fork() and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {Status::fail, std::string("the check's process could not start: ") + std::strerror(errno), {}};
    }
    if (pid == 0) {
        close(fds[0]);
        child(fds[1], check, run);
    }
    // While the parent held its own write end, read_until() would never see the end of the pipe.
    close(fds[1]);
    // With timeout_ms 5000 and wait_ms 1000, a check that waits gets 8000 ms and any other 5000.
    const int limit = run.options.timeout_ms + (check.waits ? 3 * run.options.wait_ms : 0);
    std::string in;
    // The pipe is emptied before waitpid(): a child with a result larger than the pipe holds would
    // block in its write and never exit.
    const bool ended = read_until(fds[0], limit, &in);
    close(fds[0]);
    if (!ended)
        (void)kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Result r;
    // Tested before the signal, since the SIGKILL sent above would otherwise be reported as a
    // crash.
    if (!ended)
        return {Status::fail, "timed out: no result within " + std::to_string(limit) + " ms (the process was killed)", {}};
    if (WIFSIGNALED(status))
        return {Status::fail, "crashed: the check's process ended by " + signal_name(WTERMSIG(status)), {}};
    // Even exit status 0 counts as a crash when no whole result came.
    if (!decode(in, &r)) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return {Status::fail, "crashed: the check's process exited with status " + std::to_string(code) +
                                  " without a result",
                {}};
    }
    return r;
}

} // namespace platform_check
