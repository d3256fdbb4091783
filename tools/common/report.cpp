// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <CLI/CLI.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "stored_bytes.h"
#include "host.h"
#include "standin.h"
#include "teskrova.h"

namespace teskrova_tools {

// Standard output is left alone, so a note never mixes with the tool's answer there.
void Report::note(const std::string &text) const {
    std::fprintf(stderr, "%s: %s\n", prog_, text.c_str());
    std::fflush(stderr);
}

int Report::fail(int status, const std::string &what) const {
    return fail(status, what, Json::object());
}

// Codes that share their upper 16 bits with STANDIN_ERR_STORE count as store codes even when
// `store` is false; ROVA_ERR_NO_KEY is excepted unless the caller sets `store`.
int Report::fail(int status, const std::string &what, uint32_t rc, bool store) const {
    // A store code of the platform passed on by the library: the
    // platform's reason belongs to it.
    store = store || ((rc & 0xFFFF0000u) == (STANDIN_ERR_STORE & 0xFFFF0000u) && rc != ROVA_ERR_NO_KEY);
    if (!json)
        return fail(status, what + ": " + (store ? store_text(rc) : code_text(rc)), Json::object());
    // In JSON mode the code stays out of the message: it travels in `extra` and replaces the null
    // fields set by the overload called below.
    Json extra = Json::object();
    put_code(extra, rc);
    if (store)
        extra["reason"] = text_json(standin_store_error_text());
    return fail(status, what, extra);
}

int Report::fail(int status, const std::string &what, const Json &extra) const {
    if (json) {
        Json j = Json::object();
        j["error"] = text_json(std::string(prog_) + ": " + what);
        // Both keys are set to null first, so they are present even for a failure without a result
        // code; the merge then overwrites them where `extra` has the same key.
        j["code"] = nullptr;
        j["text"] = nullptr;
        for (const auto &[k, v] : extra.items())
            j[k] = v;
        std::fprintf(stderr, "%s\n", j.dump().c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", prog_, what.c_str());
    }
    return status;
}

void Report::print_json(const Json &j, bool compact) {
    const std::string s = compact ? j.dump() : j.dump(2);
    // The write result is not checked here; run_tool() finds a failure later through the stream's
    // error flag.
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fputc('\n', stdout);
}

void put_code(Json &j, uint32_t rc) {
    j["code"] = rc;
    j["text"] = text_json(tesk_strerror(rc));
}

void name_messages(CLI::App &app, const char *prog) {
    // The lambda is kept by `app` after this function returns, so it captures its own copy of the
    // name.
    const std::string name = prog;
    app.failure_message(
        [name](const CLI::App *a, const CLI::Error &e) { return name + ": " + CLI::FailureMessage::simple(a, e); });
}

namespace {

// The word given where a command was wanted, when no command was named:
// what the parse left over (an option's value is taken by its option).
std::optional<std::string> unknown_command(const CLI::App &app) {
    if (app.get_subcommands([](const CLI::App *) { return true; }).empty() || !app.get_subcommands().empty())
        return std::nullopt;
    const std::vector<std::string> left = app.remaining();
    if (left.empty() || left.front().starts_with("-"))
        return std::nullopt;
    return left.front();
}

} // namespace

int usage_failure(CLI::App &app, const CLI::Error &error, int argc, char **argv, const char *prog) {
    // "unknown command 'bogus'" rather than that a command is required.
    const std::optional<std::string> unknown = unknown_command(app);
    const CLI::ParseError named("unknown command '" + unknown.value_or("") + "'", CLI::ExitCodes::ExtrasError);
    const CLI::Error &e = unknown ? named : error;
    bool json = false;
    for (int i = 1; i < argc; ++i)
        json = json || std::strcmp(argv[i], "--json") == 0;
    if (e.get_exit_code() == 0 || !json) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : EXIT_USAGE;
    }
    Report report(prog);
    report.json = true;
    return report.fail(EXIT_USAGE, e.what());
}

namespace {

// Why writing standard output failed: `err` when the last flush told it,
// else (a write failed earlier, its errno long gone) what the output's file
// shows: a full file system, or the file size limit reached.
int output_errno(int err) {
    if (err != 0 && err != EIO)
        return err;
    struct statvfs fs;
    struct stat st;
    struct rlimit lim;
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        if (fstatvfs(STDOUT_FILENO, &fs) == 0 && fs.f_bavail == 0)
            return ENOSPC;
        if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
            static_cast<uint64_t>(st.st_size) + BUFSIZ >= lim.rlim_cur)
            return EFBIG;
    }
    return err != 0 ? err : EIO;
}

} // namespace

int run_tool(const Report &report, const std::function<int()> &body) {
    // A closed output is told by write errors, which are checked below, and
    // so is a file grown to the size limit (EFBIG instead of SIGXFSZ).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    int status = EXIT_PLATFORM;
    try {
        status = body();
    } catch (const std::bad_alloc &) {
        return report.fail(EXIT_PLATFORM, "out of memory");
    } catch (const std::exception &e) {
        return report.fail(EXIT_PLATFORM, std::string("failed: ") + e.what());
    } catch (...) {
        return report.fail(EXIT_PLATFORM, "failed");
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = output_errno(errno);
        std::fprintf(stderr, "%s: writing the output failed: %s\n", report.prog(), std::strerror(err));
        return status == EXIT_FOUND ? EXIT_PLATFORM : status;
    }
    return status;
}

} // namespace teskrova_tools
