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

int stop_pipe[2] = {-1, -1};

extern "C" void on_stop(int) {
    const char c = 0;
    const ssize_t n = write(stop_pipe[1], &c, 1);
    (void)n;
}

// One notification for people and as JSON.
struct Described {
    Json json = Json::object();
    std::string line;
};

// A profile notification: the header and every attribute it carries.
bool profile_notification(const nubo_msg *msg, Described &d) {
    tesk_notif_iter it;
    tesk_profile_summary head;
    if (tesk_get_notif_iter(msg, &it) != 0 || tesk_iter_get_profile_info(&it, &head) != 0)
        return false;
    Json &j = d.json;
    j["kind"] = "profile";
    j["id"] = head.profile_id;
    j["name"] = text_json(head.name);
    j["type"] = head.type;
    d.line = "profile " + std::to_string(head.profile_id) + " " + in_quotes(head.name) + " type " +
             std::to_string(head.type);
    Json ifs = Json::array();
    uint16_t type = 0;
    while (tesk_iter_get_next_type(&it, &type) == 0) {
        char text[TESK_NAME_SIZE];
        int32_t ports = 0;
        uint32_t word = 0;
        uint8_t state = 0;
        if (type == TESK_NOTIF_TLV_DESCRIPTION && tesk_iter_parse_profile_desc(&it, text) == 0) {
            j["description"] = text_json(text);
            d.line += " description " + in_quotes(text);
        } else if (type == TESK_NOTIF_TLV_MAX_PORTS && tesk_iter_parse_profile_max_ports(&it, &ports) == 0) {
            j["max_port"] = ports;
            d.line += " max_port " + std::to_string(ports);
        } else if (type == TESK_NOTIF_TLV_MIN_PORTS && tesk_iter_parse_profile_min_ports(&it, &ports) == 0) {
            j["min_port"] = ports;
            d.line += " min_port " + std::to_string(ports);
        } else if (type == TESK_NOTIF_TLV_SUPER_PROFILE && tesk_iter_parse_profile_super_profile(&it, &word) == 0) {
            j["super_profile"] = word;
            d.line += " super_profile " + std::to_string(word);
        } else if (type == TESK_NOTIF_TLV_STATE && tesk_iter_parse_profile_state(&it, &state) == 0) {
            j["state"] = state;
            d.line += " state " + std::to_string(state);
        } else if (type == TESK_NOTIF_TLV_IF_INDEX && tesk_iter_parse_profile_if_index(&it, &word) == 0) {
            ifs.push_back(format_interface_name(word));
        } else {
            j["other_tlvs"].push_back(type);
            d.line += " tlv " + std::to_string(type);
        }
    }
    j["interfaces"] = ifs;
    std::string names;
    for (const auto &n : ifs)
        names.append(names.empty() ? "" : ",").append(n.get<std::string>());
    d.line.append(" interfaces ").append(names.empty() ? std::string("none") : names);
    return true;
}

void undecodable(tesk_rc rc, Described &d) {
    d.json = Json::object();
    d.json["kind"] = "unknown";
    put_code(d.json, rc);
    d.line = "undecodable notification: " + code_text(rc);
}

bool command_notification(const nubo_msg *msg, Described &d) {
    tesk_notif_iter it;
    tesk_cmd_info info;
    if (tesk_get_notif_iter(msg, &it) != 0 || tesk_iter_get_cmd_info(&it, &info) != 0)
        return false;
    d.json["kind"] = "command";
    d.json["name"] = text_json(info.name);
    d.json["command"] = text_json(info.cmd);
    d.json["number"] = info.number;
    d.line = "command " + in_quotes(info.name) + " " + in_quotes(info.cmd) + " number " + std::to_string(info.number);
    return true;
}

// An update/delete notice, and whether it is one or the other as the
// store now holds the profile and its commands (the notice does not say).
void notice(const nubo_msg *msg, Described &d) {
    const auto u = tk::update_delete(msg);
    if (u.failed()) {
        undecodable(u.rc(), d);
        return;
    }
    const uint32_t id = u->profile_id;
    const std::string_view cmd = tk::text(u->cmd);
    const auto profile = tk::profile(id);
    std::optional<bool> stored_cmd; // unknown when a read failed
    if (profile.has_value()) {
        if (const auto cmds = tk::commands(id); cmds.has_value()) {
            stored_cmd = false;
            for (const tk::command c : *cmds)
                if (c.cmd() == cmd)
                    stored_cmd = true;
        }
    } else if (profile.absent()) {
        stored_cmd = false;
    }
    const char *change = !stored_cmd ? "notice" : *stored_cmd ? "update" : "delete";
    d.json["kind"] = "update_delete";
    d.json["id"] = id;
    d.json["command"] = text_json(cmd);
    d.json["change"] = stored_cmd ? Json(*stored_cmd ? "update" : "delete") : Json(nullptr);
    d.json["profile_deleted"] = profile.absent();
    d.line = std::string(change) + " profile " + std::to_string(id) + " " + in_quotes(cmd);
    if (profile.absent())
        d.line += " (profile deleted)";
}

Described describe(const nubo_msg *msg) {
    Described d;
    switch (tk::kind(msg)) {
    case tk::notif_kind::profile:
        if (!profile_notification(msg, d))
            undecodable(TESK_ERR_BAD_MESSAGE, d);
        break;
    case tk::notif_kind::command:
        if (!command_notification(msg, d))
            undecodable(TESK_ERR_BAD_MESSAGE, d);
        break;
    case tk::notif_kind::update_delete:
        notice(msg, d);
        break;
    default: {
        // The decoders' reason, from the one that takes the most.
        const auto u = tk::update_delete(msg);
        undecodable(u.failed() ? u.rc() : TESK_ERR_BAD_MESSAGE, d);
    }
    }
    return d;
}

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
    if (pipe(stop_pipe) != 0)
        return -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return stop_pipe[0];
}

std::string utc_time(const timespec &t) {
    tm parts;
    gmtime_r(&t.tv_sec, &parts);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(buf + n, sizeof buf - n, ".%06ldZ", static_cast<long>(t.tv_nsec / 1000));
    return buf;
}

int watch(const Report &report, const WatchOptions &o) {
    const int stop_fd = catch_stop_signals();
    if (stop_fd < 0)
        return report.fail(EXIT_PLATFORM, std::string("pipe: ") + std::strerror(errno));

    const tesk_rc rc = tesk_rova_subscriber_init(static_cast<int32_t>(getpid()), 0, "teskrova watch", nullptr);
    if (rc != 0)
        return report.fail(EXIT_PLATFORM, "cannot subscribe", rc, true);
    const int fd = standin_msg_fd();
    if (fd < 0)
        return report.fail(EXIT_PLATFORM, "subscribed, but the platform gives no message channel");
    report.note("watching; Ctrl-C ends");

    uint64_t seen = 0;
    while (o.count == 0 || seen < o.count) {
        // Nothing of the store is held while waiting: neither the state the
        // last message's decoding read nor a reader slot.
        standin_store_release();
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return report.fail(EXIT_PLATFORM, std::string("poll: ") + std::strerror(errno));
        }
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents == 0)
            continue;
        nubo_msg *msg = standin_msg_recv(0);
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (msg == nullptr)
            continue;
        // The transport tells, with each message, how many this subscriber
        // missed just before it (a full socket buffer).
        const uint32_t missed = standin_msg_missed();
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
        std::fflush(stdout);
        standin_msg_free(msg);
        if (!kept)
            return EXIT_PLATFORM;
        ++seen;
    }
    return EXIT_FOUND;
}

} // namespace teskrova_tools
