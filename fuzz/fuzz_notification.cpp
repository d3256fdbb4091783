// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the input is a received notification, decoded in every
// way a subscriber may decode it.
//
//   byte 0    control: bit 0 installs a log callback, so that every message
//             is formatted too; bits 1-4, when not 0, make that call of
//             tlv_array_get_next (1 = the first) fail; bit 5: byte 1 is an
//             extension byte
//   [byte 1]  extension: bit 0: tlv_array_get_next answers without values;
//             bit 1: not used (the log callback never calls the library,
//             which it must not); bits
//             2-4: TLVs appended to the payload's array, of FILLERS;
//             bit 5: one more TLV with a value of 65535 - bits 6-7 * 3
//             bytes is appended
//   then      the payload, handed to the library (the iterator and its
//             parsers, the one-call decoder, the update/delete decoder, the
//             kind, checked against the decoder it names) as
//             a message of exactly
//             that many bytes (a heap block, so that ASan sees any read
//             past it); with appended TLVs, its TLV array followed by them
//
// Beyond what the sanitizers catch, the target traps when a decoded text is
// not terminated within its 128 bytes, when a log line is not terminated
// within the log buffer, or when a walk does not end within its count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "standin.h"
#include "teskrova.h"

namespace {

using tesk_fuzz::require;

int check_log(uint32_t level, const char *text) {
    require(level == TESK_LOG_TRACE || level == TESK_LOG_ERROR);
    require(std::memchr(text, '\0', sizeof tesk_rova_print_buf) != nullptr);
    return 0;
}

// TLV counts appended by the extension byte: around the 16-bit limit of
// the iterator's count, and enough to show a decode that is not linear.
constexpr uint32_t FILLERS[8] = {0, 3, 1000, 30000, 65533, 65535, 65536, 65538};

// Under libFuzzer the appended TLVs stop at a thousand: each message of
// tens of thousands costs milliseconds to walk, and once one is in the
// corpus most inputs are. The counts beyond are decoded from their inputs
// in tests/regress (replayed without libFuzzer, so without this limit) and
// in the library's tests.
uint32_t g_most_fillers = UINT32_MAX;

// The payload's TLV array (as far as its `used` field and the payload go)
// with `fillers` empty TLVs of type 40 and, when `big` is not 0, one TLV of
// `big` bytes appended, as the TLV array library adds them.
std::vector<uint8_t> extend(const uint8_t *payload, size_t size, uint32_t fillers, uint32_t big) {
    uint32_t used = 0;
    if (size >= 4)
        std::memcpy(&used, payload, 4);
    used = static_cast<uint32_t>(std::min<size_t>(used, size >= 4 ? size - 4 : 0));
    const size_t room = size_t{used} + size_t{fillers} * 4 + big + 8;
    std::vector<uint8_t> out(4 + room, 0);
    if (size >= 4)
        std::memcpy(out.data() + 4, payload + 4, used);
    // The fillers in one pass: each an empty TLV of type 40 (type and
    // length, host order), written after the entries and counted in `used`.
    const uint16_t filler[2] = {40, 0};
    uint8_t *end = out.data() + 4 + used;
    for (uint32_t i = 0; i < fillers; ++i, end += sizeof filler)
        std::memcpy(end, filler, sizeof filler);
    used += fillers * static_cast<uint32_t>(sizeof filler);
    std::memcpy(out.data(), &used, 4);
    if (big != 0) {
        std::vector<uint8_t> value(big, 0x61);
        std::memcpy(value.data(), "\0\0\0\7", 4);
        tlv_array_add(out.data(), static_cast<uint32_t>(room), static_cast<uint16_t>(big % 3 == 0 ? 15 : 5),
                      static_cast<uint16_t>(big), value.data(), 1);
    }
    out.resize(tlv_array_size(out.data(), 1));
    return out;
}

void require_text(const char *text) {
    require(std::memchr(text, '\0', TESK_NAME_SIZE) != nullptr);
}

// Every parser on the iterator's current value.
void parse_all(tesk_notif_iter *it) {
    char desc[TESK_NAME_SIZE];
    int32_t ports = 0;
    uint32_t number = 0;
    uint8_t state = 0;
    if (tesk_iter_parse_profile_desc(it, desc) == 0)
        require_text(desc);
    tesk_iter_parse_profile_max_ports(it, &ports);
    tesk_iter_parse_profile_min_ports(it, &ports);
    tesk_iter_parse_profile_super_profile(it, &number);
    tesk_iter_parse_profile_state(it, &state);
    tesk_iter_parse_profile_if_index(it, &number);
}

// TLVs of a walk that are parsed: all of them, but in messages of
// thousands of appended TLVs only the first ones, so that the fuzzer keeps
// its pace (the walk itself still steps through all).
uint32_t g_parse_limit = UINT32_MAX;

// Steps to the end from wherever the iterator stands, parsing every TLV.
void walk(tesk_notif_iter *it) {
    for (uint32_t steps = 0;; ++steps) {
        require(steps <= it->count);
        uint16_t type = 0;
        const tesk_rc rc = tesk_iter_get_next_type(it, &type);
        require(it->index <= it->count);
        if (rc == TESK_ERR_TLV)
            return;
        if (rc == 0 && steps < g_parse_limit)
            parse_all(it);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_most_fillers = 1000;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > UINT32_MAX)
        return 0;
    standin_reset();
    const uint8_t control = data[0];
    uint8_t ext = 0;
    size_t at = 1;
    if ((control & 0x20u) != 0) {
        if (size < 2)
            return 0;
        ext = data[1];
        at = 2;
    }
    nubo_msg *msg = nullptr;
    const uint32_t fillers = std::min(FILLERS[(ext >> 2) & 7u], g_most_fillers);
    g_parse_limit = fillers >= 1000 ? 64 : UINT32_MAX;
    const uint32_t big = (ext & 0x20u) != 0 ? 0xffffu - 3u * (ext >> 6) : 0;
    if (fillers != 0 || big != 0) {
        const std::vector<uint8_t> payload = extend(data + at, size - at, fillers, big);
        msg = standin_msg_new(payload.data(), static_cast<uint32_t>(payload.size()));
    } else {
        msg = standin_msg_new(data + at, static_cast<uint32_t>(size - at));
    }
    if (msg == nullptr)
        return 0;

    // Messages of thousands of appended TLVs are walked without a log
    // callback, which would format every step: the small ones cover the
    // log, these the counts.
    if ((control & 1) != 0 && fillers < 1000)
        tesk_rova_log_cb = check_log;
    else
        tesk_rova_log_cb = nullptr;
    const uint32_t fail_nth = (control >> 1) & 0xf;
    if (fail_nth != 0)
        standin_fail("tlv_array_get_next", STANDIN_ERR_TLV_END, fail_nth);
    standin_tlv_get_next_no_value((ext & 1u) != 0);

    // A patterned iterator: opening does not set `value`, so a parser
    // called before the first step must not read through it.
    tesk_notif_iter it;
    std::memset(&it, 0xa5, sizeof it);
    if (tesk_get_notif_iter(msg, &it) == 0) {
        parse_all(&it);
        walk(&it);
        tesk_profile_summary profile;
        if (tesk_iter_get_profile_info(&it, &profile) == 0) {
            require(it.index == 3);
            require_text(profile.name);
        }
        walk(&it);
        tesk_cmd_info cmd;
        if (tesk_iter_get_cmd_info(&it, &cmd) == 0) {
            require(it.index == 3);
            require_text(cmd.name);
            require_text(cmd.cmd);
        }
        walk(&it);
    }

    tesk_profile_notification whole;
    if (tesk_decode_profile_notification(msg, &whole) == 0) {
        require_text(whole.header.name);
        require_text(whole.description);
        require(whole.if_index_count <= TESK_NOTIF_MAX_IF_INDEXES);
        require(whole.if_index_cut == 0 || whole.if_index_count == TESK_NOTIF_MAX_IF_INDEXES);
    }

    tesk_update_delete_info notice;
    std::memset(&notice, 0, sizeof notice);
    tesk_parse_update_delete_rova_notification(msg, &notice);
    require_text(notice.cmd);

    // The kind names a decoder that takes the message's header (the whole
    // notice, for an update/delete notice), as long as the TLV
    // array library answers every step as it should.
    uint32_t kind = 99;
    require(tesk_get_notif_kind(msg, &kind) == 0 && kind <= TESK_NOTIF_KIND_UPDATE_DELETE);
    standin_fail_clear();
    standin_tlv_get_next_no_value(0);
    if (kind == TESK_NOTIF_KIND_PROFILE) {
        tesk_notif_iter kit;
        tesk_profile_summary head;
        // The kind is the header's; the one-call decoder may still refuse an
        // attribute too short for its parser.
        require(tesk_get_notif_iter(msg, &kit) == 0 && tesk_iter_get_profile_info(&kit, &head) == 0);
    } else if (kind == TESK_NOTIF_KIND_COMMAND) {
        tesk_notif_iter kit;
        tesk_cmd_info head;
        require(tesk_get_notif_iter(msg, &kit) == 0 && tesk_iter_get_cmd_info(&kit, &head) == 0);
    } else if (kind == TESK_NOTIF_KIND_UPDATE_DELETE) {
        require(tesk_parse_update_delete_rova_notification(msg, &notice) == 0);
    }

    // Every decoder with each of its required pointers null.
    tesk_notif_iter it2;
    std::memset(&it2, 0, sizeof it2);
    uint16_t type = 0;
    tesk_profile_summary summary;
    tesk_cmd_info cmd_info;
    char desc[TESK_NAME_SIZE];
    tesk_get_notif_iter(nullptr, &it2);
    tesk_get_notif_iter(msg, nullptr);
    tesk_iter_get_next_type(nullptr, &type);
    tesk_iter_get_next_type(&it2, nullptr);
    tesk_iter_get_profile_info(nullptr, &summary);
    tesk_iter_get_profile_info(&it2, nullptr);
    tesk_iter_get_cmd_info(nullptr, &cmd_info);
    tesk_iter_get_cmd_info(&it2, nullptr);
    tesk_iter_parse_profile_desc(nullptr, desc);
    tesk_iter_parse_profile_desc(&it2, nullptr);
    tesk_decode_profile_notification(nullptr, &whole);
    tesk_decode_profile_notification(msg, nullptr);
    tesk_parse_update_delete_rova_notification(nullptr, &notice);
    tesk_parse_update_delete_rova_notification(msg, nullptr);
    tesk_get_notif_kind(nullptr, &kind);
    tesk_get_notif_kind(msg, nullptr);

    standin_msg_free(msg);
    tesk_rova_log_cb = nullptr;
    return 0;
}
