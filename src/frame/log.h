// SPDX-License-Identifier: Apache-2.0
// Logging shared by every function of the library.
//
// A message is formatted only when a callback is installed: TESK_LOG tests
// tesk_rova_log_cb before it evaluates any argument, so values computed only
// for a message (err_to_str() of a code, an interface's text) cost nothing
// while logging is off. The format is always a string literal; stored text
// only ever travels as an argument.
//
// Every message starts with "<function>(<line>): ". The function is named by
// the caller, not taken from __func__, so a helper shared by several exported
// functions logs under the name of the function it works for.
#ifndef TESK_FRAME_LOG_H
#define TESK_FRAME_LOG_H

#include <cstdint>

#include "teskrova.h"

namespace tesk {

// Formats `fmt`, which TESK_LOG starts with the "%s(%d): " of the function
// and line, into tesk_rova_print_buf (cut at 512 bytes) in one go and hands
// the buffer to the callback. Call through TESK_LOG.
void log_emit(uint32_t level, const char *fmt, ...) noexcept __attribute__((format(printf, 2, 3)));

inline bool log_on() noexcept {
    return tesk_rova_log_cb != nullptr;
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

#endif // TESK_FRAME_LOG_H
