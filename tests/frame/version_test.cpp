// SPDX-License-Identifier: Apache-2.0
// The version text and the texts of result codes.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "teskrova_platform.h"
#include "tesk_fixture.h"

namespace {

using tesk_test::TeskTest;

class Texts : public TeskTest {};

TEST_F(Texts, VersionTextIsTheHeadersVersion) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d.%d.%d", TESK_VERSION_MAJOR, TESK_VERSION_MINOR, TESK_VERSION_PATCH);
    EXPECT_STREQ(tesk_version(), expected);
}

// The number is the header's macro, made by the rule the header states, and
// orders versions as their texts do.
TEST_F(Texts, VersionNumberIsTheHeadersVersion) {
    EXPECT_EQ(tesk_version_number(), static_cast<uint32_t>(TESK_VERSION_NUMBER));
    EXPECT_EQ(TESK_VERSION_NUMBER, TESK_VERSION_MAJOR * 10000 + TESK_VERSION_MINOR * 100 + TESK_VERSION_PATCH);
    EXPECT_EQ(TESK_VERSION_MAKE(1, 2, 0), 10200);
    EXPECT_GE(tesk_version_number(), static_cast<uint32_t>(TESK_VERSION_MAKE(1, 2, 0)));
    EXPECT_TRUE(TESK_VERSION_AT_LEAST(1, 2, 0));
    EXPECT_TRUE(TESK_VERSION_AT_LEAST(1, 1, 99));
    EXPECT_FALSE(TESK_VERSION_AT_LEAST(1, 99, 0));
    EXPECT_FALSE(TESK_VERSION_AT_LEAST(2, 0, 0));
}

// Every code the library gives or recognises has its own fixed text, which
// names the code, and the platform is not asked.
TEST_F(Texts, EveryLibraryCodeHasItsOwnText) {
    const struct {
        tesk_rc code;
        const char *name;
    } cases[] = {
        {0, "0"},
        {TESK_ERR_NO_MEMORY_LIST, "TESK_ERR_NO_MEMORY_LIST"},
        {TESK_ERR_INVALID_ARG, "TESK_ERR_INVALID_ARG"},
        {TESK_ERR_NO_MEMORY, "TESK_ERR_NO_MEMORY"},
        {TESK_ERR_BAD_MESSAGE, "TESK_ERR_BAD_MESSAGE"},
        {TESK_ERR_TLV, "TESK_ERR_TLV"},
        {TESK_ERR_BAD_FILTER, "TESK_ERR_BAD_FILTER"},
        {TESK_ERR_CMD_NOT_FOUND, "TESK_ERR_CMD_NOT_FOUND"},
        {TESK_ERR_ARBO_SET, "TESK_ERR_ARBO_SET"},
        {ROVA_ERR_NO_KEY, "ROVA_ERR_NO_KEY"},
    };
    std::set<std::string> texts;
    for (const auto &c : cases) {
        const char *text = tesk_strerror(c.code);
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(std::string(text).rfind(std::string(c.name) + ": ", 0), 0u) << text;
        EXPECT_NE(text, err_to_str(c.code)) << c.name; // the library's own text, not the platform's
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(cases));
    standin_calls_reset();
    for (const auto &c : cases)
        (void)tesk_strerror(c.code);
    EXPECT_EQ(standin_calls("err_to_str"), 0u);
}

// Any other code is the platform's: its text is the platform's own.
TEST_F(Texts, PlatformCodeGetsThePlatformsText) {
    for (tesk_rc code : {STANDIN_ERR_BAD_ARG, STANDIN_ERR_END, 0x420c0001u, 0x420c00c8u, 0xffffffffu}) {
        const char *platform = err_to_str(code);
        standin_calls_reset();
        EXPECT_EQ(tesk_strerror(code), platform) << std::hex << code;
        EXPECT_EQ(standin_calls("err_to_str"), 1u);
    }
}

} // namespace
