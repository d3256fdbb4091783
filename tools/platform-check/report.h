// SPDX-License-Identifier: Apache-2.0
// The reports of a run: one plain line per check, TAP, JUnit XML.
#ifndef TESKROVA_PLATFORM_CHECK_REPORT_H
#define TESKROVA_PLATFORM_CHECK_REPORT_H

#include <string>
#include <vector>

#include "checks.h"

namespace platform_check {

struct Outcome {
    const Check *check;
    Result result;
};

struct Tally {
    size_t ok = 0, failed = 0, skipped = 0, info = 0;
    void add(Status s);
    size_t total() const { return ok + failed + skipped + info; }
};

void print_plain(const Outcome &o);
void print_tap(const std::vector<Outcome> &outcomes);
void print_summary(const Tally &t, bool tap);
bool write_junit(const std::string &path, const std::vector<Outcome> &outcomes, const Tally &t);

} // namespace platform_check

#endif
