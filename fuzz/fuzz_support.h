// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: the trap on a failed check, and a log
// callback that calls back into the library.
#ifndef TESK_FUZZ_SUPPORT_H
#define TESK_FUZZ_SUPPORT_H

#include <cstdint>

#include "teskrova.h"

namespace tesk_fuzz {

inline void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

// A callback that hands each line to `Check`, then calls back into the
// library (once, not again from within that call), which the header
// forbids: the library must still not touch store data it has given up.
template <int (*Check)(uint32_t, const char *)>
int reentrant_log(uint32_t level, const char *text) {
    static bool in_callback = false;
    Check(level, text);
    if (!in_callback) {
        in_callback = true;
        tesk_profile_info info;
        tesk_get_profile(1, &info);
        in_callback = false;
    }
    return 0;
}

} // namespace tesk_fuzz

#endif // TESK_FUZZ_SUPPORT_H
