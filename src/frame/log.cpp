// SPDX-License-Identifier: Apache-2.0
#include "frame/log.h"

#include <cstdarg>
#include <cstdio>

#include "teskrova_platform.h"

namespace tesk {

// Formats each message into the one shared buffer, so the text a callback receives lasts only
// until the next message overwrites it.
void log_emit(uint32_t level, const char *fmt, ...) noexcept {
    // Read once, so the test and the call use the same pointer.
    tesk_rova_log_fn cb = tesk_rova_log_cb;
    if (cb == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    if (std::vsnprintf(tesk_rova_print_buf, sizeof tesk_rova_print_buf, fmt, ap) < 0)
        tesk_rova_print_buf[0] = '\0';
    va_end(ap);
    cb(level, tesk_rova_print_buf);
}

IfidxText ifidx_text(uint32_t if_index) noexcept {
    IfidxText t;
    ifidx_format(t.text, sizeof t.text, if_index);
    return t;
}

} // namespace tesk
