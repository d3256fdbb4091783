// SPDX-License-Identifier: Apache-2.0
// teskrova-platform-check: loads the platform it is told (the stand-in when
// none is named) and libteskrova over it, runs each check of checks.h in a
// process of its own and reports each one (plain lines, TAP, JUnit XML).
// Exit status 0 only when no check failed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "probe_keys.h"
#include "report.h"
#include "runner.h"

using namespace platform_check;

namespace {

// Turns the command line into an Args, runs the chosen checks in the order of all_checks() and
// makes output and an exit status from their outcomes. main settles usage errors and --list before
// a check is run. run_checks keeps one Run for the whole loop, which hands the options and the
// list of stored probe keys to the later checks. Plain lines appear as each check ends; TAP and
// JUnit are written from the collected outcomes after the last one.
enum Exit : int { EXIT_PASSED = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_REPORT = 3 };

struct Args {
    Options options;
    bool tap = false;
    bool list = false;
    std::string junit;
    std::vector<std::string> only;
};

// The options are bound to the fields of `a` by reference and filled during parse, so `a` must
// outlive the parsing.
void add_options(CLI::App &app, Args &a) {
    Options &o = a.options;
    app.set_version_flag("--version", TESK_TOOLS_VERSION);
    app.add_option("--platform", o.target.platform,
                   "the platform's shared library to check (repeat for several, loaded in order; default " +
                       std::string(DEFAULT_PLATFORM) + ", the host stand-in)")
        ->type_name("LIB.so");
    app.add_option("--library", o.target.library, "libteskrova to load over it (default " + std::string(DEFAULT_LIBRARY) + ")")
        ->type_name("LIB.so");
    // Kept so that --scratch can exclude it below: giving both is a parse error and ends with
    // EXIT_USAGE.
    CLI::Option *seeded =
        app.add_flag("--store-seeded", o.store_seeded,
                     "the store holds a configuration (made by the platform's own daemon): walk it read-only, and "
                     "fail the store checks when it holds no key");
    app.add_flag("--scratch", o.scratch,
                   "also write: put probe keys into the tesk_rova store, check them, publish and receive one "
                   "notification of each kind, remove the keys (a host or a lab switch)")
        ->excludes(seeded);
    app.add_flag("--tap", a.tap, "print TAP instead of one line per check");
    app.add_option("--junit", a.junit, "also write a JUnit XML report to FILE")->type_name("FILE");
    app.add_flag("--list", a.list, "name each check, its property and the calls that rely on it; run none");
    // With the delimiter, "--only a,b" gives the same two entries as "--only a --only b".
    app.add_option("--only", a.only, "run only the named checks (repeat, or separate by commas)")
        ->type_name("NAME")
        ->delimiter(',');
    app.add_option("--wait", o.wait_ms, "milliseconds to wait for each notification (default 2000)")
        ->type_name("MS")
        ->check(CLI::Range(1, 600000));
    app.add_option("--timeout", o.timeout_ms, "milliseconds each check may take before it is stopped (default 10000)")
        ->type_name("MS")
        ->check(CLI::Range(1, 3600000));
    app.add_option("--uuid", o.uuid, "uuid of the subscriber registration of --scratch (default 0)")->type_name("N");
    app.add_option("--max-keys", o.max_keys, "stop a walk of the store after this many keys (default 1000000)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    app.footer("Each check runs in a process of its own: a check that crashes or hangs is reported as failed, and "
               "the others still run. Exit status: 0 when no check failed, 1 when one did, 2 on a usage error, 3 when "
               "the JUnit file cannot be written. The checks and the library calls that rely on them: "
               "teskrova-platform-check --list.");
}

// The checks --only names (empty: all); false after naming an unknown one.
bool chosen_checks(const std::vector<std::string> &only, std::set<std::string> *chosen) {
    for (const std::string &name : only) {
        bool known = false;
        for (const Check &c : all_checks())
            known = known || name == c.name;
        if (!known) {
            std::fprintf(stderr, "teskrova-platform-check: no check named \"%s\" (--list names them)\n", name.c_str());
            return false;
        }
        // A set, so a check named twice counts once. Names before an unknown one are already in it
        // when false is returned; main then exits without using them.
        chosen->insert(name);
    }
    return true;
}

// Runs the checks; the load first, whose failure skips the others.
std::vector<Outcome> run_checks(const Args &a, const std::set<std::string> &chosen) {
    Run run;
    run.options = a.options;
    std::vector<Outcome> outcomes;
    bool loaded = true;
    for (const Check &c : all_checks()) {
        // An empty set means that --only was not given, so every check counts as named.
        const bool named = chosen.empty() || chosen.count(c.name) != 0;
        const bool load = std::string(c.name) == "platform-load";
        // A check left out by --only still runs if it is marked `always` and is either the load or
        // part of a --scratch run. The others depend on these: without the load there is nothing
        // to call, and without the scratch checks no probe keys are put or removed.
        if (!named && !(c.always && (load || a.options.scratch)))
            continue;
        // After a failed load run_isolated is not called again; each remaining check that was
        // chosen gets a skip that points to the cause.
        Result r = loaded ? run_isolated(c, run) : Result{Status::skip, "the platform did not load (see platform-load)", {}};
        if (load && r.status == Status::fail)
            loaded = false;
        // The check ran in a process of its own, so what it noted in its Run is lost and only the
        // Result comes back. Its carry names the keys it put, also when it failed halfway, and has
        // to be unpacked here before the later checks get `run`.
        if (std::string(c.name) == "scratch-put")
            run.put = put_of(r.carry);
        if (load && named == false && r.status != Status::fail)
            continue; // loaded as it should: reported only when asked for
        // r is moved from here on, so its status and carry are read above.
        outcomes.push_back({&c, std::move(r)});
        if (!a.tap)
            print_plain(outcomes.back());
    }
    return outcomes;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Check that a platform (state store client, publish/subscribe, message transport, TLV arrays, "
                 "interface indexes) has the properties libteskrova relies on. Without --scratch nothing is "
                 "written: safe on a live switch.",
                 "teskrova-platform-check"};
    Args a;
    add_options(app, a);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports --help and --version as exceptions too. exit prints the text and returns 0
        // for those; its various error codes all become EXIT_USAGE.
        const int rc = app.exit(e);
        return rc == 0 ? EXIT_PASSED : EXIT_USAGE;
    }
    if (a.list) {
        for (const Check &c : all_checks())
            std::printf("%-22s %s [relied on by %s]\n", c.name, c.property, c.needed_by);
        return EXIT_PASSED;
    }
    std::set<std::string> chosen;
    if (!chosen_checks(a.only, &chosen))
        return EXIT_USAGE;
    // No --platform was given. The defaults must be set before run_checks, which copies the
    // options into its Run.
    if (a.options.target.platform.empty()) {
        a.options.target.platform.push_back(DEFAULT_PLATFORM);
        a.options.target.named = false;
    }
    if (a.options.target.library.empty())
        a.options.target.library = DEFAULT_LIBRARY;

    const std::vector<Outcome> outcomes = run_checks(a, chosen);
    Tally tally;
    for (const Outcome &o : outcomes)
        tally.add(o.result.status);
    if (a.tap)
        print_tap(outcomes);
    print_summary(tally, a.tap);
    // Checked before the tally, so a report that cannot be written gives 3 even when checks failed
    // as well.
    if (!a.junit.empty() && !write_junit(a.junit, outcomes, tally)) {
        std::fprintf(stderr, "teskrova-platform-check: cannot write %s\n", a.junit.c_str());
        return EXIT_REPORT;
    }
    return tally.failed != 0 ? EXIT_FAILED : EXIT_PASSED;
}
