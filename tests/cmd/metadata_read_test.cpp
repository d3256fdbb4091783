// SPDX-License-Identifier: Apache-2.0
// Reading a metadata buffer without the TLV array calls, and VLAN ranges as
// text.
#include <cstring>
#include <string>
#include <vector>

#include "families.h"

namespace {

using cmd_test::Buffer;
using cmd_test::Bytes;
using tesk_test::TeskTest;

// Puts values in front of the two metadata readers, tesk_cmd_metadata_u32 and
// tesk_cmd_metadata_vlan_ranges, and checks both the code returned and what happened to the
// caller's outputs. Buffers come either from a real query over a seeded store or from bytes laid
// out by hand, which reach shapes that a query does not hand out. Output variables start at marker
// values, so a refusal that still wrote something shows up. The last test needs no store: it
// formats range structs built in place and checks the returned length, the cut text and the byte
// after the buffer.
constexpr uint32_t PROFILE = 7;

class MetadataRead : public TeskTest {};

// Every query's buffer reads back through the reader of its value type, and
// the other reader refuses it for its type.
TEST_F(MetadataRead, EachQueryBufferReadsThroughItsReader) {
    cmd_test::seed_profile(PROFILE, true);
    const tesk_vlan_range ranges[] = {{1, 10}, {20, 20}};
    for (const auto &f : cmd_test::query_families()) {
        SCOPED_TRACE(f.id);
        // The seeded value must match the family's type. The second seeder's 24 is only the stored
        // size word, here 8 bytes of size and count plus two ranges of 8.
        if (f.type == TESK_TLV_CMD_U32)
            ASSERT_EQ(standin_seed_cmd_u32(PROFILE, f.names[0].c_str(), 1500), 0);
        else
            ASSERT_EQ(standin_seed_cmd_vlan_ranges(PROFILE, f.names[0].c_str(), 24, ranges, 2), 0);
        Buffer b;
        ASSERT_EQ(f.query(PROFILE, &b.p), 0u);
        // A query also returns 0 when it finds nothing and then leaves the pointer at the marker,
        // so the return code alone does not prove there is a buffer to read.
        ASSERT_NE(b.p, cmd_test::untouched());

        uint32_t word = 0xdeadbeef;
        const tesk_vlan_range_value *v = nullptr;
        size_t len = 0;
        const tesk_rc u32_rc = tesk_cmd_metadata_u32(b.p, &word);
        // Both readers run on the same buffer before the branch, so each family tests one
        // acceptance and one refusal.
        const tesk_rc ranges_rc = tesk_cmd_metadata_vlan_ranges(b.p, &v, &len);
        if (f.type == TESK_TLV_CMD_U32) {
            EXPECT_EQ(u32_rc, 0u);
            EXPECT_EQ(word, 1500u);
            EXPECT_EQ(ranges_rc, TESK_ERR_BAD_MESSAGE);
            EXPECT_EQ(v, nullptr);
        } else {
            EXPECT_EQ(u32_rc, TESK_ERR_BAD_MESSAGE);
            EXPECT_EQ(word, 0xdeadbeefu);
            ASSERT_EQ(ranges_rc, 0u);
            // len is the TLV's length and v->size the word stored inside the value; they agree
            // here only because 24 was seeded.
            EXPECT_EQ(len, 24u);
            EXPECT_EQ(v->size, 24u);
            ASSERT_EQ(v->range_count, 2u);
            EXPECT_EQ(v->ranges[0].lower, 1u);
            EXPECT_EQ(v->ranges[0].upper, 10u);
            EXPECT_EQ(v->ranges[1].lower, 20u);
            EXPECT_EQ(v->ranges[1].upper, 20u);
        }
    }
}

// The zeroed buffer of a native VLAN stored without a value holds no TLV.
TEST_F(MetadataRead, ZeroedBufferHoldsNoTlv) {
    cmd_test::seed_profile(PROFILE, true);
    ASSERT_EQ(standin_seed_cmd_u32(PROFILE, "switchport_trunk_native", 5), 0);
    standin_tlv_find_no_value(1);
    Buffer b;
    ASSERT_EQ(tesk_get_trunk_native_vlans(PROFILE, &b.p), 0u);
    // Switched off before the reader runs, so that its answer rests on the zeroed buffer alone.
    standin_tlv_find_no_value(0);
    ASSERT_NE(b.p, cmd_test::untouched());
    uint32_t word = 0;
    EXPECT_EQ(tesk_cmd_metadata_u32(b.p, &word), TESK_ERR_TLV);
    expect_log(TESK_LOG_ERROR, "tesk_cmd_metadata_u32", "Metadata buffer holds no tlv\n");
}

// Buffers holding one TLV as given: each refusal, and the shortest accepted
// values. A buffer sits in malloc'd memory, as a query's does.
struct Case {
    const char *what;
    uint16_t type;
    Bytes value;
    tesk_rc u32_rc;
    tesk_rc ranges_rc;
};

// Packs words in host byte order, as the readers expect them; stored values are seeded big-endian
// with be32 instead. {8, 0} gives 8 bytes: a size of 8 and a count of 0.
Bytes host32(std::initializer_list<uint32_t> words) {
    Bytes b(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words)
        std::memcpy(b.data() + 4 * i++, &w, 4);
    return b;
}

TEST_F(MetadataRead, RefusesWrongTypeAndShortValues) {
    const tesk_rc BAD = TESK_ERR_BAD_MESSAGE;
    // A range value needs 8 + 8 * count bytes. Seven words are 28 bytes, so two ranges (24) fit
    // with 4 carried bytes, while four words are 16 and too short for two. A count of all ones
    // would pass a 32-bit check, since 8 * 0xffffffff + 8 wraps to 0.
    const Case cases[] = {
        {"one word", TESK_TLV_CMD_U32, host32({9}), 0, BAD},
        {"word of 3 bytes", TESK_TLV_CMD_U32, Bytes{1, 2, 3}, BAD, BAD},
        {"word of another type", 24, host32({9}), BAD, BAD},
        {"no ranges", TESK_TLV_CMD_VLAN_RANGES, host32({8, 0}), BAD, 0},
        {"two ranges and carried bytes", TESK_TLV_CMD_VLAN_RANGES, host32({0, 2, 1, 2, 3, 4, 99}), BAD, 0},
        {"range header of 7 bytes", TESK_TLV_CMD_VLAN_RANGES, Bytes(7, 0), BAD, BAD},
        {"count beyond the value", TESK_TLV_CMD_VLAN_RANGES, host32({0, 2, 1, 2}), BAD, BAD},
        {"count of all ones", TESK_TLV_CMD_VLAN_RANGES, host32({0, 0xffffffffu, 1, 2}), BAD, BAD},
        {"ranges of another type", 27, host32({8, 0}), BAD, BAD},
        {"empty buffer", 0, Bytes{}, TESK_ERR_TLV, TESK_ERR_TLV},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Type 0 marks the row without a TLV: it gets 8 zero bytes instead of a built area.
        Bytes area = c.type == 0 ? Bytes(8, 0) : cmd_test::tlv_area(c.type, c.value);
        void *md = std::malloc(area.size());
        ASSERT_NE(md, nullptr);
        std::memcpy(md, area.data(), area.size());

        uint32_t word = 0xdeadbeef;
        EXPECT_EQ(tesk_cmd_metadata_u32(md, &word), c.u32_rc);
        if (c.u32_rc == 0)
            EXPECT_EQ(word, 9u);
        else
            EXPECT_EQ(word, 0xdeadbeefu);

        const tesk_vlan_range_value *v = nullptr;
        size_t len = 12345;
        EXPECT_EQ(tesk_cmd_metadata_vlan_ranges(md, &v, &len), c.ranges_rc);
        if (c.ranges_rc == 0) {
            EXPECT_EQ(len, c.value.size());
            // The reader returns a pointer into the buffer, 8 bytes in, and not a copy, so v is
            // dead once md is freed below.
            EXPECT_EQ(static_cast<const void *>(v), static_cast<unsigned char *>(md) + 8);
        } else {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(len, 12345u);
        }
        tesk_free_cmd_metadata(md);
    }
}

TEST_F(MetadataRead, NullArguments) {
    // A u32 TLV on purpose: the ranges reader would refuse it with TESK_ERR_BAD_MESSAGE, so
    // TESK_ERR_INVALID_ARG shows that the pointers are checked before the type.
    const Bytes area = cmd_test::tlv_area(TESK_TLV_CMD_U32, host32({1}));
    uint32_t word = 0;
    const tesk_vlan_range_value *v = nullptr;
    size_t len = 0;
    struct {
        tesk_rc rc;
        const char *fn;
        const char *param;
    } const cases[] = {
        {tesk_cmd_metadata_u32(nullptr, &word), "tesk_cmd_metadata_u32", "md"},
        {tesk_cmd_metadata_u32(area.data(), nullptr), "tesk_cmd_metadata_u32", "value_p"},
        {tesk_cmd_metadata_vlan_ranges(nullptr, &v, &len), "tesk_cmd_metadata_vlan_ranges", "md"},
        {tesk_cmd_metadata_vlan_ranges(area.data(), nullptr, &len), "tesk_cmd_metadata_vlan_ranges", "ranges_p"},
        {tesk_cmd_metadata_vlan_ranges(area.data(), &v, nullptr), "tesk_cmd_metadata_vlan_ranges", "len_p"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.param);
        EXPECT_EQ(c.rc, TESK_ERR_INVALID_ARG);
        expect_log(TESK_LOG_ERROR, c.fn, std::string("NULL pointer passed for ") + c.param);
    }
}

// VLAN ranges as text, into buffers of every interesting size.
struct Ranges {
    // Must keep the field order of tesk_vlan_range_value, because value() casts this struct to it.
    // The array gives range_count room for at most 4.
    uint32_t size = 0;
    uint32_t range_count = 0;
    tesk_vlan_range r[4] = {};
    const tesk_vlan_range_value *value() const { return reinterpret_cast<const tesk_vlan_range_value *>(this); }
};

TEST(VlanRangesFormat, TextAndCuts) {
    // The size word is 0 throughout, so the text can depend on the count alone. Equal bounds print
    // as one number, and reversed bounds print as stored.
    struct {
        Ranges v;
        const char *text;
    } const cases[] = {
        {{0, 0, {}}, ""},
        {{0, 1, {{5, 5}}}, "5"},
        {{0, 1, {{1, 10}}}, "1-10"},
        {{0, 3, {{1, 10}, {20, 20}, {100, 200}}}, "1-10,20,100-200"},
        {{0, 2, {{30, 20}, {0, 4294967295u}}}, "30-20,0-4294967295"},
    };
    for (const auto &c : cases) {
        const std::string want = c.text;
        SCOPED_TRACE(want);
        // As with snprintf, the result is the full length without the NUL, even when nothing can
        // be written.
        EXPECT_EQ(tesk_vlan_ranges_format(c.v.value(), nullptr, 0), want.size());
        for (size_t size = 0; size <= want.size() + 2; ++size) {
            // One byte more than the formatter is told about; it must still be '#' afterwards. For
            // "1-10" and size 3 the text is "1-", the return value still 4.
            std::vector<char> buf(size + 1, '#');
            EXPECT_EQ(tesk_vlan_ranges_format(c.v.value(), buf.data(), size), want.size());
            // With size 0 not even a NUL may be written, so buf is not a string to compare.
            if (size != 0) {
                EXPECT_EQ(std::string(buf.data()), want.substr(0, size - 1));
            }
            EXPECT_EQ(buf[size], '#') << "written past size " << size;
        }
    }
    // Filled beforehand, so the empty text can only come from the call.
    char buf[4] = "xyz";
    EXPECT_EQ(tesk_vlan_ranges_format(nullptr, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(tesk_vlan_ranges_format(nullptr, nullptr, 8), 0u);
}

} // namespace
