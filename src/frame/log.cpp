// SPDX-License-Identifier: Apache-2.0
#include "frame/log.h"

#include <cstdarg>
#include <cstdio>

#include "teskrova_platform.h"

namespace tesk {

std::atomic<tesk_log_fn> g_log_hook{nullptr};
constinit thread_local bool t_in_log_callback __attribute__((tls_model("initial-exec"))) = false;

namespace {

// The hook's context, set before the hook itself and read after it.
std::atomic<void *> g_log_ctx{nullptr};

// The hook's messages are formatted here: each thread its own, so threads
// that log at once neither garble nor swap their lines.
thread_local char t_log_buf[sizeof tesk_rova_print_buf];

// Marks the thread as inside its log callback for as long as it lives.
struct InCallback {
    InCallback() noexcept { t_in_log_callback = true; }
    ~InCallback() { t_in_log_callback = false; }
    InCallback(const InCallback &) = delete;
    InCallback &operator=(const InCallback &) = delete;
};

void format(char *buf, size_t size, const char *fmt, va_list ap) noexcept {
    if (std::vsnprintf(buf, size, fmt, ap) < 0)
        buf[0] = '\0';
}

} // namespace

void log_emit(uint32_t level, const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    if (tesk_log_fn hook = g_log_hook.load(std::memory_order_acquire); hook != nullptr) {
        void *ctx = g_log_ctx.load(std::memory_order_relaxed);
        format(t_log_buf, sizeof t_log_buf, fmt, ap);
        va_end(ap);
        const InCallback in;
        hook(level, t_log_buf, ctx);
        return;
    }
    tesk_rova_log_fn cb = tesk_rova_log_cb;
    if (cb == nullptr) {
        va_end(ap);
        return;
    }
    format(tesk_rova_print_buf, sizeof tesk_rova_print_buf, fmt, ap);
    va_end(ap);
    const InCallback in;
    cb(level, tesk_rova_print_buf);
}

IfidxText ifidx_text(uint32_t if_index) noexcept {
    IfidxText t;
    ifidx_format(t.text, sizeof t.text, if_index);
    return t;
}

} // namespace tesk

extern "C" TESK_API tesk_rc tesk_set_log(tesk_log_fn fn, void *ctx) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    tesk::g_log_ctx.store(ctx, std::memory_order_relaxed);
    tesk::g_log_hook.store(fn, std::memory_order_release);
    return 0;
}
