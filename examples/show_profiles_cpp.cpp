// SPDX-License-Identifier: Apache-2.0
// show_profiles_cpp - the example daemon in C++: reads the port profiles,
// their commands and interfaces, then decodes a profile notification, all
// through teskrova.hpp (built with exceptions off, as a switch daemon is).
//
// On a switch the store is filled and the notification sent by the
// configuration daemon; here the stand-in platform's publisher helpers play
// its part (seed_store(), publish()).
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "standin_seed.h"
#include "teskrova.hpp"

namespace {

// ---- the publisher's side --------------------------------------------------

bool seed_store() {
    static const standin_profile profiles[] = {
        {10, "uplink-trunk", "Trunk to the distribution layer", 1, 1, 48, 1, 0},
        {11, "access-users", "User access ports, VLAN 100", 9, 1, 24, 2, 0},
        {12, "server-mtu9k", "Servers with jumbo frames", 1, 0, 8, 1, 7},
    };
    // A single VLAN is a range whose two ends are equal, as {20, 20}.
    static const tesk_vlan_range allowed[] = {{1, 10}, {20, 20}, {100, 200}};
    static const uint32_t uplink_ifs[] = {0x10001, 0x10002};
    // Collects the results of the calls below. They all run even after a failure, and the function
    // reports success only if each returned 0.
    int failed = 0;
    for (const standin_profile &p : profiles)
        failed |= standin_seed_profile(&p);
    // Interfaces are bound in both directions: each one to profile 10 here, and the list of them
    // to the profile in the call after the loop.
    for (uint32_t i : uplink_ifs)
        failed |= standin_seed_intf(i, 10);
    failed |= standin_seed_profile_intfs(10, uplink_ifs, 2);
    failed |= standin_seed_cmd_u32(10, "switchport_mode_ethernet", 2);
    // The last argument has to match the number of entries in the table of ranges, here 3.
    failed |= standin_seed_cmd_vlan_ranges(10, "switchport_trunk_allowed", 24, allowed, 3);
    failed |= standin_seed_cmd_u32(10, "switchport_trunk_native", 1);
    failed |= standin_seed_cmd(10, "config_if_shut", "no shutdown", 0, nullptr, 0);
    failed |= standin_seed_cmd(10, "arbo_service_port_config", "no arbo service-port", 1, nullptr, 0);
    failed |= standin_seed_cmd_u32(11, "switchport_access_vlan", 100);
    failed |= standin_seed_cmd(11, "config_if_shut", "shutdown", 0, nullptr, 0);
    failed |= standin_seed_cmd_u32(12, "config_if_mtu", 9216);
    failed |= standin_seed_cmd(12, "arbo_service_port_config", "arbo service-port", 0, nullptr, 0);
    return failed == 0;
}

// A profile notification as the publisher sends it, as a received message.
using message = std::unique_ptr<nubo_msg, decltype(&standin_msg_free)>;

// Builds the TLV array in a zero-filled block and wraps it in a message that the caller owns. The
// deleter releases it through standin_msg_free() when the pointer goes out of scope.
message publish() {
    std::vector<unsigned char> a(512, 0);
    // The first 4 bytes hold the array's own header and do not count as room for entries: 512 - 4
    // = 508.
    const auto room = static_cast<uint32_t>(a.size() - 4);
    auto add = [&](uint16_t type, const void *v, uint16_t len) {
        return tlv_array_add(a.data(), room, type, len, v, 1);
    };
    // Numbers travel in network order, so the host value is converted before it is added.
    auto add_u32 = [&](uint16_t type, uint32_t host) {
        const uint32_t net = htonl(host);
        return add(type, &net, 4);
    };
    // The length includes the terminating zero: "uplink-trunk" has 12 characters and is sent as 13
    // bytes.
    auto add_text = [&](uint16_t type, const char *s) {
        return add(type, s, static_cast<uint16_t>(std::strlen(s) + 1));
    };
    // Already in wire form, so it is added with add() and not with add_u32(), whose htonl() would
    // convert it a second time.
    const uint32_t wire = ifidx_to_wire(0x10003);
    const uint8_t state = 1;
    const uint32_t failed = add_u32(TESK_NOTIF_TLV_PROFILE_ID, 10) |
                            add_text(TESK_NOTIF_TLV_PROFILE_NAME, "uplink-trunk") |
                            add_u32(TESK_NOTIF_TLV_PROFILE_TYPE, 1) |
                            add_text(TESK_NOTIF_TLV_DESCRIPTION, "Trunk to the distribution layer, 2 x 100G") |
                            add_u32(TESK_NOTIF_TLV_MAX_PORTS, 64) | add(TESK_NOTIF_TLV_STATE, &state, 1) |
                            add(TESK_NOTIF_TLV_IF_INDEX, &wire, 4) | add_u32(99, 0);
    // An empty pointer tells main() that the build failed; unique_ptr does not call its deleter on
    // null.
    if (failed != 0)
        return message(nullptr, &standin_msg_free);
    // Only the bytes the array takes up go into the message, not the whole 512-byte block.
    return message(standin_msg_new(a.data(), tlv_array_size(a.data(), 1)), &standin_msg_free);
}

// ---- the subscriber's side: teskrova.hpp only -------------------------------

int errors = 0;

// Prints a command's answer: its value, nothing when it is not configured,
// or the failure.
template <typename T, typename Print> void show(const char *what, const teskrova::result<T> &r, Print print) {
    // Failure is tested first, which leaves two cases: a value, which may then be dereferenced, or
    // none, which prints nothing and is not counted in errors.
    if (r.failed()) {
        std::printf("  %-22s error 0x%x %s\n", what, static_cast<unsigned>(r.rc()), r.text());
        ++errors;
    } else if (r.has_value()) {
        std::printf("  %-22s ", what);
        print(*r);
        std::printf("\n");
    }
}

void show_number(const char *what, const teskrova::result<uint32_t> &r) {
    show(what, r, [](uint32_t v) { std::printf("%u", static_cast<unsigned>(v)); });
}

// Uses only the identifier of the summary and reads the full record anew, then asks for each
// command by that identifier.
void show_profile(const tesk_profile_summary &s) {
    const uint32_t id = s.profile_id;
    const auto info = teskrova::profile(id);
    // Covers a failed read and a profile that is not stored. Both count as errors, because the
    // identifier was just taken from the list of stored profiles.
    if (!info) {
        std::printf("profile %u: not readable\n", static_cast<unsigned>(id));
        ++errors;
        return;
    }
    // Refers into info, which has to stay alive as long as p is used.
    const tesk_profile_info &p = *info;
    std::printf("profile %u \"%s\": type %u, ports %u..%u\n  %s\n", static_cast<unsigned>(id), p.name,
                static_cast<unsigned>(p.type), static_cast<unsigned>(p.min_port), static_cast<unsigned>(p.max_port),
                p.description);

    show_number("switchport mode", teskrova::switchport_mode(id));
    // The temporary string from str() lives until the printf call has returned, so its c_str() may
    // be passed straight on.
    show("trunk allowed vlans", teskrova::trunk_allowed_vlans(id),
         [](const teskrova::vlan_ranges &v) { std::printf("%s", v.str().c_str()); });
    show_number("trunk native vlan", teskrova::trunk_native_vlan(id));
    show_number("access vlan", teskrova::access_vlan(id));
    show_number("mtu", teskrova::mtu(id));
    // Two texts are enough here: show() does not call the printer when nothing is configured.
    show("shutdown", teskrova::shutdown(id), [](teskrova::shutdown_state st) {
        std::printf("%s", st == teskrova::shutdown_state::shutdown ? "shutdown" : "no shutdown");
    });
    // Here "set" comes as an ordinary value, whereas the C call in demo_commands.c reports it
    // through the return code TESK_ERR_ARBO_SET.
    show("arbo service port", teskrova::arbo_service_port(id),
         [](teskrova::arbo_state st) { std::printf("%s", st == teskrova::arbo_state::set ? "set" : "no form"); });

    // Every stored command, the raw ones too, in one walk.
    if (const auto cmds = teskrova::commands(id); cmds.failed()) {
        std::printf("  commands               error 0x%x %s\n", static_cast<unsigned>(cmds.rc()), cmds.text());
        ++errors;
    } else if (cmds) {
        // Name and command text are printed by length, since data() alone does not promise a
        // terminating zero. The precision of %.*s has to be an int, hence the casts.
        for (const teskrova::command c : *cmds)
            std::printf("  command                %.*s: \"%.*s\"%s, %zu values\n", static_cast<int>(c.name().size()),
                        c.name().data(), static_cast<int>(c.cmd().size()), c.cmd().data(),
                        c.no_form() ? " (no form)" : "", c.value_count());
    }

    const auto ifs = teskrova::interfaces(id);
    // Unlike in show(), an answer without a value is an error here. An empty list is still a value
    // and prints as "0:".
    if (!ifs) {
        std::printf("  interfaces             error 0x%x %s\n", static_cast<unsigned>(ifs.rc()), ifs.text());
        ++errors;
    } else {
        std::printf("  interfaces             %zu:", ifs->size());
        for (uint32_t i : *ifs)
            std::printf(" 0x%x", static_cast<unsigned>(i));
        std::printf("\n");
    }
}

// Only borrows the message; main() keeps ownership, so the message outlives the notification
// opened on it.
void show_notification(const nubo_msg *msg) {
    auto n = teskrova::notification::open(msg);
    if (!n) {
        std::printf("notification: %s\n", n.text());
        ++errors;
        return;
    }
    // Without a readable header there is no profile to assign the attributes to, so the function
    // gives up before the walk.
    const auto head = n->profile_header();
    if (!head) {
        std::printf("notification header: %s\n", head.text());
        ++errors;
        return;
    }
    std::printf("== notification for profile %u \"%s\", type %u\n", static_cast<unsigned>(head->profile_id), head->name,
                static_cast<unsigned>(head->type));
    // Receives the outcome of the walk below. A range-based for ends the same way at the last TLV
    // and at a failure, so the code has to be looked at after the loop.
    tesk_rc walk = 0;
    for (const teskrova::tlv &t : n->tlvs(walk)) {
        switch (t.type()) {
        case TESK_NOTIF_TLV_DESCRIPTION:
            // An attribute its parser refuses prints nothing and is not counted in errors; the
            // walk goes on with the next TLV. The same holds for the other attribute cases.
            if (const auto d = t.description())
                std::printf("  description            \"%s\"\n", d->c_str());
            break;
        case TESK_NOTIF_TLV_MAX_PORTS:
            if (const auto v = t.max_ports())
                std::printf("  max ports              %d\n", static_cast<int>(*v));
            break;
        case TESK_NOTIF_TLV_STATE:
            if (const auto v = t.state())
                std::printf("  state                  %u\n", static_cast<unsigned>(*v));
            break;
        case TESK_NOTIF_TLV_IF_INDEX:
            if (const auto v = t.if_index())
                std::printf("  interface              0x%x\n", static_cast<unsigned>(*v));
            break;
        default:
            // The TLV of type 99 that publish() appends ends up here with its 4 bytes. Stepping
            // over unknown types lets a publisher add new ones without breaking this subscriber.
            std::printf("  (TLV type %u of %zu bytes passed over)\n", static_cast<unsigned>(t.type()),
                        t.bytes().size());
            break;
        }
    }
    if (walk != 0) {
        std::printf("  walk stopped: %s\n", teskrova::rc_text(walk));
        ++errors;
    }
}

} // namespace

// Seeds first, as the reads below depend on it. Failures to seed, to list or to build the message
// end the program at once, while those in the show functions are counted and the output goes on.
int main() {
    if (!seed_store()) {
        std::fprintf(stderr, "could not seed the store\n");
        return 1;
    }
    const auto list = teskrova::profiles();
    if (!list) {
        std::printf("profiles: %s\n", list.text());
        return 1;
    }
    std::printf("== %zu profiles\n", list->size());
    for (const tesk_profile_summary &s : *list)
        show_profile(s);

    // The explicit string_view picks the lookup by name over the one by identifier. The answer has
    // three outcomes: failed, found, or no value, which means not stored. None of them touches
    // errors.
    const auto missing = teskrova::profile(std::string_view("no-such-profile"));
    std::printf("profile \"no-such-profile\": %s\n",
                missing.failed() ? missing.text() : (missing ? "found" : "not stored"));

    const message msg = publish();
    if (!msg) {
        std::fprintf(stderr, "could not build the notification\n");
        return 1;
    }
    show_notification(msg.get());
    // The count is reduced to 0 or 1 because a POSIX exit status keeps only the low 8 bits: 256
    // errors would otherwise read as success.
    return errors == 0 ? 0 : 1;
}
