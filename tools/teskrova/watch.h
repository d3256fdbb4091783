// SPDX-License-Identifier: Apache-2.0
// teskrova watch: every notification the store's publishers send, one line
// each as it arrives, decoded by the library.
#ifndef TESKROVA_TOOLS_WATCH_H
#define TESKROVA_TOOLS_WATCH_H

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

#include "report.h"
#include "teskrova_platform.h"

namespace teskrova_tools {

// One received notification, as each hook sees it.
struct Received {
    const nubo_msg *msg; // valid during the hook only
    timespec time;       // when it was received (CLOCK_REALTIME)
    pid_t sender;        // the publishing process, 0 when the transport does not tell
    uint32_t missed;     // notifications this subscriber missed just before it
};

struct WatchOptions {
    uint64_t count = 0;      // stop after this many (0: until a signal)
    bool timestamps = false; // the time before each text line
    bool quiet = false;      // print no notifications (the hooks still see them)
    // Called for each notification after it is printed (a capture, say);
    // false ends the watch with exit status 3, the hook having said why.
    std::vector<std::function<bool(const Received &)>> hooks;
};

// Subscribes and prints until `count` or SIGINT/SIGTERM; an exit status.
int watch(const Report &report, const WatchOptions &options);

// Makes SIGINT and SIGTERM write to a pipe instead of ending the process;
// returns the pipe's end to poll (readable once one came), or -1 with errno.
int catch_stop_signals();

// What a tool that waits for notifications sets up first: the stop pipe
// (catch_stop_signals()), the subscription as `who`, and the platform's
// message channel. 0 with *stop_fd and *msg_fd set, or the exit status of
// the failure, reported.
int subscribe_to_wait(const Report &report, const char *who, int *stop_fd, int *msg_fd);

// "2026-12-25T10:31:36.123456Z".
std::string utc_time(const timespec &t);

} // namespace teskrova_tools

#endif
