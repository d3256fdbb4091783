#include "frame/text.h"

#include <cstring>

char *tesk_bounded_copy(char *dst, const char *src, size_t limit) noexcept {
    if (dst == nullptr || src == nullptr)
        return nullptr;
    if (limit == 0)
        return dst;
    size_t i = 0;
    for (; i + 1 < limit && src[i] != '\0'; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}

char *tesk_bounded_copy_n(char *dst, const char *src, size_t src_len, size_t limit) noexcept {
    if (dst == nullptr || src == nullptr)
        return nullptr;
    if (limit == 0)
        return dst;
    size_t i = 0;
    for (; i + 1 < limit && i < src_len && src[i] != '\0'; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}

bool tesk_text_equal(const char *a, const char *b, size_t limit) noexcept {
    return std::strncmp(a, b, limit) == 0;
}
