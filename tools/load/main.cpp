// SPDX-License-Identifier: Apache-2.0
// teskrova-load: puts a JSON configuration into the store as the
// configuration daemon would. The file is the whole desired state: records
// that differ are written, records that are gone are deleted, all in one
// batch, and then the notifications a configuration daemon sends are
// published. A file with any fault changes nothing.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config.h"
#include "host.h"
#include "image.h"
#include "standin.h"

using namespace teskrova_tools;

namespace {

constexpr const char *PROG = "teskrova-load";

bool read_file(const std::string &path, std::string &out) {
    if (path == "-") {
        std::ostringstream s;
        s << std::cin.rdbuf();
        out = s.str();
        return !std::cin.bad();
    }
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return !f.bad();
}

void print_plan(const std::vector<Change> &changes, const std::vector<Notification> &notes) {
    for (const Change &c : changes)
        std::printf("%s\n", describe(c).c_str());
    for (const Notification &n : notes)
        std::printf("publish %s\n", n.what.c_str());
}

// Writes every change into the open batch, with the notifications that
// announce them in the store's outbox, and commits it; on a failure the
// batch is dropped and the store stays as it was.
uint32_t apply(const std::vector<Change> &changes, const std::vector<Notification> &notes) {
    for (const Change &c : changes) {
        const int rc = c.op == Change::Delete ? standin_delete(c.key.data(), static_cast<uint32_t>(c.key.size()))
                                              : standin_put(c.key.data(), static_cast<uint32_t>(c.key.size()),
                                                            c.after.data(), static_cast<uint32_t>(c.after.size()));
        if (rc != 0) {
            const uint32_t code = standin_store_error();
            standin_batch_abort();
            return code != 0 ? code : STANDIN_ERR_BAD_ARG;
        }
    }
    for (const Notification &n : notes) {
        if (const uint32_t rc = standin_outbox_add(n.payload.data(), static_cast<uint32_t>(n.payload.size()));
            rc != 0) {
            standin_batch_abort();
            return rc;
        }
    }
    return standin_batch_commit();
}

// What the outbox's send reports, one notification at a time: this run's
// own (matched in order by payload) by name, an earlier run's as such.
struct Sending {
    const std::vector<Notification> *notes;
    size_t next = 0;
    bool quiet = false;
    size_t earlier = 0;
    size_t missed = 0;
};

void sent_one(void *ctx, const void *payload, uint32_t size, uint32_t rc, const standin_publish_result *r) {
    Sending &s = *static_cast<Sending *>(ctx);
    std::string what = "a notification of an earlier run (" + std::to_string(size) + " bytes)";
    if (s.next < s.notes->size() && (*s.notes)[s.next].payload == std::string_view(static_cast<const char *>(payload), size))
        what = (*s.notes)[s.next++].what;
    else
        ++s.earlier;
    std::string missed;
    for (uint32_t i = 0; i < r->missed && i < STANDIN_PUBLISH_NAMED; ++i)
        missed += (i == 0 ? " " : ", ") + std::to_string(r->missed_pids[i]);
    if (rc != 0) {
        ++s.missed;
        std::fprintf(stderr, "%s: publishing %s: %u subscriber%s did not take it (pid%s%s%s)\n", PROG, what.c_str(),
                     r->missed, r->missed == 1 ? "" : "s", r->missed == 1 ? "" : "s", missed.c_str(),
                     r->missed > STANDIN_PUBLISH_NAMED ? ", ..." : "");
    }
    if (!s.quiet)
        std::printf("publish %s: reached %u, missed %u\n", what.c_str(), r->reached, r->missed);
}

// Publishes what the outbox holds (an earlier run's first); EXIT_FOUND, or
// EXIT_PLATFORM when a notification was missed or could not be sent.
int send_outbox(const std::vector<Notification> &notes, bool quiet, size_t *earlier) {
    Sending s{&notes, 0, quiet, 0, 0};
    uint32_t sent = 0;
    const uint32_t rc = standin_outbox_send(sent_one, &s, &sent);
    *earlier = s.earlier;
    if (rc != 0 && rc != STANDIN_ERR_NOTIFY) {
        std::fprintf(stderr, "%s: publishing failed, %s kept for the next run: %s\n", PROG,
                     sent == 0 ? "the notifications are" : "the rest is", store_failure(rc).c_str());
        return EXIT_PLATFORM;
    }
    return rc == 0 ? EXIT_FOUND : EXIT_PLATFORM;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Put a JSON port-profile configuration into the tesk_rova store, as the configuration daemon "
                 "would: write what changed, delete what is gone (one batch), publish the notifications.",
                 PROG};
    std::string file, store_dir;
    bool dry_run = false, quiet = false, resume = false;
    app.add_option("FILE", file, "configuration file (docs/config-format.md); - reads standard input");
    app.add_flag("--resume", resume,
                 "only publish the notifications an earlier run committed but did not send (no FILE)");
    app.add_option("--store", store_dir, "store directory (default: $TESKROVA_STORE)");
    app.add_flag("-n,--dry-run", dry_run, "print the change set and the notifications; write nothing");
    app.add_flag("-q,--quiet", quiet, "print nothing on success");
    app.set_version_flag("--version", TESK_TOOLS_VERSION);
    app.footer("Exit status: 0 done (or nothing to do), 2 usage or input error (nothing written), 3 platform "
               "error (a subscriber that missed a notification among them).\n");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : EXIT_USAGE;
    }
    if (resume == !file.empty() || (resume && dry_run)) {
        std::fprintf(stderr, "%s: give FILE, or --resume alone\n%s", PROG, app.help().c_str());
        return EXIT_USAGE;
    }
    std::string error;
    if (resume) {
        if (const int status = open_store(store_dir, error); status != EXIT_FOUND) {
            std::fprintf(stderr, "%s: %s\n", PROG, error.c_str());
            return status;
        }
        size_t earlier = 0;
        const int status = send_outbox({}, quiet, &earlier);
        if (!quiet)
            std::printf("%zu notification%s of an earlier run published\n", earlier, earlier == 1 ? "" : "s");
        return status;
    }

    std::string text;
    if (!read_file(file, text)) {
        std::fprintf(stderr, "%s: cannot read %s\n", PROG, file.c_str());
        return EXIT_USAGE;
    }
    Config want;
    const std::vector<Problem> problems = parse_config(text, want);
    if (!problems.empty()) {
        for (const Problem &p : problems)
            std::fprintf(stderr, "%s: %s%s%s\n", file.c_str(), p.place.c_str(), p.place.empty() ? "" : ": ",
                         p.message.c_str());
        std::fprintf(stderr, "%s: %zu problem%s in %s; the store is unchanged\n", PROG, problems.size(),
                     problems.size() == 1 ? "" : "s", file.c_str());
        return EXIT_USAGE;
    }

    if (const int status = open_store(store_dir, error); status != EXIT_FOUND) {
        std::fprintf(stderr, "%s: %s\n", PROG, error.c_str());
        return status;
    }
    // The change set is made from the store as it is inside the batch, which
    // holds the store's one writer place: no other writer changes it before
    // the commit.
    Image now;
    uint32_t rc = standin_batch_begin();
    if (rc == 0 && (rc = read_store(now)) != 0)
        standin_batch_abort();
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot read the store: %s\n", PROG, store_failure(rc).c_str());
        return EXIT_PLATFORM;
    }
    const std::vector<Change> changes = diff(now, encode(want));
    const std::vector<Notification> notes = notifications(changes, want);
    // Every notification must fit one message before anything is written:
    // a change that could not be announced is not made.
    size_t too_big = 0;
    for (const Notification &n : notes) {
        if (n.payload.size() > STANDIN_MSG_MAX) {
            std::fprintf(stderr, "%s: %s: its notification would be %zu bytes, over the largest of %u\n",
                         file.c_str(), n.what.c_str(), n.payload.size(), STANDIN_MSG_MAX);
            ++too_big;
        }
    }
    if (too_big != 0) {
        standin_batch_abort();
        std::fprintf(stderr, "%s: %zu problem%s in %s; the store is unchanged\n", PROG, too_big,
                     too_big == 1 ? "" : "s", file.c_str());
        return EXIT_USAGE;
    }

    if (dry_run || changes.empty())
        standin_batch_abort();
    if (dry_run) {
        print_plan(changes, notes);
        std::printf("%zu change%s, %zu notification%s (dry run: nothing written)\n", changes.size(),
                    changes.size() == 1 ? "" : "s", notes.size(), notes.size() == 1 ? "" : "s");
        return EXIT_FOUND;
    }
    size_t earlier = 0;
    if (changes.empty()) {
        if (!quiet)
            std::printf("no changes\n");
        return send_outbox({}, quiet, &earlier); // what an earlier run left
    }
    if (const uint32_t rc = apply(changes, notes); rc != 0) {
        std::fprintf(stderr, "%s: writing the store failed, nothing written: %s\n", PROG, store_failure(rc).c_str());
        return EXIT_PLATFORM;
    }
    if (!quiet)
        print_plan(changes, {});
    const int status = send_outbox(notes, quiet, &earlier);
    if (!quiet)
        std::printf("%zu change%s written, %zu notification%s published%s\n", changes.size(),
                    changes.size() == 1 ? "" : "s", notes.size(), notes.size() == 1 ? "" : "s",
                    earlier == 0 ? "" : (" (and " + std::to_string(earlier) + " of an earlier run)").c_str());
    return status;
}
