// SPDX-License-Identifier: Apache-2.0
// Bounded text copies into the library's fixed 128-byte fields.
#ifndef TESK_FRAME_TEXT_H
#define TESK_FRAME_TEXT_H

#include <cstddef>

namespace tesk {

// Copies from `src` until a NUL or `limit` - 1 characters, then writes a NUL.
// Bytes of `dst` after that NUL are left as they were. Writes nothing when
// `dst` or `src` is null.
void bounded_copy(char *dst, const char *src, size_t limit) noexcept;

// The same for text that is not known to hold a NUL: reads at most
// `src_len` bytes of `src`, so a text without a NUL is cut at its end.
void bounded_copy_n(char *dst, const char *src, size_t src_len, size_t limit) noexcept;

// True when the two texts are equal over at most `limit` characters.
bool text_equal(const char *a, const char *b, size_t limit) noexcept;

} // namespace tesk

#endif // TESK_FRAME_TEXT_H
