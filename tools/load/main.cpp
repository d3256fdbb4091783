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
#include <optional>
#include <string_view>
#include <vector>

#include "stored_bytes.h"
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
        // Read into its own size: growing by doubling would hold up to
        // twice the file.
        out.reserve(static_cast<size_t>(st.st_size) + 1);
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

// Adds to `out` a notification that would not fit one message: a change
// that could not be announced is not made. Whether it fits.
bool check_size(const Notification &n, Problems &out) {
    if (n.payload.size() <= STANDIN_MSG_MAX)
        return true;
    out.add(Problem{n.what, "its notification would be " + std::to_string(n.payload.size()) +
                                " bytes, over the largest of " + std::to_string(STANDIN_MSG_MAX)});
    return false;
}

// Writes every change into the open batch, whose outbox holds the
// notifications that announce them already, and commits it; on a failure
// the batch is dropped and the store stays as it was.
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

// What the outbox's send reports, one notification at a time: this run's
// own (matched in order by payload, made again one at a time) by name, an
// earlier run's as such.
struct Sending {
    std::optional<Plan::Notes> notes; // this run's, or none
    std::optional<Notification> next; // the next of notes, made
    bool notes_done = false;
    bool quiet = false;
    size_t earlier = 0;
    size_t mine = 0; // this run's, sent (some subscribers may have missed one: reported apart)
    // Deliveries of every notification sent: to a live subscriber that took
    // it (reached), or that could not (missed).
    uint64_t reached = 0;
    uint64_t missed = 0;
    Json sent = Json::array();
};

void sent_one(void *ctx, const void *payload, uint32_t size, uint32_t rc, const standin_publish_result *r) {
    Sending &s = *static_cast<Sending *>(ctx);
    std::string what = "a notification of an earlier run (" + std::to_string(size) + " bytes)";
    if (s.notes && !s.next && !s.notes_done) {
        Notification n;
        if (s.notes->next(n))
            s.next = std::move(n);
        else
            s.notes_done = true;
    }
    if (s.next && s.next->payload == std::string_view(static_cast<const char *>(payload), size)) {
        what = std::move(s.next->what);
        s.next.reset();
        ++s.mine;
    } else {
        ++s.earlier;
    }
    s.reached += r->reached;
    s.missed += r->missed;
    if (report.json) {
        Json j = Json{{"what", text_json(what)}, {"published", rc == 0}, {"reached", r->reached}, {"missed", r->missed}};
        if (rc != 0)
            put_code(j, rc);
        s.sent.push_back(std::move(j));
        return;
    }
    if (rc != 0)
        std::fprintf(stderr, "%s: publishing %s: %s\n", PROG, what.c_str(), missed_text(*r).c_str());
    if (!s.quiet)
        std::printf("publish %s: reached %u, missed %u\n", what.c_str(), r->reached, r->missed);
}

// Publishes what the outbox holds (an earlier run's first), reporting each
// into `s`; EXIT_FOUND, or EXIT_PLATFORM when a notification was missed or
// could not be sent (what was not sent stays for the next run).
int send_outbox(Sending &s) {
    uint32_t sent = 0;
    const uint32_t rc = standin_outbox_send(sent_one, &s, &sent);
    if (rc != 0 && rc != STANDIN_ERR_NOTIFY) {
        const std::string what = std::string("publishing failed, ") +
                                 (sent == 0 ? "the notifications are" : "the rest is") + " kept for the next run";
        if (!report.json)
            std::fprintf(stderr, "%s: %s: %s\n", PROG, what.c_str(), store_text(rc).c_str());
        return EXIT_PLATFORM;
    }
    return rc == 0 ? EXIT_FOUND : EXIT_PLATFORM;
}

std::string earlier_text(size_t earlier) {
    return earlier == 0 ? "" : " (and " + std::to_string(earlier) + " of an earlier run)";
}

// "reached 12, missed 0": deliveries to subscribers, counted apart.
std::string deliveries_text(const Sending &s) {
    return "reached " + std::to_string(s.reached) + ", missed " + std::to_string(s.missed);
}

// The totals of a send in the JSON result.
void put_deliveries(Json &result, const Sending &s) {
    result["notifications"] = s.sent;
    result["reached"] = s.reached;
    result["missed"] = s.missed;
}

int report_problems(const std::string &file, const Problems &found) {
    const std::vector<Problem> &problems = found.kept();
    const size_t total = found.total();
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

// Publishes only what an earlier run committed but did not send.
int resume_outbox(const std::string &store_dir, bool quiet) {
    std::string error;
    if (const int status = open_store(store_dir, false, error); status != EXIT_FOUND)
        return report.fail(status, error);
    Sending s;
    s.quiet = quiet;
    const int status = send_outbox(s);
    if (report.json) {
        Json result = Json::object();
        put_deliveries(result, s);
        result["result"] = status == EXIT_FOUND ? "resumed" : "resumed, some notifications not published";
        Report::print_json(result);
    } else if (!quiet) {
        std::printf("%zu notification%s of an earlier run published: %s\n", s.earlier, plural(s.earlier),
                    deliveries_text(s).c_str());
    }
    return status;
}

// The configuration of `file`, parsed, its warnings printed (or gathered
// for --json). EXIT_FOUND, or the status the load ends with.
int read_config(const std::string &file, Wanted &want, Json &warnings) {
    Problems problems(PROBLEMS_SHOWN);
    {
        std::string text, error;
        if (!read_input(file, text, error))
            return report.fail(EXIT_USAGE, "cannot read " + printable(file) + ": " + error);
        parse_config(text, want, problems);
    } // the text is let go: the configuration holds what it needs
    if (!problems.empty())
        return report_problems(file, problems);
    warnings = Json::array();
    for (const Problem &w : want.warnings) {
        if (report.json)
            warnings.push_back(Json{{"place", w.place}, {"message", w.message}});
        else
            std::fprintf(stderr, "%s: %s: %s: warning: %s\n", PROG, printable(file).c_str(), w.place.c_str(),
                         w.message.c_str());
    }
    return EXIT_FOUND;
}

// Makes the change set and its notifications inside an open batch. The set
// is made from the store as it is inside the batch, which holds the store's
// one writer place: no other writer changes it before the commit. A read
// that fails drops the batch: nothing is written. The notifications are
// made one at a time: a load that writes adds each to the batch's outbox
// until one is refused; a dry run only checks them. EXIT_FOUND with the
// batch open, or the status the load ends with (the batch dropped).
int plan_in_batch(const std::string &file, bool dry_run, Plan &plan) {
    uint32_t rc = standin_batch_begin();
    if (rc == 0 && (rc = plan.make()) != 0)
        standin_batch_abort();
    if (rc != 0)
        return report.fail(EXIT_PLATFORM, "cannot read the store, nothing written", rc, true);
    Problems refused(PROBLEMS_SHOWN);
    uint32_t orc = 0;
    Plan::Notes notes = plan.notes();
    for (Notification n; notes.next(n);) {
        if (!check_size(n, refused) || dry_run || !refused.empty() || orc != 0)
            continue;
        orc = standin_outbox_add(n.payload.data(), static_cast<uint32_t>(n.payload.size()));
    }
    if (!refused.empty()) {
        standin_batch_abort();
        return report_problems(file, refused);
    }
    if (orc != 0) {
        standin_batch_abort();
        return report.fail(EXIT_PLATFORM, "writing the store failed, nothing written", orc, true);
    }
    return EXIT_FOUND;
}

// --dry-run: the change set and the notifications, nothing written.
int dry_run_report(const Plan &plan, Json &result) {
    const size_t changes = plan.size();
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

// No change of this run's own: what an earlier run left is still sent.
int no_changes(bool quiet, Json &result) {
    Sending s;
    s.quiet = quiet;
    if (!quiet && !report.json)
        std::printf("no changes\n");
    const int status = send_outbox(s); // what an earlier run left
    put_deliveries(result, s);
    result["result"] = "no changes";
    if (report.json)
        Report::print_json(result);
    return status;
}

// Commits the change set with its notifications, then sends the outbox.
int write_and_send(const Plan &plan, bool quiet, Json &result) {
    const size_t changes = plan.size();
    if (const uint32_t wrc = apply(plan); wrc != 0)
        return report.fail(EXIT_PLATFORM, "writing the store failed, nothing written", wrc, true);
    if (!quiet && !report.json)
        print_changes(plan);
    Sending s;
    s.quiet = quiet;
    s.notes.emplace(plan.notes());
    const int status = send_outbox(s);
    const size_t mine = s.mine;
    put_deliveries(result, s);
    result["result"] = status == EXIT_FOUND ? "written" : "written, some notifications not published";
    if (report.json)
        Report::print_json(result);
    else if (!quiet)
        std::printf("%zu change%s written, %zu notification%s published%s: %s\n", changes, plural(changes), mine,
                    plural(mine), earlier_text(s.earlier).c_str(), deliveries_text(s).c_str());
    return status;
}

int load(const std::string &file, const std::string &store_dir, bool dry_run, bool quiet) {
    Wanted want;
    Json warnings;
    if (const int status = read_config(file, want, warnings); status != EXIT_FOUND)
        return status;
    std::string error;
    if (const int status = open_store(store_dir, true, error); status != EXIT_FOUND)
        return report.fail(status, error);
    Plan plan(want);
    if (const int status = plan_in_batch(file, dry_run, plan); status != EXIT_FOUND)
        return status;
    if (dry_run || plan.size() == 0)
        standin_batch_abort();
    Json result = Json::object();
    result["dry_run"] = dry_run;
    result["warnings"] = warnings;
    if (report.json)
        result["changes"] = plan_json(plan);
    if (dry_run)
        return dry_run_report(plan, result);
    if (plan.size() == 0)
        return no_changes(quiet, result);
    return write_and_send(plan, quiet, result);
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Put a JSON port-profile configuration into the tesk_rova store, as the configuration daemon "
                 "would: write what changed, delete what is gone (one batch), publish the notifications.",
                 PROG};
    name_messages(app, PROG);
    std::string file, store_dir;
    bool dry_run = false, quiet = false, resume = false;
    app.add_option("FILE", file,
                   "configuration file (format: /usr/share/doc/teskrova-tools/config-format.md); "
                   "- reads standard input");
    app.add_flag("--resume", resume,
                 "only publish the notifications an earlier run committed but did not send (no FILE)");
    app.add_option("--store", store_dir, "store directory, created when missing (default: $TESKROVA_STORE)");
    app.add_flag("-n,--dry-run", dry_run, "print the change set and the notifications; write nothing");
    app.add_flag("-q,--quiet", quiet, "print nothing on success");
    app.add_flag("--json", report.json, "print the change set and the result as one JSON document");
    app.set_version_flag("--version", TESK_TOOLS_VERSION);
    app.footer("Exit status: 0 done (or nothing to do), 2 usage or input error (nothing written), 3 platform "
               "error (a subscriber that missed a notification among them).\nInput: at most 256 MiB. Schema: /usr/share/teskrova/teskrova-config.schema.json. "
               "Manual: teskrova-load(1), /usr/share/doc/teskrova-tools/cli.md.\n");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return usage_failure(app, e, argc, argv, PROG);
    }
    if (resume == !file.empty() || (resume && dry_run))
        return report.fail(EXIT_USAGE, "give FILE, or --resume alone");
    return run_tool(report, [&] { return resume ? resume_outbox(store_dir, quiet) : load(file, store_dir, dry_run, quiet); });
}
