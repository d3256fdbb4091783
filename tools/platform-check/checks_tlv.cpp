// SPDX-License-Identifier: Apache-2.0
// The TLV array checks. The library adds to a TLV array in one place only:
// one TLV into a freshly zeroed metadata buffer of the size rule's `total`
// bytes, with `tlv_size` as the room (tlv-add-room). Everything else it
// reads: arrays a publisher made (a stored command's TLV area, a
// notification's payload), which the other checks build here with
// tlv_array_add into a block large enough for all of them. Every block
// handed to the platform is guarded (guard.h); mode is always the
// library's 1.
#include <cstring>

#include "guard.h"
#include "util.h"

namespace platform_check {

namespace {

struct Tlv {
    uint16_t type;
    uint16_t len;
};

// Lengths around the usual alignments, texts, a long value.
constexpr Tlv TABLE[] = {{1, 0},   {2, 1},    {3, 2},    {4, 3},    {5, 4},        {6, 5},        {7, 7},
                         {8, 8},   {9, 127},  {10, 128}, {11, 129}, {12, 255},     {0xfffe, 1000}, {0xffff, 16}};
constexpr size_t TABLE_N = sizeof TABLE / sizeof TABLE[0];

// The bytes of value `i`: no two values alike.
Bytes value_of(size_t i, size_t len) {
    Bytes v(len);
    for (size_t j = 0; j < len; ++j)
        v[j] = static_cast<unsigned char>(i * 29 + j * 7 + 1);
    return v;
}

// Room for every TLV of the table whatever the platform's layout.
size_t table_block_size() {
    size_t n = 64;
    for (const Tlv &t : TABLE)
        n += t.len + 32u;
    return n;
}

uint32_t room_of(const Guarded &b) {
    return static_cast<uint32_t>(b.size() - 4);
}

std::string overrun(const char *what, const Guarded &b) {
    const std::string o = b.overrun();
    return o.empty() ? o : format("%s wrote outside its %zu-byte block: ", what, b.size()) + o;
}

// Adds the TLVs of the table one by one, calling `after(i)` after each;
// "" or what went wrong (a refused add, an overrun, what `after` says).
template <class After> std::string build_each(Guarded &b, After after) {
    for (size_t i = 0; i < TABLE_N; ++i) {
        const Bytes v = value_of(i, TABLE[i].len);
        const uint32_t rc = P.tlv_array_add(b.data(), room_of(b), TABLE[i].type, TABLE[i].len, v.data(), LIB_MODE);
        if (std::string e = overrun("tlv_array_add", b); !e.empty())
            return format("TLV %zu: ", i + 1) + e;
        if (rc != 0)
            return format("tlv_array_add of TLV %zu (type %u, %u bytes) into room %u returned ", i + 1, TABLE[i].type,
                          TABLE[i].len, room_of(b)) +
                   code(rc) + ", expected 0";
        if (std::string e = after(i); !e.empty())
            return e;
    }
    return {};
}

std::string build(Guarded &b) {
    return build_each(b, [](size_t) { return std::string(); });
}

// One TLV handed out, against the type, length and value it should have.
std::string same_tlv(const std::string &call, const Guarded &b, uint16_t type, uint16_t len, const void *value,
                     uint16_t want_type, const Bytes &want) {
    if (type != want_type || len != want.size())
        return call + format(": type %u, %u bytes, expected type %u, %zu bytes", type, len, want_type, want.size());
    if (value == nullptr)
        return call + ": null value address, expected its value";
    if (!b.holds(value, len))
        return call + ": value outside the array's memory";
    if (len != 0 && std::memcmp(value, want.data(), len) != 0)
        return call + ": value " + show(static_cast<const unsigned char *>(value), len) + ", expected " + show(want);
    return {};
}

Result tlv_walk_check(Run &) {
    Guarded b(table_block_size());
    if (std::string e = build(b); !e.empty())
        return fail(e);
    uint32_t cur = 0;
    for (size_t i = 0; i < TABLE_N; ++i) {
        uint16_t t = 0, l = 0;
        void *v = nullptr;
        const uint32_t rc = P.tlv_array_get_next(b.data(), &t, &l, &v, LIB_MODE, &cur);
        if (rc != 0)
            return fail(format("tlv_array_get_next of TLV %zu returned ", i + 1) + code(rc) + ", expected 0");
        const std::string call = format("tlv_array_get_next of TLV %zu", i + 1);
        if (std::string e = same_tlv(call, b, t, l, v, TABLE[i].type, value_of(i, TABLE[i].len)); !e.empty())
            return fail(e);
    }
    if (std::string e = overrun("a walk", b); !e.empty())
        return fail(e);
    return ok(format("%zu TLVs of 0 to 1000 bytes, in order", TABLE_N));
}

Result tlv_find_check(Run &) {
    Guarded empty(64);
    uint16_t l = 0;
    void *v = nullptr;
    uint32_t rc = P.tlv_array_find(empty.data(), 1, &l, &v, LIB_MODE);
    if (rc == 0 && v != nullptr)
        return fail("tlv_array_find on a zero-filled block found type 1, expected none");
    Guarded b(table_block_size());
    if (std::string e = build(b); !e.empty())
        return fail(e);
    for (size_t i = 0; i < TABLE_N; ++i) {
        v = nullptr;
        rc = P.tlv_array_find(b.data(), TABLE[i].type, &l, &v, LIB_MODE);
        if (rc != 0)
            return fail(format("tlv_array_find of type %u returned ", TABLE[i].type) + code(rc) + ", expected 0");
        const std::string call = format("tlv_array_find of type %u", TABLE[i].type);
        if (std::string e = same_tlv(call, b, TABLE[i].type, l, v, TABLE[i].type, value_of(i, TABLE[i].len));
            !e.empty())
            return fail(e);
    }
    v = nullptr;
    rc = P.tlv_array_find(b.data(), 0x7777, &l, &v, LIB_MODE);
    if (rc == 0 && v != nullptr)
        return fail("tlv_array_find of type 0x7777, never added, found a TLV, expected none");
    if (std::string e = overrun("tlv_array_find", b); !e.empty())
        return fail(e);
    return ok("each type found with its value; none in an empty array or for an absent type");
}

Result tlv_count_check(Run &) {
    Guarded b(table_block_size());
    uint32_t n = P.tlv_array_count(b.data(), LIB_MODE);
    if (n != 0)
        return fail(format("tlv_array_count of a zero-filled block is %u, expected 0", n));
    std::string e = build_each(b, [&](size_t i) {
        n = P.tlv_array_count(b.data(), LIB_MODE);
        return n != i + 1 ? format("tlv_array_count after %zu adds is %u, expected %zu", i + 1, n, i + 1)
                          : std::string();
    });
    if (!e.empty())
        return fail(e);
    // The library steps exactly as far as the count says.
    uint16_t t = 0, l = 0;
    void *v = nullptr;
    uint32_t cur = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (const uint32_t rc = P.tlv_array_get_next(b.data(), &t, &l, &v, LIB_MODE, &cur); rc != 0)
            return fail(format("step %u of the %u the count gives returned ", i + 1, n) + code(rc));
    return ok("count follows every add, and a walk takes that many steps");
}

// Informational: the library keeps tlv_data_size's low 16 bits for its size
// rule and relies on nothing else of it (tlv-add-room tries the rule).
Result tlv_data_size_check(Run &) {
    const uint32_t unit = P.tlv_data_size(1);
    bool aligned = unit != 0;
    bool covers = true;
    for (uint32_t len = 0; len <= 65000 && (aligned || covers); len += (len < 4096 ? 1 : 61)) {
        const uint32_t s = P.tlv_data_size(len);
        covers = covers && s >= len;
        aligned = aligned && s % unit == 0 && (len == 0 || s - len < unit);
    }
    return info(format("tlv_data_size(1) = %u, tlv_data_size(0) = %u; ", unit, P.tlv_data_size(0)) +
                (aligned ? format("sizes are the next multiple of %u", unit) : std::string("sizes are not one alignment")) +
                (covers ? "" : "; some are below their length"));
}

// Informational: the library uses tlv_array_size in traces only.
Result tlv_size_check(Run &) {
    Guarded b(table_block_size());
    const uint32_t empty = P.tlv_array_size(b.data(), LIB_MODE);
    if (std::string e = build(b); !e.empty())
        return info("the table's array could not be built: " + e);
    return info(format("tlv_array_size: %u for an empty array, %u for %zu TLVs in a %zu-byte block", empty,
                       P.tlv_array_size(b.data(), LIB_MODE), TABLE_N, b.size()));
}

// The metadata buffer of one value length: "" or what went wrong.
std::string metadata_buffer(uint16_t len, const Bytes &pattern) {
    uint32_t tlv_size = 0, total = 0;
    L.tesk_get_metadata_size_from_tlv_len(len, &tlv_size, &total);
    Guarded b(total);
    const Bytes want(pattern.begin(), pattern.begin() + len);
    const std::string what = format("a %u-byte TLV in a %u-byte buffer (room %u)", len, total, tlv_size);
    const uint32_t rc = P.tlv_array_add(b.data(), tlv_size, TESK_TLV_CMD_U32, len, want.data(), LIB_MODE);
    if (std::string e = overrun("tlv_array_add", b); !e.empty())
        return what + ": " + e;
    if (rc != 0)
        return what + ": tlv_array_add returned " + code(rc) + ", expected 0";
    if (const uint32_t n = P.tlv_array_count(b.data(), LIB_MODE); n != 1)
        return what + format(": tlv_array_count is %u, expected 1", n);
    uint16_t t = 0, l = 0;
    void *v = nullptr;
    uint32_t cur = 0;
    if (const uint32_t g = P.tlv_array_get_next(b.data(), &t, &l, &v, LIB_MODE, &cur); g != 0)
        return what + ": tlv_array_get_next returned " + code(g) + ", expected 0";
    if (std::string e = same_tlv(what + ": tlv_array_get_next", b, t, l, v, TESK_TLV_CMD_U32, want); !e.empty())
        return e;
    v = nullptr;
    if (const uint32_t f = P.tlv_array_find(b.data(), TESK_TLV_CMD_U32, &l, &v, LIB_MODE); f != 0)
        return what + ": tlv_array_find returned " + code(f) + ", expected 0";
    if (std::string e = same_tlv(what + ": tlv_array_find", b, TESK_TLV_CMD_U32, l, v, TESK_TLV_CMD_U32, want);
        !e.empty())
        return e;
    if (len == 4) {
        uint32_t word = 0, expect = 0;
        std::memcpy(&expect, want.data(), sizeof expect);
        if (L.tesk_cmd_metadata_u32(b.data(), &word) != 0 || word != expect)
            return what + format(": tesk_cmd_metadata_u32 read 0x%08x, expected 0x%08x", word, expect);
    }
    if (std::string e = overrun("reading it", b); !e.empty())
        return what + ": " + e;
    return {};
}

// Every buffer size the size rule gives, each with the longest value that
// has it (the tightest fit) and, up to 4 KiB, the shortest too; up to the
// longest value whose sizes the rule gives without wrapping (the library
// takes no longer one).
Result tlv_add_room_check(Run &) {
    const Bytes pattern = value_of(3, 0xffff);
    size_t tried = 0;
    uint32_t prev_total = 0, longest = 0;
    for (uint32_t len = 0; len + 1 <= 0xffff && P.tlv_data_size(len + 1) <= 0xffff; ++len) {
        uint32_t tlv_size = 0, total = 0;
        L.tesk_get_metadata_size_from_tlv_len(static_cast<uint16_t>(len), &tlv_size, &total);
        const uint32_t next_total = 8 + P.tlv_data_size(len + 2);
        const bool first = total != prev_total, last = next_total != total;
        prev_total = total;
        if (!(last || (first && len < 4096)))
            continue;
        if (std::string e = metadata_buffer(static_cast<uint16_t>(len), pattern); !e.empty())
            return fail(e);
        ++tried;
        longest = len;
    }
    if (tried == 0)
        return fail(format("tlv_data_size(1) is %u: no value gets buffer sizes within 16 bits, expected most to "
                           "(the library takes no value whose sizes wrap)",
                           P.tlv_data_size(1)));
    return ok(format("%zu value lengths, 0 to %u bytes, each alone in its buffer", tried, longest));
}

} // namespace

void add_tlv_checks(std::vector<Check> &out) {
    out.push_back({"tlv-add-room",
                   "one TLV added with room = tlv_size into a zeroed block of the size rule's total bytes fits "
                   "and reads back whole (count 1, walk, find)",
                   "every command query's metadata buffer (tesk_get_switchport_mode and the other tesk_get_<setting>)",
                   tlv_add_room_check});
    out.push_back({"tlv-walk", "as many steps from cursor 0 as there are TLVs give back each TLV, in order",
                   "tesk_get_notif_iter/tesk_iter_get_next_type, the notification decoders, tesk_cmd_metadata_u32",
                   tlv_walk_check});
    out.push_back({"tlv-find", "find gives the TLV of a type with its value; none for an absent type or an empty array",
                   "every command query (the value TLV of a stored command)", tlv_find_check});
    out.push_back({"tlv-count", "count is 0 for a zero-filled block and follows every add",
                   "tesk_iter_get_next_type (the end of a walk), the header decoders, the metadata readers",
                   tlv_count_check});
    out.push_back({"tlv-data-size", "(information) tlv_data_size's alignment", "the size rule, which tlv-add-room tries",
                   tlv_data_size_check});
    out.push_back({"tlv-size", "(information) what tlv_array_size answers", "traces only", tlv_size_check});
}

} // namespace platform_check
