// SPDX-License-Identifier: Apache-2.0
// The live view's store reads: one profile (record, interface list,
// commands) for an apply, every profile for an open or a resync. Nothing is
// locked while the store is read; what is read becomes new blocks that no
// reader sees until they are put in place.
#ifndef TESK_VIEW_READ_H
#define TESK_VIEW_READ_H

#include <cstdint>

#include "view/block.h"

namespace tesk::view {

// Profile `profile_id` as the store holds it now: *out is its new block, or
// null when no such profile is stored. Returns 0, TESK_ERR_NO_MEMORY_VIEW or
// the store's code (nothing stays allocated).
tesk_rc read_one(const char *fn, uint32_t profile_id, Block **out) noexcept;

// Every stored profile, by ascending identifier, into `out` (empty before):
// three walks (profile keys, interface lists, command keys). On failure
// `out` is empty again and nothing stays allocated.
tesk_rc read_all(const char *fn, Blocks *out) noexcept;

// Releases the view's reference of every block in `blocks` and empties it.
void release_all(Blocks *blocks) noexcept;

} // namespace tesk::view

#endif // TESK_VIEW_READ_H
