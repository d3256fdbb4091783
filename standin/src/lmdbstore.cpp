// SPDX-License-Identifier: Apache-2.0
// The shared store: an LMDB environment in a directory, one named database
// per store text. Reads run in one read-only transaction that is renewed
// when a store call asks for the newest state; what they hand out points
// into the map. Writes run in one write transaction per batch, or per put
// or delete outside a batch.
#include <fcntl.h>
#include <lmdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "internal.h"

namespace standin {

namespace {

constexpr unsigned MAX_STORES = 128; // named databases of one environment
constexpr int WRITE_BUSY = -1;       // begin_write: another process holds the writers' turn (no LMDB code)
constexpr int READ_OVERTAKEN = -2;   // settle: writers kept overtaking a read transaction (no LMDB code)
constexpr int OVERTAKEN_TRIES = 1000;

// Renewals of read transactions in this process, of every store opened:
// the number of one names the state it read (a read generation) and is
// never given twice, not even by a store opened again.
uint64_t renewals = 0;

// A named database as this process knows it. `epoch` orders the handles by
// the time they became usable by every transaction; a read transaction
// renewed at epoch E may use those of epoch <= E.
struct Dbi {
    MDB_dbi dbi = 0;
    bool pending = false; // opened by the open write transaction, not yet committed
    uint64_t epoch = 0;
    MDB_cursor *cursor = nullptr; // the read cursor, bound to the read transaction
    uint64_t cursor_serial = 0;   // renewal it is bound to
    bool cursor_placed = false;   // the last move left it on an entry
};

// A size setting: `given` when set (standin_store_set_limits), else the
// environment variable `name` (a number with an optional k, m or g
// suffix), else `fallback`. False, with the error set, for a text that is
// not such a number.
bool setting(const char *name, uint64_t given, uint64_t fallback, uint64_t *out) {
    *out = fallback;
    if (given != 0) {
        *out = given;
        return true;
    }
    const char *text = std::getenv(name);
    if (text == nullptr || text[0] == '\0')
        return true;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    unsigned shift = 0;
    switch (*end) {
    case 'k':
    case 'K':
        shift = 10;
        break;
    case 'm':
    case 'M':
        shift = 20;
        break;
    case 'g':
    case 'G':
        shift = 30;
        break;
    default:
        break;
    }
    if (shift != 0)
        ++end;
    if (errno != 0 || end == text || text[0] == '-' || *end != '\0' || v == 0 || v > (UINT64_MAX >> shift)) {
        set_error(STANDIN_ERR_STORE, (std::string(name) + "=" + text + ": not a size").c_str());
        return false;
    }
    *out = static_cast<uint64_t>(v) << shift;
    return true;
}

// TESKROVA_STORE_WRITE_WAIT_MS, the default when unset. False, with the
// error set, for a text that is not a wait standin_store_set_write_wait()
// takes.
bool wait_setting(uint32_t *ms) {
    const char *text = std::getenv("TESKROVA_STORE_WRITE_WAIT_MS");
    if (text == nullptr || text[0] == '\0')
        return true;
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v == 0 || v > STANDIN_STORE_WRITE_WAIT_MAX_MS) {
        set_error(STANDIN_ERR_STORE, (std::string("TESKROVA_STORE_WRITE_WAIT_MS=") + text +
                                      ": not a wait of 1 to 86400000 milliseconds")
                                         .c_str());
        return false;
    }
    *ms = static_cast<uint32_t>(v);
    return true;
}

int compare(const MDB_val &a, std::string_view b) {
    const std::string_view av(static_cast<const char *>(a.mv_data), a.mv_size);
    // string_view compares as unsigned bytes, then the shorter first: the
    // order of LMDB's default key comparison.
    return av.compare(b);
}

// LMDB takes its input through non-const pointers but never writes
// through them.
MDB_val as_val(std::string_view s) {
    return MDB_val{s.size(), const_cast<char *>(s.data())};
}

class LmdbStore final : public Backend {
  public:
    ~LmdbStore() override {
        for (auto &[name, d] : dbis_)
            if (d.cursor != nullptr)
                mdb_cursor_close(d.cursor);
        if (wtxn_ != nullptr)
            mdb_txn_abort(wtxn_);
        if (rtxn_ != nullptr)
            mdb_txn_abort(rtxn_);
        if (env_ != nullptr)
            mdb_env_close(env_);
        for (int *fd : {&lockmdb_fd_, &lock_fd_, &subs_fd_, &dir_fd_})
            if (*fd >= 0)
                close(*fd);
        if (state().store_fd == dir_fd_) {
            state().store_fd = -1;
            state().subs_fd = -1;
        }
    }

    // 0, or the code with the error set. Nothing is made or opened before
    // the settings are found good.
    uint32_t open(const std::string &dir, uint64_t map_size, uint32_t max_readers) {
        uint64_t map = 0;
        uint64_t readers = 0;
        if (!setting("TESKROVA_STORE_MAP_SIZE", map_size, STANDIN_STORE_MAP_SIZE_DEFAULT, &map) ||
            !setting("TESKROVA_STORE_READERS", max_readers, STANDIN_STORE_READERS_DEFAULT, &readers))
            return STANDIN_ERR_STORE;
        const char *fault = map_size_fault(map);
        const bool is_map = fault != nullptr;
        if (is_map || (fault = readers_fault(readers)) != nullptr) {
            const bool given = is_map ? map_size != 0 : max_readers != 0;
            const std::string text = std::string(given ? "standin_store_set_limits "
                                                 : is_map ? "TESKROVA_STORE_MAP_SIZE="
                                                          : "TESKROVA_STORE_READERS=") +
                                     std::to_string(is_map ? map : readers) + ": " + fault;
            set_error(STANDIN_ERR_STORE, text.c_str());
            return STANDIN_ERR_STORE;
        }
        if (!wait_setting(&wait_ms_))
            return STANDIN_ERR_STORE;
        uint32_t code = open_store_dir(dir, &dir_fd_, &owner_);
        if (code != 0)
            return code;
        state().store_owner = owner_;
        state().store_fd = dir_fd_;
        for (const char *file : {"data.mdb", "lock.mdb"})
            if ((code = check_store_file(dir_fd_, file, dir + "/" + file, owner_)) != 0)
                return code;
        // The writers' turn is taken on a lock of our own, which can be
        // waited for with a limit (LMDB's own writer lock cannot).
        if ((code = check_store_file(dir_fd_, "write.lock", dir + "/write.lock", owner_)) != 0)
            return code;
        // The subscribers' sockets live beside the store. Checked before the
        // write lock is made, so that a refused subscribers/ leaves nothing
        // new behind.
        if ((code = open_store_subdir(dir_fd_, "subscribers", dir + "/subscribers", owner_, &subs_fd_)) != 0)
            return code;
        state().subs_fd = subs_fd_;
        lock_fd_ = openat(dir_fd_, "write.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock_fd_ < 0 || (code = check_store_file(dir_fd_, "write.lock", dir + "/write.lock", owner_)) != 0) {
            if (lock_fd_ < 0)
                set_error(STANDIN_ERR_STORE, (dir + "/write.lock: " + std::strerror(errno)).c_str());
            return STANDIN_ERR_STORE;
        }
        int rc = mdb_env_create(&env_);
        if (rc != 0) {
            env_ = nullptr;
            return fail(rc);
        }
        // LMDB opens its files by path: only through the checked descriptor,
        // so that the directory cannot be swapped under it. Without
        // /proc/self/fd there is no such path, and no open.
        const std::string path = fd_path(dir_fd_, "");
        if (access(path.c_str(), X_OK) != 0) {
            set_error(STANDIN_ERR_STORE, (dir + ": cannot be reached through its descriptor (" + path + ": " +
                                          std::strerror(errno) + ")")
                                             .c_str());
            return STANDIN_ERR_STORE;
        }
        if ((rc = mdb_env_set_mapsize(env_, static_cast<size_t>(map))) != 0 ||
            (rc = mdb_env_set_maxreaders(env_, static_cast<unsigned>(readers))) != 0 ||
            (rc = mdb_env_set_maxdbs(env_, MAX_STORES)) != 0 ||
            (rc = mdb_env_open(env_, path.c_str(), MDB_NOTLS, 0600)) != 0)
            return fail(rc);
        if ((code = back_reader_table(dir)) != 0)
            return code;
        // Slots of readers that died holding them.
        (void)check_readers();
        max_key_ = static_cast<size_t>(mdb_env_get_maxkeysize(env_));
        return 0;
    }

    // LMDB writes its reader table through a mapping of lock.mdb, a sparse
    // file: a slot on a page that a full file system cannot back would end
    // the process with SIGBUS. Its pages are allocated here instead, where
    // a full disk is an error. The descriptor stays open until the
    // environment closes: closing one would drop LMDB's locks on the file.
    uint32_t back_reader_table(const std::string &dir) {
        lockmdb_fd_ = openat(dir_fd_, "lock.mdb", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        int err = lockmdb_fd_ < 0 || fstat(lockmdb_fd_, &st) != 0 ? errno : 0;
        if (err == 0 && st.st_size > 0)
            err = posix_fallocate(lockmdb_fd_, 0, st.st_size);
        if (err == 0)
            return 0;
        set_error(STANDIN_ERR_STORE, (dir + "/lock.mdb: " + std::strerror(err)).c_str());
        return STANDIN_ERR_STORE;
    }

    bool copies() const noexcept override { return false; }

    uint32_t snapshot(std::string_view store, bool fresh) override {
        if ((!fresh || held_) && rtxn_live_ && !stale_)
            return 0;
        // The newest state is the one held when no batch was committed
        // since (by any process): the read transaction goes on, and so do
        // its cursors.
        if (fresh && rtxn_live_ && !stale_ && readable(store) != nullptr && newest(rtxn_))
            return 0;
        if (rtxn_live_) {
            mdb_txn_reset(rtxn_);
            rtxn_live_ = false;
        }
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

    uint32_t find(std::string_view store, std::string_view key, std::string_view *rec) override {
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

    uint32_t seek(std::string_view store, std::string_view key, bool after, StoreEntry *out) override {
        return seek_from(store, key, after, false, out);
    }

    uint32_t seek_at(std::string_view store, std::string_view key, StoreEntry *out) override {
        return seek_from(store, key, false, true, out);
    }

    // seek(), or with `at` seek_at(): a step (`after`) or a look at the key
    // the last seek found (`at`) starts from the cursor when it can.
    uint32_t seek_from(std::string_view store, std::string_view key, bool after, bool at, StoreEntry *out) {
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

    // One renewal of the read transaction: what it reads stays in the map,
    // unchanged, until the transaction is reset.
    uint64_t read_generation() const noexcept override { return rtxn_live_ && !stale_ ? serial_ : 0; }

    uint32_t put(std::string_view store, std::string_view key, std::string_view rec) override {
        if (key.empty() || key.size() > max_key_) {
            set_error(STANDIN_ERR_BAD_ARG, "LMDB keys are 1 to 511 bytes long");
            return STANDIN_ERR_BAD_ARG;
        }
        return write([&](MDB_txn *t) -> int {
            MDB_dbi dbi = 0;
            int rc = write_dbi(t, store, true, &dbi);
            if (rc != 0)
                return rc;
            MDB_val k = as_val(key);
            MDB_val v = as_val(rec);
            return mdb_put(t, dbi, &k, &v, 0);
        });
    }

    uint32_t erase(std::string_view store, std::string_view key) override {
        if (key.empty() || key.size() > max_key_)
            return ROVA_ERR_NO_KEY;
        return write([&](MDB_txn *t) -> int {
            MDB_dbi dbi = 0;
            int rc = write_dbi(t, store, false, &dbi);
            if (rc != 0)
                return rc;
            MDB_val k = as_val(key);
            return mdb_del(t, dbi, &k, nullptr);
        });
    }

    uint32_t count(std::string_view store, uint32_t *n) override {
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
        const uint32_t rc = with_read_txn(store, [&](MDB_txn *t, MDB_dbi dbi) {
            if (mdb_stat(t, dbi, &st) == 0)
                *n = static_cast<uint32_t>(st.ms_entries);
        });
        return rc == ROVA_ERR_NO_KEY ? 0 : rc;
    }

    uint32_t clear() override {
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
                if (rc == 0 && (rc = write_dbi(t, name, false, &dbi)) == 0)
                    rc = mdb_drop(t, dbi, 0);
            }
            return rc;
        });
    }

    uint32_t batch_begin() override {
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

    uint32_t batch_commit() override {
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

    uint32_t batch_abort() override {
        if (!batch_)
            return STANDIN_ERR_BATCH;
        batch_ = false;
        end_write(false);
        return 0;
    }

    bool in_batch() const noexcept override { return batch_; }

    // The read transaction is reset, so that LMDB may reuse the pages of the
    // state it held; the next store call takes the newest state.
    void release() noexcept override {
        held_ = false;
        if (rtxn_live_) {
            mdb_txn_reset(rtxn_);
            rtxn_live_ = false;
        }
    }

    // A reset transaction keeps its reader slot (MDB_NOTLS: the slot is the
    // transaction's until it ends): a process about to wait ends it, so
    // that a thousand idle subscribers hold no slot. The cursors stay, to
    // be renewed with the next transaction.
    void idle() noexcept override {
        release();
        if (rtxn_ != nullptr)
            mdb_txn_abort(rtxn_);
        rtxn_ = nullptr;
    }

    // The newest state, held: the handle of every store in it is opened
    // first (a handle opened later would not be usable in it), and a store
    // made between that and the snapshot is opened and the snapshot taken
    // again.
    uint32_t hold() override {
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
                if ((code = with_read_txn(name, [](MDB_txn *, MDB_dbi) {})) != 0 && code != ROVA_ERR_NO_KEY)
                    return code;
        }
    }

  private:
    // The result of a cursor move: the entry, STANDIN_ERR_END, or a code.
    uint32_t placed(Dbi *d, int rc, const MDB_val &k, const MDB_val &v, StoreEntry *out) {
        d->cursor_placed = rc == 0;
        if (rc == MDB_NOTFOUND)
            return STANDIN_ERR_END;
        if (rc != 0)
            return fail(rc);
        out->key = std::string_view(static_cast<const char *>(k.mv_data), k.mv_size);
        out->rec = std::string_view(static_cast<const char *>(v.mv_data), v.mv_size);
        return 0;
    }

    // Whether read transaction `t` may have read a meta page that two
    // commits overtook. A read transaction takes the newest transaction id,
    // then that transaction's meta page, which the commit after next
    // rewrites: a reader delayed between the two reads the later commit's
    // tree (or one half written) under the older id, and the next renewal
    // could go back in time. Once the newest meta is no further than one
    // commit ahead of `t`, the page `t` read was still its own.
    bool overtaken(MDB_txn *t) const {
        MDB_envinfo info;
        return mdb_env_info(env_, &info) == 0 && info.me_last_txnid > mdb_txn_id(t) + 1;
    }

    // Renews read transaction `t` (just begun or renewed) until no two
    // commits overtook it, at most OVERTAKEN_TRIES times (two commits take
    // far longer than a renewal, so a try more is all it ever takes). 0, or
    // READ_OVERTAKEN when the writers kept overtaking it: a failure, never a
    // state that might go back in time.
    int settle(MDB_txn *t) {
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
    bool newest(MDB_txn *t) const {
        MDB_envinfo info;
        return mdb_env_info(env_, &info) == 0 && info.me_last_txnid == mdb_txn_id(t);
    }

    // Maps an LMDB or system error to a code, keeping its text.
    uint32_t fail(int rc) {
        if (rc == WRITE_BUSY) {
            set_error(STANDIN_ERR_BUSY, busy_text_.c_str());
            return STANDIN_ERR_BUSY;
        }
        if (rc == READ_OVERTAKEN) {
            set_error(STANDIN_ERR_STORE, "a read transaction was overtaken by two commits 1000 times in a row");
            return STANDIN_ERR_STORE;
        }
        if (rc == MDB_READERS_FULL) {
            set_error(STANDIN_ERR_READERS_FULL, readers_text().c_str());
            return STANDIN_ERR_READERS_FULL;
        }
        const uint32_t code = rc == MDB_MAP_FULL ? STANDIN_ERR_MAP_FULL : STANDIN_ERR_STORE;
        set_error(code, write_reason(rc).c_str());
        return code;
    }

    // Who holds a full reader table, and the setting that makes it larger:
    // "all 126 reader slots are held (pids 41, 42, ...); TESKROVA_STORE_READERS
    // sets how many there are".
    std::string readers_text() {
        std::set<long> pids;
        (void)mdb_reader_list(
            env_,
            [](const char *line, void *ctx) -> int {
                char *end = nullptr;
                const long pid = std::strtol(line, &end, 10);
                if (end != line && pid > 0)
                    static_cast<std::set<long> *>(ctx)->insert(pid);
                return 0;
            },
            &pids);
        unsigned slots = 0;
        (void)mdb_env_get_maxreaders(env_, &slots);
        std::string held;
        unsigned named = 0;
        for (const long pid : pids)
            if (++named <= 16)
                held += (named == 1 ? "" : ", ") + std::to_string(pid);
        if (named > 16)
            held += ", ...";
        return "all " + std::to_string(slots) + " reader slots are held" +
               (pids.empty() ? std::string() : " (by " + std::to_string(pids.size()) + " processes, pids " + held + ")") +
               "; TESKROVA_STORE_READERS sets how many there are";
    }

    // The system's reason for a failed write. LMDB answers a short write
    // with EIO: a full file system or the file size limit, which the
    // evidence tells apart.
    std::string write_reason(int rc) const {
        const std::string data = state().store_dir + "/data.mdb";
        if (rc != EIO)
            return rc == ENOSPC || rc == EFBIG || rc == EDQUOT ? data + ": " + mdb_strerror(rc) : mdb_strerror(rc);
        struct statvfs fs;
        if (fstatvfs(dir_fd_, &fs) == 0 && fs.f_bavail == 0)
            return data + ": " + std::strerror(ENOSPC);
        struct rlimit lim;
        struct stat st;
        if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
            fstatat(dir_fd_, "data.mdb", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            static_cast<uint64_t>(st.st_size) + 65536 >= lim.rlim_cur)
            return data + ": " + std::strerror(EFBIG);
        return data + ": " + mdb_strerror(rc);
    }

    // Whether a failed transaction start is worth another try: stale reader
    // slots cleared, or the map grown by another process taken up.
    bool recover(int rc) {
        if (rc == MDB_READERS_FULL)
            return check_readers() || wait_for_slot();
        if (rc == MDB_MAP_RESIZED && wtxn_ == nullptr) {
            // Remapping moves the map: the read transaction goes first.
            if (rtxn_live_) {
                mdb_txn_reset(rtxn_);
                rtxn_live_ = false;
            }
            stale_ = true;
            return mdb_env_set_mapsize(env_, 0) == 0;
        }
        return false;
    }

    // The handle of `store` that the read transaction may use, or null.
    // (The handle found last is kept at hand: most calls read the store
    // the last one did.)
    Dbi *readable(std::string_view store) {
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
    void read_dbi_open(std::string_view store) {
        if (dbis_.count(store) != 0 || wtxn_ != nullptr)
            return;
        (void)with_read_txn(store, [](MDB_txn *, MDB_dbi) {});
    }

    // Runs `use` in a read transaction of its own with the handle of
    // `store`, opened when needed. ROVA_ERR_NO_KEY when the store does not
    // exist; 0 or a code otherwise.
    template <class Use> uint32_t with_read_txn(std::string_view store, Use use) {
        MDB_txn *t = nullptr;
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
        use(t, dbi);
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

    // The handle of `store` in write transaction `t`, created when `create`;
    // MDB_NOTFOUND when it does not exist and is not to be created.
    int write_dbi(MDB_txn *t, std::string_view store, bool create, MDB_dbi *dbi) {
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
    uint32_t begin_batch() {
        for (unsigned attempt = 0;; ++attempt) {
            int rc = begin_write(&wtxn_);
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
                const uint32_t code = with_read_txn(name, [](MDB_txn *, MDB_dbi) {});
                if (code != 0 && code != ROVA_ERR_NO_KEY)
                    return code;
            }
        }
    }

    // The stores in `t` whose handle this process has not opened.
    int unknown_stores(MDB_txn *t, std::vector<std::string> *out) {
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

    // Readers hold a slot only while they read (a waiting one gives it
    // back), so a full table empties by itself: waits up to a second for a
    // slot to come free. Whether one did.
    bool wait_for_slot() noexcept {
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            MDB_txn *probe = nullptr;
            if (mdb_txn_begin(env_, nullptr, MDB_RDONLY, &probe) == 0) {
                mdb_txn_abort(probe);
                return true;
            }
        }
        return false;
    }

    // Clears the slots of readers that died holding a snapshot, so that the
    // pages they pinned can be used again. Whether any was cleared.
    bool check_readers() noexcept {
        int dead = 0;
        return mdb_reader_check(env_, &dead) == 0 && dead > 0;
    }

    int begin_write(MDB_txn **t) {
        // A reader that died (or exited without letting go) would keep the
        // pages of every later write from being reused.
        (void)check_readers();
        int rc = lock_writer();
        if (rc != 0) {
            *t = nullptr;
            return rc;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            rc = mdb_txn_begin(env_, nullptr, 0, t);
            if (rc == 0 || !recover(rc))
                break;
        }
        if (rc != 0) {
            *t = nullptr;
            unlock_writer();
        }
        return rc;
    }

    // Takes the writers' turn, waiting at most the write wait for a writer
    // of another process to end its batch. 0, or WRITE_BUSY with the text
    // naming the process that holds it.
    int lock_writer() {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const int64_t wait = state().write_wait_ms != 0 ? state().write_wait_ms : wait_ms_;
        const auto start = std::chrono::steady_clock::now();
        auto pause = std::chrono::microseconds(100);
        while (fcntl(lock_fd_, F_SETLK, &fl) != 0) {
            if (errno != EACCES && errno != EAGAIN && errno != EINTR)
                return 0; // no such locks here: LMDB's own wait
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
        return 0;
    }

    void unlock_writer() noexcept {
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        (void)fcntl(lock_fd_, F_SETLK, &fl);
    }

    // Ends the write transaction; on commit the handles it opened become
    // usable by later read transactions, on abort they are gone.
    uint32_t end_write(bool commit) {
        const int rc = commit ? mdb_txn_commit(wtxn_) : (mdb_txn_abort(wtxn_), 0);
        wtxn_ = nullptr;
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

    // Runs `op` in the batch, or in a write transaction of its own. A
    // failure fails the batch (nothing of it will be stored); a missing key
    // does not.
    template <class Op> uint32_t write(Op op) {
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

  public:
    // At the process's exit: the read transaction ends and gives back its
    // reader slot, so that an exited process pins nothing.
    void exit_reader() noexcept override {
        for (auto &[name, d] : dbis_)
            if (d.cursor != nullptr) {
                mdb_cursor_close(d.cursor);
                d.cursor = nullptr;
            }
        if (rtxn_ != nullptr)
            mdb_txn_abort(rtxn_);
        rtxn_ = nullptr;
        rtxn_live_ = false;
    }

  private:
    MDB_env *env_ = nullptr;
    int dir_fd_ = -1;  // the store directory
    int lock_fd_ = -1; // its write.lock, held (F_WRLCK) while wtxn_ is open
    int lockmdb_fd_ = -1; // its lock.mdb, open for as long as the environment
    int subs_fd_ = -1; // its subscribers/
    uint32_t owner_ = 0;
    uint32_t wait_ms_ = STANDIN_STORE_WRITE_WAIT_DEFAULT_MS; // TESKROVA_STORE_WRITE_WAIT_MS
    size_t max_key_ = 511;
    MDB_txn *rtxn_ = nullptr; // the read transaction (reset when !rtxn_live_)
    bool rtxn_live_ = false;
    bool held_ = false;       // hold(): fresh reads keep rtxn_'s state
    bool stale_ = false;      // this process committed since the last renewal
    uint64_t rtxn_epoch_ = 0; // handles of epoch <= this are usable by rtxn_
    uint64_t serial_ = 0;     // the last renewal of rtxn_ (0: none yet)
    uint64_t epoch_ = 0;
    MDB_txn *wtxn_ = nullptr; // the write transaction: the batch's, or one put's
    bool batch_ = false;
    uint32_t batch_err_ = 0;
    std::map<std::string, Dbi, std::less<>> dbis_;
    std::map<std::string, Dbi, std::less<>>::iterator last_ = dbis_.end(); // readable()'s last find
    const char *last_text_ = nullptr; // the interned text last_ was found by, or null
    std::string busy_text_;
};

} // namespace

Backend *new_lmdb_backend(const std::string &dir, uint64_t map_size, uint32_t max_readers, uint32_t *code) {
    auto *b = new LmdbStore;
    *code = b->open(dir, map_size, max_readers);
    if (*code != 0) {
        delete b;
        return nullptr;
    }
    return b;
}

} // namespace standin
