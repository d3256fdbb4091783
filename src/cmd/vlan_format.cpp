// SPDX-License-Identifier: Apache-2.0
// VLAN ranges as text: "1-10,20,100-200", written snprintf-style.
#include <cstddef>
#include <cstdint>

#include "teskrova.h"

namespace {

// Appends to `buf` while room is left (one byte is kept for the NUL) and
// counts every character, written or not.
struct Out {
    char *buf;
    size_t size;
    size_t len = 0;

    void put(char c) noexcept {
        if (len + 1 < size)
            buf[len] = c;
        ++len;
    }
    void number(uint32_t v) noexcept {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            put(digits[--n]);
    }
};

} // namespace

extern "C" TESK_API size_t tesk_vlan_ranges_format(const tesk_vlan_range_value *v, char *buf, size_t size) noexcept {
    if (buf == nullptr)
        size = 0;
    Out out{buf, size};
    const uint32_t count = v != nullptr ? v->range_count : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const tesk_vlan_range r = v->ranges[i];
        if (i != 0)
            out.put(',');
        out.number(r.lower);
        if (r.upper != r.lower) {
            out.put('-');
            out.number(r.upper);
        }
    }
    if (size != 0)
        buf[out.len < size ? out.len : size - 1] = '\0';
    return out.len;
}
