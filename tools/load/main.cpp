// SPDX-License-Identifier: Apache-2.0
// teskrova-load: puts a JSON configuration into the store as the
// configuration daemon would. The file is the whole desired state: records
// that differ are written, records that are gone are deleted, all in one
// batch, and then the notifications a configuration daemon sends are
// published. A file with any fault changes nothing.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "config.h"
#include "host.h"
#include "image.h"
#include "report.h"
#include "standin.h"

using namespace teskrova_tools;

namespace {

constexpr const char *PROG = "teskrova-load";

// The largest input read (docs/cli.md): a file of 1e5 profiles is about
// 36 MB.
constexpr size_t INPUT_MAX = size_t{256} << 20;
// Faults printed; the rest are counted.
constexpr size_t PROBLEMS_SHOWN = 50;

Report report{PROG};

const char *file_kind(mode_t m) {
    if (S_ISDIR(m))
        return "a directory";
    if (S_ISFIFO(m))
        return "a FIFO";
    if (S_ISCHR(m))
        return "a character device";
    if (S_ISBLK(m))
        return "a block device";
    if (S_ISSOCK(m))
        return "a socket";
    return "not a regular file";
}

std::string too_large() {
    return "larger than " + std::to_string(INPUT_MAX >> 20) + " MiB, the most this tool reads";
}

// The whole input: `path`, or standard input for "-". Only a regular file
// is opened (without waiting: a FIFO with no writer would block); either is
// read up to INPUT_MAX bytes. On a failure returns false with the reason.
bool read_input(const std::string &path, std::string &out, std::string &error) {
    int fd = 0;
    if (path != "-") {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = fstat(fd, &st) != 0 ? std::strerror(errno) : file_kind(st.st_mode);
            close(fd);
            return false;
        }
        if (static_cast<uint64_t>(st.st_size) > INPUT_MAX) {
            close(fd);
            error = too_large();
            return false;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    out.clear();
    char buf[65536];
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        if (out.size() + static_cast<size_t>(n) > INPUT_MAX) {
            error = too_large();
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    if (fd != 0)
        close(fd);
    return error.empty();
}

const char *plural(size_t n) {
    return n == 1 ? "" : "s";
}

const char *op_name(Change::Op op) {
    static const char *const names[] = {"add", "change", "delete"};
    return names[op];
}

void print_changes(const Plan &plan) {
    for (size_t i = 0; i < plan.size(); ++i)
        std::printf("%s\n", describe(plan.change(i)).c_str());
}

Json plan_json(const Plan &plan) {
    Json out = Json::array();
    for (size_t i = 0; i < plan.size(); ++i) {
        const Change c = plan.change(i);
        Json j = Json::object();
        j["op"] = op_name(c.op);
        j["record"] = text_json(record_text(c));
        out.push_back(std::move(j));
    }
    return out;
}

// Writes every change into the open batch and commits it; on a failure the
// batch is dropped and the store stays as it was.
uint32_t apply(const Plan &plan) {
    for (size_t i = 0; i < plan.size(); ++i) {
        const Change c = plan.change(i);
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

int report_problems(const std::string &file, const std::vector<Problem> &problems, size_t not_kept) {
    const size_t total = problems.size() + not_kept;
    const std::string where = printable(file);
    const std::string summary =
        std::to_string(total) + " problem" + plural(total) + " in " + where + "; the store is unchanged";
    if (report.json) {
        Json list = Json::array();
        for (size_t i = 0; i < problems.size() && i < PROBLEMS_SHOWN; ++i) {
            Json j = Json::object();
            j["place"] = problems[i].place;
            j["message"] = text_json(problems[i].message);
            list.push_back(std::move(j));
        }
        Json extra = Json::object();
        extra["problems"] = list;
        extra["more"] = total > PROBLEMS_SHOWN ? total - PROBLEMS_SHOWN : 0;
        return report.fail(EXIT_USAGE, summary, extra);
    }
    for (size_t i = 0; i < problems.size() && i < PROBLEMS_SHOWN; ++i) {
        const Problem &p = problems[i];
        // The parser's messages quote the input: bytes of any kind.
        std::fprintf(stderr, "%s: %s: %s%s%s\n", PROG, where.c_str(), p.place.c_str(), p.place.empty() ? "" : ": ",
                     printable(p.message).c_str());
    }
    if (total > PROBLEMS_SHOWN)
        std::fprintf(stderr, "%s: %s: ... and %zu more\n", PROG, where.c_str(), total - PROBLEMS_SHOWN);
    return report.fail(EXIT_USAGE, summary);
}

int load(const std::string &file, const std::string &store_dir, bool dry_run, bool quiet) {
    std::string text, error;
    if (!read_input(file, text, error))
        return report.fail(EXIT_USAGE, "cannot read " + printable(file) + ": " + error);
    Config want;
    size_t not_kept = 0;
    const std::vector<Problem> problems = parse_config(text, want, &not_kept);
    if (!problems.empty())
        return report_problems(file, problems, not_kept);
    Json warnings = Json::array();
    for (const Problem &w : want.warnings) {
        if (report.json)
            warnings.push_back(Json{{"place", w.place}, {"message", w.message}});
        else
            std::fprintf(stderr, "%s: %s: %s: warning: %s\n", PROG, printable(file).c_str(), w.place.c_str(),
                         w.message.c_str());
    }
    text = std::string();

    if (const int status = open_store(store_dir, true, error); status != EXIT_FOUND)
        return report.fail(status, error);
    // The change set is made from the store as it is inside the batch, which
    // holds the store's one writer place: no other writer changes it before
    // the commit. A read that fails drops the batch: nothing is written.
    Plan plan(want);
    uint32_t rc = standin_batch_begin();
    if (rc == 0 && (rc = plan.make()) != 0)
        standin_batch_abort();
    if (rc != 0)
        return report.fail(EXIT_PLATFORM, "cannot read the store, nothing written", rc, true);
    const size_t changes = plan.size();

    if (dry_run || changes == 0)
        standin_batch_abort();
    Json result = Json::object();
    result["dry_run"] = dry_run;
    result["warnings"] = warnings;
    if (report.json)
        result["changes"] = plan_json(plan);
    if (dry_run) {
        size_t notes = 0;
        Json n = Json::array();
        if (!report.json)
            print_changes(plan);
        plan.notifications([&](const Notification &note) {
            ++notes;
            if (report.json)
                n.push_back(Json{{"what", text_json(note.what)}, {"published", false}});
            else
                std::printf("publish %s\n", note.what.c_str());
        });
        if (report.json) {
            result["notifications"] = n;
            result["result"] = "dry run";
            Report::print_json(result);
        } else {
            std::printf("%zu change%s, %zu notification%s (dry run: nothing written)\n", changes, plural(changes),
                        notes, plural(notes));
        }
        return EXIT_FOUND;
    }
    if (changes == 0) {
        result["notifications"] = Json::array();
        result["result"] = "no changes";
        if (report.json)
            Report::print_json(result);
        else if (!quiet)
            std::printf("no changes\n");
        return EXIT_FOUND;
    }
    if (const uint32_t wrc = apply(plan); wrc != 0)
        return report.fail(EXIT_PLATFORM, "writing the store failed, nothing written", wrc, true);
    if (!quiet && !report.json)
        print_changes(plan);
    int status = EXIT_FOUND;
    size_t published = 0, notes = 0;
    Json sent = Json::array();
    plan.notifications([&](const Notification &n) {
        ++notes;
        const uint32_t prc = standin_publish(n.payload.data(), static_cast<uint32_t>(n.payload.size()));
        if (prc != 0) {
            status = EXIT_PLATFORM;
            if (!report.json)
                std::fprintf(stderr, "%s: publishing %s failed: %s\n", PROG, n.what.c_str(), code_text(prc).c_str());
        } else {
            ++published;
            if (!quiet && !report.json)
                std::printf("publish %s\n", n.what.c_str());
        }
        if (report.json) {
            Json j = Json{{"what", text_json(n.what)}, {"published", prc == 0}};
            if (prc != 0) {
                j["code"] = prc;
                j["text"] = tesk_strerror(prc);
            }
            sent.push_back(std::move(j));
        }
    });
    result["notifications"] = sent;
    result["result"] = status == EXIT_FOUND ? "written" : "written, some notifications not published";
    if (report.json)
        Report::print_json(result);
    else if (!quiet)
        std::printf("%zu change%s written, %zu notification%s published\n", changes, plural(changes), published,
                    plural(published));
    (void)notes;
    return status;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Put a JSON port-profile configuration into the tesk_rova store, as the configuration daemon "
                 "would: write what changed, delete what is gone (one batch), publish the notifications.",
                 PROG};
    name_messages(app, PROG);
    std::string file, store_dir;
    bool dry_run = false, quiet = false;
    app.add_option("FILE", file,
                   "configuration file (format: /usr/share/doc/teskrova-tools/config-format.md); "
                   "- reads standard input")
        ->required();
    app.add_option("--store", store_dir, "store directory, created when missing (default: $TESKROVA_STORE)");
    app.add_flag("-n,--dry-run", dry_run, "print the change set and the notifications; write nothing");
    app.add_flag("-q,--quiet", quiet, "print nothing on success");
    app.add_flag("--json", report.json, "print the change set and the result as one JSON document");
    app.set_version_flag("--version", TESK_TOOLS_VERSION);
    app.footer("Exit status: 0 done (or nothing to do), 2 usage or input error (nothing written), 3 platform "
               "error.\nInput: at most 256 MiB. Schema: /usr/share/teskrova/teskrova-config.schema.json. "
               "Manual: teskrova-load(1), /usr/share/doc/teskrova-tools/cli.md.\n");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return usage_failure(app, e, argc, argv, PROG);
    }
    return run_tool(report, [&] { return load(file, store_dir, dry_run, quiet); });
}
