// SPDX-License-Identifier: Apache-2.0
// The live view: sharded indexes over immutable, reference-counted entry
// blocks.
//
// Three indexes: profile id -> entry, profile name -> entry, interface
// index -> entry. Each is split into SHARDS shards by a hash of the key,
// every shard a hash table behind its own read-write lock (rwlock.h), so
// that readers of different keys touch different locks and no single counter is shared by
// every lookup. A lookup takes the shard's lock shared, finds the entry,
// takes a hold of it (the entry's own atomic count) and lets go of the lock.
//
// Only one thread changes a view at a time (open, apply, resync, close keep
// the library's one-caller rule), so the writer reads the indexes without a
// lock and takes a shard's lock exclusively only to change that shard. The
// id index holds the view's reference of every entry; the name and interface
// indexes point to entries of the id index and are changed before an entry
// loses that reference, so a reader that found an entry under a shard's lock
// can always hold it.
#ifndef TESK_VIEW_VIEW_H
#define TESK_VIEW_VIEW_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>

#include "view/block.h"
#include "view/rwlock.h"
#include "view/table.h"
#include "teskrova.h"

namespace tesk::view {

inline constexpr size_t SHARDS = 64;

// The shard of a 32-bit key or a name's hash (high bits of a multiplicative
// hash; the tables place by a different mix of the same word).
inline size_t shard_of(uint64_t tag) noexcept {
    return static_cast<size_t>((tag * 0x9E3779B97F4A7C15ull) >> 58);
}

inline std::string_view name_of(const Block *b) noexcept {
    return std::string_view(b->entry.info.name, ::strnlen(b->entry.info.name, TESK_NAME_SIZE - 1));
}
inline uint64_t name_tag(std::string_view n) noexcept {
    return std::hash<std::string_view>{}(n);
}

// How a table's slot is matched: by its tag alone (ids, interface indexes)
// or also by the entry's name.
struct ByTag {
    bool operator()(const Block *, uint64_t) const noexcept { return true; }
};
struct ByName {
    bool operator()(const Block *b, std::string_view n) const noexcept { return name_of(b) == n; }
};

// One shard: its lock and table, kept apart from its neighbours' cache
// lines.
struct Shard {
    mutable RwLock lock;
    Table<Block> table;
    char pad[64];
};

// One change to put in place: the entry before and after (either null).
struct Change {
    uint32_t id;
    Block *old_b;
    Block *new_b;
    uint32_t parts;
};
using Changes = Vec<Change>;

} // namespace tesk::view

struct tesk_view {
    std::atomic<uint32_t> count{0};
    tesk::view::Shard ids[tesk::view::SHARDS];   // profile id -> entry (holds the view's reference)
    tesk::view::Shard names[tesk::view::SHARDS]; // profile name -> entry
    tesk::view::Shard intfs[tesk::view::SHARDS]; // interface index -> entry
};

namespace tesk::view {

// A view with empty indexes; null when it cannot be allocated.
tesk_view *new_view() noexcept;
// Releases every entry and the view.
void delete_view(tesk_view *v) noexcept;

// Puts `changes` in place. Room in every shard's table is made first; on
// failure nothing is changed and TESK_ERR_NO_MEMORY_VIEW is returned.
// Entries removed or replaced keep the view's reference, for the caller to
// report and then release.
tesk_rc commit(tesk_view *v, const Changes &changes) noexcept;

// Every entry the view holds, by ascending id (the writer's own read: no
// holds taken).
tesk_rc held_blocks(const tesk_view *v, Blocks *out) noexcept;

} // namespace tesk::view

#endif // TESK_VIEW_VIEW_H
