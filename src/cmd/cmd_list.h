// SPDX-License-Identifier: Apache-2.0
// The command lists' walks, for the rooms that keep lists of their own (the
// live view): one profile's commands by seeking to its keys, and every
// command in one walk.
#ifndef TESK_CMD_CMD_LIST_H
#define TESK_CMD_CMD_LIST_H

#include <cstdint>

#include "teskrova.h"

namespace tesk::cmd {

// The commands of profile `profile_id` as tesk_get_profile_cmds() lists
// them, without its profile read: a seek to the profile's keys in each
// group of command keys (stored name and number), O(its keys + groups *
// log N). Failures are logged under `fn`. *list_pp is written only on 0.
tesk_rc profile_cmd_list(const char *fn, uint32_t profile_id, tesk_cmd_list **list_pp) noexcept;

// Told of each command record that is not listed, with its profile.
using SkipFn = void (*)(void *ctx, uint32_t container) noexcept;

// Every command as tesk_get_all_cmds() lists them; `on_skip` (may be null)
// hears of every record counted in `skipped`.
tesk_rc all_cmd_list(const char *fn, tesk_cmd_list **list_pp, SkipFn on_skip, void *ctx) noexcept;

} // namespace tesk::cmd

#endif // TESK_CMD_CMD_LIST_H
