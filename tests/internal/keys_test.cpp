// SPDX-License-Identifier: Apache-2.0
// Store keys byte for byte, and the bounded text copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/keys.h"
#include "frame/log.h"
#include "frame/store.h"
#include "frame/text.h"
#include "standin_seed.h"

namespace {

// Every key kind, built by the library and by the publisher's side.
struct KeyCase {
    const char *what;
    void (*library)(rova_key *);
    void (*publisher)(uint8_t *);
    char kind;
};

const KeyCase key_cases[] = {
    {"profile", [](rova_key *k) { tesk_key_profile(0x01020304u, k); },
     [](uint8_t *k) { standin_key_profile(k, 0x01020304u); }, 'e'},
    {"interface", [](rova_key *k) { tesk_key_intf(0x00030011u, k); },
     [](uint8_t *k) { standin_key_intf(k, 0x00030011u); }, 'f'},
    {"profile name", [](rova_key *k) { tesk_key_profile_name("uplink", k); },
     [](uint8_t *k) { standin_key_profile_name(k, "uplink"); }, 'h'},
    {"profile interfaces", [](rova_key *k) { tesk_key_profile_intfs(77, k); },
     [](uint8_t *k) { standin_key_profile_intfs(k, 77); }, 'i'},
    {"command", [](rova_key *k) { tesk_key_cmd("switchport_mode_ethernet", 0, 1, 0x0a0b0c0du, 0, 0, k); },
     [](uint8_t *k) { standin_key_cmd(k, "switchport_mode_ethernet", 0x0a0b0c0du); }, 'g'},
};

TEST(Keys, EveryKindMatchesThePublishersBytes) {
    for (const KeyCase &c : key_cases) {
        rova_key lib;
        std::memset(lib.bytes, 0xee, sizeof lib.bytes); // the builder must clear it
        c.library(&lib);
        uint8_t pub[200];
        c.publisher(pub);
        EXPECT_EQ(lib.bytes[0], static_cast<uint8_t>(c.kind)) << c.what;
        for (int i = 1; i < 8; ++i)
            EXPECT_EQ(lib.bytes[i], 0) << c.what << " byte " << i;
        EXPECT_EQ(std::memcmp(lib.bytes, pub, sizeof pub), 0) << c.what;
    }
}

TEST(Keys, NumbersAreBigEndianAtTheirOffsets) {
    rova_key k;
    tesk_key_profile(0x01020304u, &k);
    const uint8_t id[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(k.bytes + 8, id, 4), 0);

    // Parameter order: value_152, value_136, container_id, value_148, value_144.
    tesk_key_cmd("x", 0x0102, 0x11121314u, 0x21222324u, 0x31323334u, 0x41424344u, &k);
    const uint8_t at136[4] = {0x11, 0x12, 0x13, 0x14};
    const uint8_t at140[4] = {0x21, 0x22, 0x23, 0x24};
    const uint8_t at144[4] = {0x41, 0x42, 0x43, 0x44};
    const uint8_t at148[4] = {0x31, 0x32, 0x33, 0x34};
    const uint8_t at152[2] = {0x01, 0x02};
    EXPECT_EQ(std::memcmp(k.bytes + 136, at136, 4), 0);
    EXPECT_EQ(std::memcmp(k.bytes + 140, at140, 4), 0);
    EXPECT_EQ(std::memcmp(k.bytes + 144, at144, 4), 0);
    EXPECT_EQ(std::memcmp(k.bytes + 148, at148, 4), 0);
    EXPECT_EQ(std::memcmp(k.bytes + 152, at152, 2), 0);
    EXPECT_EQ(k.bytes[8], 'x');
    for (int i = 9; i < 136; ++i)
        ASSERT_EQ(k.bytes[i], 0) << "byte " << i;
    for (int i = 154; i < 200; ++i)
        ASSERT_EQ(k.bytes[i], 0) << "byte " << i;
}

TEST(Keys, LongNameKeepsItsFirst127Characters) {
    const std::string name(200, 'a');
    rova_key k;
    tesk_key_profile_name(name.c_str(), &k);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(k.bytes + 8)), std::string(127, 'a'));
    for (int i = 135; i < 200; ++i)
        ASSERT_EQ(k.bytes[i], 0) << "byte " << i;
}

TEST(Text, BoundedCopy) {
    char dst[8];
    std::memset(dst, 'z', sizeof dst);
    EXPECT_EQ(tesk_bounded_copy(dst, "abc", sizeof dst), dst);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(dst[4], 'z'); // bytes after the NUL are left alone
    EXPECT_EQ(tesk_bounded_copy(dst, "abcdefghijk", sizeof dst), dst);
    EXPECT_STREQ(dst, "abcdefg");
    EXPECT_EQ(tesk_bounded_copy(nullptr, "abc", 8), nullptr);
    std::memset(dst, 'z', sizeof dst);
    EXPECT_EQ(tesk_bounded_copy(dst, nullptr, 8), nullptr);
    EXPECT_EQ(dst[0], 'z');
}

TEST(Text, BoundedCopyWithinALength) {
    char dst[8];
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(tesk_bounded_copy_n(dst, unterminated, sizeof unterminated, sizeof dst), dst);
    EXPECT_STREQ(dst, "xyz");
    EXPECT_EQ(tesk_bounded_copy_n(dst, "ab\0cd", 5, sizeof dst), dst);
    EXPECT_STREQ(dst, "ab");
    EXPECT_EQ(tesk_bounded_copy_n(dst, "abcdefghij", 10, sizeof dst), dst);
    EXPECT_STREQ(dst, "abcdefg");
    EXPECT_EQ(tesk_bounded_copy_n(dst, "abc", 0, sizeof dst), dst);
    EXPECT_STREQ(dst, "");
}

TEST(Text, InterfaceTextIsThePlatformsAndKeptPerCall) {
    const tesk_ifidx_text first = tesk_ifidx_str(0x00010002u);
    char expected[100];
    ifidx_format(expected, sizeof expected, 0x00010002u);
    EXPECT_STREQ(first.text, expected);
    const tesk_ifidx_text second = tesk_ifidx_str(0x00030004u);
    EXPECT_STREQ(first.text, expected); // a later call leaves it alone
    EXPECT_STRNE(first.text, second.text);
}

} // namespace
