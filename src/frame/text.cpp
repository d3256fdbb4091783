// SPDX-License-Identifier: Apache-2.0
#include "frame/text.h"

#include <cstring>

namespace tesk {

namespace {

// Copies the first `n` characters of `src` and a NUL. The two may overlap
// (a caller's list entry may point into the very buffer being written).
void copy_cut(char *dst, const char *src, size_t n) noexcept {
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

} // namespace

void bounded_copy(char *dst, const char *src, size_t limit) noexcept {
    if (dst == nullptr || src == nullptr || limit == 0)
        return;
    copy_cut(dst, src, strnlen(src, limit - 1));
}

void bounded_copy_n(char *dst, const char *src, size_t src_len, size_t limit) noexcept {
    if (dst == nullptr || src == nullptr || limit == 0)
        return;
    copy_cut(dst, src, strnlen(src, src_len < limit - 1 ? src_len : limit - 1));
}

bool text_equal(const char *a, const char *b, size_t limit) noexcept {
    return std::strncmp(a, b, limit) == 0;
}

} // namespace tesk
