// SPDX-License-Identifier: Apache-2.0
// tesk_strerror() against a platform that has no text for a code: the
// library's texts are built in with a platform whose err_to_str() answers
// null for every code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "teskrova.h"

extern "C" const char *err_to_str(uint32_t) {
    return nullptr;
}

namespace {

TEST(StrerrorFallback, NullPlatformTextGivesAFixedText) {
    for (tesk_rc code : {0x40480006u, 0x1u, 0xffffffffu}) {
        const char *text = tesk_strerror(code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "unknown result code");
    }
    EXPECT_EQ(std::strncmp(tesk_strerror(TESK_ERR_TLV), "TESK_ERR_TLV: ", 14), 0);
}

} // namespace
