// SPDX-License-Identifier: Apache-2.0
#include "tesk_fixture.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <sstream>

namespace tesk_test {

// Collects the lines the library logs in one process-wide list and wraps each test in a reset
// platform. SetUp installs capture_log, which splits and appends each line; count_log and dump_log
// then read the list for expect_log. EitherStoreTest adds an on-disk store when its parameter is
// true.
std::vector<LogLine> &log_lines() {
    static std::vector<LogLine> lines;
    return lines;
}

void clear_log() {
    log_lines().clear();
}

int capture_log(uint32_t level, const char *text) {
    LogLine l{level, text, "", ""};
    // Split "<fn>(<digits>): <body>".
    const std::string &t = l.text;
    const size_t open = t.find('(');
    if (open != std::string::npos) {
        size_t i = open + 1;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i;
        // Needs at least one digit, so "f(12): x" gives fn "f" and body "x", while "f(): x" keeps
        // both empty. A trailing newline stays in the body.
        if (i > open + 1 && t.compare(i, 3, "): ") == 0) {
            l.fn = t.substr(0, open);
            l.body = t.substr(i + 3);
        }
    }
    log_lines().push_back(l);
    return 0;
}

size_t count_log(uint32_t level, const std::string &fn, const std::string &body) {
    size_t n = 0;
    for (const LogLine &l : log_lines())
        if (l.level == level && l.fn == fn && l.body == body)
            ++n;
    return n;
}

std::string dump_log() {
    std::ostringstream out;
    for (const LogLine &l : log_lines())
        out << "  [" << l.level << "] " << l.text << (l.text.empty() || l.text.back() != '\n' ? "\n" : "");
    return out.str();
}

void TeskTest::SetUp() {
    standin_reset();
    clear_log();
    tesk_rova_log_cb = capture_log;
}

void TeskTest::TearDown() {
    tesk_rova_log_cb = nullptr;
    (void)tesk_set_log(nullptr, nullptr);
    standin_reset();
}

void TeskTest::expect_log(uint32_t level, const std::string &fn, const std::string &body, size_t n) {
    EXPECT_EQ(count_log(level, fn, body), n) << "level " << level << " " << fn << ": " << body << "\nlog:\n"
                                             << dump_log();
}

void EitherStoreTest::SetUp() {
    TeskTest::SetUp();
    if (!GetParam())
        return;
    // mkdtemp() writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/tesk-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // Set before the open, so that TearDown removes the directory even when opening fails.
    dir_ = tmpl;
    ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
}

void EitherStoreTest::TearDown() {
    TeskTest::TearDown();
    if (!dir_.empty()) {
        standin_store_close();
        std::filesystem::remove_all(dir_);
    }
}

} // namespace tesk_test
