// SPDX-License-Identifier: Apache-2.0
// TLV arrays of the stand-in: building, walking, finding, and staying within
// `used` whatever the entries say.
#include "standin_test.h"

namespace standin_test {
namespace {

// A TLV array in a buffer of 4 + room bytes, filled with 0xAA past the
// header so that missing padding shows. `shift` places the array at an odd
// address.
class Tlv : public Standin {
  protected:
    void make(uint32_t room, size_t shift = 0) {
        room_ = room;
        buf_.assign(shift + 4 + room, 0xAA);
        arr_ = buf_.data() + shift;
        std::memset(arr_, 0, 4);
    }
    uint8_t *arr() { return arr_; }
    uint32_t used() { return load_u32(arr_); }
    uint32_t add(uint16_t type, const Bytes &v) {
        return tlv_array_add(arr_, room_, type, static_cast<uint16_t>(v.size()), v.empty() ? nullptr : v.data(), 1);
    }
    // Raw bytes written at the array's start.
    void raw(const Bytes &b) { std::memcpy(arr_, b.data(), b.size()); }

    struct Seen {
        uint16_t type;
        Bytes value;
        uint32_t cursor;
        bool operator==(const Seen &) const = default;
    };
    // Every entry get_next hands out, with the cursor after each.
    std::vector<Seen> walk() {
        std::vector<Seen> out;
        uint32_t cursor = 0;
        uint16_t type = 0, len = 0;
        void *value = nullptr;
        while (tlv_array_get_next(arr_, &type, &len, &value, 1, &cursor) == 0) {
            const uint8_t *v = static_cast<const uint8_t *>(value);
            out.push_back(Seen{type, Bytes(v, v + len), cursor});
            if (out.size() > 100)
                break;
        }
        return out;
    }

    Bytes buf_;
    uint8_t *arr_ = nullptr;
    uint32_t room_ = 0;
};

Bytes entry(uint16_t type, uint16_t len) {
    Bytes b(4);
    std::memcpy(b.data(), &type, 2);
    std::memcpy(b.data() + 2, &len, 2);
    return b;
}

Bytes u32_bytes(uint32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TlvDataSize, RoundsUpToFourWithoutWrapping) {
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {0, 0},
        {1, 4},
        {3, 4},
        {4, 4},
        {5, 8},
        {65535, 65536},
        {0xFFFFFFF8u, 0xFFFFFFF8u},
        {0xFFFFFFF9u, 0xFFFFFFFCu},
        {0xFFFFFFFCu, 0xFFFFFFFCu},
        {0xFFFFFFFDu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto &[len, size] : cases)
        EXPECT_EQ(tlv_data_size(len), size) << "len " << len;
}

// Type and len in host order, the value, zero padding; `used` grows by the
// padded size.
TEST_F(Tlv, AddWritesTheEntryAndItsPadding) {
    make(64, 1);
    ASSERT_EQ(add(7, {}), 0u);
    ASSERT_EQ(add(0x0102, {0x11}), 0u);
    ASSERT_EQ(add(0xFFFF, {1, 2, 3, 4, 5}), 0u);

    const Bytes expect = cat({u32_bytes(4 + 8 + 12),
                              entry(7, 0),
                              entry(0x0102, 1),
                              {0x11, 0, 0, 0},
                              entry(0xFFFF, 5),
                              {1, 2, 3, 4, 5, 0, 0, 0}});
    EXPECT_EQ(Bytes(arr(), arr() + expect.size()), expect);
    EXPECT_EQ(arr()[expect.size()], 0xAA); // nothing past the entries
    EXPECT_EQ(tlv_array_size(arr(), 1), 4u + 24u);
    EXPECT_EQ(tlv_array_count(arr(), 1), 3u);
}

// The entry must fit the room with its header and padding; a refused add
// leaves every byte as it was.
TEST_F(Tlv, AddRefusesWhatDoesNotFitTheRoom) {
    struct Case {
        uint32_t left; // room after a first entry of 8 bytes
        uint16_t len;
        bool fits;
    };
    for (const Case &c : {Case{8, 4, true}, Case{7, 4, false}, Case{8, 1, true}, Case{7, 1, false}, Case{4, 0, true},
                          Case{3, 0, false}, Case{12, 5, true}, Case{11, 5, false}}) {
        make(8 + c.left);
        ASSERT_EQ(add(1, {9, 9, 9, 9}), 0u); // used = 8
        const Bytes before = buf_;
        const Bytes value(c.len, 0x55);
        const uint32_t rc = add(2, value);
        if (c.fits) {
            EXPECT_EQ(rc, 0u) << "left " << c.left << " len " << c.len;
            EXPECT_EQ(used(), 8u + 4u + tlv_data_size(c.len));
        } else {
            EXPECT_EQ(rc, STANDIN_ERR_TLV_NO_ROOM) << "left " << c.left << " len " << c.len;
            EXPECT_EQ(buf_, before);
        }
    }
}

// The room check must not wrap in 32 bits, whatever `used` says.
TEST_F(Tlv, AddRefusesWhenUsedIsBeyondTheRoom) {
    make(16);
    raw(u32_bytes(20));
    EXPECT_EQ(add(1, {}), STANDIN_ERR_TLV_NO_ROOM);
    raw(u32_bytes(0xFFFFFFF0u));
    EXPECT_EQ(tlv_array_add(arr(), 0xFFFFFFFFu, 1, 16, buf_.data() + 4, 1), STANDIN_ERR_TLV_NO_ROOM);
    EXPECT_EQ(used(), 0xFFFFFFF0u);
    // The size is held at the top rather than wrapping round.
    raw(u32_bytes(0xFFFFFFFFu));
    EXPECT_EQ(tlv_array_size(arr(), 1), 0xFFFFFFFFu);
}

TEST_F(Tlv, GetNextWalksEntriesWithTheirCursors) {
    make(64, 3);
    ASSERT_EQ(add(5, {1, 2, 3, 4}), 0u);
    ASSERT_EQ(add(6, {}), 0u);
    ASSERT_EQ(add(5, {7, 8, 9}), 0u);
    EXPECT_EQ(walk(), (std::vector<Seen>{{5, {1, 2, 3, 4}, 8}, {6, {}, 12}, {5, {7, 8, 9}, 20}}));

    // At the end nothing is written.
    uint32_t cursor = 20;
    uint16_t type = 77, len = 77;
    void *value = &cursor;
    EXPECT_EQ(tlv_array_get_next(arr(), &type, &len, &value, 1, &cursor), STANDIN_ERR_TLV_END);
    EXPECT_EQ(cursor, 20u);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(len, 77);
    EXPECT_EQ(value, &cursor);

    // A cursor anywhere past the entries ends the walk without wrapping.
    for (uint32_t c : {21u, 64u, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        cursor = c;
        EXPECT_EQ(tlv_array_get_next(arr(), &type, &len, &value, 1, &cursor), STANDIN_ERR_TLV_END) << c;
    }
}

TEST_F(Tlv, FindGivesTheFirstOfItsType) {
    make(64);
    ASSERT_EQ(add(5, {1}), 0u);
    ASSERT_EQ(add(6, {2, 2}), 0u);
    ASSERT_EQ(add(6, {3, 3, 3}), 0u);

    uint16_t len = 0;
    void *value = nullptr;
    ASSERT_EQ(tlv_array_find(arr(), 6, &len, &value, 1), 0u);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(value, arr() + 4 + 8 + 4);

    len = 9;
    value = &len;
    EXPECT_EQ(tlv_array_find(arr(), 7, &len, &value, 1), STANDIN_ERR_TLV_NOT_FOUND);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(value, &len);

    standin_tlv_find_no_value(1);
    ASSERT_EQ(tlv_array_find(arr(), 6, &len, &value, 1), 0u);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(value, nullptr);
    standin_tlv_find_no_value(0);
    ASSERT_EQ(tlv_array_find(arr(), 6, &len, &value, 1), 0u);
    EXPECT_NE(value, nullptr);
    standin_tlv_find_no_value(1);
    standin_reset(); // ends it too
    value = nullptr;
    ASSERT_EQ(tlv_array_find(arr(), 6, &len, &value, 1), 0u);
    EXPECT_NE(value, nullptr);
}

TEST_F(Tlv, ZeroFilledBlockIsEmpty) {
    make(16);
    EXPECT_EQ(tlv_array_count(arr(), 1), 0u);
    EXPECT_EQ(tlv_array_size(arr(), 1), 4u);
    EXPECT_TRUE(walk().empty());
    uint16_t len = 0;
    void *value = nullptr;
    EXPECT_EQ(tlv_array_find(arr(), 0, &len, &value, 1), STANDIN_ERR_TLV_NOT_FOUND);
}

// An entry whose header or padded value runs past `used` ends the array,
// though the buffer goes on with entries that look whole.
TEST_F(Tlv, EntryRunningPastUsedEndsTheArray) {
    const Bytes good = cat({entry(1, 4), {1, 1, 1, 1}});
    const Bytes tail = cat({entry(9, 4), {9, 9, 9, 9}, entry(9, 0)});
    struct Case {
        const char *what;
        Bytes array; // from byte 0, `used` included
        uint32_t whole;
    };
    const std::vector<Case> cases = {
        {"half a header", cat({u32_bytes(2), entry(9, 0)}), 0},
        {"value past used", cat({u32_bytes(8), entry(9, 5), {9, 9, 9, 9, 9, 0, 0, 0}}), 0},
        {"padding past used", cat({u32_bytes(7), entry(9, 3), {9, 9, 9, 0}}), 0},
        {"second header cut", cat({u32_bytes(10), good, entry(9, 0)}), 1},
        {"second value huge", cat({u32_bytes(16), good, entry(9, 0xFFFF), {9, 9, 9, 9}}), 1},
        {"second value one short", cat({u32_bytes(15), good, entry(9, 3), {9, 9, 9, 0}}), 1},
    };
    for (const Case &c : cases) {
        make(static_cast<uint32_t>(c.array.size() + tail.size()));
        raw(c.array);
        std::memcpy(arr() + c.array.size(), tail.data(), tail.size());

        EXPECT_EQ(tlv_array_count(arr(), 1), c.whole) << c.what;
        EXPECT_EQ(walk().size(), c.whole) << c.what;
        uint16_t len = 0;
        void *value = nullptr;
        EXPECT_EQ(tlv_array_find(arr(), 9, &len, &value, 1), STANDIN_ERR_TLV_NOT_FOUND) << c.what;
    }
}

// Two entries of the greatest length, each ending exactly at the next.
TEST_F(Tlv, LongestEntriesFit) {
    const uint32_t one = 4 + 65536;
    make(2 * one);
    const Bytes big(65535, 0x42);
    ASSERT_EQ(add(1, big), 0u);
    ASSERT_EQ(add(2, big), 0u);
    EXPECT_EQ(add(3, {}), STANDIN_ERR_TLV_NO_ROOM);
    EXPECT_EQ(used(), 2 * one);
    EXPECT_EQ(tlv_array_count(arr(), 1), 2u);
    const std::vector<Seen> seen = walk();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, 2);
    EXPECT_EQ(seen[1].value, big);
    EXPECT_EQ(seen[1].cursor, 2 * one);
}

TEST_F(Tlv, NullArgumentsAreRefused) {
    make(16);
    ASSERT_EQ(add(1, {1}), 0u);
    uint16_t type = 0, len = 0;
    void *value = nullptr;
    uint32_t cursor = 0;
    EXPECT_EQ(tlv_array_count(nullptr, 1), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_size(nullptr, 1), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_get_next(nullptr, &type, &len, &value, 1, &cursor), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_get_next(arr(), nullptr, &len, &value, 1, &cursor), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_get_next(arr(), &type, nullptr, &value, 1, &cursor), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_get_next(arr(), &type, &len, nullptr, 1, &cursor), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_get_next(arr(), &type, &len, &value, 1, nullptr), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_find(nullptr, 1, &len, &value, 1), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_find(arr(), 1, nullptr, &value, 1), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_find(arr(), 1, &len, nullptr, 1), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_add(nullptr, 16, 1, 0, nullptr, 1), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(tlv_array_add(arr(), 16, 1, 2, nullptr, 1), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(used(), 8u);
}

} // namespace
} // namespace standin_test
