// SPDX-License-Identifier: Apache-2.0
// The metadata query shared by every command family: profile read, probes
// over the family's stored names, and the delivery of the value TLV in a new
// metadata buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmd/scan.h"
#include "frame/bytes.h"
#include "frame/keys.h"
#include "frame/log.h"
#include "frame/tlv.h"
#include "frame/profile.h"
#include "frame/store.h"
#include "frame/text.h"

namespace tesk::cmd {

namespace {

// The command a query's messages name: a fixed family's subject, or a
// command list's label, which the messages put in brackets.
struct Subject {
    const char *fn;
    const char *text;
    bool bracketed;
};

// Logs `before` <subject> `after` under the query's name, the subject as
// "%s" or as "[%.127s]" (a command list's label is the caller's text, read
// no further than a name): both formats are literals joined at compile
// time, so "Found ", " command.\n" gives "Found %s command.\n" and
// "Found [%.127s] command.\n".
#define SUBJECT_LOG(level, s, before, after, ...)                                                                      \
    do {                                                                                                               \
        if ((s).bracketed)                                                                                             \
            TESK_LOG((s).fn, (level), before "[%.127s]" after, (s).text __VA_OPT__(, ) __VA_ARGS__);                   \
        else                                                                                                           \
            TESK_LOG((s).fn, (level), before "%s" after, (s).text __VA_OPT__(, ) __VA_ARGS__);                         \
    } while (0)
#define SUBJECT_TRACE(s, before, after, ...) SUBJECT_LOG(TESK_LOG_TRACE, s, before, after __VA_OPT__(, ) __VA_ARGS__)
#define SUBJECT_ERROR(s, before, after, ...) SUBJECT_LOG(TESK_LOG_ERROR, s, before, after __VA_OPT__(, ) __VA_ARGS__)

// The record holds no usable value TLV.
void log_missing_tlv(const Family &f, const Subject &s) noexcept {
    if (f.missing_tlv_full_stop)
        SUBJECT_ERROR(s, "Could not find tlv for ", ".\n");
    else
        SUBJECT_ERROR(s, "Could not find tlv for ", "\n");
}

// Releases a buffer the query could not fill and reports `rc`.
tesk_rc drop_buffer(const Subject &s, void **metadata_p, tesk_rc rc) noexcept {
    SUBJECT_ERROR(s, "Could not add tlv for ", "\n");
    std::free(*metadata_p);
    *metadata_p = nullptr;
    return rc;
}

// A hit: the value TLV of the record `rec` (at least the 304-byte fixed
// part, as the check made sure) into a new metadata buffer.
//
// The stored value is added to the caller's block as it is stored and then
// converted there, so that neither the store's record is written nor a copy
// of the value (up to 64 KiB) is needed: the TLV is located again in the
// block with tlv_array_find and its numbers converted in place.
tesk_rc deliver(const Family &f, const Subject &s, const rova_datum *rec, void **metadata_p) noexcept {
    const char *fn = s.fn;
    const uint16_t type = value_type(f.value);
    SUBJECT_TRACE(s, "Found ", " command.\n");
    SUBJECT_TRACE(s, "Found ", " command. Retrieving %s from rova now.\n", f.retrieving);

    // The TLV area must lie within the record before anything is looked
    // up in it; the value found must lie within the record too and hold
    // every number it is converted by.
    unsigned char *tlvs = record_tlvs(rec);
    void *value = nullptr;
    uint16_t len = 0;
    tesk_rc rc = 0;
    bool usable = tlvs != nullptr;
    if (usable) {
        rc = tlv_array_find(tlvs, type, &len, &value, TLV_MODE);
        usable = rc == 0 && (value != nullptr || f.zeroed_buffer_without_value);
    }
    if (usable && value != nullptr)
        usable = within(value, len, rec->data, rec->len) && value_fits(f.value, value, len);
    if (!usable) {
        log_missing_tlv(f, s);
        return rc;
    }
    SUBJECT_TRACE(s, "Found ", " tlv. Length: %u\n", unsigned{len});

    // The size rule (tesk_get_metadata_size_from_tlv_len) keeps 16 bits;
    // where that leaves less room than the same sizes taken in 32 bits, the
    // value cannot be placed. That is the case exactly when len + 1 or the
    // aligned size of the value does not fit 16 bits; otherwise both agree,
    // and the aligned size is asked once.
    const uint32_t data_size = len != UINT16_MAX ? tlv_data_size(uint32_t{len} + 1) : UINT32_MAX;
    if (data_size > UINT16_MAX) {
        uint32_t tlv_size = 0;
        uint32_t total = 0;
        metadata_size(len, &tlv_size, &total); // the 16-bit total, as traced
        metadata_size_trace(total);
        SUBJECT_ERROR(s, "Could not add tlv for ", "\n");
        return TESK_ERR_NO_MEMORY;
    }
    const uint32_t tlv_size = 4 + data_size;
    const uint32_t total = 4 + tlv_size;
    metadata_size_trace(total);

    *metadata_p = std::malloc(total);
    if (*metadata_p == nullptr) {
        TESK_ERROR(fn, "%s\n", err_to_str(TESK_ERR_NO_MEMORY));
        return TESK_ERR_NO_MEMORY;
    }
    std::memset(*metadata_p, 0, total);
    if (value == nullptr) {
        TESK_TRACE(fn, "tlv value is NULL");
        SUBJECT_TRACE(s, "Could not find tlv for ", "\n");
        return 0;
    }
    rc = tlv_array_add(*metadata_p, tlv_size, type, len, value, TLV_MODE);
    if (rc != 0)
        return drop_buffer(s, metadata_p, rc);
    uint16_t added_len = 0;
    void *added = nullptr;
    rc = tlv_array_find(*metadata_p, type, &added_len, &added, TLV_MODE);
    if (rc != 0 || added == nullptr || added_len != len || !within(added, len, *metadata_p, total))
        return drop_buffer(s, metadata_p, rc != 0 ? rc : TESK_ERR_NO_MEMORY);
    value_trace(fn, f.value, f.word_trace, added);
    value_to_host(f.value, added);

    SUBJECT_TRACE(s, "Successfully added tlv for ", "\n");
    return 0;
}

} // namespace

tesk_rc require_profile(const char *fn, uint32_t profile_id) noexcept {
    tesk::ProfileRec record{};
    const tesk_rc rc = tesk::read_profile(profile_id, &record);
    if (rc != 0)
        TESK_ERROR(fn, "rova profile read failed for profile id %u, error 0x%x %s", profile_id, rc, err_to_str(rc));
    return rc;
}

tesk_rc probe(const char *fn, const char *name, uint32_t profile_id, Position *pos) noexcept {
    tesk::Key key;
    tesk::key_command(name, profile_id, &key);
    rova_datum key_datum = tesk::key_datum(&key);
    const tesk_rc rc = rova_iterator_init(tesk::store_name(), &key_datum);
    if (rc != 0) {
        TESK_ERROR(fn, "Could not initialise rova iterator\n");
        return rc;
    }
    *pos = Position{};
    pos->rc = rova_getkey(tesk::store_name(), &pos->key, &pos->rec);
    return 0;
}

tesk_rc probe_profile(const char *fn, const char *name, uint32_t profile_id, Position *pos) noexcept {
    const tesk_rc rc = require_profile(fn, profile_id);
    return rc != 0 ? rc : probe(fn, name, profile_id, pos);
}

tesk_rc query(const Family &f, uint32_t profile_id, void **metadata_p, const char *const *cmdlist) noexcept {
    if (f.entry != nullptr) {
        if (metadata_p == nullptr) {
            TESK_ERROR(f.entry, "NULL pointer passed for metadata_p");
            return TESK_ERR_INVALID_ARG;
        }
        TESK_TRACE(f.entry, "Wrapper function for %s, with cmdlist [%s]\n", f.query, f.entry_list);
    }
    const char *fn = f.query;
    if (metadata_p == nullptr) {
        TESK_ERROR(fn, "NULL pointer passed for metadata_p");
        return TESK_ERR_INVALID_ARG;
    }
    const bool list = f.names == nullptr;
    const Candidates cands = list ? from_list(cmdlist) : fixed(f.names);
    const Subject s{fn, list ? cands.label : f.subject, list};

    TESK_TRACE(fn, "In %s.\n", fn);
    TESK_TRACE(fn, "Profile id: %u\n", profile_id);
    tesk_rc rc = require_profile(fn, profile_id);
    if (rc != 0)
        return rc;

    // One probe per stored name at most: a command list that repeats a
    // name, or holds one too long for the name buffer, still ends.
    char name[TESK_NAME_SIZE] = {};
    size_t probes_left = 0;
    if (cands.names != nullptr) {
        while (cands.names[probes_left] != nullptr)
            ++probes_left;
        if (probes_left != 0)
            tesk::bounded_copy(name, cands.names[0], sizeof name);
    }

    Position pos;
    for (; name[0] != '\0' && probes_left != 0; --probes_left) {
        rc = probe(fn, name, profile_id, &pos);
        if (rc != 0)
            return rc;
        if (f.shape == Shape::SingleProbe && pos.rc != 0) {
            // The single-probe query looks at rova_getkey's result.
            TESK_ERROR(fn, "Could not get rova key\n");
            return pos.rc;
        }
        if (pos.key == nullptr || pos.rec == nullptr)
            break;
        if (check(*f.check, cands, pos.key, pos.rec, profile_id) == 0)
            return deliver(f, s, pos.rec, metadata_p);
        if (f.shape == Shape::SingleProbe) {
            SUBJECT_TRACE(s, "Couldn't find ", " command.\n");
            SUBJECT_TRACE(s, "Could not find tlv for ", "\n");
            return 0;
        }
        advance(*f.check, cands, name);
    }

    // No hit.
    TESK_TRACE(fn, "Going to early_exit\n");
    SUBJECT_TRACE(s, "Could not find tlv for ", "\n");
    return 0;
}

} // namespace tesk::cmd
