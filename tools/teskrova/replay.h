// SPDX-License-Identifier: Apache-2.0
// teskrova's capture files: `watch --capture` keeps what it receives,
// `replay` publishes it again.
#ifndef TESKROVA_TOOLS_REPLAY_H
#define TESKROVA_TOOLS_REPLAY_H

#include <cstdint>
#include <ctime>
#include <string>

#include "capture.h"
#include "report.h"
#include "teskrova_platform.h"
#include "watch.h"

namespace CLI {
class App;
}

namespace teskrova_tools {

// What `watch --capture` writes: each received message with its receive
// time and what the transport says of it.
class WatchCapture {
  public:
    // Opens `path` (none when empty). False with a message.
    bool open(const std::string &path, std::string &error);
    // Writes `msg`, received at `time` (CLOCK_REALTIME) after `missed`
    // notifications this subscriber missed. False with a message.
    bool record(const nubo_msg *msg, const timespec &time, uint32_t missed, std::string &error);
    // Flushes and closes the file. False with a message.
    bool close(std::string &error);
    bool active() const noexcept { return out_.is_open(); }

  private:
    CaptureWriter out_;
    uint32_t sender_uid_ = CAPTURE_UID_UNKNOWN;
};

struct ReplayOptions {
    std::string file;
    double speed = 1.0;
    bool fast = false;
    uint64_t count = 0; // 0: every notification
    bool check = false; // decode only: nothing published, no store needed
};

// Adds the `replay` subcommand, filling `opts`.
CLI::App *add_replay_command(CLI::App &app, ReplayOptions &opts);

// Publishes the captured notifications of opts.file to the open store's
// subscribers, in order and with their spacing, and prints a summary (one
// JSON object in JSON mode). SIGINT and SIGTERM end it between two
// notifications. Returns an exit code.
int cmd_replay(const Report &report, const ReplayOptions &opts);

// `teskrova watch`, writing every notification into the capture file
// `capture_path` as well when it is not empty. Returns an exit code.
int watch_capturing(const Report &report, WatchOptions options, const std::string &capture_path);

} // namespace teskrova_tools

#endif
