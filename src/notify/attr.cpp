// SPDX-License-Identifier: Apache-2.0
// Attribute parsers: decode the value of the iterator's current TLV (the one
// the last successful tesk_iter_get_next_type() handed out) into a caller
// variable. The six parsers are one routine driven by a descriptor each:
// the function named in messages, the out parameter named in the null
// message, the width the value must have, its conversion and its trace.
//
// A value shorter than the width is refused and nothing is written. The
// TLV's type is not looked at: the caller picks the parser by the type.
// The iterator is not changed, so a parser called twice decodes the same
// value twice.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/text.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace {

enum class Conv {
    Text,    // bounded copy into a 128-byte buffer, within the value's length
    Be32,    // 32-bit number in network order
    Byte,    // one byte as it is
    IfIndex, // 32-bit interface index in wire form
};

// Which decoded-value trace a parser writes; each is a literal below.
enum class Trace { Description, MaxPort, MinPort, SuperProfile, State, IfIndex };

struct AttrParser {
    const char *fn;       // the exported function, named in every message
    const char *out_name; // its out parameter, as the null message names it
    uint16_t width;       // bytes the value must hold (0: any length)
    Conv conv;
    Trace trace;
};

constexpr AttrParser DESC{"tesk_iter_parse_profile_desc", "desc_p", 0, Conv::Text, Trace::Description};
constexpr AttrParser MAX_PORTS{"tesk_iter_parse_profile_max_ports", "max_port_p", 4, Conv::Be32, Trace::MaxPort};
constexpr AttrParser MIN_PORTS{"tesk_iter_parse_profile_min_ports", "min_port_p", 4, Conv::Be32, Trace::MinPort};
constexpr AttrParser SUPER_PROFILE{"tesk_iter_parse_profile_super_profile", "super_pid_p", 4, Conv::Be32,
                                   Trace::SuperProfile};
constexpr AttrParser STATE{"tesk_iter_parse_profile_state", "state_p", 1, Conv::Byte, Trace::State};
// The null message of this parser names its parameter "if_index_;".
constexpr AttrParser IF_INDEX{"tesk_iter_parse_profile_if_index", "if_index_;", 4, Conv::IfIndex, Trace::IfIndex};

// Called while logging is on only (the parser has tested it).
void trace_decoded(const AttrParser &p, const void *out) noexcept {
    uint32_t number = 0;
    if (p.conv == Conv::Byte)
        number = *static_cast<const uint8_t *>(out);
    else if (p.conv != Conv::Text)
        std::memcpy(&number, out, sizeof number);
    switch (p.trace) {
    case Trace::Description:
        TESK_TRACE_IF(true, p.fn, "Description: %s", static_cast<const char *>(out));
        break;
    case Trace::MaxPort:
        TESK_TRACE_IF(true, p.fn, "max port=%d", static_cast<int>(number));
        break;
    case Trace::MinPort:
        TESK_TRACE_IF(true, p.fn, "min port=%d", static_cast<int>(number));
        break;
    case Trace::SuperProfile:
        TESK_TRACE_IF(true, p.fn, "super profile_id = %d", static_cast<int>(number));
        break;
    case Trace::State:
        TESK_TRACE_IF(true, p.fn, "state=%d", static_cast<int>(number));
        break;
    case Trace::IfIndex:
        TESK_TRACE_IF(true, p.fn, "if_index=%x", number);
        break;
    }
}

// Every parser's entry: the refusal from inside the log callback is here,
// first, for all six. Inlined into each parser, so that its descriptor's
// width, conversion and trace fold to constants there.
[[gnu::always_inline]] inline tesk_rc parse_attr(const AttrParser &p, const tesk_notif_iter *iter_p, void *out) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    const bool logging = tesk::log_on();
    TESK_TRACE_IF(logging, p.fn, "Enter");
    if (iter_p == nullptr || out == nullptr) {
        TESK_ERROR(p.fn, "NULL pointer passed for either iter_p or %s", p.out_name);
        return TESK_ERR_INVALID_ARG;
    }
    // No current value (an iterator opened but not stepped) counts as empty.
    // The length is looked at first: an opened iterator's `value` was never
    // written.
    const uint16_t len = iter_p->value_len != 0 && iter_p->value != nullptr ? iter_p->value_len : 0;
    const char *value = static_cast<const char *>(iter_p->value);
    if (len < p.width) {
        TESK_ERROR(p.fn, "TLV value of %u bytes is shorter than the %u bytes expected", len, p.width);
        return TESK_ERR_BAD_MESSAGE;
    }
    switch (p.conv) {
    case Conv::Text: {
        char *dst = static_cast<char *>(out);
        if (len == 0)
            dst[0] = '\0';
        else
            tesk::bounded_copy_n(dst, value, len, TESK_NAME_SIZE);
        break;
    }
    case Conv::Be32:
        tesk::store_u32(out, tesk::load_be32(value));
        break;
    case Conv::Byte:
        std::memcpy(out, value, 1);
        break;
    case Conv::IfIndex:
        tesk::store_u32(out, ifidx_from_wire(tesk::load_u32(value)));
        break;
    }
    if (logging)
        trace_decoded(p, out);
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_iter_parse_profile_desc(tesk_notif_iter *iter_p, char *desc_p) noexcept {
    return parse_attr(DESC, iter_p, desc_p);
}

extern "C" TESK_API tesk_rc tesk_iter_parse_profile_max_ports(tesk_notif_iter *iter_p, int32_t *max_port_p) noexcept {
    return parse_attr(MAX_PORTS, iter_p, max_port_p);
}

extern "C" TESK_API tesk_rc tesk_iter_parse_profile_min_ports(tesk_notif_iter *iter_p, int32_t *min_port_p) noexcept {
    return parse_attr(MIN_PORTS, iter_p, min_port_p);
}

extern "C" TESK_API tesk_rc tesk_iter_parse_profile_super_profile(tesk_notif_iter *iter_p,
                                                                  uint32_t *super_pid_p) noexcept {
    return parse_attr(SUPER_PROFILE, iter_p, super_pid_p);
}

extern "C" TESK_API tesk_rc tesk_iter_parse_profile_state(tesk_notif_iter *iter_p, uint8_t *state_p) noexcept {
    return parse_attr(STATE, iter_p, state_p);
}

extern "C" TESK_API tesk_rc tesk_iter_parse_profile_if_index(tesk_notif_iter *iter_p, uint32_t *if_index_p) noexcept {
    return parse_attr(IF_INDEX, iter_p, if_index_p);
}
