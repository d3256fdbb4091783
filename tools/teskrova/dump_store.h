// SPDX-License-Identifier: Apache-2.0
// teskrova dump: the whole store in teskrova-load's format, written as it
// is read, a range of profiles at a time, from one committed state.
#ifndef TESKROVA_TOOLS_DUMP_STORE_H
#define TESKROVA_TOOLS_DUMP_STORE_H

#include "report.h"

namespace teskrova_tools {

// Writes the dump to standard output; an exit status. A failure midway
// leaves the output unfinished (never a whole document).
int dump_store(const Report &report);

} // namespace teskrova_tools

#endif
