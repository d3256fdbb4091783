// SPDX-License-Identifier: Apache-2.0
// Capture and replay of notifications.
//
// `watch --capture FILE` writes every received notification, as received,
// into a capture file (capture.h); `replay FILE` publishes each captured
// payload again, unchanged, with the original spacing between them (scaled
// by --speed, none with --fast). A payload the library refuses is replayed
// all the same, and counted as malformed in the summary.
#include "replay.h"

#include <CLI/CLI.hpp>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "standin.h"

namespace teskrova_tools {

namespace {

// Waits until `deadline` or until `stop_fd` is readable; false when stopped.
bool wait_until(std::chrono::steady_clock::time_point deadline, int stop_fd) {
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd p = {stop_fd, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<long long>(ms, 60000)));
        if (n > 0)
            return false;
        if (n < 0 && errno != EINTR)
            return true;
    }
}

double seconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

} // namespace

// ---- watch --capture ----------------------------------------------------------

bool WatchCapture::open(const std::string &path, std::string &error) {
    if (path.empty())
        return true;
    // The transport hands over only datagrams whose sender is the store
    // directory's owner (the rest are dropped and counted): that owner is
    // the sender of every notification received.
    struct stat st;
    const char *dir = standin_store_dir();
    if (dir != nullptr && stat(dir, &st) == 0)
        sender_uid_ = static_cast<uint32_t>(st.st_uid);
    return out_.open(path, error);
}

bool WatchCapture::record(const nubo_msg *msg, const timespec &time, uint32_t missed, std::string &error) {
    if (!out_.is_open())
        return true;
    const timeval at{time.tv_sec, static_cast<suseconds_t>(time.tv_nsec / 1000)};
    const uint32_t size = nubo_payload_size(msg);
    const void *payload = halm_rova_msg_payload_get(msg);
    if (payload == nullptr && size != 0) {
        error = "a received message of " + std::to_string(size) + " bytes has no payload";
        return false;
    }
    return out_.write(at, sender_uid_, missed, payload, size, error);
}

bool WatchCapture::close(std::string &error) {
    return out_.close(error);
}

// ---- replay -------------------------------------------------------------------

CLI::App *add_replay_command(CLI::App &app, ReplayOptions &opts) {
    CLI::App *replay =
        app.add_subcommand("replay", "publish the notifications of a capture file (watch --capture) again");
    replay->add_option("FILE", opts.file, "capture file")->required();
    replay->add_option("--speed", opts.speed, "play X times as fast as captured (default 1)");
    replay->add_flag("--fast", opts.fast, "no waits between notifications");
    replay->add_option("--count", opts.count, "stop after N notifications (default: all)");
    replay->add_flag("--check", opts.check,
                     "decode every notification and count the malformed, publishing nothing (no store needed)");
    return replay;
}

int watch_capturing(const Report &report, WatchOptions options, const std::string &capture_path) {
    WatchCapture capture;
    std::string error;
    if (!capture.open(capture_path, error))
        return report.fail(EXIT_USAGE, "watch: " + error);
    if (capture.active())
        options.hooks.emplace_back(
            [&](const Received &r) { return capture.record(r.msg, r.time, r.missed, error); });
    const int status = watch(report, options);
    if (!error.empty())
        return report.fail(EXIT_PLATFORM, "watch: " + error);
    if (!capture.close(error))
        return report.fail(EXIT_PLATFORM, "watch: " + error);
    return status;
}

namespace {

// What a replay did, for its summary.
struct ReplayTally {
    uint64_t sent = 0, malformed = 0, failed = 0, reached = 0, missed = 0;
    bool stopped = false;
};

// Waits for record `r`'s place on the captured time line, counted from the
// first record (at `first` seconds) and the replay's `start`, so that waits
// do not add up their errors; false when stopped meanwhile.
bool wait_for_place(const ReplayOptions &opts, std::chrono::steady_clock::time_point start, double first,
                    const CaptureRecord &r, int stop_fd) {
    const double at = std::max(0.0, seconds(r.time) - first) / opts.speed;
    const auto deadline =
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(at));
    return wait_until(deadline, stop_fd);
}

// Publishes packet `packet` of the capture and counts it; a payload the
// library refuses is published all the same, and counted as malformed.
// Returns the exit status it calls for (EXIT_FOUND when it went out whole);
// `published` tells whether it went out.
int publish_captured(const Report &report, const CaptureRecord &r, uint64_t packet, ReplayTally &t, bool &published) {
    const auto size = static_cast<uint32_t>(r.payload.size());
    if (notification_refusal(r.payload.data(), r.payload.size()) != 0)
        ++t.malformed;
    standin_publish_result result;
    std::memset(&result, 0, sizeof result);
    const uint32_t rc = standin_publish_counted(r.payload.data(), size, &result);
    t.reached += result.reached;
    t.missed += result.missed;
    published = rc == 0 || (rc == STANDIN_ERR_NOTIFY && result.missed != 0);
    if (!published) {
        ++t.failed;
        return report.fail(EXIT_PLATFORM, "replay: packet " + std::to_string(packet) + ": cannot publish", rc, true);
    }
    ++t.sent;
    if (rc == 0)
        return EXIT_FOUND;
    // Sent: the others have it.
    report.note("replay: packet " + std::to_string(packet) + ": " + missed_text(result));
    return EXIT_PLATFORM;
}

// --check: the notifications decoded, and how many the library refuses.
void print_check_summary(const Report &report, const ReplayTally &t) {
    if (report.json)
        Report::print_json({{"checked", t.sent}, {"malformed", t.malformed}}, true);
    else
        std::printf("%s checked (%s malformed)\n",
                    (std::to_string(t.sent) + (t.sent == 1 ? " notification" : " notifications")).c_str(),
                    std::to_string(t.malformed).c_str());
}

void print_replay_summary(const Report &report, const ReplayTally &t) {
    if (report.json) {
        Report::print_json({{"replayed", t.sent},
                            {"malformed", t.malformed},
                            {"not_published", t.failed},
                            {"reached", t.reached},
                            {"missed", t.missed},
                            {"stopped", t.stopped}},
                           true);
        return;
    }
    std::string summary = std::to_string(t.sent) + (t.sent == 1 ? " notification" : " notifications") + " replayed (" +
                          std::to_string(t.malformed) + " malformed): reached " + std::to_string(t.reached) +
                          ", missed " + std::to_string(t.missed);
    if (t.failed != 0)
        summary += ", " + std::to_string(t.failed) + " not published";
    if (t.stopped)
        summary += ", stopped";
    std::printf("%s\n", summary.c_str());
}

} // namespace

int cmd_replay(const Report &report, const ReplayOptions &opts) {
    // Ctrl-C and SIGTERM stop a replay between two notifications.
    const int stop_fd = catch_stop_signals();
    if (stop_fd < 0)
        return report.fail(EXIT_PLATFORM, std::string("replay: pipe: ") + std::strerror(errno));
    if (!std::isfinite(opts.speed) || opts.speed <= 0)
        return report.fail(EXIT_USAGE, "replay: --speed must be a positive number");
    CaptureReader in;
    std::string error;
    if (!in.open(opts.file, error))
        return report.fail(EXIT_USAGE, "replay: " + error);

    ReplayTally t;
    int status = EXIT_FOUND;
    double first = 0;
    const auto start = std::chrono::steady_clock::now();
    CaptureRecord r;
    while (opts.count == 0 || t.sent + t.failed < opts.count) {
        const CaptureReader::Next got = in.next(r, error);
        if (got == CaptureReader::Next::End)
            break;
        if (got == CaptureReader::Next::Error) {
            status = report.fail(EXIT_USAGE, "replay: " + opts.file + ": " + error);
            break;
        }
        if (in.packets() == 1)
            first = seconds(r.time);
        if (opts.check) {
            t.malformed += notification_refusal(r.payload.data(), r.payload.size()) != 0 ? 1 : 0;
            ++t.sent;
            continue;
        }
        if (!opts.fast && !wait_for_place(opts, start, first, r, stop_fd)) {
            t.stopped = true;
            break;
        }
        bool published = false;
        if (const int s = publish_captured(report, r, in.packets(), t, published); s != EXIT_FOUND)
            status = s;
        if (!published)
            continue;
        pollfd p = {stop_fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            t.stopped = true;
            break;
        }
    }
    if (opts.check && status == EXIT_FOUND)
        print_check_summary(report, t);
    else
        print_replay_summary(report, t);
    return status;
}

} // namespace teskrova_tools
