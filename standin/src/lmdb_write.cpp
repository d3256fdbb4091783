// SPDX-License-Identifier: Apache-2.0
// The LMDB store's write side: the writers' turn, the write transaction of
// a batch or of one put or delete, and the handles of the stores it opens.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "lmdbstore.h"

namespace standin {

// Runs `op` in the batch, or in a write transaction of its own. A
// failure fails the batch (nothing of it will be stored); a missing key
// does not.
template <class Op> uint32_t LmdbStore::write(Op op) {
    release();
    if (batch_) {
        if (batch_err_ != 0)
            return batch_err_;
        const int rc = op(wtxn_);
        if (rc == MDB_NOTFOUND)
            return ROVA_ERR_NO_KEY;
        if (rc == MDB_MAP_FULL)
            (void)check_readers(); // for the next batch: this one is spoilt
        if (rc != 0)
            batch_err_ = fail(rc);
        return batch_err_;
    }
    // A map found full is tried once more after the dead readers' slots
    // are cleared: the pages they held may be all it lacked.
    for (int attempt = 0;; ++attempt) {
        int rc = begin_write(&wtxn_);
        if (rc != 0)
            return fail(rc);
        rc = op(wtxn_);
        if (rc != 0) {
            end_write(false);
            if (rc == MDB_MAP_FULL && attempt == 0 && check_readers())
                continue;
            return rc == MDB_NOTFOUND ? ROVA_ERR_NO_KEY : fail(rc);
        }
        const uint32_t code = end_write(true);
        if (code == STANDIN_ERR_MAP_FULL && attempt == 0 && check_readers())
            continue;
        return code;
    }
}

uint32_t LmdbStore::put(std::string_view store, std::string_view key, std::string_view rec) {
    if (key.empty() || key.size() > max_key_) {
        set_error(STANDIN_ERR_BAD_ARG, "LMDB keys are 1 to 511 bytes long");
        return STANDIN_ERR_BAD_ARG;
    }
    return write([&](MDB_txn *t) -> int {
        MDB_dbi dbi = 0;
        // Room first: making the store writes its root into the main tree.
        int rc = room_for(t, known_dbi(store), key.size() + rec.size());
        if (rc == 0)
            rc = write_dbi(t, store, true, &dbi);
        if (rc != 0)
            return rc;
        MDB_val k = as_val(key);
        MDB_val v = as_val(rec);
        rc = mdb_put(t, dbi, &k, &v, 0);
        room_used(t, dbi);
        return rc;
    });
}

uint32_t LmdbStore::erase(std::string_view store, std::string_view key) {
    if (key.empty() || key.size() > max_key_)
        return ROVA_ERR_NO_KEY;
    return write([&](MDB_txn *t) -> int {
        MDB_dbi dbi = 0;
        int rc = write_dbi(t, store, false, &dbi);
        if (rc == 0)
            rc = room_for(t, dbi, 0);
        if (rc != 0)
            return rc;
        MDB_val k = as_val(key);
        rc = mdb_del(t, dbi, &k, nullptr);
        room_used(t, dbi);
        return rc;
    });
}

uint32_t LmdbStore::count(std::string_view store, uint32_t *n) {
    *n = 0;
    MDB_stat st;
    if (wtxn_ != nullptr) {
        if (batch_err_ != 0)
            return batch_err_;
        MDB_dbi dbi = 0;
        int rc = write_dbi(wtxn_, store, false, &dbi);
        if (rc == 0)
            rc = mdb_stat(wtxn_, dbi, &st);
        if (rc == MDB_NOTFOUND)
            return 0;
        if (rc != 0)
            return fail(rc);
        *n = static_cast<uint32_t>(st.ms_entries);
        return 0;
    }
    // A read transaction of its own, so that the data handed out by the
    // last store call stays where it is.
    const uint32_t rc = with_read_txn(store, &st);
    if (rc == 0)
        *n = static_cast<uint32_t>(st.ms_entries);
    return rc == ROVA_ERR_NO_KEY ? 0 : rc;
}

uint32_t LmdbStore::clear() {
    if (batch_)
        (void)batch_abort();
    return write([&](MDB_txn *t) -> int {
        MDB_dbi main = 0;
        int rc = mdb_dbi_open(t, nullptr, 0, &main);
        MDB_cursor *c = nullptr;
        if (rc == 0)
            rc = mdb_cursor_open(t, main, &c);
        std::vector<std::string> names;
        MDB_val k, v;
        for (int r = rc == 0 ? mdb_cursor_get(c, &k, &v, MDB_FIRST) : rc; r == 0;
             r = mdb_cursor_get(c, &k, &v, MDB_NEXT))
            names.emplace_back(static_cast<const char *>(k.mv_data), k.mv_size);
        if (c != nullptr)
            mdb_cursor_close(c);
        for (const std::string &name : names) {
            MDB_dbi dbi = 0;
            if (rc == 0 && (rc = write_dbi(t, name, false, &dbi)) == 0 && (rc = room_for(t, dbi, 0)) == 0)
                rc = mdb_drop(t, dbi, 0);
        }
        return rc;
    });
}

uint32_t LmdbStore::batch_begin() {
    if (batch_)
        return STANDIN_ERR_BATCH;
    release();
    const uint32_t rc = begin_batch();
    if (rc != 0)
        return rc;
    batch_ = true;
    batch_err_ = 0;
    return 0;
}

uint32_t LmdbStore::batch_commit() {
    if (!batch_)
        return STANDIN_ERR_BATCH;
    batch_ = false;
    if (batch_err_ != 0) {
        end_write(false);
        return batch_err_;
    }
    const uint32_t rc = end_write(true);
    if (rc == STANDIN_ERR_MAP_FULL)
        (void)check_readers(); // for the next batch
    return rc;
}

uint32_t LmdbStore::batch_abort() {
    if (!batch_)
        return STANDIN_ERR_BATCH;
    batch_ = false;
    end_write(false);
    return 0;
}

// The handle of `store` when this process has opened it, else the main
// tree's (where making it writes).
MDB_dbi LmdbStore::known_dbi(std::string_view store) const {
    const auto it = dbis_.find(store);
    return it != dbis_.end() ? it->second.dbi : room_.main;
}

// The handle of `store` in write transaction `t`, created when `create`;
// MDB_NOTFOUND when it does not exist and is not to be created.
int LmdbStore::write_dbi(MDB_txn *t, std::string_view store, bool create, MDB_dbi *dbi) {
    const auto it = dbis_.find(store);
    if (it != dbis_.end()) {
        *dbi = it->second.dbi;
        return 0;
    }
    const int rc = mdb_dbi_open(t, std::string(store).c_str(), create ? MDB_CREATE : 0, dbi);
    if (rc != 0)
        return rc;
    Dbi d;
    d.dbi = *dbi;
    d.pending = true;
    dbis_.emplace(std::string(store), d);
    return 0;
}

// Starts the batch's write transaction with the handle of every store
// that exists open. LMDB's write transaction knows only the handles
// opened before it began, and a handle opened while it runs (by a read)
// would be refused by it; while it runs no other process can make a
// store, so the stores the reads of the batch may look at are those it
// began with. Handles missing at the start are opened, in a read
// transaction, and the write transaction is begun again: nothing has
// been read or written in it yet.
uint32_t LmdbStore::begin_batch() {
    for (unsigned attempt = 0;; ++attempt) {
        batch_wanted_ = true; // a batch's pages go through the map
        int rc = begin_write(&wtxn_);
        batch_wanted_ = false;
        if (rc != 0)
            return fail(rc);
        std::vector<std::string> missing;
        rc = unknown_stores(wtxn_, &missing);
        if (rc != 0) {
            end_write(false);
            return fail(rc);
        }
        // Each round opens at least one handle, of at most MAX_STORES.
        if (missing.empty() || attempt == MAX_STORES)
            return 0;
        end_write(false);
        for (const std::string &name : missing) {
            const uint32_t code = with_read_txn(name, nullptr);
            if (code != 0 && code != ROVA_ERR_NO_KEY)
                return code;
        }
    }
}

// The stores in `t` whose handle this process has not opened.
int LmdbStore::unknown_stores(MDB_txn *t, std::vector<std::string> *out) {
    MDB_dbi main = 0;
    MDB_cursor *c = nullptr;
    int rc = mdb_dbi_open(t, nullptr, 0, &main);
    if (rc == 0)
        rc = mdb_cursor_open(t, main, &c);
    if (rc != 0)
        return rc;
    MDB_val k, v;
    for (rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
        const std::string_view name(static_cast<const char *>(k.mv_data), k.mv_size);
        if (dbis_.find(name) == dbis_.end())
            out->emplace_back(name);
    }
    mdb_cursor_close(c);
    return rc == MDB_NOTFOUND ? 0 : rc;
}

int LmdbStore::begin_write(MDB_txn **t) {
    // A reader that died (or exited without letting go) would keep the
    // pages of every later write from being reused.
    (void)check_readers();
    int rc = lock_writer();
    if (rc != 0) {
        *t = nullptr;
        return rc;
    }
    if (batch_wanted_)
        reopen_for_writes();
    if (env_ == nullptr) {
        unlock_writer();
        *t = nullptr;
        return EIO; // the environment could not be opened again
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        rc = mdb_txn_begin(env_, nullptr, 0, t);
        if (rc == 0 || !recover(rc))
            break;
    }
    if (rc == 0 && (rc = room_begin(*t)) != 0)
        mdb_txn_abort(*t);
    if (rc != 0) {
        *t = nullptr;
        room_end();
        unlock_writer();
    }
    return rc;
}

// Takes the writers' turn, waiting at most the write wait for a writer
// of another process to end its batch. 0, or WRITE_BUSY with the text
// naming the process that holds it.
int LmdbStore::lock_writer() {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const int64_t wait = state().write_wait_ms != 0 ? state().write_wait_ms : wait_ms_;
    const auto start = std::chrono::steady_clock::now();
    auto pause = std::chrono::microseconds(100);
    while (fcntl(lock_fd_, F_SETLK, &fl) != 0) {
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            turn_ = true;
            return 0; // no such locks here: LMDB's own wait
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (waited.count() >= wait) {
            struct flock held = fl;
            const bool known = fcntl(lock_fd_, F_GETLK, &held) == 0 && held.l_type != F_UNLCK;
            busy_text_ = "another process" +
                         (known ? std::string(" (pid ") + std::to_string(held.l_pid) + ")" : std::string()) +
                         " holds the store: its batch did not end within " + std::to_string(wait) + " ms";
            return WRITE_BUSY;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    turn_ = true;
    return 0;
}

void LmdbStore::unlock_writer() noexcept {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    (void)fcntl(lock_fd_, F_SETLK, &fl);
    turn_ = false;
}

// Ends the write transaction; on commit the handles it opened become
// usable by later read transactions, on abort they are gone.
uint32_t LmdbStore::end_write(bool commit) {
    // The commit's own pages (its free list, the stores' roots) get their
    // room first; without it the transaction is dropped.
    int rc = commit ? room_commit() : 0;
    if (rc != 0)
        commit = false;
    if (commit)
        rc = mdb_txn_commit(wtxn_);
    else
        mdb_txn_abort(wtxn_);
    wtxn_ = nullptr;
    room_end();
    unlock_writer();
    const bool kept = commit && rc == 0;
    for (auto it = dbis_.begin(); it != dbis_.end();) {
        if (!it->second.pending) {
            ++it;
        } else if (kept) {
            it->second.pending = false;
            it->second.epoch = ++epoch_;
            ++it;
        } else {
            if (it == last_)
                last_ = dbis_.end();
            it = dbis_.erase(it);
        }
    }
    if (kept)
        stale_ = true; // this process's reads move on to its own writes
    return rc != 0 ? fail(rc) : 0;
}
} // namespace standin
