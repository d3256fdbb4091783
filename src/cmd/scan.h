// SPDX-License-Identifier: Apache-2.0
// The command scan shared by every command query of a profile.
//
// A setting of a profile is stored as a command record under a 'g' key that
// carries one of the setting's stored names and the profile as container.
// A query probes the store once per stored name, in order: it builds the key,
// starts an iterator at it and lets the family's check judge the first
// position; on a refusal the family's advance moves the name buffer to the
// next stored name. On a hit it finds the value TLV in the record and hands
// the caller a new metadata buffer holding that one TLV in host order.
//
// The scan is written once, here and in check.cpp / query.cpp. A family is
// described by constexpr data only: a `CheckTexts` (the names and texts of
// its check and advance) and, for a metadata query, a `Family` (the query's
// names, stored names, texts, value and deviations). Each family's file holds
// its descriptors and its exported entry points, which only hand the
// descriptors to the scan.
#ifndef TESK_CMD_SCAN_H
#define TESK_CMD_SCAN_H

#include <cstddef>
#include <cstdint>

#include "cmd/value.h"
#include "frame/tlv.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk::cmd {

// How a query goes through a family's stored names.
enum class Shape : uint8_t {
    Scan,        // a probe per stored name, the advance between them
    SingleProbe, // one probe: rova_getkey's result is looked at, and a
                 // refused check ends the query
};

// The names and texts of a family's check and advance, as their messages
// give them.
struct CheckTexts {
    const char *check = nullptr;                             // the check (shutdown: the query itself)
    const char *advance = nullptr;                           // the advance; null for a single probe
    const char *other_kind = "Key of next type retrieved\n"; // traced for a key of another kind
    const char *no_match = nullptr;                          // traced when no stored name matches
    const char *refused = nullptr;                           // the name in "Error in %s\n"; null: `check`

    const char *refusal_name() const noexcept { return refused != nullptr ? refused : check; }
};

// The check and advance over a command list (cmdlist.cpp): a command-list
// family's messages name them and their texts come from the list's label.
extern const CheckTexts CMDLIST_CHECK;

// The scan descriptor of a metadata query.
struct Family {
    Shape shape = Shape::Scan;

    // -- the metadata query's name, as its messages give it in their prefix
    const char *query = nullptr;

    // -- an exported entry point that runs the query over an exported
    //    command list: named in the null-argument message and in the trace
    //    "Wrapper function for <query>, with cmdlist [<entry_list>]" that
    //    comes before the query's own messages. Null: the query is the
    //    entry point.
    const char *entry = nullptr;
    const char *entry_list = nullptr;

    // -- stored names in probe order, null-ended. Null for a command-list
    //    family: the names then come from the caller's list (entry 1 on),
    //    and the list's label (entry 0) names the command in messages,
    //    shown as "[label]".
    const char *const *names = nullptr;

    // -- the check that judges each probe's position
    const CheckTexts *check = nullptr;

    // -- texts of the query: "Found <subject> command.\n", "Could not find
    //    tlv for <subject>\n", ... and "Retrieving <retrieving> from rova".
    //    A command-list family's subject is its list's label.
    const char *subject = nullptr;
    const char *retrieving = nullptr;

    // -- the value TLV and how it is traced
    Value value = Value::Word;
    WordTrace word_trace = WordTrace::Hex;

    // -- deviations of single families
    // A found value TLV without a value is answered with a zeroed buffer of
    // the computed size (result 0) instead of a missing-TLV error.
    bool zeroed_buffer_without_value = false;
    // The query's message for a missing value TLV ends its subject with a
    // full stop ("Could not find tlv for mtu.\n").
    bool missing_tlv_full_stop = false;
};

// The stored names a check or an advance works through at run time.
struct Candidates {
    const char *const *names; // null-ended; null: none (a null command list)
    const char *label;        // the command list's label; null for a fixed family
};

// A fixed family's own names.
inline Candidates fixed(const char *const *names) noexcept {
    return Candidates{names, nullptr};
}
// The names of a command list (entry 0 the label, entries 1.. the stored
// names, null-ended). A null list gives no names and the label "".
Candidates from_list(const char *const *cmdlist) noexcept;

// Check: 0 when the key and record at an iterator position are a command of
// `cands` stored for `profile_id`, else TESK_ERR_CMD_NOT_FOUND with the
// check's refusal message. Null datums, a key without its 200 bytes and a
// record shorter than the command record's 304-byte fixed part are refused.
// When `copy` is not null it receives the record's fixed part as stored
// once the position reaches the name search (a refused position leaves it
// as it was): the caller's record, which lives in its call.
tesk_rc check(const CheckTexts &c, const Candidates &cands, const rova_datum *key_p, const rova_datum *rec_p,
              uint32_t profile_id, tesk_rova_cmd *copy = nullptr) noexcept;

// Advance: replaces the name in the 128-byte `cmd_name` by the next of
// `cands`, or by the empty name after the last; a name that is not one of
// them (or a null buffer or list) stays, with the advance's level-3 message.
void advance(const CheckTexts &c, const Candidates &cands, char *cmd_name) noexcept;

// Metadata query over a fixed family (cmdlist null) or a command list.
tesk_rc query(const Family &f, uint32_t profile_id, void **metadata_p, const char *const *cmdlist) noexcept;

// The metadata buffer's size rule (tesk_get_metadata_size_from_tlv_len)
// without its trace, and the trace on its own.
void metadata_size(uint16_t len, uint32_t *tlv_size_p, uint32_t *total_p) noexcept;
void metadata_size_trace(uint32_t total) noexcept;

// ---- pieces shared with the queries that read no value (arbo, shutdown)

// Reads the profile to prove that it exists; logs the failure under `fn`.
tesk_rc require_profile(const char *fn, uint32_t profile_id) noexcept;

// The TLV array of a command record follows its fixed part.
inline constexpr size_t CMD_TLV_AREA = offsetof(tesk_rova_cmd, tlvs);

// The TLV array of the command record `rec` (at least its fixed part), or
// null when the array's size reaches past the record's end: nothing may be
// looked up in it before this holds.
inline unsigned char *record_tlvs(const rova_datum *rec) noexcept {
    auto *tlvs = static_cast<unsigned char *>(rec->data) + CMD_TLV_AREA;
    return CMD_TLV_AREA + uint64_t{tlv_array_size(tlvs, TLV_MODE)} <= rec->len ? tlvs : nullptr;
}

// An iterator position as rova_getkey handed it out.
struct Position {
    uint32_t rc = 0; // rova_getkey's result
    rova_datum *key = nullptr;
    rova_datum *rec = nullptr;
};

// One probe: builds the command key of `name` for `profile_id`, starts an
// iterator at it and takes its first position into `*pos`. Returns the
// iterator start's code (logged under `fn` when non-zero).
tesk_rc probe(const char *fn, const char *name, uint32_t profile_id, Position *pos) noexcept;

// The start of a single-probe query: the profile read, then one probe for
// `name`. Returns the first failing code (each logged under `fn`).
tesk_rc probe_profile(const char *fn, const char *name, uint32_t profile_id, Position *pos) noexcept;

} // namespace tesk::cmd

#endif // TESK_CMD_SCAN_H
