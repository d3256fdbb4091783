// SPDX-License-Identifier: Apache-2.0
// Single attributes of a profile by identifier: state, port limits,
// description. One pattern serves all four queries (attr_query); each
// exported function only says which field it hands out and how it traces it.
#include <cstddef>
#include <cstring>

#include "frame/log.h"
#include "frame/profile.h"
#include "frame/store.h"
#include "frame/text.h"

namespace {

// How an attribute query names itself in its messages.
struct AttrQuery {
    const char *fn;    // the exported function
    const char *param; // its out-parameter, named in the null message
    bool status_entry; // entry trace "... status from rova" (state) or "Getting profile info"
};

constexpr AttrQuery STATE_QUERY{"tesk_get_profile_state", "state_p", true};
constexpr AttrQuery MAX_PORT_QUERY{"tesk_get_profile_max_port", "max_port_p", false};
constexpr AttrQuery MIN_PORT_QUERY{"tesk_get_profile_min_port", "min_port_p", false};
constexpr AttrQuery DESC_QUERY{"tesk_get_profile_description", "description", false};

// Traces the entry (before any argument is looked at), refuses a null
// out-parameter, reads the profile and lets `deliver` copy the field out and
// trace it. A failed read is returned silently, the out-parameter untouched.
template <class Out, class Deliver>
tesk_rc attr_query(const AttrQuery &q, int32_t profile_id, Out *out, Deliver deliver) noexcept {
    if (q.status_entry)
        TESK_TRACE(q.fn, "Getting profile %d status from rova", profile_id);
    else
        TESK_TRACE(q.fn, "Getting profile info for %d", profile_id);
    if (out == nullptr) {
        TESK_ERROR(q.fn, "NULL pointer passed for %s", q.param);
        return TESK_ERR_INVALID_ARG;
    }
    tesk::ProfileRec record{};
    const tesk_rc rc = tesk::read_profile(static_cast<uint32_t>(profile_id), &record);
    if (rc != 0)
        return rc;
    deliver(record, out);
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_get_profile_state(int32_t profile_id, uint8_t *state_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return attr_query(STATE_QUERY, profile_id, state_p, [](const tesk::ProfileRec &rec, uint8_t *out) {
        *out = rec.u8(offsetof(tesk_rova_profile, state));
        TESK_TRACE(STATE_QUERY.fn, "tesk_get_profile_state Successful state %d", *out);
    });
}

extern "C" TESK_API tesk_rc tesk_get_profile_max_port(int32_t profile_id, uint32_t *max_port_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return attr_query(MAX_PORT_QUERY, profile_id, max_port_p, [profile_id](const tesk::ProfileRec &rec, uint32_t *out) {
        *out = rec.u32(offsetof(tesk_rova_profile, max_port));
        TESK_TRACE(MAX_PORT_QUERY.fn, "Got max_port= %d for profile %d", static_cast<int>(*out), profile_id);
    });
}

extern "C" TESK_API tesk_rc tesk_get_profile_min_port(int32_t profile_id, uint32_t *min_port_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return attr_query(MIN_PORT_QUERY, profile_id, min_port_p, [profile_id](const tesk::ProfileRec &rec, uint32_t *out) {
        *out = rec.u32(offsetof(tesk_rova_profile, min_port));
        TESK_TRACE(MIN_PORT_QUERY.fn, "Got min_port= %d for profile %d", static_cast<int>(*out), profile_id);
    });
}

extern "C" TESK_API tesk_rc tesk_get_profile_description(int32_t profile_id, char *description) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return attr_query(DESC_QUERY, profile_id, description, [profile_id](const tesk::ProfileRec &rec, char *out) {
        // The whole caller buffer is cleared; a stored text without a NUL in
        // its 128 bytes is cut to 127 characters.
        std::memset(out, 0, TESK_NAME_SIZE);
        rec.text(offsetof(tesk_rova_profile, description), out);
        TESK_TRACE(DESC_QUERY.fn, "Got desc=%s for profile %d", out, profile_id);
    });
}
