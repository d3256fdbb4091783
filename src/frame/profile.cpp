// The profile read every profile-based query starts with, and
// tesk_get_profile().
#include <cstring>

#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/store.h"
#include "frame/text.h"

namespace {
// The last profile read by any function of the process; cleared at the start
// of every read.
tesk_rova_profile g_profile_staging;
} // namespace

void tesk_ntoh_profile(tesk_rova_profile *record) noexcept {
    record->profile_id = ntohl(record->profile_id);
    record->max_port = ntohl(record->max_port);
    record->aux = ntohl(record->aux);
    record->type = ntohl(record->type);
    record->min_port = ntohl(record->min_port);
}

tesk_rc tesk_rova_read_profile(uint32_t profile_id, tesk_rova_profile **record_pp) noexcept {
    std::memset(&g_profile_staging, 0, sizeof g_profile_staging);
    rova_key key;
    tesk_key_profile(profile_id, &key);
    uint32_t err = 0;
    const rova_datum *rec = tesk_store_read(&key, &err);
    if (err != 0)
        return err;
    if (!tesk_profile_record_usable(rec))
        return ROVA_ERR_NO_KEY;
    tesk_copy_record(&g_profile_staging, sizeof g_profile_staging, rec);
    tesk_ntoh_profile(&g_profile_staging);
    *record_pp = &g_profile_staging;
    return 0;
}

uint32_t tesk_conv_profile_rova_type_2_profile_type(uint32_t stored_type) noexcept {
    uint32_t type = stored_type;
    switch (stored_type) {
    case 12:
        type = 10;
        break;
    case 14:
        type = 11;
        break;
    case 9:
        type = 1;
        break;
    default:
        break;
    }
    TESK_TRACE("tesk_conv_profile_rova_type_2_profile_type", "Profile type set to %u\n", type);
    return type;
}

void tesk_fill_profile_info(const tesk_rova_profile *record, tesk_profile_info *info) noexcept {
    info->profile_id = record->profile_id;
    info->max_port = record->max_port;
    info->min_port = record->min_port;
    info->aux = record->aux;
    info->type = tesk_conv_profile_rova_type_2_profile_type(record->type);
    info->state = record->state;
    // The stored texts may lack a NUL within their 128 bytes: read no further.
    tesk_bounded_copy_n(info->name, record->name, sizeof record->name, TESK_NAME_SIZE);
    tesk_bounded_copy_n(info->description, record->description, sizeof record->description, TESK_NAME_SIZE);
}

extern "C" TESK_API tesk_rc tesk_get_profile(int32_t profile_id, tesk_profile_info *profile_info_p) noexcept {
    static constexpr const char *FN = "tesk_get_profile";
    if (profile_info_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for profile_info_p");
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "Reading rova for profile %d", profile_id);
    tesk_rova_profile *record = nullptr;
    const tesk_rc rc = tesk_rova_read_profile(static_cast<uint32_t>(profile_id), &record);
    if (rc != 0) {
        TESK_ERROR(FN, "rova profile read failed for profile id %d, error %x %s", profile_id, rc, err_to_str(rc));
        return rc;
    }
    std::memset(profile_info_p, 0, sizeof *profile_info_p);
    tesk_fill_profile_info(record, profile_info_p);
    TESK_TRACE(FN, "tesk_get_profile Successful");
    return 0;
}
