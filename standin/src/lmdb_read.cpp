// SPDX-License-Identifier: Apache-2.0
// The LMDB store's read side: the read transaction, its renewals, and the
// lookups and cursor moves of the store calls.
#include "lmdbstore.h"

namespace standin {

namespace {

// Renewals of read transactions in this process, of every store opened:
// the number of one names the state it read (a read generation) and is
// never given twice, not even by a store opened again.
uint64_t renewals = 0;

} // namespace

uint32_t LmdbStore::snapshot(std::string_view store, bool fresh) {
    if ((!fresh || held_) && rtxn_live_ && !stale_)
        return 0;
    if (env_ == nullptr)
        return fail(EIO); // the environment could not be opened again for a batch
    // The newest state is the one held when no batch was committed
    // since (by any process): the read transaction goes on, and so do
    // its cursors.
    if (fresh && rtxn_live_ && !stale_ && readable(store) != nullptr && newest(rtxn_))
        return 0;
    end_read();
    (void)read_dbi_open(store);
    int rc = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        rc = rtxn_ != nullptr ? mdb_txn_renew(rtxn_) : mdb_txn_begin(env_, nullptr, MDB_RDONLY, &rtxn_);
        if (rc == 0)
            rc = settle(rtxn_);
        if (rc == 0) {
            rtxn_live_ = true;
            stale_ = false;
            rtxn_epoch_ = epoch_;
            serial_ = ++renewals;
            return 0;
        }
        if (rtxn_ != nullptr) {
            mdb_txn_abort(rtxn_);
            rtxn_ = nullptr;
        }
        if (!recover(rc))
            break;
    }
    return fail(rc);
}

uint32_t LmdbStore::find(std::string_view store, std::string_view key, std::string_view *rec) {
    Dbi *d = readable(store);
    if (d == nullptr || key.empty() || key.size() > max_key_)
        return ROVA_ERR_NO_KEY;
    MDB_val k = as_val(key);
    MDB_val v{0, nullptr};
    const int rc = mdb_get(rtxn_, d->dbi, &k, &v);
    if (rc == MDB_NOTFOUND)
        return ROVA_ERR_NO_KEY;
    if (rc != 0)
        return fail(rc);
    *rec = std::string_view(static_cast<const char *>(v.mv_data), v.mv_size);
    return 0;
}

uint32_t LmdbStore::seek(std::string_view store, std::string_view key, bool after, StoreEntry *out) {
    return seek_from(store, key, after, false, out);
}

uint32_t LmdbStore::seek_at(std::string_view store, std::string_view key, StoreEntry *out) {
    return seek_from(store, key, false, true, out);
}

// seek(), or with `at` seek_at(): a step (`after`) or a look at the key
// the last seek found (`at`) starts from the cursor when it can.
uint32_t LmdbStore::seek_from(std::string_view store, std::string_view key, bool after, bool at, StoreEntry *out) {
    Dbi *d = readable(store);
    if (d == nullptr)
        return STANDIN_ERR_END;
    int rc = 0;
    if (d->cursor == nullptr)
        rc = mdb_cursor_open(rtxn_, d->dbi, &d->cursor);
    else if (d->cursor_serial != serial_)
        rc = mdb_cursor_renew(rtxn_, d->cursor);
    if (rc != 0) {
        if (d->cursor != nullptr)
            mdb_cursor_close(d->cursor);
        d->cursor = nullptr;
        return fail(rc);
    }
    // Where the last seek left the cursor in this same state: a step
    // from there needs no search, and neither does a look at the very
    // entry it stands on (seek_at).
    MDB_val k{0, nullptr};
    MDB_val v{0, nullptr};
    if ((after || at) && d->cursor_serial == serial_ && d->cursor_placed &&
        mdb_cursor_get(d->cursor, &k, &v, MDB_GET_CURRENT) == 0 && compare(k, key) == 0) {
        if (after)
            rc = mdb_cursor_get(d->cursor, &k, &v, MDB_NEXT);
        return placed(d, rc, k, v, out);
    }
    d->cursor_serial = serial_;
    // LMDB seeks with keys of 1 to 511 bytes: a longer probe starts at
    // its longest prefix, an empty one at the first key; the steps below
    // pass over the keys before the probe (and the probe itself when
    // `after`). A whole probe of 1 to 511 bytes needs none when not
    // `after`: MDB_SET_RANGE lands on the first key >= it, in the order
    // of compare().
    const bool whole = !key.empty() && key.size() <= max_key_;
    k = as_val(key.substr(0, max_key_));
    rc = mdb_cursor_get(d->cursor, &k, &v, key.empty() ? MDB_FIRST : MDB_SET_RANGE);
    if (!after && whole)
        return placed(d, rc, k, v, out);
    while (rc == 0 && (after ? compare(k, key) <= 0 : compare(k, key) < 0))
        rc = mdb_cursor_get(d->cursor, &k, &v, MDB_NEXT);
    return placed(d, rc, k, v, out);
}

// The result of a cursor move: the entry, STANDIN_ERR_END, or a code.
uint32_t LmdbStore::placed(Dbi *d, int rc, const MDB_val &k, const MDB_val &v, StoreEntry *out) {
    moved_ = d;
    moved_serial_ = serial_;
    d->cursor_placed = rc == 0;
    d->mark = rc == 0 ? ++marks_ : 0;
    out->mark = d->mark;
    if (rc == MDB_NOTFOUND)
        return STANDIN_ERR_END;
    if (rc != 0)
        return fail(rc);
    out->key = std::string_view(static_cast<const char *>(k.mv_data), k.mv_size);
    out->rec = std::string_view(static_cast<const char *>(v.mv_data), v.mv_size);
    return 0;
}

// The read transaction is reset, so that LMDB may reuse the pages of the
// state it held; the next store call takes the newest state.
void LmdbStore::release() noexcept {
    held_ = false;
    end_read();
}

// A reset transaction keeps its reader slot (MDB_NOTLS: the slot is the
// transaction's until it ends): a process about to wait ends it, so that a
// thousand idle subscribers hold no slot. The cursors stay, to be renewed
// with the next transaction.
void LmdbStore::idle() noexcept {
    release();
    if (rtxn_ != nullptr)
        mdb_txn_abort(rtxn_);
    rtxn_ = nullptr;
}

// The newest state, held: the handle of every store in it is opened first
// (a handle opened later would not be usable in it), and a store made
// between that and the snapshot is opened and the snapshot taken again.
uint32_t LmdbStore::hold() {
    if (batch_)
        return STANDIN_ERR_BATCH;
    release();
    for (unsigned attempt = 0;; ++attempt) {
        std::vector<std::string> missing;
        uint32_t code = snapshot(std::string_view(), true);
        if (code == 0 && unknown_stores(rtxn_, &missing) != 0)
            code = fail(MDB_BAD_TXN);
        if (code != 0)
            return code;
        if (missing.empty() || attempt == MAX_STORES) {
            held_ = true;
            return 0;
        }
        release();
        for (const std::string &name : missing)
            if ((code = with_read_txn(name, nullptr)) != 0 && code != ROVA_ERR_NO_KEY)
                return code;
    }
}

// Resets the live read transaction; the iterators first copy their
// positions out of the map it held.
void LmdbStore::end_read() noexcept {
    if (rtxn_live_) {
        keep_positions();
        mdb_txn_reset(rtxn_);
        rtxn_live_ = false;
    }
}

// A walk's step: MDB_NEXT from where the seek of `mark` left the cursor,
// when nothing moved it since in this state; else a seek after `key`.
uint32_t LmdbStore::step(std::string_view store, std::string_view key, uint64_t mark, StoreEntry *out) {
    Dbi *d = readable(store);
    if (d != nullptr && mark != 0 && d->mark == mark && d->cursor_placed && d->cursor_serial == serial_) {
        MDB_val k{0, nullptr};
        MDB_val v{0, nullptr};
        return placed(d, mdb_cursor_get(d->cursor, &k, &v, MDB_NEXT), k, v, out);
    }
    return seek_from(store, key, true, false, out);
}

// Whether read transaction `t` may have read a meta page that two
// commits overtook. A read transaction takes the newest transaction id,
// then that transaction's meta page, which the commit after next
// rewrites: a reader delayed between the two reads the later commit's
// tree (or one half written) under the older id, and the next renewal
// could go back in time. Once the newest meta is no further than one
// commit ahead of `t`, the page `t` read was still its own.
bool LmdbStore::overtaken(MDB_txn *t) const {
    MDB_envinfo info;
    return mdb_env_info(env_, &info) == 0 && info.me_last_txnid > mdb_txn_id(t) + 1;
}

// Renews read transaction `t` (just begun or renewed) until no two
// commits overtook it, at most OVERTAKEN_TRIES times (two commits take
// far longer than a renewal, so a try more is all it ever takes). 0, or
// READ_OVERTAKEN when the writers kept overtaking it: a failure, never a
// state that might go back in time.
int LmdbStore::settle(MDB_txn *t) {
    for (int tries = 0; overtaken(t); ++tries) {
        if (tries == OVERTAKEN_TRIES)
            return READ_OVERTAKEN;
        mdb_txn_reset(t);
        if (const int rc = mdb_txn_renew(t); rc != 0)
            return rc;
    }
    return 0;
}

// Whether read transaction `t` reads the last committed state.
bool LmdbStore::newest(MDB_txn *t) const {
    MDB_envinfo info;
    return mdb_env_info(env_, &info) == 0 && info.me_last_txnid == mdb_txn_id(t);
}

// The handle of `store` that the read transaction may use, or null.
// (The handle found last is kept at hand: most calls read the store
// the last one did.)
Dbi *LmdbStore::readable(std::string_view store) {
    if (last_ == dbis_.end() || store.data() != last_text_ || store.size() != last_->first.size()) {
        if (last_ == dbis_.end() || last_->first != store)
            last_ = dbis_.find(store);
        // An interned text is known by its address from now on.
        last_text_ = last_ != dbis_.end() && known_text(store) ? store.data() : nullptr;
    }
    if (last_ == dbis_.end() || last_->second.pending || last_->second.epoch > rtxn_epoch_)
        return nullptr;
    return &last_->second;
}

// Opens the handle of an existing `store` for reading, in a short
// transaction of its own. Not inside a batch: its write transaction
// could not use a handle opened after it began, and the batch began
// with the handle of every store there is (a store the batch created
// is not committed yet, and other writers wait for its end).
void LmdbStore::read_dbi_open(std::string_view store) {
    if (dbis_.count(store) != 0 || wtxn_ != nullptr)
        return;
    (void)with_read_txn(store, nullptr);
}

// Opens the handle of `store` when needed, in a read transaction of its
// own, and gives the store's statistics in *st (when not null). ROVA_ERR_NO_KEY when the store does not
// exist; 0 or a code otherwise.
uint32_t LmdbStore::with_read_txn(std::string_view store, MDB_stat *st) {
    MDB_txn *t = nullptr;
    if (env_ == nullptr)
        return fail(EIO);
    int rc = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        rc = mdb_txn_begin(env_, nullptr, MDB_RDONLY, &t);
        if (rc == 0)
            rc = settle(t);
        if (rc != 0 && t != nullptr) {
            mdb_txn_abort(t);
            t = nullptr;
        }
        if (rc == 0 || !recover(rc))
            break;
    }
    if (rc != 0)
        return fail(rc);
    const auto it = dbis_.find(store);
    MDB_dbi dbi = 0;
    bool opened = false;
    if (it != dbis_.end() && !it->second.pending) {
        dbi = it->second.dbi;
    } else if (wtxn_ != nullptr) {
        mdb_txn_abort(t);
        return ROVA_ERR_NO_KEY;
    } else {
        rc = mdb_dbi_open(t, std::string(store).c_str(), 0, &dbi);
        if (rc != 0) {
            mdb_txn_abort(t);
            return rc == MDB_NOTFOUND ? ROVA_ERR_NO_KEY : fail(rc);
        }
        opened = true;
    }
    if (st != nullptr && mdb_stat(t, dbi, st) != 0)
        st->ms_entries = 0;
    // Committed, so that a handle opened here stays open.
    rc = mdb_txn_commit(t);
    if (rc != 0)
        return fail(rc);
    if (opened) {
        Dbi d;
        d.dbi = dbi;
        d.epoch = ++epoch_;
        dbis_.emplace(std::string(store), d);
    }
    return 0;
}
} // namespace standin
