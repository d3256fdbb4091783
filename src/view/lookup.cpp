// SPDX-License-Identifier: Apache-2.0
// The live view's lookups: memory only, any number of threads at once, also
// while the writer changes the view. Each takes one shard's lock shared,
// holds the entry it found and lets go of the lock.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "frame/log.h"
#include "view/view.h"

namespace {

using tesk::view::Block;

// The caller picks the shard, and `tag` must be computed as the writer did when it put the entry
// in. On a miss *entry_pp is left untouched.
template <class Key, class Same>
tesk_rc find_in(const tesk::view::Shard &s, uint64_t tag, const Key &key, Same same,
                const tesk_view_entry **entry_pp) noexcept {
    std::shared_lock<tesk::view::RwLock> l(s.lock);
    Block *b = s.table.find(tag, key, same);
    if (b == nullptr)
        return ROVA_ERR_NO_KEY;
    // The reference has to be taken before the lock goes: until then the writer cannot take the
    // entry out of this shard, so the view's own reference still stands. Later, the last reference
    // could be dropped between find and hold.
    tesk::view::hold(b);
    *entry_pp = &b->entry;
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_view_get(const tesk_view *view, uint32_t profile_id,
                                          const tesk_view_entry **entry_pp) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (view == nullptr || entry_pp == nullptr)
        return TESK_ERR_INVALID_ARG;
    // An identifier serves as its own tag, widened to 64 bits, so comparing tags is enough.
    return find_in(view->ids[tesk::view::shard_of(profile_id)], profile_id, uint64_t{profile_id}, tesk::view::ByTag{},
                   entry_pp);
}

extern "C" TESK_API tesk_rc tesk_view_get_by_name(const tesk_view *view, const char *name,
                                                  const tesk_view_entry **entry_pp) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (view == nullptr || name == nullptr || entry_pp == nullptr)
        return TESK_ERR_INVALID_ARG;
    // The name needs no NUL within its first TESK_NAME_SIZE - 1 bytes; a longer one is looked up
    // by those bytes alone.
    const std::string_view n(name, ::strnlen(name, TESK_NAME_SIZE - 1));
    const uint64_t tag = tesk::view::name_tag(n);
    return find_in(view->names[tesk::view::shard_of(tag)], tag, n, tesk::view::ByName{}, entry_pp);
}

extern "C" TESK_API tesk_rc tesk_view_get_by_if_index(const tesk_view *view, uint32_t if_index,
                                                      const tesk_view_entry **entry_pp) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (view == nullptr || entry_pp == nullptr)
        return TESK_ERR_INVALID_ARG;
    return find_in(view->intfs[tesk::view::shard_of(if_index)], if_index, uint64_t{if_index}, tesk::view::ByTag{},
                   entry_pp);
}

// The caller must already own a reference, since no lock guards the count here. The address must
// be one the view handed out: block_of() steps back from it, so a copied struct will not do.
extern "C" TESK_API void tesk_view_hold(const tesk_view_entry *entry) noexcept {
    if (entry != nullptr)
        tesk::view::hold(tesk::view::block_of(entry));
}

// Needs no view: an entry still held stays readable after delete_view(), which gives up only the
// view's reference.
extern "C" TESK_API void tesk_view_release(const tesk_view_entry *entry) noexcept {
    if (entry != nullptr)
        tesk::view::release(tesk::view::block_of(entry));
}

// Every id shard is locked shared at once, so that the list is the view at
// one moment: the writer changes one shard at a time and waits for it.
extern "C" TESK_API tesk_rc tesk_view_entries(const tesk_view *view, tesk_view_entry_list **list_pp) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (view == nullptr || list_pp == nullptr)
        return TESK_ERR_INVALID_ARG;
    const auto *ids = view->ids;
    // The locks are kept through both counting and filling, so the array sized from `count` fits
    // exactly.
    for (size_t i = 0; i < tesk::view::SHARDS; ++i)
        ids[i].lock.lock_shared();
    size_t count = 0;
    for (size_t i = 0; i < tesk::view::SHARDS; ++i)
        count += ids[i].table.size();
    auto *list = static_cast<tesk_view_entry_list *>(
        std::malloc(sizeof(tesk_view_entry_list) + sizeof(const tesk_view_entry *) * count));
    // A failed malloc() is reported only after the locks are released below.
    if (list != nullptr) {
        list->count = static_cast<uint32_t>(count);
        list->reserved = 0;
        size_t k = 0;
        for (size_t i = 0; i < tesk::view::SHARDS; ++i)
            ids[i].table.each([list, &k](Block *b) {
                tesk::view::hold(b);
                list->entries[k++] = &b->entry;
            });
    }
    // The test comes before the decrement, so the unsigned index runs from SHARDS - 1 to 0 without
    // wrapping.
    for (size_t i = tesk::view::SHARDS; i-- > 0;)
        ids[i].lock.unlock_shared();
    if (list == nullptr)
        return TESK_ERR_NO_MEMORY_VIEW;
    // Sorting needs no lock, as the references just taken keep the blocks alive and key_id does
    // not change.
    std::sort(list->entries, list->entries + list->count, [](const tesk_view_entry *a, const tesk_view_entry *b) {
        return tesk::view::block_of(a)->key_id < tesk::view::block_of(b)->key_id;
    });
    *list_pp = list;
    return 0;
}

// Gives back the list's reference to each entry, so a caller keeping one must hold it first.
extern "C" TESK_API void tesk_view_free_entries(tesk_view_entry_list *list) noexcept {
    if (list == nullptr)
        return;
    for (uint32_t i = 0; i < list->count; ++i)
        tesk_view_release(list->entries[i]);
    std::free(list);
}

extern "C" TESK_API uint32_t tesk_view_count(const tesk_view *view) noexcept {
    return view != nullptr ? view->count.load(std::memory_order_relaxed) : 0;
}
