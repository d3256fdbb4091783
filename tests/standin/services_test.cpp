// SPDX-License-Identifier: Apache-2.0
// System services: result texts, the context, interface indexes.
#include <set>

#include "standin_test.h"
#include "teskrova.h"

namespace standin_test {
namespace {

using Services = Standin;

TEST_F(Services, EveryKnownCodeHasATextStartingWithItsName) {
    const std::vector<std::pair<uint32_t, std::string>> codes = {
        {TESK_ERR_NO_MEMORY_LIST, "TESK_ERR_NO_MEMORY_LIST"},
        {TESK_ERR_INVALID_ARG, "TESK_ERR_INVALID_ARG"},
        {TESK_ERR_NO_MEMORY, "TESK_ERR_NO_MEMORY"},
        {TESK_ERR_BAD_MESSAGE, "TESK_ERR_BAD_MESSAGE"},
        {TESK_ERR_TLV, "TESK_ERR_TLV"},
        {TESK_ERR_BAD_FILTER, "TESK_ERR_BAD_FILTER"},
        {TESK_ERR_CMD_NOT_FOUND, "TESK_ERR_CMD_NOT_FOUND"},
        {TESK_ERR_ARBO_SET, "TESK_ERR_ARBO_SET"},
        {ROVA_ERR_NO_KEY, "ROVA_ERR_NO_KEY"},
        {STANDIN_ERR_END, "STANDIN_ERR_END"},
        {STANDIN_ERR_NO_ITER, "STANDIN_ERR_NO_ITER"},
        {STANDIN_ERR_BAD_ARG, "STANDIN_ERR_BAD_ARG"},
        {STANDIN_ERR_STORE, "STANDIN_ERR_STORE"},
        {STANDIN_ERR_MAP_FULL, "STANDIN_ERR_MAP_FULL"},
        {STANDIN_ERR_READERS_FULL, "STANDIN_ERR_READERS_FULL"},
        {STANDIN_ERR_BATCH, "STANDIN_ERR_BATCH"},
        {STANDIN_ERR_MSG_SIZE, "STANDIN_ERR_MSG_SIZE"},
        {STANDIN_ERR_NO_STORE, "STANDIN_ERR_NO_STORE"},
        {STANDIN_ERR_NOTIFY, "STANDIN_ERR_NOTIFY"},
        {STANDIN_ERR_BUSY, "STANDIN_ERR_BUSY"},
        {STANDIN_ERR_TLV_END, "STANDIN_ERR_TLV_END"},
        {STANDIN_ERR_TLV_NOT_FOUND, "STANDIN_ERR_TLV_NOT_FOUND"},
        {STANDIN_ERR_TLV_NO_ROOM, "STANDIN_ERR_TLV_NO_ROOM"},
    };
    // Collects the texts so that the size check after the loop catches two codes sharing one text.
    std::set<std::string> texts;
    for (const auto &[code, name] : codes) {
        const char *t = err_to_str(code);
        ASSERT_NE(t, nullptr) << name;
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(std::string(t).rfind(name + ": ", 0), 0u) << name << " -> " << t;
        // The 2 stands for the colon and the space, so some description has to follow the name.
        EXPECT_GT(std::strlen(t), name.size() + 2) << name;
        texts.insert(t);
    }
    EXPECT_EQ(texts.size(), codes.size());

    EXPECT_STREQ(err_to_str(0), "Success");
    // Values outside the table share one fallback text, so a caller can print the result for them
    // too.
    for (uint32_t other : {1u, 0x420c0001u, 0x4048000fu, 0x40490004u, 0xFFFFFFFFu})
        EXPECT_STREQ(err_to_str(other), "Unknown error") << std::hex << other;
}

TEST_F(Services, ContextIsWhatWasSetUntilReset) {
    EXPECT_EQ(context_id_get(), 0u);
    // The value needs 17 bits, which shows that the getter returns the context uncut, although
    // store names carry only 16 bits of it.
    standin_set_context(0x10007);
    EXPECT_EQ(context_id_get(), 0x10007u);
    standin_reset();
    EXPECT_EQ(context_id_get(), 0u);
}

TEST_F(Services, WireFormIsNetworkOrder) {
    // The wire form is an integer whose bytes in memory are in network order, so it is checked
    // through memcpy and not by its numeric value.
    const uint32_t wire = ifidx_to_wire(0x01020304u);
    uint8_t b[4];
    std::memcpy(b, &wire, 4);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(ifidx_from_wire(wire), 0x01020304u);
    // Loading the four bytes from memory, as a reader of a stored record would, must convert back
    // to the same index.
    const uint32_t raw = load_u32(b);
    EXPECT_EQ(ifidx_from_wire(raw), 0x01020304u);
}

TEST_F(Services, FormatNamesSlotAndPortCutToSize) {
    struct Case {
        uint32_t index;
        uint32_t size;
        const char *text;
    };
    // The upper 16 bits are the slot and the lower 16 the port. The size includes the terminating
    // zero: "eth65535/65535" has 14 characters, fits in 15 and loses its last digit in 14, while
    // size 1 leaves room for the terminator alone.
    for (const Case &c :
         {Case{0x00010002u, 32, "eth1/2"}, Case{0, 32, "eth0/0"}, Case{0xFFFFFFFFu, 32, "eth65535/65535"},
          Case{0xFFFFFFFFu, 15, "eth65535/65535"}, Case{0xFFFFFFFFu, 14, "eth65535/6553"}, Case{0x00030004u, 4, "eth"},
          Case{0x00030004u, 1, ""}}) {
        char buf[40];
        // The buffer is larger than the biggest size used, so the byte at buf[c.size] is still
        // inside it and keeps its '#' unless the call writes too far.
        std::memset(buf, '#', sizeof buf);
        ifidx_format(buf, c.size, c.index);
        EXPECT_STREQ(buf, c.text) << std::hex << c.index << " size " << std::dec << c.size;
        EXPECT_EQ(buf[c.size], '#') << "wrote past size " << c.size;
    }
    char buf[4] = {'#', '#', '#', '#'};
    // With size 0 there is no room even for the terminator, so the buffer must stay untouched.
    ifidx_format(buf, 0, 1);
    EXPECT_EQ(buf[0], '#');
    // Nothing to compare here: the call only has to return when given a null buffer.
    ifidx_format(nullptr, 8, 1);
}

} // namespace
} // namespace standin_test
