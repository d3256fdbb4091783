// SPDX-License-Identifier: Apache-2.0
// Logging shared by every function of the library, and the refusal of a
// call made from inside the log callback.
//
// A message is formatted only when a callback is installed: TESK_LOG tests
// log_on() before it evaluates any argument, so values computed only for a
// message (err_to_str() of a code, an interface's text) cost nothing while
// logging is off. The format is always a string literal; stored text only
// ever travels as an argument.
//
// Two channels: the hook of tesk_set_log() (a callback with a context, fed
// from a buffer of the calling thread) and the process-wide
// tesk_rova_log_cb (fed from tesk_rova_print_buf). While the hook is set it
// alone receives every message and the shared buffer is not written.
//
// Every message starts with "<function>(<line>): ". The function is named by
// the caller, not taken from __func__, so a helper shared by several exported
// functions logs under the name of the function it works for.
#ifndef TESK_FRAME_LOG_H
#define TESK_FRAME_LOG_H

#include <atomic>
#include <cstdint>

#include "teskrova.h"

namespace tesk {

// Formats `fmt`, which TESK_LOG starts with the "%s(%d): " of the function
// and line, into the channel's buffer (cut at 512 bytes) in one go and hands
// the buffer to the callback. Call through TESK_LOG.
void log_emit(uint32_t level, const char *fmt, ...) noexcept __attribute__((format(printf, 2, 3)));

// The hook of tesk_set_log(); null when none is set.
extern std::atomic<tesk_log_fn> g_log_hook;

// One test of both channels: the two addresses or'ed, so that logging off
// costs one branch.
inline bool log_on() noexcept {
    return (reinterpret_cast<uintptr_t>(g_log_hook.load(std::memory_order_relaxed)) |
            reinterpret_cast<uintptr_t>(tesk_rova_log_cb)) != 0;
}

// True on a thread while it runs the log callback of one of its calls. Set
// and cleared around the callback only, so the test at every exported entry
// is one thread-local load (initial-exec: no call to find the variable).
extern constinit thread_local bool t_in_log_callback __attribute__((tls_model("initial-exec")));

inline bool in_log_callback() noexcept {
    return __builtin_expect(t_in_log_callback, false);
}

// Text of an interface for traces, by value: pass `.text` as a message
// argument (it lives until the end of the statement).
struct IfidxText {
    char text[100];
};
IfidxText ifidx_text(uint32_t if_index) noexcept;

} // namespace tesk

#define TESK_LOG(fn, level, fmt, ...)                                                                                  \
    do {                                                                                                               \
        if (::tesk::log_on())                                                                                          \
            ::tesk::log_emit((level), "%s(%d): " fmt, (fn), __LINE__ __VA_OPT__(, ) __VA_ARGS__);                      \
    } while (0)

#define TESK_TRACE(fn, fmt, ...) TESK_LOG(fn, TESK_LOG_TRACE, fmt __VA_OPT__(, ) __VA_ARGS__)
#define TESK_ERROR(fn, fmt, ...) TESK_LOG(fn, TESK_LOG_ERROR, fmt __VA_OPT__(, ) __VA_ARGS__)

// A trace after the function's own `const bool on = log_on();`: the few
// calls made once per TLV test the channels once, not at every line.
// log_emit() looks at the channel again, so nothing reaches a callback that
// was removed meanwhile.
#define TESK_TRACE_IF(on, fn, fmt, ...)                                                                                \
    do {                                                                                                               \
        if (on)                                                                                                        \
            ::tesk::log_emit(TESK_LOG_TRACE, "%s(%d): " fmt, (fn), __LINE__ __VA_OPT__(, ) __VA_ARGS__);               \
    } while (0)

// The first statement of every exported function: a call made from inside
// the log callback, on the thread whose call is logging, is refused before
// it logs or touches anything. The argument is what the function returns
// then (TESK_ERR_BUSY; nothing for a function without a result).
#define TESK_REFUSE_REENTRY(...)                                                                                       \
    do {                                                                                                               \
        if (::tesk::in_log_callback())                                                                                 \
            return __VA_ARGS__;                                                                                        \
    } while (0)

#endif // TESK_FRAME_LOG_H
