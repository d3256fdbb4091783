// SPDX-License-Identifier: Apache-2.0
// Whole profiles: by identifier, and by name, where the store's name index
// ('h' keys) resolves a profile name to its identifier and the profile
// itself is then read by identifier.
//
// Name record, under a 'h' key (12 bytes):
//
//   0            4                      12
//   +------------+----------------------+
//   | profile_id | (8 bytes, not read)  |
//   +------------+----------------------+
//
// Only the first word is read. A record too short to hold it is treated as
// no record at all. The caller's name is read no further than the key takes
// it (127 characters), in messages too: it need not hold a NUL.
#include <cstring>

#include "frame/bytes.h"
#include "frame/keys.h"
#include "frame/log.h"
#include "frame/profile.h"
#include "frame/store.h"

namespace {
// Bytes of the name record the lookup needs: the identifier.
constexpr uint32_t NAME_REC_MIN = sizeof(uint32_t);
} // namespace

extern "C" TESK_API tesk_rc tesk_get_profile(int32_t profile_id, tesk_profile_info *profile_info_p) noexcept {
    static constexpr const char *FN = "tesk_get_profile";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (profile_info_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for profile_info_p");
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "Reading rova for profile %d", profile_id);
    tesk::ProfileRec record{};
    const tesk_rc rc = tesk::read_profile(static_cast<uint32_t>(profile_id), &record);
    if (rc != 0) {
        TESK_ERROR(FN, "rova profile read failed for profile id %d, error %x %s", profile_id, rc, err_to_str(rc));
        return rc;
    }
    std::memset(profile_info_p, 0, sizeof *profile_info_p);
    tesk::fill_profile_info(record, profile_info_p);
    TESK_TRACE(FN, "tesk_get_profile Successful");
    return 0;
}

extern "C" TESK_API tesk_rc tesk_get_profile_id(const char *name, uint32_t *profile_id_p) noexcept {
    static constexpr const char *FN = "tesk_get_profile_id";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (name == nullptr || profile_id_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for name or profile_id_p");
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "Reading rova to get profile-id by name %.127s", name);

    tesk::Key key;
    tesk::key_profile_name(name, &key);
    uint32_t err = 0;
    const rova_datum *rec = tesk::store_read(&key, &err);
    if (err != 0) {
        TESK_ERROR(FN, "ROVA read failed for profile with name %.127s,errcode %x %s", name, err, err_to_str(err));
        return err;
    }
    if (!tesk::has_data(rec) || rec->len < NAME_REC_MIN) {
        TESK_ERROR(FN, "NULL value read from rova for profile %.127s", name);
        return ROVA_ERR_NO_KEY;
    }

    tesk_rova_name_rec name_rec;
    tesk::copy_record(&name_rec, sizeof name_rec, rec);
    const uint32_t profile_id = ntohl(name_rec.profile_id);
    *profile_id_p = profile_id;
    TESK_TRACE(FN, "tesk_get_profile_id success %.127s => profile-id %d", name, static_cast<int>(profile_id));
    return 0;
}

extern "C" TESK_API tesk_rc tesk_get_profile_by_name(const char *name, tesk_profile_info *profile_info_p) noexcept {
    static constexpr const char *FN = "tesk_get_profile_by_name";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (name == nullptr || profile_info_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for name or profile_info_p");
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "Getting profile id associated with %.127s", name);

    uint32_t profile_id = 0;
    tesk_rc rc = tesk_get_profile_id(name, &profile_id);
    if (rc != 0) {
        TESK_ERROR(FN, "get_profile_id failed for %.127s error %x %s", name, rc, err_to_str(rc));
        return rc;
    }
    TESK_TRACE(FN, "Getting profile_info for %d id", static_cast<int>(profile_id));

    tesk::ProfileRec record{};
    rc = tesk::read_profile(profile_id, &record);
    if (rc != 0)
        return rc;
    // Not cleared first: bytes the fill does not write keep the caller's.
    tesk::fill_profile_info(record, profile_info_p);
    TESK_TRACE(FN, "tesk_get_profile_by_name Successful");
    return 0;
}
