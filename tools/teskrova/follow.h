// SPDX-License-Identifier: Apache-2.0
// teskrova follow: a live view of the store kept in step with its
// notifications, each change printed as it is applied, a resync on every
// gap, and at the end the view written as `teskrova dump` writes the store.
#ifndef TESKROVA_TOOLS_FOLLOW_H
#define TESKROVA_TOOLS_FOLLOW_H

#include <string>

#include "report.h"

namespace teskrova_tools {

struct FollowOptions {
    std::string final_path; // written at SIGINT/SIGTERM, when not empty
    bool quiet = false;     // print no changes
};

// Subscribes, opens the view and follows until SIGINT or SIGTERM; an exit
// status (0 at a signal, with the final file written).
int follow(const Report &report, const FollowOptions &options);

} // namespace teskrova_tools

#endif
