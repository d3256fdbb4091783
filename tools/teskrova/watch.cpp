// SPDX-License-Identifier: Apache-2.0
#include "watch.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "host.h"
#include "standin.h"
#include "teskrova.h"

namespace teskrova_tools {

namespace {

int stop_pipe[2] = {-1, -1};

extern "C" void on_stop(int) {
    const char c = 0;
    const ssize_t n = write(stop_pipe[1], &c, 1);
    (void)n;
}

std::string quoted(const std::string &s) {
    std::string q(1, '"');
    q.append(printable(s)).push_back('"');
    return q;
}

std::string if_name(uint32_t if_index) {
    char buf[100];
    ifidx_format(buf, sizeof buf, if_index);
    return buf;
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
    d.line = "profile " + std::to_string(head.profile_id) + " " + quoted(head.name) + " type " +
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
            d.line += " description " + quoted(text);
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
            ifs.push_back(if_name(word));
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

bool command_notification(const nubo_msg *msg, Described &d) {
    tesk_notif_iter it;
    tesk_cmd_info info;
    if (tesk_get_notif_iter(msg, &it) != 0 || tesk_iter_get_cmd_info(&it, &info) != 0)
        return false;
    d.json["kind"] = "command";
    d.json["name"] = text_json(info.name);
    d.json["command"] = text_json(info.cmd);
    d.json["number"] = info.number;
    d.line = "command " + quoted(info.name) + " " + quoted(info.cmd) + " number " + std::to_string(info.number);
    return true;
}

Described describe(const nubo_msg *msg) {
    Described d;
    // The payload names no kind: a profile notification and a command
    // notification begin with three fixed TLVs; anything else is read as
    // an update/delete notice.
    if (profile_notification(msg, d) || command_notification(msg, d))
        return d;
    tesk_update_delete_info info;
    std::memset(&info, 0, sizeof info);
    const tesk_rc rc = tesk_parse_update_delete_rova_notification(msg, &info);
    if (rc != 0) {
        d.json["kind"] = "undecodable";
        d.json["code"] = rc;
        d.json["text"] = tesk_strerror(rc);
        d.line = "undecodable notification: " + code_text(rc);
        return d;
    }
    d.json["kind"] = "notice";
    d.json["id"] = info.profile_id;
    d.json["command"] = text_json(info.cmd);
    d.line = "notice profile " + std::to_string(info.profile_id) + " " + quoted(info.cmd);
    return d;
}

// Notifications the transport lost for this subscriber so far.
// HOOK: the host store's per-subscriber count of missed notifications,
// surfaced by its receive call, goes here once the stand-in has it; until
// then only the datagrams it rejected are counted.
uint64_t transport_lost() {
    return standin_msg_rejected();
}

void print(const Report &report, const WatchOptions &o, const timespec &t, Described d) {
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

std::string utc_time(const timespec &t) {
    tm parts;
    gmtime_r(&t.tv_sec, &parts);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(buf + n, sizeof buf - n, ".%06ldZ", static_cast<long>(t.tv_nsec / 1000));
    return buf;
}

int watch(const Report &report, const WatchOptions &o) {
    if (pipe(stop_pipe) != 0)
        return report.fail(EXIT_PLATFORM, std::string("pipe: ") + std::strerror(errno));
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const tesk_rc rc = tesk_rova_subscriber_init(static_cast<int32_t>(getpid()), 0, "teskrova watch", nullptr);
    if (rc != 0)
        return report.fail(EXIT_PLATFORM, "cannot subscribe", rc, true);
    const int fd = standin_msg_fd();
    if (fd < 0)
        return report.fail(EXIT_PLATFORM, "subscribed, but the platform gives no message channel");
    report.note("watching; Ctrl-C ends");

    uint64_t seen = 0, lost = transport_lost();
    while (o.count == 0 || seen < o.count) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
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
        if (const uint64_t l = transport_lost(); l != lost) {
            Described d;
            d.json["kind"] = "missed";
            d.json["count"] = l - lost;
            d.line = "missed " + std::to_string(l - lost) + " notification" + (l - lost == 1 ? "" : "s");
            print(report, o, now, std::move(d));
            lost = l;
        }
        if (msg == nullptr)
            continue;
        print(report, o, now, describe(msg));
        const Received r{msg, now, 0};
        for (const auto &hook : o.hooks)
            hook(r);
        std::fflush(stdout);
        standin_msg_free(msg);
        ++seen;
    }
    return EXIT_FOUND;
}

} // namespace teskrova_tools
