// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <cstdio>
#include <fstream>

namespace platform_check {

namespace {

// None of the four words is longer than four characters, so the "%-4s" in print_plain() lines up
// the check names.
const char *word(Status s) {
    switch (s) {
    case Status::ok:
        return "ok";
    case Status::fail:
        return "FAIL";
    case Status::skip:
        return "skip";
    case Status::info:
        return "info";
    }
    return "?";
}

// One line of text: what a detail may not break in TAP or XML.
std::string one_line(const std::string &s) {
    std::string out;
    for (char c : s)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// The result fits both element text and an attribute in double quotes; a single quote passes
// unchanged, so it must not go into a single-quoted attribute. Bytes are taken as unsigned so that
// those of multi-byte UTF-8 characters are not taken for control characters below.
std::string xml_escape(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // XML 1.0 allows no control character here but tab, not even escaped, so an escape
            // byte 0x1b becomes a space.
            out += (c < 0x20 && c != '\t') ? ' ' : static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

// Each comparison adds 0 or 1, so one call raises one counter and total() equals the number of
// outcomes added.
void Tally::add(Status s) {
    ok += s == Status::ok;
    failed += s == Status::fail;
    skipped += s == Status::skip;
    info += s == Status::info;
}

void print_plain(const Outcome &o) {
    if (o.result.detail.empty())
        std::printf("%-4s %s\n", word(o.result.status), o.check->name);
    else
        std::printf("%-4s %s: %s\n", word(o.result.status), o.check->name, one_line(o.result.detail).c_str());
    // Shows the line at once, also when standard output is a pipe or a file, while later checks
    // still run.
    std::fflush(stdout);
}

// The plan line "1..N" comes first and needs the final count, so this takes the finished list. TAP
// knows only "ok" and "not ok": info and skip both pass, told apart by the text after "#".
void print_tap(const std::vector<Outcome> &outcomes) {
    std::printf("TAP version 13\n1..%zu\n", outcomes.size());
    size_t n = 0;
    for (const Outcome &o : outcomes) {
        ++n;
        const std::string detail = one_line(o.result.detail);
        switch (o.result.status) {
        case Status::ok:
            std::printf("ok %zu - %s\n", n, o.check->name);
            break;
        case Status::info:
            std::printf("ok %zu - %s # %s\n", n, o.check->name, detail.c_str());
            break;
        case Status::fail:
            // The detail stands in a double-quoted string of the YAML block; escaping turns a
            // quote in it into &quot;, which cannot end that string early.
            std::printf("not ok %zu - %s\n  ---\n  message: \"%s\"\n  ...\n", n, o.check->name,
                        xml_escape(detail).c_str());
            break;
        case Status::skip:
            std::printf("ok %zu - %s # SKIP %s\n", n, o.check->name, detail.c_str());
            break;
        }
    }
}

// In TAP output the leading "# " makes this line a comment, which a TAP reader does not count as a
// test.
void print_summary(const Tally &t, bool tap) {
    std::printf("%s%zu checks: %zu ok, %zu FAIL, %zu skip, %zu info\n", tap ? "# " : "", t.total(), t.ok, t.failed,
                t.skipped, t.info);
}

// The test count comes from `outcomes` but failures and skips from `t`, so both must describe the
// same run. An existing file is replaced.
bool write_junit(const std::string &path, const std::vector<Outcome> &outcomes, const Tally &t) {
    std::ofstream f(path, std::ios::trunc);
    if (!f)
        return false;
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites>\n<testsuite name=\"teskrova-platform-check\" tests=\"" << outcomes.size() << "\" failures=\""
      << t.failed << "\" errors=\"0\" skipped=\"" << t.skipped << "\">\n";
    for (const Outcome &o : outcomes) {
        f << "  <testcase classname=\"teskrova-platform-check\" name=\"" << o.check->name << "\"";
        const std::string detail = xml_escape(one_line(o.result.detail));
        switch (o.result.status) {
        case Status::ok:
            f << "/>\n";
            break;
        case Status::info:
            f << ">\n    <system-out>" << detail << "</system-out>\n  </testcase>\n";
            break;
        case Status::fail:
            f << ">\n    <failure message=\"" << detail << "\">" << detail << "</failure>\n  </testcase>\n";
            break;
        case Status::skip:
            f << ">\n    <skipped message=\"" << detail << "\"/>\n  </testcase>\n";
            break;
        }
    }
    f << "</testsuite>\n</testsuites>\n";
    // Closing writes out what is still buffered, so a full disk may show only here; the state is
    // tested after it.
    f.close();
    return !f.fail();
}

} // namespace platform_check
