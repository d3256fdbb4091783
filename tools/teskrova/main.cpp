// SPDX-License-Identifier: Apache-2.0
// teskrova: what a daemon reads from the tesk_rova store through
// libteskrova, and the notifications it receives.
//
// Every answer comes from the library's public API (teskrova.hpp), as any
// daemon would get it: no store call and no record layout of its own. The
// host platform is asked only to open the store and, for watch, to hand
// over received messages.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "dump.h"
#include "dump_store.h"
#include "follow.h"
#include "host.h"
#include "replay.h"
#include "report.h"
#include "stored_bytes.h"
#include "teskrova.hpp"
#include "text_forms.h"
#include "typed_keys.h"
#include "watch.h"

using namespace teskrova_tools;
namespace tk = teskrova;

namespace {

constexpr const char *PROG = "teskrova";

// One report serves the whole program: the commands in this file reach it through fail and
// json_out, and main hands the same object to dump, watch, replay and follow, so a JSON choice
// made once holds for all of them.
Report report{PROG};
// A reference, not a copy: the --json flags in main are bound to this name, and parsing them must
// change report.json itself. It has to stay below report, which it refers to.
bool &json_out = report.json;

// Passes on what Report::fail returns, so a command can report and leave in a single return
// statement. This overload adds the library's result code; the one below is for failures that have
// none.
int fail(int status, const std::string &what, uint32_t rc) {
    return report.fail(status, what, rc);
}

int fail(int status, const std::string &what) {
    return report.fail(status, what);
}

// Rows of label and value, the labels padded to one width.
void print_rows(const std::vector<std::pair<std::string, std::string>> &rows) {
    // The width is counted in bytes, as printf's padding is. Only the label is padded, so a long
    // value never shifts another row.
    size_t w = 0;
    for (const auto &r : rows)
        w = std::max(w, r.first.size());
    for (const auto &[label, value] : rows)
        std::printf("%-*s  %s\n", static_cast<int>(w), label.c_str(), value.c_str());
}

// Reads a decimal number only when the whole string is one that fits 32 bits. "12" gives 12 and
// "007" gives 7; "", "+5", "-1", " 5", "12a" and "4294967296" give nothing. Callers use the empty
// result to tell a name from a number.
std::optional<uint32_t> number(const std::string &s) {
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// A listed command for people: its text, NO form and value.
std::string command_text(const tk::command &c) {
    std::string t = in_quotes(c.cmd());
    if (c.no_form())
        t += " (NO form)";
    // Each value adds its own piece, so a command with two values reads "value ... value ...". A
    // value is tried as a 32-bit number first, then as ranges; one that is neither is described by
    // its type and size, so it is not silently dropped.
    for (size_t i = 0; i < c.value_count(); ++i) {
        const tk::command_value v = c.value(i);
        if (const auto w = v.u32())
            t += " value " + std::to_string(*w);
        else if (const auto r = v.ranges())
            t += " value " + (r->empty() ? std::string("(none)") : r->str());
        else
            t += " value of type " + std::to_string(v.type()) + ", " + std::to_string(v.bytes().size()) + " bytes";
    }
    return t;
}

// ---- profiles -------------------------------------------------------------

int cmd_profiles(const std::optional<uint32_t> &type) {
    // Without --type the library is asked with 0, so --type 0 gives the same list as no option at
    // all.
    const auto list = tk::profiles(type.value_or(0));
    if (list.failed())
        return fail(EXIT_PLATFORM, "cannot list the profiles", list.rc());
    if (json_out) {
        // Made as an array from the start, so a store without profiles prints an empty list and
        // not null.
        Json arr = Json::array();
        for (const tesk_profile_summary &m : *list)
            arr.push_back({{"id", m.profile_id}, {"name", text_json(tk::text(m.name))}, {"type", m.type}});
        Report::print_json({{"profiles", arr}});
        return EXIT_FOUND;
    }
    // The widths start at the lengths of the headings "NAME" and "ID", so a column is never
    // narrower than its heading. Identifiers 7 and 120 widen the first column to 3.
    size_t w = 4, wid = 2;
    for (const tesk_profile_summary &m : *list) {
        // Measured on the printable form because that is what the rows below print; the raw name
        // can differ in length.
        w = std::max(w, printable(tk::text(m.name)).size());
        wid = std::max(wid, std::to_string(m.profile_id).size());
    }
    std::printf("%*s  %-*s  %s\n", static_cast<int>(wid), "ID", static_cast<int>(w), "NAME", "TYPE");
    for (const tesk_profile_summary &m : *list)
        std::printf("%*u  %-*s  %u\n", static_cast<int>(wid), m.profile_id, static_cast<int>(w),
                    printable(tk::text(m.name)).c_str(), m.type);
    return EXIT_FOUND;
}

// ---- show -----------------------------------------------------------------

// Which profile `show` is asked for.
struct Which {
    // find_profile tries these in the order id, name, either. Both optionals are tested for
    // presence and not for their value, so --id 0 is a real lookup.
    std::optional<uint32_t> id;
    std::optional<std::string> name;
    std::string either; // an identifier, or a name when no profile has it
};

tk::result<tesk_profile_info> find_profile(const Which &w) {
    if (w.id)
        return tk::profile(*w.id);
    if (w.name)
        return tk::profile(std::string_view(*w.name));
    // A numeric argument is an identifier first: "12" looks for profile 12, and only when that is
    // absent for a profile named "12". Any other outcome, a read failure included, is returned at
    // once, so that an error is not hidden behind a name lookup.
    if (const auto id = number(w.either)) {
        auto r = tk::profile(*id);
        if (!r.absent())
            return r;
    }
    return tk::profile(std::string_view(w.either));
}

// A family's setting as the configuration writes it and for people.
std::pair<Json, std::string> setting_forms(const tk::family_info &f, const tk::setting_value &v) {
    // The family's form tells which alternative the variant holds, and std::get throws when the
    // two disagree. The default reads a plain 32-bit number, so a form stored as another type
    // needs a case of its own.
    switch (f.form) {
    case tk::value_form::mode: {
        const uint32_t m = std::get<uint32_t>(v);
        return {mode_json(m), mode_text(m)};
    }
    case tk::value_form::vlan_ranges: {
        const std::string list = std::get<tk::vlan_ranges>(v).str();
        // An empty list stays an empty string in JSON; only people see "(none)".
        return {list, list.empty() ? "(none)" : list};
    }
    case tk::value_form::shutdown: {
        const bool shut = std::get<tk::shutdown_state>(v) == tk::shutdown_state::shutdown;
        return {shut, shut ? "shutdown" : "no shutdown"};
    }
    case tk::value_form::arbo: {
        // False here means configured in its NO form, which is not the same as not configured:
        // render_shown leaves the key out of the JSON for the latter.
        const bool set = std::get<tk::arbo_state>(v) == tk::arbo_state::set;
        return {set, set ? "set" : "set in its NO form"};
    }
    default: {
        const uint32_t n = std::get<uint32_t>(v);
        return {n, std::to_string(n)};
    }
    }
}

// For people only: the JSON keeps the family name with its underscores as the key.
std::string label_of(std::string_view family_name) {
    std::string l(family_name);
    std::replace(l.begin(), l.end(), '_', ' ');
    return l;
}

// What `show` prints of a profile, all of it read before anything is
// printed.
struct ShownProfile {
    // stored, model and typed run in parallel, one entry per stored command at the same index,
    // while settings runs parallel to typed_keys(). Code that adds to one must keep the others in
    // step, because render_shown indexes them together.
    tesk_profile_info info{};
    // Declared before stored, so it is destroyed after the commands that depend on it.
    std::optional<tk::command_list> listed;   // holds the commands of `stored`
    std::vector<tk::command> stored;          // every stored command
    std::vector<std::optional<Command>> model; // each as the configuration writes it, when it can
    std::vector<bool> typed;                  // shown as a typed setting rather than as stored
    std::vector<std::optional<tk::setting_value>> settings; // one per typed key; empty: not configured
    std::vector<uint32_t> interfaces;
};

// The profile `which` names: its status, the failure already reported.
int find_shown(const Which &which, tesk_profile_info &info) {
    // An empty positional argument counts as none given. The parser does not require any of the
    // three, so this is where a bare "show" is refused.
    if (!which.id && !which.name && which.either.empty())
        return fail(EXIT_USAGE, "show: give PROFILE, --id N or --name TEXT");
    // Used only in the messages; it follows the same precedence as find_profile, so the text names
    // what was really looked up.
    const std::string asked = which.id ? std::to_string(*which.id) : which.name ? *which.name : which.either;
    const auto found = find_profile(which);
    if (found.absent())
        return fail(EXIT_NOT_FOUND,
                    "no profile with the " +
                        std::string(which.id     ? "id"
                                    : which.name ? "name"
                                                 : "id or name") +
                        " " + in_quotes(asked),
                    ROVA_ERR_NO_KEY);
    if (found.failed())
        return fail(EXIT_PLATFORM, "cannot read profile " + in_quotes(asked), found.rc());
    info = *found;
    return EXIT_FOUND;
}

// Reads the commands, settings and interfaces of the profile in `s.info`.
// The stored commands that are exactly a typed key's are marked typed: they
// are shown as that setting, every other one as it is stored.
int gather_shown(ShownProfile &s) {
    const uint32_t id = s.info.profile_id;
    const std::string of = " of profile " + std::to_string(id);
    auto listed = tk::commands(id);
    if (listed.failed())
        return fail(EXIT_PLATFORM, "cannot read the commands" + of, listed.rc());
    const auto ifs = tk::interfaces(id);
    if (ifs.failed())
        return fail(EXIT_PLATFORM, "cannot read the interfaces" + of, ifs.rc());
    // A result that has not failed may still hold no value; stored then stays empty and the
    // profile is shown without commands.
    if (listed.has_value()) {
        // The list is moved to its lasting place before any command is taken from it, so the
        // commands depend on the copy that lives as long as s.
        s.listed.emplace(std::move(*listed));
        for (const tk::command c : *s.listed)
            s.stored.push_back(c);
    }
    s.typed.assign(s.stored.size(), false);
    for (const tk::command &c : s.stored)
        s.model.push_back(to_command(c));
    // The library decides each setting's value, and the stored commands are searched only to avoid
    // showing the same thing twice. If a setting has a value but no stored command matches the key
    // exactly, the setting is shown and the command still appears as stored.
    for (const TypedKey &k : typed_keys()) {
        const tk::family_info &f = tk::describe(k.family);
        auto value = tk::setting(f.id, id);
        if (value.failed())
            return fail(EXIT_PLATFORM, "cannot read the " + label_of(f.name) + of, value.rc());
        if (!value.has_value()) {
            // An empty entry holds the key's place, so settings[k] still belongs to the k-th typed
            // key.
            s.settings.emplace_back();
            continue;
        }
        s.settings.emplace_back(std::move(*value));
        // Marks the first match that no earlier key has claimed, then stops. With two matching
        // commands, the first is shown as the setting and the second stays in the list of stored
        // commands, so a duplicate remains visible.
        for (size_t i = 0; i < s.stored.size(); ++i)
            if (!s.typed[i] && s.model[i] && typed_value(k, *s.model[i])) {
                s.typed[i] = true;
                break;
            }
    }
    for (const uint32_t idx : *ifs)
        s.interfaces.push_back(idx);
    return EXIT_FOUND;
}

// A stored command whose value the configuration cannot write: its TLVs as
// stored.
Json stored_command_json(const tk::command &c) {
    // The command is rendered without any value, which command_json can write, and the raw values
    // are then added under "values", each as its type and its bytes in hex.
    Command bare;
    bare.name = c.name();
    bare.text = c.cmd();
    bare.no_form = c.no_form();
    Json j = command_json(bare);
    Json values = Json::array();
    for (size_t v = 0; v < c.value_count(); ++v) {
        const auto b = c.value(v).bytes();
        values.push_back({{"type", c.value(v).type()},
                          {"bytes", hex_of(std::string_view(reinterpret_cast<const char *>(b.data()), b.size()))}});
    }
    j["values"] = values;
    return j;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// The profile as JSON (the attributes in the configuration's order, the
// settings, interfaces and untyped commands) and as rows for people.
void render_shown(const ShownProfile &s, Json &j, Rows &rows) {
    const tesk_profile_info &info = s.info;
    Profile p = attributes(info, info.type);
    j = profile_json(p);
    // Dropped here and written again below, as interface names from the list that gather_shown
    // read.
    j.erase("interfaces");
    rows = {
        {"profile", std::to_string(info.profile_id)},
        {"name", printable(p.name)},
        {"description", printable(p.description)},
        {"type", std::to_string(info.type)},
        {"state", std::to_string(info.state)},
        {"min port", std::to_string(info.min_port)},
        {"max port", std::to_string(info.max_port)},
        {"aux", std::to_string(info.aux)},
    };
    const auto keys = typed_keys();
    for (size_t k = 0; k < keys.size(); ++k) {
        const tk::family_info &f = tk::describe(keys[k].family);
        // An unset key gets a row for people but no key in the JSON, where its absence carries the
        // meaning.
        if (!s.settings[k]) {
            rows.emplace_back(label_of(f.name), "not configured");
            continue;
        }
        const auto [json, text] = setting_forms(f, *s.settings[k]);
        j[std::string(f.name)] = json;
        rows.emplace_back(label_of(f.name), text);
    }
    Json raw = Json::array();
    for (size_t i = 0; i < s.stored.size(); ++i) {
        if (s.typed[i])
            continue;
        rows.emplace_back("command " + printable(s.stored[i].name()), command_text(s.stored[i]));
        // The configuration's form is preferred; a command with no model falls back to its raw
        // values.
        raw.push_back(s.model[i] ? command_json(*s.model[i]) : stored_command_json(s.stored[i]));
    }
    Json names = Json::array();
    std::string if_text;
    for (const uint32_t idx : s.interfaces) {
        names.push_back(format_interface_name(idx));
        if_text += (if_text.empty() ? "" : " ") + format_interface_name(idx);
    }
    j["interfaces"] = names;
    rows.emplace_back("interfaces", if_text.empty() ? "(none)" : if_text);
    // "commands" is left out when every stored command was shown as a setting, whereas
    // "interfaces" is present even when empty.
    if (!raw.empty())
        j["commands"] = raw;
}

// Runs find, gather and render in that order, each relying on what the one before filled in.
// Output comes last, so a read that fails midway prints an error and no partial profile.
int cmd_show(const Which &which) {
    ShownProfile s;
    if (const int status = find_shown(which, s.info); status != EXIT_FOUND)
        return status;
    if (const int status = gather_shown(s); status != EXIT_FOUND)
        return status;
    Json j;
    Rows rows;
    render_shown(s, j, rows);
    if (json_out)
        Report::print_json(j);
    else
        print_rows(rows);
    return EXIT_FOUND;
}

// ---- interface --------------------------------------------------------------

int cmd_interface(const std::string &which) {
    // The name form is tried first and a plain decimal index second, so both "eth1/2" and its
    // index reach the same record.
    std::optional<uint32_t> idx = parse_interface_name(which);
    if (!idx)
        idx = number(which);
    if (!idx)
        return fail(EXIT_USAGE, in_quotes(which) + " is not an interface name such as eth1/2 nor an index");
    const auto intf = tk::interface(*idx);
    if (intf.absent())
        return fail(EXIT_NOT_FOUND, "no interface record for " + format_interface_name(*idx));
    if (intf.failed())
        return fail(EXIT_PLATFORM, "cannot read interface " + format_interface_name(*idx), intf.rc());
    const uint32_t profile_id = intf->profile_id;
    const auto profile = tk::profile(profile_id);
    // The record exists but the profile it names does not. This shares the not-found status with a
    // missing record, and the message tells the two apart.
    if (profile.absent())
        return fail(EXIT_NOT_FOUND, "interface " + format_interface_name(*idx) +
                                        " is bound to no profile: its record names profile " +
                                        std::to_string(profile_id) + ", which is not stored");
    if (profile.failed())
        return fail(EXIT_PLATFORM, "cannot read profile " + std::to_string(profile_id), profile.rc());
    const std::string_view name = tk::text(profile->name);
    // Enough for any index: "0x", at most eight hex digits and the terminator take 11 bytes.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", *idx);
    if (json_out)
        Report::print_json({{"interface", format_interface_name(*idx)},
                            {"if_index", *idx},
                            {"id", profile_id},
                            {"name", text_json(name)}});
    else
        print_rows({{"interface", format_interface_name(*idx) + " (" + hex + ")"},
                    {"profile", std::to_string(profile_id) + " " + printable(name)}});
    return EXIT_FOUND;
}

// A --count: a whole number of 1 or more ("" when it is one).
std::string count_of_one_or_more(const std::string &v) {
    // CLI11 takes an empty string as acceptance and anything else as the error text. "5" and "010"
    // pass; "", "0", "000", "-1" and "1.5" are refused. The size of the number is not tested here.
    const bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
    return digits && v.find_first_not_of('0') != std::string::npos ? std::string()
                                                                   : "takes a count of 1 or more, not " + v;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Show what a daemon reads from the tesk_rova store through libteskrova, and watch the "
                 "notifications it receives.",
                 PROG};
    name_messages(app, PROG);
    // Exactly one subcommand must be given, which the last return of the dispatch below relies on.
    app.require_subcommand(1);
    app.set_version_flag("--version", TESK_TOOLS_VERSION);
    std::string store_dir;
    app.add_option("--store", store_dir, "store directory (default: $TESKROVA_STORE)");
    app.add_flag("--json", json_out, "print JSON (JSON lines for watch and follow)");
    app.footer("Exit status: 0 found, 1 not found, 2 usage or input error, 3 platform error.\n"
               "Manual: teskrova(1), /usr/share/doc/teskrova-tools/cli.md (the JSON of every command), "
               "/usr/share/doc/teskrova-tools/config-format.md.\n");

    std::optional<uint32_t> type;
    auto *profiles = app.add_subcommand("profiles", "list the profiles (never the hidden types 12 and 14)");
    profiles->add_option("--type", type, "only profiles of this type (1 also lists stored type 9; 12 and 14 none)");

    Which which;
    auto *show = app.add_subcommand("show", "one profile: attributes, every stored command, interfaces");
    auto *either = show->add_option("PROFILE", which.either, "profile id, or name when no profile has that id");
    auto *by_id = show->add_option("--id", which.id, "the profile with this id");
    auto *by_name = show->add_option("--name", which.name, "the profile with this name");
    // Together with the next line this rules out each pair of the three ways to name a profile.
    either->excludes(by_id)->excludes(by_name);
    by_id->excludes(by_name);

    std::string ifname;
    auto *interface = app.add_subcommand("interface", "the profile an interface is bound to");
    interface->add_option("IFNAME", ifname, "interface name (eth1/2) or index")->required();

    auto *dump = app.add_subcommand("dump", "the whole store in teskrova-load's format");

    WatchOptions watching;
    auto *watch = app.add_subcommand("watch", "print every notification as it arrives, one line each");
    watch->add_option("--count", watching.count, "stop after N notifications (default: until Ctrl-C)")
        ->check(CLI::Validator(count_of_one_or_more, "N"));
    watch->add_flag("--timestamps", watching.timestamps,
                    "the time of receipt (UTC) before each line; JSON lines always carry it");
    std::string capture_path;
    watch->add_option("--capture", capture_path, "also write every notification to this capture file");
    watch->add_flag("--quiet", watching.quiet, "print no notifications (with --capture: only capture)");
    ReplayOptions replaying;
    CLI::App *replay = add_replay_command(app, replaying);

    FollowOptions following;
    // Named follow_cmd because a local called follow would hide the function that the dispatch
    // calls.
    auto *follow_cmd = app.add_subcommand(
        "follow", "keep a live view of the store, one line per change it applies (resyncing on a gap)");
    follow_cmd->add_option("--final", following.final_path,
                           "at SIGINT or SIGTERM, write the view to FILE in the form of dump");
    follow_cmd->add_flag("--quiet", following.quiet, "print no changes");

    // Bound to the same variables as the options on the program itself, so --store and --json work
    // before or after the subcommand's name.
    for (CLI::App *sub : {profiles, show, interface, dump, watch, replay, follow_cmd}) {
        sub->add_option("--store", store_dir, "store directory (default: $TESKROVA_STORE)");
        sub->add_flag("--json", json_out, "print JSON (JSON lines for watch and follow)");
    }

    try {
        // The options write into the locals above through references. --help and --version also
        // end in the catch below, since CLI11 raises them as kinds of ParseError.
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return usage_failure(app, e, argc, argv, PROG);
    }

    return run_tool(report, [&] {
        std::string error;
        // A capture is checked anywhere: no store needed.
        const bool offline = *replay && replaying.check;
        // EXIT_FOUND doubles as "go on": an offline check skips open_store altogether, and any
        // other status ends the run with the text left in error.
        if (const int status = offline ? EXIT_FOUND : open_store(store_dir, false, error); status != EXIT_FOUND)
            return fail(status, error);
        // A subcommand converts to true when it was the one parsed, so at most one of these
        // branches is taken.
        if (*profiles)
            return cmd_profiles(type);
        if (*show)
            return cmd_show(which);
        if (*interface)
            return cmd_interface(ifname);
        if (*dump)
            return dump_store(report);
        if (*replay)
            return cmd_replay(report, replaying);
        if (*follow_cmd)
            return follow(report, following);
        // Reached only for watch, the one subcommand not tested above. A new subcommand needs its
        // own test before this line, or it would start watching.
        return watch_capturing(report, watching, capture_path);
    });
}
