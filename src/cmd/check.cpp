// SPDX-License-Identifier: Apache-2.0
// The check of an iterator position and the advance of the name buffer,
// shared by every command family. Messages go out under the family's check
// or advance name; a command-list family logs its texts with the list's
// label in brackets.
#include <cstddef>
#include <cstring>

#include "cmd/scan.h"
#include "frame/bytes.h"
#include "frame/keys.h"
#include "frame/log.h"
#include "frame/text.h"

namespace tesk::cmd {

namespace {

bool same_name(const char *a, const char *b) noexcept {
    return tesk::text_equal(a, b, TESK_NAME_SIZE);
}

// Where a command list's search stopped, as its refusal message shows it:
// at entry 0 (the label) when the position was refused before the name
// search, nowhere ("") when there was no list or every name was looked at.
enum class Stopped { AtLabel, Nowhere };

// The refusal message: the family's, or for a command list one with the
// label and the entry at which the search stopped. Both texts of the list's
// message come from the label, which a list always has, so neither can be
// null.
tesk_rc refuse(const CheckTexts &c, const Candidates &cands, Stopped stopped) noexcept {
    if (cands.label == nullptr) {
        TESK_ERROR(c.check, "Error in %s\n", c.refusal_name());
        return TESK_ERR_CMD_NOT_FOUND;
    }
    const char *label = cands.label;
    TESK_ERROR(c.check, "Error in %s for command [%.127s]/[%.127s]\n", c.check, label,
               stopped == Stopped::AtLabel ? label : "");
    return TESK_ERR_CMD_NOT_FOUND;
}

} // namespace

Candidates from_list(const char *const *cmdlist) noexcept {
    // A list of its terminator alone ({NULL}) has no entry 1: it is empty.
    static constexpr const char *NO_NAMES[] = {nullptr};
    if (cmdlist == nullptr)
        return Candidates{nullptr, ""};
    if (cmdlist[0] == nullptr)
        return Candidates{NO_NAMES, ""};
    return Candidates{cmdlist + 1, cmdlist[0]};
}

tesk_rc check(const CheckTexts &c, const Candidates &cands, const rova_datum *key_p, const rova_datum *rec_p,
              uint32_t profile_id, tesk_rova_cmd *copy) noexcept {
    // A refusal before the name search names entry 0 (the label) as the
    // place where a command list's search stopped.
    if (cands.names == nullptr)
        return refuse(c, cands, Stopped::Nowhere);
    if (key_p == nullptr || key_p->data == nullptr || key_p->len < TESK_KEY_SIZE)
        return refuse(c, cands, Stopped::AtLabel);
    const auto *key = static_cast<const unsigned char *>(key_p->data);
    TESK_TRACE(c.check, "Key retrieved\n");

    // Past the command keys?
    if (key[0] != TESK_KEY_CMD) {
        TESK_TRACE(c.check, "%s", c.other_kind);
        return refuse(c, cands, Stopped::AtLabel);
    }

    // A command of this profile?
    const uint32_t container_id = load_be32(key + tesk::KEY_CMD_CONTAINER);
    if (container_id != profile_id) {
        TESK_TRACE(c.check, "Container id: %u; Profile id: %u\n", container_id, profile_id);
        TESK_TRACE(c.check, "Commands of different profile");
        return refuse(c, cands, Stopped::AtLabel);
    }

    // The record's fixed part, read within the record's length; the
    // caller's copy is as stored.
    if (rec_p == nullptr || rec_p->data == nullptr || rec_p->len < sizeof(tesk_rova_cmd))
        return refuse(c, cands, Stopped::AtLabel);
    if (copy != nullptr)
        std::memcpy(copy, rec_p->data, sizeof *copy);
    const char *stored_name = static_cast<const char *>(rec_p->data) + offsetof(tesk_rova_cmd, name);

    for (const char *const *name = cands.names; *name != nullptr; ++name) {
        if (same_name(stored_name, *name))
            return 0;
        if (cands.label != nullptr)
            TESK_TRACE(c.check, "Could not find tlv for command [%.127s], Looked through [%.128s]\n", cands.label,
                       *name);
    }
    if (cands.label != nullptr)
        return refuse(c, cands, Stopped::Nowhere); // the whole list was searched: no entry to show
    TESK_TRACE(c.check, "%s", c.no_match);
    return refuse(c, cands, Stopped::Nowhere);
}

void advance(const CheckTexts &c, const Candidates &cands, char *cmd_name) noexcept {
    const bool list = cands.label != nullptr;
    if (cmd_name == nullptr || cands.names == nullptr) {
        if (list)
            TESK_ERROR(c.advance, "Invalid argument to %s for cmd [%.128s]\n", c.advance,
                       cmd_name != nullptr ? cmd_name : "");
        else
            TESK_ERROR(c.advance, "Invalid argument to %s\n", c.advance);
        return;
    }

    // The buffer is 128 bytes: neither the trace nor the comparison
    // reads further, whether or not it holds a NUL.
    TESK_TRACE(c.advance, "Getting the next cmd of %.128s\n", cmd_name);
    for (const char *const *name = cands.names; *name != nullptr; ++name) {
        if (!same_name(cmd_name, *name))
            continue;
        tesk::bounded_copy(cmd_name, name[1] != nullptr ? name[1] : "", TESK_NAME_SIZE);
        return;
    }

    // Not one of the names.
    if (list)
        TESK_ERROR(c.advance, "Invalid argument to %s for cmd [%.128s]\n", c.advance, cmd_name);
    else
        TESK_ERROR(c.advance, "Invalid argument to %s\n", c.advance);
}

} // namespace tesk::cmd
