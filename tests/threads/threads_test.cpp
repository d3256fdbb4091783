// SPDX-License-Identifier: Apache-2.0
// Notification decoders on several threads at once while logging goes
// through tesk_set_log(): no data race (this program runs under
// ThreadSanitizer in CI), and each thread's lines reach the hook on that
// thread, whole. Every thread decodes a message of its own profile, so a
// line that strayed to another thread, or was garbled by another thread's
// message, names the wrong numbers.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "standin.h"
#include "standin_seed.h"
#include "teskrova.h"

namespace {

constexpr int THREADS = 4;
constexpr int ROUNDS = 300;

struct Line {
    std::thread::id thread;
    uint32_t level;
    std::string text;
};

struct Lines {
    std::mutex mutex;
    std::vector<Line> lines;
};

void collect(uint32_t level, const char *text, void *ctx) {
    Lines &l = *static_cast<Lines *>(ctx);
    const std::lock_guard<std::mutex> hold(l.mutex);
    l.lines.push_back({std::this_thread::get_id(), level, text});
}

// One thread's work: the one-call decoder, and a walk with its parsers.
void decode(const nubo_msg *msg, int rounds, tesk_rc *failure) {
    for (int r = 0; r < rounds && *failure == 0; ++r) {
        tesk_profile_notification n;
        tesk_rc rc = tesk_decode_profile_notification(msg, &n);
        tesk_notif_iter it;
        tesk_profile_summary head;
        if (rc == 0)
            rc = tesk_get_notif_iter(msg, &it);
        if (rc == 0)
            rc = tesk_iter_get_profile_info(&it, &head);
        uint16_t type = 0;
        while (rc == 0 && (rc = tesk_iter_next(&it, &type)) == 0) {
            int32_t ports = 0;
            if (type == TESK_NOTIF_TLV_MAX_PORTS)
                rc = tesk_iter_parse_profile_max_ports(&it, &ports);
        }
        if (rc != TESK_ITER_END)
            *failure = rc;
    }
}

TEST(Threads, DecodersLogEachThreadsLinesOnItsOwnThread) {
    std::vector<nubo_msg *> msgs;
    for (uint32_t t = 0; t < THREADS; ++t) {
        const uint32_t id = 100 + t;
        const std::string name = "profile-" + std::to_string(id);
        const standin_profile p{id, name.c_str(), "threads", 1, 1, 1000 + id, 1, 0};
        const uint32_t if_index = 0x00010001u + t;
        unsigned char buf[1024];
        const uint32_t size = standin_notif_profile(buf, sizeof buf, &p, 0, &if_index, 1);
        ASSERT_NE(size, 0u);
        msgs.push_back(standin_msg_new(buf, size));
        ASSERT_NE(msgs.back(), nullptr);
    }

    Lines lines;
    ASSERT_EQ(tesk_set_log(collect, &lines), 0u);
    std::vector<std::thread> threads;
    std::vector<std::thread::id> ids(THREADS);
    tesk_rc failures[THREADS] = {};
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            ids[t] = std::this_thread::get_id();
            decode(msgs[t], ROUNDS, &failures[t]);
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_EQ(tesk_set_log(nullptr, nullptr), 0u);
    for (nubo_msg *m : msgs)
        standin_msg_free(m);

    // Each message has its numbers in these two lines, which must carry the
    // numbers of the thread's own profile; every line has its whole prefix.
    const std::regex whole(R"(^tesk_\w+\(\d+\): [^\n]*\n?$)");
    const std::regex decoded(
        R"(^tesk_decode_profile_notification\(\d+\): profile (\d+): 1 interfaces \(0 cut\), 0 TLVs passed over$)");
    const std::regex ports(R"(^tesk_iter_parse_profile_max_ports\(\d+\): max port=(\d+)$)");
    std::vector<size_t> per_thread(THREADS, 0);
    for (const Line &l : lines.lines) {
        int t = 0;
        while (t < THREADS && ids[t] != l.thread)
            ++t;
        ASSERT_LT(t, THREADS) << "a line on no decoding thread: " << l.text;
        ++per_thread[t];
        EXPECT_TRUE(std::regex_match(l.text, whole)) << l.text;
        std::smatch m;
        if (std::regex_match(l.text, m, decoded)) {
            EXPECT_EQ(m[1].str(), std::to_string(100 + t)) << l.text;
        } else if (std::regex_match(l.text, m, ports)) {
            EXPECT_EQ(m[1].str(), std::to_string(1100 + t)) << l.text;
        }
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(failures[t], 0u) << "thread " << t;
        EXPECT_GT(per_thread[t], static_cast<size_t>(ROUNDS)) << "thread " << t;
        EXPECT_EQ(per_thread[t], per_thread[0]) << "thread " << t; // the same work logs the same lines
    }
}

} // namespace
