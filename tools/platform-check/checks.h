// SPDX-License-Identifier: Apache-2.0
// The checks of teskrova-platform-check: each one property of the platform
// that libteskrova relies on, with the library call that relies on it,
// tried through the functions of teskrova_platform.h only. Each check runs
// in a process of its own (runner.h).
#ifndef TESKROVA_PLATFORM_CHECK_CHECKS_H
#define TESKROVA_PLATFORM_CHECK_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace platform_check {

// info: a fact about the platform that no library call relies on; never a
// failure.
enum class Status { ok, fail, skip, info };

struct Result {
    Status status = Status::ok;
    std::string detail; // ok: what was exercised; fail: seen against expected; skip: why
    std::string carry;  // handed to the checks after this one (scratch-put: the keys it put)
};

struct Options {
    Target target;
    bool scratch = false;        // put, probe and remove keys; publish and receive
    bool store_seeded = false;   // the store holds a configuration: an empty walk is a failure
    int wait_ms = 2000;          // for each notification
    int timeout_ms = 10000;      // for each check's process
    int32_t uuid = 0;            // of the subscriber registration
    uint32_t max_keys = 1000000; // a walk longer than this is stopped
};

// What a check's process knows: the options and the probe keys
// scratch-put put (indexes into probe_keys()).
struct Run {
    Options options;
    std::vector<size_t> put;
};

struct Check {
    const char *name;
    const char *property; // one line: what the library relies on
    const char *needed_by; // where: the calls that rely on it
    Result (*run)(Run &);
    bool always = false;     // runs whatever --only says (the load, the scratch set-up and clean-up)
    bool probe_keys = false; // with --scratch, sees the keys scratch-put put
    bool waits = false;      // waits for notifications: its time limit grows by 3 --wait
};

// The checks of each group, in the order they run.
void add_load_checks(std::vector<Check> &out);
void add_tlv_checks(std::vector<Check> &out);
void add_service_checks(std::vector<Check> &out);
void add_store_checks(std::vector<Check> &out);
void add_notify_checks(std::vector<Check> &out);

// Every check, in the order they run: the load first.
const std::vector<Check> &all_checks();

} // namespace platform_check

#endif
