// SPDX-License-Identifier: Apache-2.0
// The stored profile record as every profile-based query reads it: in place,
// its fields converted as they are taken; the stored types callers see under
// another type.
#ifndef TESK_FRAME_PROFILE_H
#define TESK_FRAME_PROFILE_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // The same, every byte of `dst` written: the bytes after the NUL are
    // zero.
    void text_padded(size_t offset, char *dst) const noexcept {
        if (offset + TESK_NAME_SIZE <= len)
            copy_text_field(data + offset, dst);
        else
            text_cut(offset, dst);
    }

    // The text of a whole 128-byte field at `field` into `dst`: at most 127
    // characters, then zeros to the end of `dst`. Eight bytes at a time,
    // inline: a listing fills one for every profile, and the C library's
    // copy up to the NUL and clear of the rest cost twice the instructions.
    // (The clear is two halves: g++ stores 64 bytes with four vector
    // stores, but clears 128 with a counted `rep stos`.)
    static void copy_text_field(const unsigned char *field, char *dst) noexcept {
        std::memset(dst, 0, TESK_NAME_SIZE / 2);
        std::memset(dst + TESK_NAME_SIZE / 2, 0, TESK_NAME_SIZE / 2);
        constexpr uint64_t LOW7 = 0x7f7f7f7f7f7f7f7fULL;
        constexpr uint64_t ONES = 0x0101010101010101ULL;
        constexpr bool LITTLE = std::endian::native == std::endian::little;
        for (size_t at = 0; at < TESK_NAME_SIZE; at += sizeof(uint64_t)) {
            uint64_t w = 0;
            std::memcpy(&w, field + at, sizeof w);
            // The high bit of the first zero byte in memory order, and of
            // no byte before it (little-endian: the borrow only marks bytes
            // after a zero; big-endian: every zero byte and no other).
            const uint64_t nuls = LITTLE ? (w - ONES) & ~w & ~LOW7 : ~(((w & LOW7) + LOW7) | w | LOW7);
            if (nuls != 0) {
                // Keep the bytes before the first NUL (in memory order).
                if constexpr (LITTLE) {
                    w &= ((nuls & (~nuls + 1)) >> 7) - 1; // below the lowest NUL's high bit
                } else {
                    const int text_bits = std::countl_zero(nuls) & ~7;
                    w = text_bits != 0 ? w & ~uint64_t{0} << (64 - text_bits) : 0;
                }
                std::memcpy(dst + at, &w, sizeof w);
                return;
            }
            std::memcpy(dst + at, &w, sizeof w);
        }
        dst[TESK_NAME_SIZE - 1] = '\0';
    }

  private:
    uint32_t u32_cut(size_t offset) const noexcept; // u32() of a field the record cuts short
    void text_cut(size_t offset, char *dst) const noexcept; // text_padded() of a field cut short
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
