// SPDX-License-Identifier: Apache-2.0
// teskrova: what a daemon reads from the tesk_rova store through
// libteskrova, and the notifications it receives.
//
// Every answer comes from the library's public API, as any daemon would
// get it; the host platform is asked only to open the store and to hand
// over received messages. `dump` is the one exception: the library has no
// call that lists a profile's commands (nor the hidden profile types), so
// it reads the records with the platform's store calls, as teskrova-load
// does.
#include <CLI/CLI.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "config.h"
#include "host.h"
#include "image.h"
#include "report.h"
#include "standin.h"
#include "teskrova.h"
#include "text_forms.h"
#include "watch.h"

using namespace teskrova_tools;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char *PROG = "teskrova";

Report report{PROG};
bool &json_out = report.json;

int fail(int status, const std::string &what, uint32_t rc) {
    return report.fail(status, what, rc);
}

int fail(int status, const std::string &what) {
    return report.fail(status, what);
}

void print_json(const ojson &j) {
    Report::print_json(j);
}

// Rows of label and value, the labels padded to one width.
void print_rows(const std::vector<std::pair<std::string, std::string>> &rows) {
    size_t w = 0;
    for (const auto &r : rows)
        w = std::max(w, r.first.size());
    for (const auto &[label, value] : rows)
        std::printf("%-*s  %s\n", static_cast<int>(w), label.c_str(), value.c_str());
}

std::optional<uint32_t> number(const std::string &s) {
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// ---- profiles -------------------------------------------------------------

int cmd_profiles(const std::optional<uint32_t> &type) {
    tesk_profile_list *list = nullptr;
    const tesk_rc rc = tesk_get_profilelist(1, type.value_or(0), &list);
    if (rc != 0)
        return fail(EXIT_PLATFORM, "cannot list the profiles", rc);
    if (json_out) {
        ojson arr = ojson::array();
        for (uint32_t i = 0; i < list->count; ++i)
            arr.push_back({{"id", list->members[i].profile_id},
                           {"name", text_json(list->members[i].name)},
                           {"type", list->members[i].type}});
        print_json({{"profiles", arr}});
    } else {
        size_t w = 4, wid = 2;
        for (uint32_t i = 0; i < list->count; ++i) {
            w = std::max(w, printable(list->members[i].name).size());
            wid = std::max(wid, std::to_string(list->members[i].profile_id).size());
        }
        std::printf("%*s  %-*s  %s\n", static_cast<int>(wid), "ID", static_cast<int>(w), "NAME", "TYPE");
        for (uint32_t i = 0; i < list->count; ++i)
            std::printf("%*u  %-*s  %u\n", static_cast<int>(wid), list->members[i].profile_id, static_cast<int>(w),
                        printable(list->members[i].name).c_str(), list->members[i].type);
    }
    tesk_free_profilelist(list);
    return EXIT_FOUND;
}

// ---- show -----------------------------------------------------------------

// The profile named by an identifier or a name: an identifier first, then
// the same text as a name.
tesk_rc find_profile(const std::string &which, tesk_profile_info &info) {
    tesk_rc rc = ROVA_ERR_NO_KEY;
    if (const auto id = number(which))
        rc = tesk_get_profile(static_cast<int32_t>(*id), &info);
    if (rc == ROVA_ERR_NO_KEY)
        rc = tesk_get_profile_by_name(which.c_str(), &info);
    return rc;
}

// One command as the library reads it: its value, or nothing when it is
// not configured.
struct Value {
    std::optional<ojson> json;
    std::string text;
};

using MdQuery = tesk_rc (*)(uint32_t, void **);

tesk_rc query_u32(MdQuery q, uint32_t id, Value &out) {
    void *md = nullptr;
    tesk_rc rc = q(id, &md);
    if (rc != 0 || md == nullptr)
        return rc;
    uint32_t v = 0;
    rc = tesk_cmd_metadata_u32(md, &v);
    tesk_free_cmd_metadata(md);
    if (rc == 0) {
        out.json = v;
        out.text = std::to_string(v);
    }
    return rc;
}

tesk_rc query_ranges(MdQuery q, uint32_t id, Value &out) {
    void *md = nullptr;
    tesk_rc rc = q(id, &md);
    if (rc != 0 || md == nullptr)
        return rc;
    const tesk_vlan_range_value *v = nullptr;
    size_t len = 0;
    rc = tesk_cmd_metadata_vlan_ranges(md, &v, &len);
    if (rc == 0) {
        std::string text(tesk_vlan_ranges_format(v, nullptr, 0) + 1, '\0');
        text.resize(tesk_vlan_ranges_format(v, text.data(), text.size()));
        out.json = text;
        out.text = text;
    }
    tesk_free_cmd_metadata(md);
    return rc;
}

tesk_rc query_shutdown(uint32_t id, Value &out) {
    uint32_t state = TESK_SHUT_NONE;
    const tesk_rc rc = tesk_get_profile_shutdown_cmd(id, &state);
    if (rc == 0 && state != TESK_SHUT_NONE) {
        out.json = state == TESK_SHUT_SHUTDOWN;
        out.text = state == TESK_SHUT_SHUTDOWN ? "shutdown" : "no shutdown";
    }
    return rc;
}

tesk_rc query_arbo(uint32_t id, Value &out) {
    uint32_t flag = 1;
    const tesk_rc rc = tesk_get_arbo_config(id, 0, &flag);
    if (rc == TESK_ERR_ARBO_SET) {
        out.json = true;
        out.text = "set";
        return 0;
    }
    if (rc == 0 && flag == 0) {
        out.json = false;
        out.text = "set in its NO form";
    }
    return rc;
}

struct Query {
    const char *key;   // as in the configuration file
    const char *label; // for people
    tesk_rc (*run)(uint32_t, Value &);
};

const Query QUERIES[] = {
    {"switchport_mode", "switchport mode",
     [](uint32_t id, Value &v) { return query_u32(tesk_get_switchport_mode, id, v); }},
    {"trunk_allowed_vlans", "trunk allowed vlans",
     [](uint32_t id, Value &v) { return query_ranges(tesk_get_trunk_allowed_vlans, id, v); }},
    {"trunk_native_vlan", "trunk native vlan",
     [](uint32_t id, Value &v) { return query_u32(tesk_get_trunk_native_vlans, id, v); }},
    {"access_vlan", "access vlan",
     [](uint32_t id, Value &v) { return query_u32(tesk_get_switchport_access_vlan, id, v); }},
    {"pvlan_trunk_allowed_vlans", "pvlan trunk allowed vlans",
     [](uint32_t id, Value &v) { return query_ranges(tesk_get_pvlan_trunk_allowed_vlans, id, v); }},
    {"pvlan_trunk_native_vlan", "pvlan trunk native vlan",
     [](uint32_t id, Value &v) { return query_u32(tesk_get_pvlan_trunk_native_vlan, id, v); }},
    {"mtu", "mtu", [](uint32_t id, Value &v) { return query_u32(tesk_get_config_if_mtu, id, v); }},
    {"shutdown", "shutdown", query_shutdown},
    {"arbo_service_port", "arbo service port", query_arbo},
};

std::string if_name(uint32_t if_index) {
    char buf[100];
    ifidx_format(buf, sizeof buf, if_index);
    return buf;
}

int cmd_show(const std::string &which) {
    tesk_profile_info info;
    std::memset(&info, 0, sizeof info);
    tesk_rc rc = find_profile(which, info);
    if (rc == ROVA_ERR_NO_KEY)
        return fail(EXIT_NOT_FOUND, "no profile with the id or name \"" + printable(which) + "\"", rc);
    if (rc != 0)
        return fail(EXIT_PLATFORM, "cannot read profile \"" + printable(which) + "\"", rc);

    ojson j = {{"id", info.profile_id},     {"name", text_json(info.name)},   {"description", text_json(info.description)},
               {"type", info.type},         {"state", info.state}, {"min_port", info.min_port},
               {"max_port", info.max_port}, {"aux", info.aux}};
    std::vector<std::pair<std::string, std::string>> rows = {
        {"profile", std::to_string(info.profile_id)},
        {"name", printable(info.name)},
        {"description", printable(info.description)},
        {"type", std::to_string(info.type)},
        {"state", std::to_string(info.state)},
        {"min port", std::to_string(info.min_port)},
        {"max port", std::to_string(info.max_port)},
        {"aux", std::to_string(info.aux)},
    };
    ojson commands = ojson::object();
    for (const Query &q : QUERIES) {
        Value v;
        rc = q.run(info.profile_id, v);
        if (rc != 0)
            return fail(EXIT_PLATFORM,
                        std::string("cannot read the ") + q.label + " of profile " + std::to_string(info.profile_id),
                        rc);
        commands[q.key] = v.json ? *v.json : ojson(nullptr);
        rows.emplace_back(q.label, v.json ? v.text : "not configured");
    }
    j["commands"] = commands;

    tesk_ifindex_list *list = nullptr;
    rc = tesk_get_profile_ifindexlist(static_cast<int32_t>(info.profile_id), &list);
    if (rc != 0)
        return fail(EXIT_PLATFORM, "cannot read the interfaces of profile " + std::to_string(info.profile_id), rc);
    ojson ifs = ojson::array();
    std::string if_text;
    for (uint32_t i = 0; i < list->count; ++i) {
        const std::string name = if_name(list->if_index[i]);
        ifs.push_back(name);
        if_text += (i ? " " : "") + name;
    }
    tesk_free_profile_ifindexlist(list);
    j["interfaces"] = ifs;
    rows.emplace_back("interfaces", if_text.empty() ? "none" : if_text);

    if (json_out)
        print_json(j);
    else
        print_rows(rows);
    return EXIT_FOUND;
}

// ---- interface --------------------------------------------------------------

int cmd_interface(const std::string &which) {
    std::optional<uint32_t> idx = parse_interface_name(which);
    if (!idx)
        idx = number(which);
    if (!idx)
        return fail(EXIT_USAGE, "\"" + printable(which) + "\" is not an interface name such as eth1/2 nor an index");
    tesk_intf_info *intf = nullptr;
    tesk_rc rc = tesk_get_intf(*idx, &intf);
    if (rc == ROVA_ERR_NO_KEY)
        return fail(EXIT_NOT_FOUND, "no interface record for " + if_name(*idx));
    if (rc != 0)
        return fail(EXIT_PLATFORM, "cannot read interface " + if_name(*idx), rc);
    const uint32_t profile_id = intf->profile_id;
    tesk_profile_info info;
    std::memset(&info, 0, sizeof info);
    rc = tesk_get_profile(static_cast<int32_t>(profile_id), &info);
    if (rc == ROVA_ERR_NO_KEY)
        return fail(EXIT_NOT_FOUND, "interface " + if_name(*idx) + " is bound to no profile: its record names profile " +
                                        std::to_string(profile_id) + ", which is not stored");
    if (rc != 0)
        return fail(EXIT_PLATFORM, "cannot read profile " + std::to_string(profile_id), rc);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", *idx);
    if (json_out)
        print_json({{"interface", if_name(*idx)}, {"if_index", *idx}, {"id", profile_id}, {"name", text_json(info.name)}});
    else
        print_rows({{"interface", if_name(*idx) + " (" + hex + ")"},
                    {"profile", std::to_string(profile_id) + " " + printable(info.name)}});
    return EXIT_FOUND;
}

// ---- dump -------------------------------------------------------------------

int cmd_dump() {
    Image img;
    if (const uint32_t rc = read_store(img); rc != 0)
        return report.fail(EXIT_PLATFORM, "cannot read the store", rc, true);
    std::vector<std::string> warnings;
    const Config c = decode(img, warnings);
    for (const std::string &w : warnings)
        std::fprintf(stderr, "%s: dump: %s\n", PROG, printable(w).c_str());
    print_json(to_json(c));
    return EXIT_FOUND;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Show what a daemon reads from the tesk_rova store through libteskrova, and watch the "
                 "notifications it receives.",
                 PROG};
    name_messages(app, PROG);
    app.require_subcommand(1);
    app.set_version_flag("--version", TESK_TOOLS_VERSION);
    std::string store_dir;
    app.add_option("--store", store_dir, "store directory (default: $TESKROVA_STORE)");
    app.add_flag("--json", json_out, "print JSON (JSON lines for watch)");
    app.footer("Exit status: 0 found, 1 not found, 2 usage or input error, 3 platform error.\n");

    std::optional<uint32_t> type;
    auto *profiles = app.add_subcommand("profiles", "list the profiles (hidden types are never listed)");
    profiles->add_option("--type", type, "only profiles of this type (1 also lists stored type 9)");

    std::string which;
    auto *show = app.add_subcommand("show", "one profile: attributes, every command the library reads, interfaces");
    show->add_option("PROFILE", which, "profile id or name")->required();

    std::string ifname;
    auto *interface = app.add_subcommand("interface", "the profile an interface is bound to");
    interface->add_option("IFNAME", ifname, "interface name (eth1/2) or index")->required();

    auto *dump = app.add_subcommand("dump", "the whole store in teskrova-load's format");

    WatchOptions watching;
    auto *watch = app.add_subcommand("watch", "print every notification as it arrives, one line each");
    watch->add_option("--count", watching.count, "stop after N notifications (default: until Ctrl-C)");
    watch->add_flag("--timestamps", watching.timestamps,
                    "the time of receipt (UTC) before each line; JSON lines always carry it");

    for (CLI::App *sub : {profiles, show, interface, dump, watch}) {
        sub->add_option("--store", store_dir, "store directory (default: $TESKROVA_STORE)");
        sub->add_flag("--json", json_out, "print JSON (JSON lines for watch)");
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : EXIT_USAGE;
    }

    return run_tool(report, [&] {
        std::string error;
        if (const int status = open_store(store_dir, false, error); status != EXIT_FOUND)
            return fail(status, error);
        if (*profiles)
            return cmd_profiles(type);
        if (*show)
            return cmd_show(which);
        if (*interface)
            return cmd_interface(ifname);
        if (*dump)
            return cmd_dump();
        return teskrova_tools::watch(report, watching);
    });
}
