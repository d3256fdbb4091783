#include "frame/log.h"

#include <cstdarg>
#include <cstdio>

namespace tesk {

void log_emit(const char *fn, int line, uint32_t level, const char *fmt, ...) noexcept {
    tesk_rova_log_fn cb = tesk_rova_log_cb;
    if (cb == nullptr)
        return;
    const size_t size = sizeof tesk_rova_print_buf;
    int n = std::snprintf(tesk_rova_print_buf, size, "%s(%d): ", fn, line);
    if (n < 0) {
        n = 0;
        tesk_rova_print_buf[0] = '\0';
    }
    if (static_cast<size_t>(n) < size - 1) {
        va_list ap;
        va_start(ap, fmt);
        (void)std::vsnprintf(tesk_rova_print_buf + n, size - static_cast<size_t>(n), fmt, ap);
        va_end(ap);
    }
    cb(level, tesk_rova_print_buf);
}

} // namespace tesk
