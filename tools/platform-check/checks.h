// SPDX-License-Identifier: Apache-2.0
// The checks of teskrova-platform-check: each one property of the platform
// that libteskrova relies on, tried through the functions of
// teskrova_platform.h only.
#ifndef TESKROVA_PLATFORM_CHECK_CHECKS_H
#define TESKROVA_PLATFORM_CHECK_CHECKS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform_check {

enum class Status { ok, fail, skip };

struct Result {
    Status status = Status::ok;
    std::string detail; // ok: what was exercised; fail: seen against expected; skip: why
};

struct Options {
    bool scratch = false;     // put, probe and remove keys; publish and receive
    int wait_ms = 2000;       // for each notification
    int32_t uuid = 0;         // of the subscriber registration
    uint32_t max_keys = 1000000; // a walk longer than this is stopped
};

// What the checks of one run share: the options, the walk of the store and
// the keys --scratch put.
struct Run;
std::unique_ptr<Run, void (*)(Run *)> make_run(const Options &options);

struct Check {
    const char *name;
    const char *property; // one line, for --list
    Result (*run)(Run &);
    bool always;          // runs whatever --only says (the scratch set-up and clean-up)
};

// Every check, in the order they run.
const std::vector<Check> &all_checks();

} // namespace platform_check

#endif
