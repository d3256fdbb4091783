// SPDX-License-Identifier: Apache-2.0
// The profile read every profile-based query starts with: the stored record
// read in place, its fields converted as they are taken.
#include <cstddef>
#include <cstring>

#include "frame/bytes.h"
#include "frame/log.h"
#include "frame/profile.h"
#include "frame/store.h"

namespace tesk {

uint32_t ProfileRec::u32_cut(size_t offset) const noexcept {
    unsigned char bytes[4] = {};
    if (offset < len)
        std::memcpy(bytes, data + offset, len - offset);
    return load_be32(bytes);
}

uint8_t ProfileRec::u8(size_t offset) const noexcept {
    return offset < len ? data[offset] : 0;
}

void ProfileRec::text(size_t offset, char *dst) const noexcept {
    const size_t avail = offset < len ? len - offset : 0;
    // The stored texts may lack a NUL within their 128 bytes: read no
    // further, and no further than the record.
    const size_t most = avail < TESK_NAME_SIZE - 1 ? avail : TESK_NAME_SIZE - 1;
    const size_t n = most != 0 ? strnlen(reinterpret_cast<const char *>(data) + offset, most) : 0;
    if (n != 0)
        std::memcpy(dst, data + offset, n); // never the record's own bytes: no overlap
    dst[n] = '\0';
}

void ProfileRec::text_cut(size_t offset, char *dst) const noexcept {
    std::memset(dst, 0, TESK_NAME_SIZE);
    text(offset, dst);
}

tesk_rc read_profile(uint32_t profile_id, ProfileRec *rec) noexcept {
    Key key;
    key_profile(profile_id, &key);
    uint32_t err = 0;
    const rova_datum *d = store_read(&key, &err);
    if (err != 0)
        return err;
    if (!profile_record_usable(d))
        return ROVA_ERR_NO_KEY;
    rec->data = static_cast<const unsigned char *>(d->data);
    rec->len = d->len;
    return 0;
}

uint32_t shown_profile_type(uint32_t stored_type) noexcept {
    const StoredProfileType *t = stored_profile_type_of(stored_type);
    // Stored 12 becomes 10, 14 becomes 11 and 9 becomes 1; a type outside the table passes through
    // unchanged.
    const uint32_t type = t != nullptr ? t->shown : stored_type;
    TESK_TRACE("tesk_conv_profile_rova_type_2_profile_type", "Profile type set to %u\n", type);
    return type;
}

void fill_profile_info(const ProfileRec &rec, tesk_profile_info *info) noexcept {
    info->profile_id = rec.u32(offsetof(tesk_rova_profile, profile_id));
    info->max_port = rec.u32(offsetof(tesk_rova_profile, max_port));
    info->min_port = rec.u32(offsetof(tesk_rova_profile, min_port));
    info->aux = rec.u32(offsetof(tesk_rova_profile, aux));
    info->state = rec.u8(offsetof(tesk_rova_profile, state));
    rec.text(offsetof(tesk_rova_profile, name), info->name);
    rec.text(offsetof(tesk_rova_profile, description), info->description);
    info->type = shown_profile_type(rec.u32(offsetof(tesk_rova_profile, type)));
}

} // namespace tesk
