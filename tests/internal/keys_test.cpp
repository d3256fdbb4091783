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
    // Printed with a failed check, to tell which key kind broke.
    const char *what;
    // Both builders of a row must be given the same arguments, as their results are compared byte
    // for byte.
    void (*library)(tesk::Key *);
    void (*publisher)(uint8_t *);
    // Expected in byte 0 of the key; bytes 1 to 7 must be zero.
    char kind;
};

// The lambdas capture nothing, so they convert to the plain function pointers of KeyCase; that is
// why the arguments are written into each body.
const KeyCase key_cases[] = {
    {"profile", [](tesk::Key *k) { tesk::key_profile(0x01020304u, k); },
     [](uint8_t *k) { standin_key_profile(k, 0x01020304u); }, 'e'},
    {"interface", [](tesk::Key *k) { tesk::key_intf(0x00030011u, k); },
     [](uint8_t *k) { standin_key_intf(k, 0x00030011u); }, 'f'},
    {"profile name", [](tesk::Key *k) { tesk::key_profile_name("uplink", k); },
     [](uint8_t *k) { standin_key_profile_name(k, "uplink"); }, 'h'},
    {"profile interfaces", [](tesk::Key *k) { tesk::key_profile_intfs(77, k); },
     [](uint8_t *k) { standin_key_profile_intfs(k, 77); }, 'i'},
    {"command", [](tesk::Key *k) { tesk::key_command("switchport_mode_ethernet", 0x0a0b0c0du, k); },
     [](uint8_t *k) { standin_key_cmd(k, "switchport_mode_ethernet", 0x0a0b0c0du); }, 'g'},
};

TEST(Keys, EveryKindMatchesThePublishersBytes) {
    for (const KeyCase &c : key_cases) {
        tesk::Key lib;
        std::memset(lib.bytes, 0xee, sizeof lib.bytes); // the builder must clear it
        c.library(&lib);
        uint8_t pub[200];
        c.publisher(pub);
        EXPECT_EQ(lib.bytes[0], static_cast<uint8_t>(c.kind)) << c.what;
        for (int i = 1; i < 8; ++i)
            EXPECT_EQ(lib.bytes[i], 0) << c.what << " byte " << i;
        // This compares all 200 bytes, so padding counts too: a stray byte behind the name or
        // number would make a different key.
        EXPECT_EQ(std::memcmp(lib.bytes, pub, sizeof pub), 0) << c.what;
    }
}

TEST(Keys, NumbersAreBigEndianAtTheirOffsets) {
    // The four bytes of the number differ, so a wrong byte order cannot pass.
    tesk::Key k;
    tesk::key_profile(0x01020304u, &k);
    const uint8_t id[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(k.bytes + 8, id, 4), 0);

    // A setting's command key: 1 at 136, the container at 140, zeros after.
    std::memset(k.bytes, 0xee, sizeof k.bytes);
    tesk::key_command("x", 0x21222324u, &k);
    const uint8_t at136[4] = {0, 0, 0, 1};
    const uint8_t at140[4] = {0x21, 0x22, 0x23, 0x24};
    EXPECT_EQ(std::memcmp(k.bytes + 136, at136, 4), 0);
    EXPECT_EQ(std::memcmp(k.bytes + 140, at140, 4), 0);
    EXPECT_EQ(k.bytes[8], 'x');
    for (int i = 9; i < 136; ++i)
        ASSERT_EQ(k.bytes[i], 0) << "byte " << i;
    // The container ends at byte 143; the rest must have lost the 0xee pattern.
    for (int i = 144; i < 200; ++i)
        ASSERT_EQ(k.bytes[i], 0) << "byte " << i;
}

TEST(Keys, LongNameKeepsItsFirst127Characters) {
    const std::string name(200, 'a');
    tesk::Key k;
    tesk::key_profile_name(name.c_str(), &k);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(k.bytes + 8)), std::string(127, 'a'));
    // The name starts at byte 8, so its 127 characters end at byte 134. Byte 135 is the NUL and
    // the tail stays zero.
    for (int i = 135; i < 200; ++i)
        ASSERT_EQ(k.bytes[i], 0) << "byte " << i;
}

TEST(Text, BoundedCopy) {
    char dst[8];
    std::memset(dst, 'z', sizeof dst);
    tesk::bounded_copy(dst, "abc", sizeof dst);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(dst[4], 'z'); // bytes after the NUL are left alone
    // Eight bytes hold seven characters and the NUL, so the copy stops after g.
    tesk::bounded_copy(dst, "abcdefghijk", sizeof dst);
    EXPECT_STREQ(dst, "abcdefg");
    // A null destination or a null source makes the call do nothing; the z that remains shows that
    // not even a NUL is written.
    tesk::bounded_copy(nullptr, "abc", 8);
    std::memset(dst, 'z', sizeof dst);
    tesk::bounded_copy(dst, nullptr, 8);
    EXPECT_EQ(dst[0], 'z');
}

// The copy ends at whichever comes first: the given length, a NUL in the source, or the last place
// that leaves room for the terminator.
TEST(Text, BoundedCopyWithinALength) {
    char dst[8];
    // There is no NUL here, so the length of 3 is all that stops the read.
    const char unterminated[3] = {'x', 'y', 'z'};
    tesk::bounded_copy_n(dst, unterminated, sizeof unterminated, sizeof dst);
    EXPECT_STREQ(dst, "xyz");
    tesk::bounded_copy_n(dst, "ab\0cd", 5, sizeof dst);
    EXPECT_STREQ(dst, "ab");
    tesk::bounded_copy_n(dst, "abcdefghij", 10, sizeof dst);
    EXPECT_STREQ(dst, "abcdefg");
    // Unlike a null source in bounded_copy, a length of 0 still writes the NUL and leaves an empty
    // text.
    tesk::bounded_copy_n(dst, "abc", 0, sizeof dst);
    EXPECT_STREQ(dst, "");
}

TEST(Text, InterfaceTextIsThePlatformsAndKeptPerCall) {
    const tesk::IfidxText first = tesk::ifidx_text(0x00010002u);
    char expected[100];
    ifidx_format(expected, sizeof expected, 0x00010002u);
    EXPECT_STREQ(first.text, expected);
    // Both results are held at once, as when one log line names two interfaces; a buffer shared
    // between calls would change the first text here.
    const tesk::IfidxText second = tesk::ifidx_text(0x00030004u);
    EXPECT_STREQ(first.text, expected); // a later call leaves it alone
    EXPECT_STRNE(first.text, second.text);
}

} // namespace
