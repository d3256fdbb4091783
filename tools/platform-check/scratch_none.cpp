// SPDX-License-Identifier: Apache-2.0
// A build without a publisher: the --scratch checks fail with the reason below.
// A platform team replaces this file with its publisher's calls (see
// scratch.h and docs/platform-check.md).
#include "scratch.h"

namespace platform_check {

namespace {
constexpr uint32_t NO_PUBLISHER = 0xffffffffu;
} // namespace

const char *scratch_unavailable() {
    return "this build has no publisher adapter (see platform-check.md in /usr/share/doc/libteskrova-doc)";
}

uint32_t scratch_put(uint16_t, const char *, const void *, uint32_t, const void *, uint32_t) {
    return NO_PUBLISHER;
}

uint32_t scratch_remove(uint16_t, const char *, const void *, uint32_t) {
    return NO_PUBLISHER;
}

uint32_t scratch_publish(const void *, uint32_t) {
    return NO_PUBLISHER;
}

nubo_msg *scratch_receive(int) {
    return nullptr;
}

void scratch_release(nubo_msg *) {}

} // namespace platform_check
