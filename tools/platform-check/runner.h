// SPDX-License-Identifier: Apache-2.0
// Each check in a child process, as a test runner runs its tests: the
// child loads the platform and the library, runs the check and writes its
// result into a pipe. A child that dies by a signal is reported as crashed
// (the signal named), one that outlives its time limit is killed and
// reported as timed out; the run goes on with the next check either way.
#ifndef TESKROVA_PLATFORM_CHECK_RUNNER_H
#define TESKROVA_PLATFORM_CHECK_RUNNER_H

#include "checks.h"

namespace platform_check {

Result run_isolated(const Check &check, const Run &run);

// For a check's process: puts again the probe keys of `run.put` that the
// store does not hold (the in-memory store of a new process holds none);
// "" or what failed.
std::string restore_probe_keys(const Run &run);

} // namespace platform_check

#endif
