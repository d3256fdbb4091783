// SPDX-License-Identifier: Apache-2.0
// The host store under faults, across real processes: subscribers that fall
// behind, full disks, full reader tables and concurrent writers.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "child.h"
#include "standin.h"

namespace {

using xproc::Child;
using xproc::number_after;

class StoreFaults : public xproc::Xproc {};

// A subscriber whose queue overflowed while it slept: once its queue has
// run dry it is told how far behind it is; after a catch-up it is behind by
// nothing, and the next notification counts nothing missed before it.
TEST_F(StoreFaults, SubscriberLearnsItsGapWithoutWaitingForAMessage) {
    Child sub(dir_, {"gap"});
    ASSERT_EQ(sub.line(), "ready");
    Child lossy(dir_, {"publish-lossy", "40"});
    const std::string totals = lossy.line();
    ASSERT_EQ(lossy.wait(), 0);
    ASSERT_GT(number_after(totals, "missed"), 0) << totals;

    kill(sub.pid(), SIGUSR1);
    const std::string drained = sub.line();
    const long long got = number_after(drained, "drained");
    EXPECT_GT(got, 0) << drained;
    EXPECT_EQ(number_after(drained, "behind"), 40 - got) << drained;
    EXPECT_EQ(sub.line(), "behind 0");

    Child one(dir_, {"publish-lossy", "1"});
    EXPECT_EQ(one.line(), "reached 1 missed 0");
    EXPECT_EQ(one.wait(), 0);
    kill(sub.pid(), SIGUSR1);
    EXPECT_EQ(sub.line(), "msg missed 0 behind 0");
    EXPECT_EQ(sub.wait(), 0);
}

} // namespace
