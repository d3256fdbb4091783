// SPDX-License-Identifier: Apache-2.0
// teskrova-platform-check: runs the checks of checks.cpp against the
// platform this program is linked with and reports each one (plain lines,
// TAP, JUnit XML). Exit status 0 only when no check failed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "scratch.h"

using namespace platform_check;

namespace {

enum Exit : int { EXIT_PASSED = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_REPORT = 3 };

struct Outcome {
    const Check *check;
    Result result;
};

const char *word(Status s) {
    switch (s) {
    case Status::ok:
        return "ok";
    case Status::fail:
        return "FAIL";
    case Status::skip:
        return "skip";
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
            if (c < 0x20 && c != '\t')
                out += ' ';
            else
                out += static_cast<char>(c);
        }
    }
    return out;
}

void print_plain(const std::vector<Outcome> &outcomes) {
    for (const Outcome &o : outcomes) {
        if (o.result.detail.empty())
            std::printf("%-4s %s\n", word(o.result.status), o.check->name);
        else
            std::printf("%-4s %s: %s\n", word(o.result.status), o.check->name, one_line(o.result.detail).c_str());
    }
}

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
        case Status::fail:
            std::printf("not ok %zu - %s\n  ---\n  message: \"%s\"\n  ...\n", n, o.check->name,
                        xml_escape(detail).c_str());
            break;
        case Status::skip:
            std::printf("ok %zu - %s # SKIP %s\n", n, o.check->name, detail.c_str());
            break;
        }
    }
}

bool write_junit(const std::string &path, const std::vector<Outcome> &outcomes, size_t failed, size_t skipped) {
    std::ofstream f(path, std::ios::trunc);
    if (!f)
        return false;
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites>\n<testsuite name=\"teskrova-platform-check\" tests=\"" << outcomes.size() << "\" failures=\""
      << failed << "\" errors=\"0\" skipped=\"" << skipped << "\">\n";
    for (const Outcome &o : outcomes) {
        f << "  <testcase classname=\"teskrova-platform-check\" name=\"" << o.check->name << "\"";
        const std::string detail = xml_escape(one_line(o.result.detail));
        switch (o.result.status) {
        case Status::ok:
            f << "/>\n";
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
    f.close();
    return !f.fail();
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Check that the platform this program is linked with (state store client, publish/subscribe, "
                 "message transport, TLV arrays, interface indexes) has the properties libteskrova relies on. "
                 "Without --scratch nothing is written: safe on a live switch.",
                 "teskrova-platform-check"};
    Options options;
    bool tap = false;
    bool list = false;
    std::string junit;
    std::vector<std::string> only;
    app.set_version_flag("--version", TESK_TOOLS_VERSION);
    app.add_flag("--scratch", options.scratch,
                 "also write: put probe keys into the tesk_rova store, check them, publish and receive one "
                 "notification of each kind, remove the keys (a host or a lab switch)");
    app.add_flag("--tap", tap, "print TAP instead of one line per check");
    app.add_option("--junit", junit, "also write a JUnit XML report to FILE")->type_name("FILE");
    app.add_flag("--list", list, "name each check and its property, run none");
    app.add_option("--only", only, "run only the named checks (repeat, or separate by commas)")
        ->type_name("NAME")
        ->delimiter(',');
    app.add_option("--wait", options.wait_ms, "milliseconds to wait for each notification (default 2000)")
        ->type_name("MS")
        ->check(CLI::Range(1, 600000));
    app.add_option("--uuid", options.uuid, "uuid of the subscriber registration of --scratch (default 0)")
        ->type_name("N");
    app.add_option("--max-keys", options.max_keys, "stop a walk of the store after this many keys (default 1000000)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    app.footer("Exit status: 0 when no check failed, 1 when one did, 2 on a usage error (or --scratch in a build without a publisher adapter), 3 when the JUnit file "
               "cannot be written. Checks and what depends on them: --list, and /usr/share/doc/teskrova-tools/platform-check.md.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? EXIT_PASSED : EXIT_USAGE;
    }

    const std::vector<Check> &checks = all_checks();
    if (list) {
        for (const Check &c : checks)
            std::printf("%-22s %s\n", c.name, c.property);
        return EXIT_PASSED;
    }
    std::set<std::string> chosen;
    for (const std::string &name : only) {
        bool known = false;
        for (const Check &c : checks)
            known = known || name == c.name;
        if (!known) {
            std::fprintf(stderr, "teskrova-platform-check: no check named \"%s\" (--list names them)\n", name.c_str());
            return EXIT_USAGE;
        }
        chosen.insert(name);
    }

    if (options.scratch && scratch_unavailable() != nullptr) {
        std::fprintf(stderr, "teskrova-platform-check: --scratch: %s\n", scratch_unavailable());
        return EXIT_USAGE;
    }
    auto run = make_run(options);
    std::vector<Outcome> outcomes;
    size_t failed = 0, skipped = 0, passed = 0;
    for (const Check &c : checks) {
        if (!chosen.empty() && chosen.count(c.name) == 0 && !(c.always && options.scratch))
            continue;
        Result r = c.run(*run);
        failed += r.status == Status::fail;
        skipped += r.status == Status::skip;
        passed += r.status == Status::ok;
        outcomes.push_back({&c, std::move(r)});
        if (!tap) {
            print_plain({outcomes.back()});
            std::fflush(stdout);
        }
    }
    if (tap)
        print_tap(outcomes);
    std::printf(tap ? "# %zu checks: %zu ok, %zu FAIL, %zu skip\n" : "%zu checks: %zu ok, %zu FAIL, %zu skip\n",
                outcomes.size(), passed, failed, skipped);
    if (!junit.empty() && !write_junit(junit, outcomes, failed, skipped)) {
        std::fprintf(stderr, "teskrova-platform-check: cannot write %s\n", junit.c_str());
        return EXIT_REPORT;
    }
    return failed != 0 ? EXIT_FAILED : EXIT_PASSED;
}
