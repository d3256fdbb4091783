// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: the trap on a failed check.
#ifndef TESK_FUZZ_SUPPORT_H
#define TESK_FUZZ_SUPPORT_H

#include <cstdint>

#include "teskrova.h"

namespace tesk_fuzz {

inline void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace tesk_fuzz

#endif // TESK_FUZZ_SUPPORT_H
