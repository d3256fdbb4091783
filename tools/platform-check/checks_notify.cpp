// SPDX-License-Identifier: Apache-2.0
// --scratch: one notification of each kind the library decodes, published
// through the adapter of scratch.h and received as a subscribing daemon
// receives it.
#include <chrono>
#include <cstring>

#include "guard.h"
#include "scratch.h"
#include "util.h"

namespace platform_check {

namespace {

// Builds one payload for each notification kind, publishes it and waits for the same bytes to
// return through a subscription. Each payload starts as a list of types and values, is turned into
// a TLV array by the platform's own adder, and keeps a copy of the finished bytes as the reference
// for what arrives. All payloads are built before the subscription is made, and the subscription
// is made before the first publish. After that each notification must come back before the next is
// sent. A step that goes wrong returns a text, and the first non-empty one fails the check.
struct Payload {
    const char *kind;
    std::vector<std::pair<uint16_t, Bytes>> tlvs;
    Bytes bytes;
};

// Most significant byte first, whatever the host's order: 0xff000001 gives ff 00 00 01, and 12
// gives 00 00 00 0c.
Bytes u32_value(uint32_t v) {
    const Bytes b = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                     static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return b;
}

// The + 1 keeps the terminating NUL in the value, so a text's TLV length is its strlen plus one.
Bytes text_value(const char *t) {
    return Bytes(t, t + std::strlen(t) + 1);
}

std::vector<Payload> notifications() {
    // The converted index is copied as it lies in memory. Passing it through u32_value would
    // reorder its bytes on a little-endian host.
    const uint32_t wire = P.ifidx_to_wire(0x10001u);
    Bytes wire_bytes(4);
    std::memcpy(wire_bytes.data(), &wire, 4);
    // Each entry's last member stays empty here; build_payload fills it.
    return {
        {"profile",
         {{TESK_NOTIF_TLV_PROFILE_ID, u32_value(0xff000001u)},
          {TESK_NOTIF_TLV_PROFILE_NAME, text_value("~platform-check")},
          {TESK_NOTIF_TLV_PROFILE_TYPE, u32_value(12)},
          {TESK_NOTIF_TLV_DESCRIPTION, text_value("a profile of teskrova-platform-check")},
          {TESK_NOTIF_TLV_MAX_PORTS, u32_value(48)},
          {TESK_NOTIF_TLV_MIN_PORTS, u32_value(1)},
          {TESK_NOTIF_TLV_STATE, Bytes{1}},
          {TESK_NOTIF_TLV_IF_INDEX, wire_bytes}},
         {}},
        {"command",
         {{TESK_NOTIF_TLV_CMD_INFO_NAME, text_value("~platform-check")},
          {TESK_NOTIF_TLV_CMD, text_value("switchport access vlan 4094")},
          {TESK_NOTIF_TLV_CMD_INFO_NUMBER, u32_value(1)}},
         {}},
        {"update/delete",
         {{TESK_NOTIF_TLV_PROFILE_ID, u32_value(0xff000001u)},
          {TESK_NOTIF_TLV_CMD, text_value("switchport access vlan 4094")}},
         {}},
    };
}

// The payload as a publisher makes it: its TLVs added into a zeroed block.
std::string build_payload(Payload &p) {
    Guarded block(4096);
    for (const auto &[type, value] : p.tlvs) {
        // The room passed is 4 bytes less than the block, 4092 of 4096.
        const uint32_t rc = P.tlv_array_add(block.data(), static_cast<uint32_t>(block.size() - 4), type,
                                            static_cast<uint16_t>(value.size()), value.data(), LIB_MODE);
        if (rc != 0)
            return format("building the %s notification: tlv_array_add of type %u returned ", p.kind, type) + code(rc);
    }
    // Tested once after all the adds, and before the array's size is asked for or its bytes are
    // copied.
    if (std::string o = block.overrun(); !o.empty())
        return format("building the %s notification: tlv_array_add wrote outside its block: ", p.kind) + o;
    const uint32_t size = P.tlv_array_size(block.data(), LIB_MODE);
    // The upper bound keeps the copy below from reading past the block.
    if (size < 4 || size > block.size())
        return format("building the %s notification: tlv_array_size is %u, expected 4 to %zu", p.kind, size,
                      block.size());
    p.bytes.assign(block.data(), block.data() + size);
    return {};
}

// Compares a received payload's TLVs with what was sent.
std::string walk_received(const Payload &p, const void *payload) {
    // The cursor starts at 0 and is carried from step to step, so it must outlive the loop body.
    // The loop takes as many steps as TLVs were sent; the caller has already matched the whole
    // payload, so nothing extra can follow them.
    uint32_t cur = 0;
    for (size_t i = 0; i < p.tlvs.size(); ++i) {
        uint16_t t = 0, l = 0;
        void *v = nullptr;
        const uint32_t rc = P.tlv_array_get_next(payload, &t, &l, &v, LIB_MODE, &cur);
        const Bytes &want = p.tlvs[i].second;
        // The length is compared before memcmp runs, so the comparison never reads more than the
        // received TLV claims to hold.
        if (rc != 0 || t != p.tlvs[i].first || l != want.size() || v == nullptr ||
            std::memcmp(v, want.data(), want.size()) != 0)
            return format("the received %s notification's TLV %zu is not the one sent (type %u, %zu bytes)", p.kind,
                          i + 1, p.tlvs[i].first, want.size());
    }
    return {};
}

// Waits for `p` to come back: "" or what went wrong. Other messages are
// passed over and counted in `others`.
std::string receive(const Run &run, const Payload &p, size_t *others) {
    using clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a stream of other messages cannot prolong the wait.
    const auto deadline = clock::now() + std::chrono::milliseconds(run.options.wait_ms);
    for (;;) {
        // The cast drops fractions: with 0.4 ms remaining, left is 0 and the wait ends as a
        // timeout without another receive call.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        nubo_msg *msg = left > 0 ? scratch_receive(static_cast<int>(left)) : nullptr;
        if (msg == nullptr)
            return format("the %s notification (%zu bytes) did not arrive within %d ms (%zu other messages came)",
                          p.kind, p.bytes.size(), run.options.wait_ms, *others);
        const void *payload = P.halm_rova_msg_payload_get(msg);
        const uint32_t size = P.nubo_payload_size(msg);
        // Equal sizes are required first, which keeps memcmp within both buffers.
        const bool same =
            payload != nullptr && size == p.bytes.size() && std::memcmp(payload, p.bytes.data(), size) == 0;
        // The walk reads the payload inside the message, so it has to finish before the release
        // below. The release comes ahead of both outcomes, so a matching and a passed-over message
        // are each released once.
        std::string e = same ? walk_received(p, payload) : std::string();
        scratch_release(msg);
        if (same)
            return e;
        ++*others; // another publisher's, or ours damaged
    }
}

Result scratch_notify_check(Run &run) {
    if (!run.options.scratch)
        return skip("publishes notifications: run with --scratch");
    if (const char *why = scratch_unavailable())
        return fail(std::string("--scratch cannot publish: ") + why);
    std::vector<Payload> payloads = notifications();
    // Taken by reference because build_payload stores the finished bytes in the element that is
    // published later.
    for (Payload &p : payloads)
        if (std::string e = build_payload(p); !e.empty())
            return fail(e);
    halm_rova_subscriber_reg reg{};
    reg.flags = 7; // no ident
    reg.name = "teskrova-platform-check";
    reg.uuid = run.options.uuid;
    if (const uint32_t rc = P.halm_rova_subscriber_init(&reg); rc != 0)
        return fail("halm_rova_subscriber_init returned " + code(rc) + ", expected 0");
    // Runs on across all the notifications, so a timeout on the last one also reports messages
    // passed over during the earlier ones.
    size_t others = 0;
    for (const Payload &p : payloads) {
        if (const uint32_t rc = scratch_publish(p.bytes.data(), static_cast<uint32_t>(p.bytes.size())); rc != 0)
            return fail(format("publishing the %s notification returned ", p.kind) + code(rc) + ", expected 0");
        if (std::string e = receive(run, p, &others); !e.empty())
            return fail(e);
    }
    return ok("profile, command and update/delete notifications came back byte for byte" +
              (others != 0 ? format(" (%zu other messages passed over)", others) : std::string()));
}

} // namespace

void add_notify_checks(std::vector<Check> &out) {
    out.push_back({"scratch-notify",
                   "(--scratch) profile, command and update/delete notifications arrive byte for byte and walk as sent",
                   "tesk_rova_subscriber_init, tesk_get_notif_iter and every notification decoder",
                   scratch_notify_check, false, false, true});
}

} // namespace platform_check
