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

// Writes every change into the open batch and commits it; on a failure the
// batch is dropped and the store stays as it was.
uint32_t apply(const std::vector<Change> &changes) {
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
    return standin_batch_commit();
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Put a JSON port-profile configuration into the tesk_rova store, as the configuration daemon "
                 "would: write what changed, delete what is gone (one batch), publish the notifications.",
                 PROG};
    std::string file, store_dir;
    bool dry_run = false, quiet = false;
    app.add_option("FILE", file, "configuration file (docs/config-format.md); - reads standard input")->required();
    app.add_option("--store", store_dir, "store directory (default: $TESKROVA_STORE)");
    app.add_flag("-n,--dry-run", dry_run, "print the change set and the notifications; write nothing");
    app.add_flag("-q,--quiet", quiet, "print nothing on success");
    app.set_version_flag("--version", TESK_TOOLS_VERSION);
    app.footer("Exit status: 0 done (or nothing to do), 2 usage or input error (nothing written), 3 platform "
               "error.\n");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : EXIT_USAGE;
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

    std::string error;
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

    if (dry_run || changes.empty())
        standin_batch_abort();
    if (dry_run) {
        print_plan(changes, notes);
        std::printf("%zu change%s, %zu notification%s (dry run: nothing written)\n", changes.size(),
                    changes.size() == 1 ? "" : "s", notes.size(), notes.size() == 1 ? "" : "s");
        return EXIT_FOUND;
    }
    if (changes.empty()) {
        if (!quiet)
            std::printf("no changes\n");
        return EXIT_FOUND;
    }
    if (const uint32_t rc = apply(changes); rc != 0) {
        std::fprintf(stderr, "%s: writing the store failed, nothing written: %s\n", PROG, store_failure(rc).c_str());
        return EXIT_PLATFORM;
    }
    if (!quiet)
        print_plan(changes, {});
    int status = EXIT_FOUND;
    for (const Notification &n : notes) {
        const uint32_t rc = standin_publish(n.payload.data(), static_cast<uint32_t>(n.payload.size()));
        if (rc != 0) {
            std::fprintf(stderr, "%s: publishing %s failed: %s\n", PROG, n.what.c_str(), code_text(rc).c_str());
            status = EXIT_PLATFORM;
        } else if (!quiet) {
            std::printf("publish %s\n", n.what.c_str());
        }
    }
    if (!quiet)
        std::printf("%zu change%s written, %zu notification%s published\n", changes.size(),
                    changes.size() == 1 ? "" : "s", notes.size(), notes.size() == 1 ? "" : "s");
    return status;
}
