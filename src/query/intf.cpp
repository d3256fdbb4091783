// SPDX-License-Identifier: Apache-2.0
// An interface's stored record and the profile bound to it.
//
// Interface record, under a 'f' key (36 bytes):
//
//   0          4         8            12        16        20          36
//   +----------+---------+------------+---------+---------+-----------+
//   | if_index | field_1 | profile_id | field_3 | field_4 | tail[16]  |
//   | (wire)   |         |            |         |         | as stored |
//   +----------+---------+------------+---------+---------+-----------+
//
// Numbers are in network order, the interface index in wire form. A shorter
// record reads its missing bytes as zero.
#include <cstring>

#include "frame/bytes.h"
#include "frame/keys.h"
#include "frame/log.h"
#include "frame/store.h"

namespace {

// The record tesk_get_intf() hands out; cleared at the start of every call
// that gets past its argument check.
tesk_intf_info g_intf;

// Reads interface `if_index` into `*out`, written only on success; traces
// under `fn`.
tesk_rc read_intf(const char *fn, uint32_t if_index, tesk_intf_info *out) noexcept {
    tesk::Key key;
    tesk::key_intf(if_index, &key);
    TESK_TRACE(fn, "Reading 0x%x %s", if_index, tesk::ifidx_text(if_index).text);

    tesk_rova_intf stored;
    const tesk_rc rc = tesk::store_read_record(&key, &stored, sizeof stored);
    if (rc != 0)
        return rc;
    out->if_index = ifidx_from_wire(stored.if_index);
    out->field_1 = ntohl(stored.field_1);
    out->profile_id = ntohl(stored.profile_id);
    out->field_3 = ntohl(stored.field_3);
    out->field_4 = ntohl(stored.field_4);
    std::memcpy(out->tail, stored.tail, sizeof out->tail);
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_get_intf(uint32_t if_index, tesk_intf_info **intf_pp) noexcept {
    static constexpr const char *FN = "tesk_get_intf";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (intf_pp == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for intf_pp");
        return TESK_ERR_INVALID_ARG;
    }
    std::memset(&g_intf, 0, sizeof g_intf);
    const tesk_rc rc = read_intf(FN, if_index, &g_intf);
    if (rc != 0)
        return rc;
    *intf_pp = &g_intf;
    return 0;
}

extern "C" TESK_API tesk_rc tesk_get_intf_r(uint32_t if_index, tesk_intf_info *intf_p) noexcept {
    static constexpr const char *FN = "tesk_get_intf_r";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (intf_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for intf_p");
        return TESK_ERR_INVALID_ARG;
    }
    tesk_intf_info record{};
    const tesk_rc rc = read_intf(FN, if_index, &record);
    if (rc == 0)
        *intf_p = record;
    return rc;
}

// Reads the interface into a record of its own: the one tesk_get_intf()
// hands out is left alone. Its messages are tesk_get_intf()'s, as before.
extern "C" TESK_API tesk_rc tesk_get_if_profile(uint32_t if_index, uint32_t *profile_id_out) noexcept {
    static constexpr const char *FN = "tesk_get_if_profile";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (profile_id_out == nullptr)
        return TESK_ERR_INVALID_ARG;
    TESK_TRACE(FN, "Reading rova to get profile-id by ifindex '0x%x'", if_index);

    tesk_intf_info intf{};
    const tesk_rc rc = read_intf("tesk_get_intf", if_index, &intf);
    if (rc != 0) {
        TESK_TRACE(FN, "errcode '%d'", static_cast<int>(rc));
        return rc;
    }
    *profile_id_out = intf.profile_id;
    TESK_TRACE(FN, "profile-id by ifindex is: '%d'", static_cast<int>(intf.profile_id));
    return 0;
}
