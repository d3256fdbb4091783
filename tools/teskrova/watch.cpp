// SPDX-License-Identifier: Apache-2.0
#include "watch.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host.h"
#include "standin.h"
#include "stored_bytes.h"
#include "teskrova.hpp"
#include "text_forms.h"

namespace teskrova_tools {

namespace {

namespace tk = teskrova;

// Shared by the handler, which can be passed no context, and catch_stop_signals(), which fills it:
// [0] is the end to poll, [1] the end written to. A second call replaces both, so a descriptor
// returned earlier gets no further stop.
int stop_pipe[2] = {-1, -1};

extern "C" void on_stop(int) {
    // Only write() is called here, since a handler may use only async-signal-safe functions. The
    // byte's value carries nothing. The loops that poll the other end leave the byte unread, so a
    // stop once requested stays visible to every later poll.
    const char c = 0;
    const ssize_t n = write(stop_pipe[1], &c, 1);
    (void)n;
}

// One notification for people and as JSON.
struct Described {
    Json json = Json::object();
    std::string line;
};

void undecodable(tesk_rc rc, Described &d) {
    // Starts from an empty object, so that no field set before the failure is left beside
    // "unknown".
    d.json = Json::object();
    d.json["kind"] = "unknown";
    put_code(d.json, rc);
    d.line = "undecodable notification: " + code_text(rc);
}

// A profile notification: the header and every attribute it carries, as
// the library's one-call decoder reads them. A refusal (a value too short
// for its attribute, a failed step) makes the notification undecodable.
void profile_notification(const nubo_msg *msg, Described &d) {
    const auto n = tk::decode_profile(msg);
    if (n.failed()) {
        undecodable(n.rc(), d);
        return;
    }
    const tesk_profile_summary &head = n->header;
    Json &j = d.json;
    j["kind"] = "profile";
    j["id"] = head.profile_id;
    j["name"] = text_json(head.name);
    j["type"] = head.type;
    d.line = "profile " + std::to_string(head.profile_id) + " " + in_quotes(head.name) + " type " +
             std::to_string(head.type);
    if ((n->present & TESK_NOTIF_HAS_DESCRIPTION) != 0) {
        j["description"] = text_json(n->description);
        d.line += " description " + in_quotes(n->description);
    }
    // The presence bit decides, not the value: an attribute carried with the value 0 is shown, an
    // absent one is left out of both forms.
    const auto number = [&](uint32_t bit, const char *name, int64_t value) {
        if ((n->present & bit) == 0)
            return;
        j[name] = value;
        d.line.append(" ").append(name).append(" ").append(std::to_string(value));
    };
    number(TESK_NOTIF_HAS_MAX_PORTS, "max_port", n->max_ports);
    number(TESK_NOTIF_HAS_MIN_PORTS, "min_port", n->min_ports);
    number(TESK_NOTIF_HAS_SUPER_PROFILE, "super_profile", n->super_profile);
    number(TESK_NOTIF_HAS_STATE, "state", n->state);
    if (n->passed_over != 0) {
        j["passed_over"] = n->passed_over;
        d.line += " passed_over " + std::to_string(n->passed_over);
    }
    Json ifs = Json::array();
    std::string names;
    // Builds both forms in one pass: the JSON array takes each name, the text joins them with
    // commas and no trailing one. With no interface, the array is empty and the text says "none".
    for (uint32_t i = 0; i < n->if_index_count; ++i) {
        const std::string name = format_interface_name(n->if_index[i]);
        ifs.push_back(name);
        names.append(names.empty() ? "" : ",").append(name);
    }
    // Appears in JSON only; the text line does not show that the list was cut.
    if (n->if_index_cut != 0)
        j["interfaces_cut"] = n->if_index_cut;
    j["interfaces"] = ifs;
    d.line.append(" interfaces ").append(names.empty() ? std::string("none") : names);
}

// A command notification: its header, and its further TLVs by type. A
// failed step makes the notification undecodable.
void command_notification(const nubo_msg *msg, Described &d) {
    auto n = tk::notification::open(msg);
    if (n.failed()) {
        undecodable(n.rc(), d);
        return;
    }
    const auto info = n->command_header();
    if (info.failed()) {
        undecodable(info.rc(), d);
        return;
    }
    Json others = Json::array();
    // The loop simply ends when a step fails, so `walk` has to be checked after it. Nothing is put
    // into `d` until then, and a partly read message is never shown as a command.
    tesk_rc walk = 0;
    for (const tk::tlv &t : n->tlvs(walk))
        others.push_back(t.type());
    if (walk != 0) {
        undecodable(walk, d);
        return;
    }
    d.json["kind"] = "command";
    d.json["name"] = text_json(info->name);
    d.json["command"] = text_json(info->cmd);
    d.json["number"] = info->number;
    d.line = "command " + in_quotes(info->name) + " " + in_quotes(info->cmd) + " number " +
             std::to_string(info->number);
    if (!others.empty()) {
        d.json["other_tlvs"] = others;
        d.line += " tlvs " + std::to_string(others.size());
    }
}

// An update/delete notice, and whether it is one or the other as the
// store now holds the profile and its commands (the notice does not say).
// A notice without a profile id or without a command cannot be told: its
// change is null, and the missing field too.
void notice(const nubo_msg *msg, Described &d) {
    const auto u = tk::update_delete_notice(msg);
    if (u.failed()) {
        undecodable(u.rc(), d);
        return;
    }
    const bool has_id = (u->present & TESK_NOTICE_HAS_PROFILE_ID) != 0;
    const bool has_cmd = (u->present & TESK_NOTICE_HAS_CMD) != 0;
    const uint32_t id = u->profile_id;
    const std::string_view cmd = tk::text(u->cmd);
    d.json["kind"] = "update_delete";
    d.json["id"] = has_id ? Json(id) : Json(nullptr);
    d.json["command"] = has_cmd ? text_json(cmd) : Json(nullptr);
    const std::string what = (has_id ? "profile " + std::to_string(id) : std::string("no profile id")) + " " +
                             (has_cmd ? in_quotes(cmd) : std::string("no command"));
    // Without an id there is nothing to look up in the store. profile_deleted is false here
    // because no deletion was found, not because the profile is known to exist.
    if (!has_id) {
        d.json["change"] = nullptr;
        d.json["profile_deleted"] = false;
        d.line = "notice " + what;
        return;
    }
    // The lookup has three outcomes: found, absent, or failed. A failed read must not pass for
    // absence, or an update would be reported as a delete; it leaves `stored_cmd` unset.
    const auto profile = tk::profile(id);
    std::optional<bool> stored_cmd; // unknown when a read failed or no command is named
    if (has_cmd && profile.has_value()) {
        if (const auto cmds = tk::commands(id); cmds.has_value()) {
            stored_cmd = false;
            for (const tk::command c : *cmds)
                if (c.cmd() == cmd)
                    stored_cmd = true;
        }
    } else if (has_cmd && profile.absent()) {
        // A profile that is gone holds no commands, so the command counts as deleted without a
        // second read.
        stored_cmd = false;
    }
    // For profile 7 and a named command: still stored gives "update", no longer stored gives
    // "delete", and a failed read gives "notice" in the text with a null change in JSON.
    const char *change = !stored_cmd ? "notice" : *stored_cmd ? "update" : "delete";
    d.json["change"] = stored_cmd ? Json(*stored_cmd ? "update" : "delete") : Json(nullptr);
    d.json["profile_deleted"] = profile.absent();
    d.line = std::string(change) + " " + what;
    if (profile.absent())
        d.line += " (profile deleted)";
}

Described describe(const nubo_msg *msg) {
    Described d;
    switch (tk::kind(msg)) {
    case tk::notif_kind::profile:
        profile_notification(msg, d);
        break;
    case tk::notif_kind::command:
        command_notification(msg, d);
        break;
    case tk::notif_kind::update_delete:
        notice(msg, d);
        break;
    default: {
        // The decoders' reason, from the one that takes the most.
        const auto u = tk::update_delete(msg);
        // If even this decoder accepts the message, there is no refusal to quote, and a general
        // bad-message code stands in.
        undecodable(u.failed() ? u.rc() : TESK_ERR_BAD_MESSAGE, d);
    }
    }
    return d;
}

// Takes `d` by value so that its JSON values can be moved out. JSON output always carries the
// time, text only with `timestamps`.
void print(const Report &report, const WatchOptions &o, const timespec &t, Described d) {
    if (o.quiet)
        return;
    if (report.json) {
        Json j = Json::object();
        j["time"] = utc_time(t);
        for (auto &[k, v] : d.json.items())
            j[k] = std::move(v);
        Report::print_json(j, true);
    } else {
        std::printf("%s%s\n", o.timestamps ? (utc_time(t) + " ").c_str() : "", d.line.c_str());
    }
}

} // namespace

int catch_stop_signals() {
    // The pipe must exist before the handlers are installed, as they write to it. If it cannot be
    // made, the signals keep their former handling.
    if (pipe(stop_pipe) != 0)
        return -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return stop_pipe[0];
}

int subscribe_to_wait(const Report &report, const char *who, int *stop_fd, int *msg_fd) {
    *stop_fd = catch_stop_signals();
    if (*stop_fd < 0)
        return report.fail(EXIT_PLATFORM, std::string("pipe: ") + std::strerror(errno));
    const tesk_rc rc = tesk_rova_subscriber_init(static_cast<int32_t>(getpid()), 0, who, nullptr);
    if (rc != 0)
        return report.fail(EXIT_PLATFORM, "cannot subscribe", rc, true);
    *msg_fd = standin_msg_fd();
    if (*msg_fd < 0)
        return report.fail(EXIT_PLATFORM, "subscribed, but the platform gives no message channel");
    return 0;
}

std::string utc_time(const timespec &t) {
    tm parts;
    gmtime_r(&t.tv_sec, &parts);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &parts);
    // Cuts nanoseconds to microseconds without rounding: 123456789 gives ".123456Z". The padding
    // to six digits keeps 5000 ns as ".000005Z".
    std::snprintf(buf + n, sizeof buf - n, ".%06ldZ", static_cast<long>(t.tv_nsec / 1000));
    return buf;
}

int watch(const Report &report, const WatchOptions &o) {
    int stop_fd = -1, fd = -1;
    if (const int status = subscribe_to_wait(report, "teskrova watch", &stop_fd, &fd); status != 0)
        return status;
    report.note("watching; Ctrl-C ends");

    uint64_t seen = 0;
    while (o.count == 0 || seen < o.count) {
        // Nothing of the store is held while waiting: neither the state the
        // last message's decoding read nor a reader slot.
        standin_store_release();
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            // A caught signal may interrupt poll() itself; going round again finds the stop pipe
            // readable.
            if (errno == EINTR)
                continue;
            return report.fail(EXIT_PLATFORM, std::string("poll: ") + std::strerror(errno));
        }
        // Looked at before the message channel, so a steady flow of notifications cannot hold off
        // a stop. A message waiting at that moment stays unread.
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents == 0)
            continue;
        nubo_msg *msg = standin_msg_recv(0);
        timespec now;
        // Taken right after the receive, so that decoding and printing do not delay the recorded
        // time.
        clock_gettime(CLOCK_REALTIME, &now);
        if (msg == nullptr)
            continue;
        // The transport tells, with each message, how many this subscriber
        // missed just before it (a full socket buffer).
        const uint32_t missed = standin_msg_missed();
        // Printed ahead of the message it precedes, and not counted towards `count`. Hooks get the
        // number through Received instead.
        if (missed != 0) {
            Described d;
            d.json["kind"] = "missed";
            d.json["count"] = missed;
            d.line = "missed " + std::to_string(missed) + " notification" + (missed == 1 ? "" : "s");
            print(report, o, now, std::move(d));
        }
        print(report, o, now, describe(msg));
        const Received r{msg, now, 0, missed};
        bool kept = true;
        for (const auto &hook : o.hooks)
            kept = hook(r) && kept;
        // Flushed for each message, so that a reader behind a pipe gets the lines as they arrive.
        std::fflush(stdout);
        // Freed only after the hooks, which read `msg`, and before the return below, so that a
        // failed hook does not leak it.
        standin_msg_free(msg);
        if (!kept)
            return EXIT_PLATFORM;
        ++seen;
    }
    // Reaching `count` and being stopped by a signal both end here, with the same status.
    return EXIT_FOUND;
}

} // namespace teskrova_tools
