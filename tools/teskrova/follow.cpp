// SPDX-License-Identifier: Apache-2.0
#include "follow.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dump.h"
#include "host.h"
#include "standin.h"
#include "stored_bytes.h"
#include "teskrova.hpp"
#include "text_forms.h"
#include "watch.h"

namespace teskrova_tools {

namespace {

namespace tk = teskrova;

constexpr const char *PROG = "teskrova";
// How long the follower waits for a message before it asks whether it is
// behind (a gap that no later message would tell).
constexpr int IDLE_MS = 200;
// Steps taken at the end to apply what is still queued: a publisher that
// never stops must not keep the tool from ending.
constexpr int DRAIN_STEPS = 100000;

void warn(const std::string &what) {
    std::fprintf(stderr, "%s: follow: %s\n", PROG, printable(what).c_str());
}

// A view entry in the configuration's model, as a dump writes it.
Profile profile_of(const tk::view_entry_ref &e) {
    Profile p = attributes(e.info(), e.stored_type());
    for (const uint32_t idx : e.interfaces())
        p.interfaces.push_back(idx);
    for (const tk::command c : e.commands())
        DumpWriter::add_command(p, c, warn);
    return p;
}

const char *kind_name(tk::change_kind k) {
    switch (k) {
    case tk::change_kind::added:
        return "added";
    case tk::change_kind::changed:
        return "changed";
    default:
        return "removed";
    }
}

// The parts a change touched, by the library's bits.
Json part_names(uint32_t parts) {
    static const std::pair<uint32_t, const char *> NAMES[] = {{TESK_VIEW_PART_NAME, "name"},
                                                              {TESK_VIEW_PART_ATTRIBUTES, "attributes"},
                                                              {TESK_VIEW_PART_INTERFACES, "interfaces"},
                                                              {TESK_VIEW_PART_COMMANDS, "commands"}};
    Json out = Json::array();
    for (const auto &[bit, name] : NAMES)
        if ((parts & bit) != 0)
            out.push_back(name);
    return out;
}

// One change for people and as JSON: its kind, the profile, and each key of
// the configuration's form that differs, with its old and new value.
void print_change(const Report &report, const tk::view_change &c) {
    const tk::view_entry &named = c.new_entry ? c.new_entry : c.old_entry;
    const Json before = c.old_entry ? profile_json(profile_of(c.old_entry)) : Json::object();
    const Json after = c.new_entry ? profile_json(profile_of(c.new_entry)) : Json::object();
    Json values = Json::object();
    std::string line = std::string(kind_name(c.kind)) + " profile " + std::to_string(c.profile_id) + " " +
                       in_quotes(std::string(named ? named.name() : std::string_view()));
    std::string sep = ": ";
    const auto differ = [&](const std::string &key) {
        const Json o = before.contains(key) ? before[key] : Json(nullptr);
        const Json n = after.contains(key) ? after[key] : Json(nullptr);
        if (o == n || key == "id")
            return;
        values[key] = Json{{"old", o}, {"new", n}};
        if (c.kind == tk::change_kind::changed) {
            line += sep + key + " " + printable(o.dump()) + " -> " + printable(n.dump());
            sep = ", ";
        }
    };
    for (const auto &[key, v] : before.items())
        differ(key);
    for (const auto &[key, v] : after.items())
        if (!before.contains(key))
            differ(key);
    if (report.json) {
        Report::print_json(Json{{"kind", kind_name(c.kind)},
                                {"id", c.profile_id},
                                {"name", named ? text_json(std::string(named.name())) : Json(nullptr)},
                                {"parts", part_names(c.parts)},
                                {"values", values}},
                           true);
        return;
    }
    std::printf("%s\n", line.c_str());
}

void print_resync(const Report &report, size_t changes) {
    if (report.json)
        Report::print_json(Json{{"kind", "resync"}, {"changes", changes}}, true);
    else
        std::printf("resync after a gap in the notifications: %zu change%s\n", changes, changes == 1 ? "" : "s");
}

// Writes the view as `teskrova dump` writes the store, into `path` (through
// a file beside it, renamed when whole). False with a message on failure.
bool write_final(const tk::view &v, const std::string &path) {
    const auto all = v.entries();
    if (all.failed()) {
        std::fprintf(stderr, "%s: follow: cannot walk the view: %s\n", PROG, code_text(all.rc()).c_str());
        return false;
    }
    const std::string part = path + ".part";
    std::FILE *f = std::fopen(part.c_str(), "we");
    if (f == nullptr) {
        std::fprintf(stderr, "%s: follow: %s: %s\n", PROG, printable(part).c_str(), std::strerror(errno));
        return false;
    }
    DumpWriter out(f);
    for (const tk::view_entry_ref e : *all) {
        Profile p = profile_of(e);
        std::vector<uint32_t> kept;
        for (const uint32_t idx : p.interfaces)
            if (out.take_interface(idx, warn))
                kept.push_back(idx);
        p.interfaces = std::move(kept);
        out.write(p);
    }
    out.finish();
    const bool written = std::fflush(f) == 0 && std::ferror(f) == 0 && fsync(fileno(f)) == 0;
    const int err = errno;
    if (std::fclose(f) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: follow: writing %s failed: %s\n", PROG, printable(path).c_str(),
                     std::strerror(written ? errno : err));
        unlink(part.c_str());
        return false;
    }
    return true;
}

// One step of the follower, its changes printed (after the resync line when
// it resynced). False when the step failed (said on stderr; the next step
// resyncs).
bool step(const Report &report, const FollowOptions &o, tk::follower &f, int timeout_ms, bool &idle) {
    std::vector<tk::view_change> changes;
    const auto r = f.step(timeout_ms, [&](const tk::view_change &c) { changes.push_back(c); });
    idle = r.has_value() && *r == tk::follow_step::idle;
    if (r.failed()) {
        std::fprintf(stderr, "%s: follow: %s: %s\n", PROG,
                     r.rc() == TESK_ERR_BAD_MESSAGE ? "a message that is no notification, ignored"
                                                    : "applying failed, the view resyncs",
                     code_text(r.rc()).c_str());
    } else if (!o.quiet) {
        if (*r == tk::follow_step::resynced)
            print_resync(report, changes.size());
        for (const tk::view_change &c : changes)
            print_change(report, c);
    }
    std::fflush(stdout);
    // Nothing of the store is held while the tool waits.
    standin_store_release();
    return !r.failed();
}

} // namespace

int follow(const Report &report, const FollowOptions &o) {
    // Subscribe first, then read: a change committed between the two is
    // both read and announced, never lost.
    int stop_fd = -1, fd = -1;
    if (const int status = subscribe_to_wait(report, "teskrova follow", &stop_fd, &fd); status != 0)
        return status;
    // The open reads one committed state; every later change is announced.
    standin_msg_catch_up();
    if (const uint32_t held = standin_read_begin(); held != 0)
        return report.fail(EXIT_PLATFORM, "cannot hold one state of the store", held, true);
    auto v = tk::view::open();
    standin_read_end();
    if (v.failed())
        return report.fail(EXIT_PLATFORM, "cannot open the view", v.rc(), true);
    standin_store_release();
    tk::follower f(*v, tk::channel{standin_msg_recv, standin_msg_free, standin_msg_missed, standin_msg_behind,
                                   standin_msg_catch_up, standin_read_begin, standin_read_end});
    report.note("following " + std::to_string(v->size()) + " profiles; Ctrl-C ends");

    bool idle = false;
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int n = poll(fds, 2, IDLE_MS);
        if (n < 0 && errno != EINTR)
            return report.fail(EXIT_PLATFORM, std::string("poll: ") + std::strerror(errno));
        if (n > 0 && fds[1].revents != 0)
            break;
        step(report, o, f, 0, idle);
    }
    // What was received is applied, and a gap read again, before the end.
    bool ok = true;
    for (int i = 0; i < DRAIN_STEPS; ++i) {
        ok = step(report, o, f, 0, idle);
        if (ok && idle)
            break;
    }
    if (!ok)
        return report.fail(EXIT_PLATFORM, "the view could not be brought up to date");
    if (!o.final_path.empty() && !write_final(*v, o.final_path))
        return EXIT_PLATFORM;
    return EXIT_FOUND;
}

} // namespace teskrova_tools
