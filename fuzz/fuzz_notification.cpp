// libFuzzer target: the input is a received notification, decoded in every
// way a subscriber may decode it.
//
//   byte 0    control: bit 0 installs a log callback, so that every message
//             is formatted too; bits 1-4, when not 0, make that call of
//             tlv_array_get_next (1 = the first) fail
//   bytes 1.. the payload, handed to the library (the iterator and its
//             parsers, the one-call decoder, the update/delete decoder) as a message of exactly
//             that many bytes (a heap block, so that ASan sees any read
//             past it)
//
// Beyond what the sanitizers catch, the target traps when a decoded text is
// not terminated within its 128 bytes, when a log line is not terminated
// within the log buffer, or when a walk does not end within its count.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "standin.h"
#include "teskrova.h"

namespace {

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

int check_log(uint32_t level, const char *text) {
    require(level == TESK_LOG_TRACE || level == TESK_LOG_ERROR);
    require(std::memchr(text, '\0', sizeof tesk_rova_print_buf) != nullptr);
    return 0;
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

// Steps to the end from wherever the iterator stands, parsing every TLV.
void walk(tesk_notif_iter *it) {
    for (uint32_t steps = 0;; ++steps) {
        require(steps <= it->count);
        uint16_t type = 0;
        const tesk_rc rc = tesk_iter_get_next_type(it, &type);
        require(it->index <= it->count);
        if (rc == TESK_ERR_TLV)
            return;
        if (rc == 0)
            parse_all(it);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > UINT32_MAX)
        return 0;
    standin_reset();
    const uint8_t control = data[0];
    tesk_rova_log_cb = (control & 1) != 0 ? check_log : nullptr;
    const uint32_t fail_nth = (control >> 1) & 0xf;
    if (fail_nth != 0)
        standin_fail("tlv_array_get_next", STANDIN_ERR_TLV_END, fail_nth);

    nubo_msg *msg = standin_msg_new(data + 1, static_cast<uint32_t>(size - 1));
    if (msg == nullptr)
        return 0;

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

    standin_msg_free(msg);
    tesk_rova_log_cb = nullptr;
    return 0;
}
