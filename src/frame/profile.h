// SPDX-License-Identifier: Apache-2.0
// The stored profile record as every profile-based query reads it: in place,
// its fields converted as they are taken; the stored types callers see under
// another type.
#ifndef TESK_FRAME_PROFILE_H
#define TESK_FRAME_PROFILE_H

#include <cstddef>
#include <cstdint>

#include "frame/bytes.h"
#include "frame/store.h"

namespace tesk {

// A stored profile record is one when it holds at least its identifier
// (4 bytes); a shorter one counts as no record.
inline bool profile_record_usable(const rova_datum *rec) noexcept {
    return has_data(rec) && rec->len >= sizeof(uint32_t);
}

// A stored profile record as the store handed it out. Fields are read
// straight from the record's bytes, in host order; bytes a short record
// lacks read as zero (a text starting past its end is empty). Valid until
// the next store call.
struct ProfileRec {
    const unsigned char *data;
    size_t len;

    // Network order in the record; read in place when the record holds it
    // whole (inline: every query reads several).
    uint32_t u32(size_t offset) const noexcept {
        return offset + sizeof(uint32_t) <= len ? load_be32(data + offset) : u32_cut(offset);
    }
    uint8_t u8(size_t offset) const noexcept;
    // The 128-byte text field at `offset`, at most 127 characters and a NUL,
    // into `dst` (TESK_NAME_SIZE bytes); bytes after the NUL are not written.
    void text(size_t offset, char *dst) const noexcept;

  private:
    uint32_t u32_cut(size_t offset) const noexcept; // u32() of a field the record cuts short
};

// Profile read: reads the 'e' record of `profile_id`. On success `*rec`
// describes the store's record. A read that gives no record, or one too
// short to hold its identifier, reports ROVA_ERR_NO_KEY. Logs nothing.
tesk_rc read_profile(uint32_t profile_id, ProfileRec *rec) noexcept;

// Stored profile types that callers see under another type. Profile lists
// never list the hidden ones, and a list of the shown type also lists the
// stored one when it is not hidden.
struct StoredProfileType {
    uint32_t stored;
    uint32_t shown; // the type tesk_get_profile() gives
    bool hidden;    // never in a profile list
};
inline constexpr StoredProfileType STORED_PROFILE_TYPES[] = {
    {12, 10, true},
    {14, 11, true},
    {9, 1, false},
};
// The table's entry for a stored type, or null.
inline const StoredProfileType *stored_profile_type_of(uint32_t stored) noexcept {
    for (const StoredProfileType &t : STORED_PROFILE_TYPES)
        if (t.stored == stored)
            return &t;
    return nullptr;
}

// The type callers see for a stored type (traced).
uint32_t shown_profile_type(uint32_t stored_type) noexcept;
// Fills `info` from a stored record; clears nothing itself.
void fill_profile_info(const ProfileRec &rec, tesk_profile_info *info) noexcept;

} // namespace tesk

#endif // TESK_FRAME_PROFILE_H
