// SPDX-License-Identifier: Apache-2.0
// The shared store: an LMDB environment in a directory, one named database
// per store text. Reads run in one read-only transaction that is renewed
// when a store call asks for the newest state; what they hand out points
// into the map. Writes run in one write transaction per batch, or per put
// or delete outside a batch.
//
// The class is one backend, its work in four files: the environment
// (lmdbstore.cpp: settings, open, errors), the read side (lmdb_read.cpp),
// the write side (lmdb_write.cpp) and the room of a write transaction
// that writes through the map (lmdb_room.cpp).
#ifndef TESKROVA_STANDIN_LMDBSTORE_H
#define TESKROVA_STANDIN_LMDBSTORE_H

#include <lmdb.h>

#include <utility>
#include <vector>

#include "internal.h"

#pragma GCC visibility push(hidden)

namespace standin {

constexpr unsigned MAX_STORES = 128; // named databases of one environment
constexpr int WRITE_BUSY = -1;       // begin_write: another process holds the writers' turn (no LMDB code)
constexpr int READ_OVERTAKEN = -2;   // settle: writers kept overtaking a read transaction (no LMDB code)
constexpr int OVERTAKEN_TRIES = 1000;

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
    uint64_t mark = 0;            // that move's mark (StoreEntry::mark), 0 when not placed
};

inline int compare(const MDB_val &a, std::string_view b) {
    const std::string_view av(static_cast<const char *>(a.mv_data), a.mv_size);
    // string_view compares as unsigned bytes, then the shorter first: the
    // order of LMDB's default key comparison.
    return av.compare(b);
}

// LMDB takes its input through non-const pointers but never writes
// through them.
inline MDB_val as_val(std::string_view s) {
    return MDB_val{s.size(), const_cast<char *>(s.data())};
}

// The file blocks a write transaction through the map may write into,
// allocated ahead of it (lmdb_room.cpp). Pages, not bytes.
struct Room {
    bool on = false;          // the open write transaction writes through the map
    bool backed = false;      // [0, begin) was allocated for it
    size_t psize = 4096;
    uint64_t map = 0;         // pages of the map
    uint64_t begin = 0;       // pages of the state it began from
    uint64_t reserved = 0;    // [0, reserved) allocated, when backed
    uint64_t writable = 0;    // [0, writable) of the map made writable
    uint64_t sum = 0;         // the bounds of its puts and deletes so far, summed
    uint64_t overflow = 0;    // the overflow pages of the values it put
    uint64_t peak = 0;        // the most pages its trees held after one of them
    MDB_dbi main = 0;         // the main tree, which holds the stores' roots
    std::vector<std::pair<MDB_dbi, uint64_t>> trees; // pages of each tree it wrote
};

class LmdbStore final : public Backend {
  public:
    ~LmdbStore() override;
    // 0, or the code with the error set. Nothing is made or opened before
    // the settings are found good.
    uint32_t open(const std::string &dir, uint64_t map_size, uint32_t max_readers);

    bool copies() const noexcept override { return false; }
    // The read side.
    uint32_t snapshot(std::string_view store, bool fresh) override;
    uint32_t find(std::string_view store, std::string_view key, std::string_view *rec) override;
    uint32_t seek(std::string_view store, std::string_view key, bool after, StoreEntry *out) override;
    uint32_t seek_at(std::string_view store, std::string_view key, StoreEntry *out) override;
    uint32_t step(std::string_view store, std::string_view key, uint64_t mark, StoreEntry *out) override;
    // One renewal of the read transaction: what it reads stays in the map,
    // unchanged, until the transaction is reset.
    uint64_t read_generation() const noexcept override { return rtxn_live_ && !stale_ ? serial_ : 0; }
    // What quick_step() did: stepped to an entry, stepped past the last
    // one, or nothing (step() answers then).
    enum class Quick { Entry, End, None };
    // A walk's step with no lookup at all, for rova_getnext's common case:
    // the cursor that moved last, still on the entry of `mark`, in read
    // generation `gen`, which is still live and not overtaken by this
    // process's own commit. A failed move leaves the cursor unplaced, so
    // that step() seeks after the position. Inline: it is most of a step.
    Quick quick_step(uint64_t mark, uint64_t gen, StoreEntry *out) noexcept {
        if (!rtxn_live_ || stale_ || gen != serial_ || moved_serial_ != serial_ || moved_->mark != mark)
            return Quick::None;
        MDB_val k{0, nullptr};
        MDB_val v{0, nullptr};
        const int rc = mdb_cursor_get(moved_->cursor, &k, &v, MDB_NEXT);
        if (rc == 0) {
            moved_->mark = out->mark = ++marks_;
            out->key = std::string_view(static_cast<const char *>(k.mv_data), k.mv_size);
            out->rec = std::string_view(static_cast<const char *>(v.mv_data), v.mv_size);
            return Quick::Entry;
        }
        moved_->cursor_placed = false;
        moved_->mark = 0;
        return rc == MDB_NOTFOUND ? Quick::End : Quick::None;
    }
    void release() noexcept override;
    void idle() noexcept override;
    uint32_t hold() override;
    void exit_reader() noexcept override;

    // The write side.
    uint32_t put(std::string_view store, std::string_view key, std::string_view rec) override;
    uint32_t erase(std::string_view store, std::string_view key) override;
    uint32_t count(std::string_view store, uint32_t *n) override;
    uint32_t clear() override;
    uint32_t batch_begin() override;
    uint32_t batch_commit() override;
    uint32_t batch_abort() override;
    bool in_batch() const noexcept override { return batch_; }

  private:
    // The environment (lmdbstore.cpp).
    uint32_t fail(int rc);
    std::string readers_text();
    std::string write_reason(int rc) const;
    bool recover(int rc);
    bool wait_for_slot() noexcept;
    bool check_readers() noexcept;
    uint32_t back_reader_table(const std::string &dir);
    int open_env(bool writemap);
    void reopen_for_writes();
    bool writemap_fits() const;
    int map_writable(bool on, uint64_t bytes) noexcept;
    void find_map() noexcept;

    // The read side (lmdb_read.cpp).
    uint32_t seek_from(std::string_view store, std::string_view key, bool after, bool at, StoreEntry *out);
    uint32_t placed(Dbi *d, int rc, const MDB_val &k, const MDB_val &v, StoreEntry *out);
    void end_read() noexcept;
    bool overtaken(MDB_txn *t) const;
    int settle(MDB_txn *t);
    bool newest(MDB_txn *t) const;
    Dbi *readable(std::string_view store);
    void read_dbi_open(std::string_view store);
    uint32_t with_read_txn(std::string_view store, MDB_stat *st);

    // The write side (lmdb_write.cpp).
    int write_dbi(MDB_txn *t, std::string_view store, bool create, MDB_dbi *dbi);
    MDB_dbi known_dbi(std::string_view store) const;
    uint32_t begin_batch();
    int unknown_stores(MDB_txn *t, std::vector<std::string> *out);
    int begin_write(MDB_txn **t);
    int lock_writer();
    void unlock_writer() noexcept;
    uint32_t end_write(bool commit);
    template <class Op> uint32_t write(Op op);

    // The room of a write transaction through the map (lmdb_room.cpp).
    int room_begin(MDB_txn *t);
    int room_for(MDB_txn *t, MDB_dbi dbi, size_t bytes);
    void room_used(MDB_txn *t, MDB_dbi dbi);
    int room_commit();
    void room_end() noexcept;
    int room_grow(uint64_t need);
    uint64_t room_bound(uint64_t next) const;

    MDB_env *env_ = nullptr;
    std::string env_path_;   // the store directory through its descriptor
    uint64_t map_bytes_ = 0;   // the map size setting
    unsigned readers_ = 0;     // the reader slots setting
    bool writemap_wanted_ = true; // TESKROVA_STORE_WRITEMAP is not 0
    bool writemap_ = false;    // env_ was opened with MDB_WRITEMAP
    bool batch_wanted_ = false; // begin_write starts a batch (which opens env_ so)
    int data_fd_ = -1;         // LMDB's descriptor of data.mdb (env_'s, not to be closed)
    uint64_t backed_ = 0;      // pages [0, backed_) of data.mdb known allocated
    void *map_addr_ = nullptr; // LMDB's map of data.mdb, when writemap_
    size_t map_len_ = 0;
    Room room_;
    int dir_fd_ = -1;  // the store directory
    int lock_fd_ = -1; // its write.lock, held (F_WRLCK) while wtxn_ is open
    bool turn_ = false; // this process holds the writers' turn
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
    uint64_t marks_ = 0; // cursor placements made (the last one's mark)
    // The handle whose cursor moved last, and the renewal it moved in: the
    // handle lives as long as that renewal does (only never-read pending
    // handles are ever dropped).
    Dbi *moved_ = nullptr;
    uint64_t moved_serial_ = 0;
    MDB_txn *wtxn_ = nullptr; // the write transaction: the batch's, or one put's
    bool batch_ = false;
    uint32_t batch_err_ = 0;
    std::map<std::string, Dbi, std::less<>> dbis_;
    std::map<std::string, Dbi, std::less<>>::iterator last_ = dbis_.end(); // readable()'s last find
    const char *last_text_ = nullptr; // the interned text last_ was found by, or null
    std::string busy_text_;
};

} // namespace standin

#pragma GCC visibility pop

#endif // TESKROVA_STANDIN_LMDBSTORE_H
