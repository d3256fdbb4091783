// SPDX-License-Identifier: Apache-2.0
// The live view's writer calls: open, apply, resync, close.
//
// Each reads the store first, into new blocks no reader can see, then puts
// the changes in place (index.cpp), then reports them, and only then lets go
// of the entries it replaced: a callback sees a view that already holds the
// change and may look it up.
#include <cstdlib>
#include <new>

#include "frame/log.h"
#include "view/read.h"
#include "view/view.h"

namespace {

using tesk::view::Block;
using tesk::view::Blocks;
using tesk::view::Change;
using tesk::view::Changes;

void report(const Changes &changes, tesk_view_change_fn on_change, void *ctx) noexcept {
    if (on_change == nullptr)
        return;
    for (const Change &c : changes) {
        tesk_view_change r{};
        r.kind = c.old_b == nullptr ? TESK_VIEW_ADDED : c.new_b == nullptr ? TESK_VIEW_REMOVED : TESK_VIEW_CHANGED;
        r.parts = c.parts;
        r.profile_id = c.id;
        r.old_entry = c.old_b != nullptr ? &c.old_b->entry : nullptr;
        r.new_entry = c.new_b != nullptr ? &c.new_b->entry : nullptr;
        on_change(ctx, &r);
    }
}

// Puts the changes in place and reports them; the replaced entries lose the
// view's reference afterwards. On failure the new entries are released and
// the view is as it was.
tesk_rc finish(tesk_view *v, const Changes &changes, tesk_view_change_fn on_change, void *ctx) noexcept {
    const tesk_rc rc = tesk::view::commit(v, changes);
    if (rc != 0) {
        for (const Change &c : changes)
            if (c.new_b != nullptr)
                tesk::view::release(c.new_b);
        return rc;
    }
    report(changes, on_change, ctx);
    for (const Change &c : changes)
        if (c.old_b != nullptr)
            tesk::view::release(c.old_b);
    return 0;
}

// The change from `o` to `n` (either null) of profile `id`; false when
// there is none (`n`, alike, is released then).
bool change_of(uint32_t id, Block *o, Block *n, Change *c) noexcept {
    if (o == nullptr && n == nullptr)
        return false;
    uint32_t parts = TESK_VIEW_PART_ALL;
    if (o != nullptr && n != nullptr) {
        parts = tesk::view::differing_parts(o->entry, n->entry);
        if (parts == 0) {
            tesk::view::release(n);
            return false;
        }
    }
    *c = Change{id, o, n, parts};
    return true;
}

// The entry the view holds for `id` (the writer's read, no hold).
Block *held(const tesk_view *v, uint32_t id) noexcept {
    return v->ids[tesk::view::shard_of(id)].table.find(id, uint64_t{id}, tesk::view::ByTag{});
}

// The changes from the held entries to `fresh` (both by ascending id) into
// `out`, which has room for them; `fresh` is emptied, its blocks moved into
// the changes or released.
void diff(const Blocks &old, Blocks *fresh, Changes *out) noexcept {
    size_t i = 0;
    size_t j = 0;
    while (i < old.size() || j < fresh->size()) {
        Block *o = i < old.size() ? old[i] : nullptr;
        Block *n = j < fresh->size() ? (*fresh)[j] : nullptr;
        if (o != nullptr && n != nullptr && o->key_id != n->key_id) {
            if (o->key_id < n->key_id)
                n = nullptr;
            else
                o = nullptr;
        }
        i += o != nullptr ? 1 : 0;
        j += n != nullptr ? 1 : 0;
        Change c{};
        if (change_of(o != nullptr ? o->key_id : n->key_id, o, n, &c))
            (void)out->push(c); // within the room reserved
    }
    fresh->clear();
}

tesk_rc resync(const char *fn, tesk_view *v, tesk_view_change_fn on_change, void *ctx) noexcept {
    Blocks fresh;
    tesk_rc rc = tesk::view::read_all(fn, &fresh);
    if (rc != 0)
        return rc;
    Blocks old;
    Changes changes;
    rc = tesk::view::held_blocks(v, &old);
    if (rc == 0 && !changes.reserve(old.size() + fresh.size()))
        rc = TESK_ERR_NO_MEMORY_VIEW;
    if (rc != 0) {
        tesk::view::release_all(&fresh);
        return rc;
    }
    diff(old, &fresh, &changes); // no allocation: the room is reserved
    return finish(v, changes, on_change, ctx);
}

// The profile a notification names; false when it names none.
bool named_profile(const nubo_msg *msg, uint32_t kind, uint32_t *id) noexcept {
    tesk_notif_iter it{};
    if (tesk_get_notif_iter(msg, &it) != 0)
        return false;
    if (kind == TESK_NOTIF_KIND_PROFILE) {
        tesk_profile_summary s{};
        if (tesk_iter_get_profile_info(&it, &s) != 0)
            return false;
        *id = s.profile_id;
        return true;
    }
    if (kind != TESK_NOTIF_KIND_UPDATE_DELETE)
        return false;
    // One decode says both the identifier and whether the notice has one.
    tesk_update_delete_notice notice{};
    if (tesk_decode_update_delete_notification(msg, &notice) != 0 ||
        (notice.present & TESK_NOTICE_HAS_PROFILE_ID) == 0)
        return false;
    *id = notice.profile_id;
    return true;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_view_open(tesk_view **view_pp) noexcept {
    static constexpr const char *FN = "tesk_view_open";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (view_pp == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for view_pp");
        return TESK_ERR_INVALID_ARG;
    }
    tesk_view *v = tesk::view::new_view();
    if (v == nullptr)
        return TESK_ERR_NO_MEMORY_VIEW;
    const tesk_rc rc = resync(FN, v, nullptr, nullptr);
    if (rc != 0) {
        tesk::view::delete_view(v);
        return rc;
    }
    TESK_TRACE(FN, "Opened a view of %u profiles\n", tesk_view_count(v));
    *view_pp = v;
    return 0;
}

extern "C" TESK_API tesk_rc tesk_view_apply(tesk_view *view, const nubo_msg *msg, tesk_view_change_fn on_change,
                                            void *ctx) noexcept {
    static constexpr const char *FN = "tesk_view_apply";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (view == nullptr || msg == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for either view or msg");
        return TESK_ERR_INVALID_ARG;
    }
    uint32_t kind = TESK_NOTIF_KIND_UNKNOWN;
    (void)tesk_get_notif_kind(msg, &kind);
    if (kind == TESK_NOTIF_KIND_UNKNOWN) {
        TESK_ERROR(FN, "Not a notification: the view is unchanged");
        return TESK_ERR_BAD_MESSAGE;
    }
    uint32_t id = 0;
    if (!named_profile(msg, kind, &id)) {
        TESK_TRACE(FN, "Notification of kind %u names no profile: resync\n", kind);
        return resync(FN, view, on_change, ctx);
    }
    TESK_TRACE(FN, "Profile id: %u\n", id);
    Block *n = nullptr;
    const tesk_rc rc = tesk::view::read_one(FN, id, &n);
    if (rc != 0)
        return rc;
    Change c{};
    if (!change_of(id, held(view, id), n, &c))
        return 0;
    Changes changes;
    if (!changes.push(c)) {
        if (n != nullptr)
            tesk::view::release(n);
        return TESK_ERR_NO_MEMORY_VIEW;
    }
    return finish(view, changes, on_change, ctx);
}

extern "C" TESK_API tesk_rc tesk_view_resync(tesk_view *view, tesk_view_change_fn on_change, void *ctx) noexcept {
    static constexpr const char *FN = "tesk_view_resync";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    if (view == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for view");
        return TESK_ERR_INVALID_ARG;
    }
    return resync(FN, view, on_change, ctx);
}

extern "C" TESK_API void tesk_view_close(tesk_view *view) noexcept {
    TESK_REFUSE_REENTRY();
    tesk::view::delete_view(view);
}
