// SPDX-License-Identifier: Apache-2.0
// An entry of the live view: one immutable malloc() block holding the
// caller-visible entry, its interface indexes and its command list, with a
// reference count. The view holds one reference while the entry is in its
// indexes; every lookup takes one more, released by the reader.
//
//   +------+-----+-------------------+-------------+---------------------+
//   | refs | key | tesk_view_entry   | if_indexes  | tesk_cmd_list bytes |
//   +------+-----+-------------------+-------------+---------------------+
//
// The count shares a cache line with the entry's first fields, which a
// lookup reads next; the block is found again from the entry's address. The command list is a copy of the block tesk_get_profile_cmds()
// hands out (its offsets count from its own start, so it moves as it is).
#ifndef TESK_VIEW_BLOCK_H
#define TESK_VIEW_BLOCK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "view/table.h"
#include "teskrova.h"

namespace tesk::view {

struct Block {
    std::atomic<uint32_t> refs;
    uint32_t key_id; // the identifier of the profile's key: the view's index
    tesk_view_entry entry;
};
static_assert(std::is_standard_layout_v<Block>);

inline Block *block_of(const tesk_view_entry *e) noexcept {
    auto *bytes = reinterpret_cast<unsigned char *>(const_cast<tesk_view_entry *>(e));
    return reinterpret_cast<Block *>(bytes - offsetof(Block, entry));
}

// What an entry is made of, as read from the store.
struct Parts {
    uint32_t key_id = 0;
    const tesk_profile_info *info = nullptr;
    uint32_t stored_type = 0;
    const uint32_t *if_indexes = nullptr;
    uint32_t if_count = 0;
    const tesk_cmd_list *cmds = nullptr; // `size` bytes of it are copied
};

// A new block holding one reference; null when malloc() fails.
Block *make_block(const Parts &p) noexcept;

inline void hold(Block *b) noexcept {
    b->refs.fetch_add(1, std::memory_order_relaxed);
}
void release(Block *b) noexcept;

using Blocks = Vec<Block *>;

// The TESK_VIEW_PART_* bits in which two entries differ (0: alike).
uint32_t differing_parts(const tesk_view_entry &a, const tesk_view_entry &b) noexcept;

} // namespace tesk::view

#endif // TESK_VIEW_BLOCK_H
