// SPDX-License-Identifier: Apache-2.0
// Test fixture shared by every test program: a clean stand-in platform and a
// capture of every log line the library emits.
#ifndef TESK_TEST_FIXTURE_H
#define TESK_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standin.h"
#include "standin_seed.h"
#include "teskrova.h"

namespace tesk_test {

// One captured line: "<fn>(<line>): <body>".
struct LogLine {
    uint32_t level;
    std::string text; // the whole text as the callback got it
    std::string fn;   // the function named in the prefix
    std::string body; // the text after "<fn>(<line>): "
};

// The lines captured since the last clear.
std::vector<LogLine> &log_lines();
void clear_log();
// The callback that fills log_lines().
int capture_log(uint32_t level, const char *text);

// Number of lines with this level, function and body (exact).
size_t count_log(uint32_t level, const std::string &fn, const std::string &body);
// All lines, one per row, for failure messages.
std::string dump_log();

// Resets the stand-in platform, clears the capture and installs capture_log
// as the library's callback; TearDown removes it.
class TeskTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Asserts that exactly `n` lines with this level, function and body were logged.
    void expect_log(uint32_t level, const std::string &fn, const std::string &body, size_t n = 1);
};

// TeskTest on either stand-in store: the parameter true for the LMDB store
// in a fresh directory (removed at the end), false for the in-memory one.
class EitherStoreTest : public TeskTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir_; // the LMDB store's directory, or empty
};

// Names a test of EitherStoreTest's parameter "lmdb" or "memory".
inline std::string store_name(const ::testing::TestParamInfo<bool> &i) {
    return i.param ? "lmdb" : "memory";
}

} // namespace tesk_test

#endif // TESK_TEST_FIXTURE_H
