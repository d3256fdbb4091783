// SPDX-License-Identifier: Apache-2.0
// The room of a write transaction that writes through the map. Its pages
// are the file's own pages, written by plain stores into a shared
// mapping: a page of a sparse file that a full disk cannot back would end
// the process with SIGBUS. So every page the transaction can write is
// allocated first (posix_fallocate), where a full disk is an error that
// drops the transaction, and after it the file is cut back near its last
// page (see room_end), so that its length and its blocks stay close to
// what they were with the pages written from the heap.
//
// The pages a transaction writes are pages of the state it began from
// (reused from the free list: [0, begin)) or pages taken past its end.
// The first are allocated once per process (LMDB's own writes of them may
// have left holes: pages it freed before it wrote them); for the second,
// before each put or delete, a bound of what it can take past the end:
// - the put or delete itself copies its path in the store's tree and in
//   the main tree (which holds the store's root) and may split every page
//   on it: 2 x (depth + 1) pages each; the free list it reclaims from is a
//   tree too (FREE_PATH); a value that does not fit a page takes its
//   overflow pages;
// - summed over the transaction, capped by what its trees can hold: a
//   page taken past the end is in a tree (of those it wrote, seen after
//   each write), or freed again while dirty, which LMDB reuses before it
//   takes another single page past the end; only the runs of overflow
//   pages can wait beside them (twice the overflow pages put);
// - the commit writes the free list (8 bytes a freed page, at most every
//   page once) and the trees' roots.
// Reservations grow by doubling within a transaction once it has taken
// more than the pages kept between batches (room_end), so a batch of n
// puts allocates O(log n) times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lmdbstore.h"

namespace standin {

namespace {

constexpr uint64_t FREE_PATH = 8;  // the free list's path (at most 3 levels below a root), copied and split
constexpr uint64_t COMMIT_PAGES = 16;  // the main tree's and the free list's paths a commit writes
constexpr uint64_t KEEP = 96;          // pages kept allocated past the last one

uint64_t tree_pages(const MDB_stat &s) {
    return s.ms_branch_pages + s.ms_leaf_pages + s.ms_overflow_pages;
}

} // namespace

// The room of the write transaction `t` just begun: nothing allocated yet.
// 0, or the errno of a map that could not be made writable.
int LmdbStore::room_begin(MDB_txn *t) {
    room_ = Room{};
    if (!writemap_)
        return 0;
    MDB_envinfo info;
    MDB_stat env;
    MDB_dbi main = 0;
    int rc = mdb_env_info(env_, &info);
    if (rc == 0)
        rc = mdb_env_stat(env_, &env);
    if (rc == 0)
        rc = mdb_dbi_open(t, nullptr, 0, &main);
    if (rc != 0)
        return rc;
    room_.psize = env.ms_psize;
    room_.map = info.me_mapsize / env.ms_psize;
    room_.begin = info.me_last_pgno + 1;
    room_.reserved = room_.begin;
    room_.main = main;
    // The state's pages: the free list's pages are written where they are.
    if ((rc = map_writable(true, room_.begin * room_.psize)) != 0)
        return rc;
    room_.writable = room_.begin;
    room_.on = true;
    return 0;
}

// The pages that can be taken past the end by what was written so far,
// and by the commit after it.
uint64_t LmdbStore::room_bound(uint64_t next) const {
    const Room &r = room_;
    const uint64_t free_list = 2 * (8 * r.begin / r.psize + 1); // the free list's tree
    const uint64_t taken = std::min(r.sum, r.peak + next + 2 * r.overflow + free_list);
    const uint64_t freed = r.begin + taken + 2; // each page freed at most once
    return taken + 2 * (8 * freed / r.psize + 1) + COMMIT_PAGES;
}

// Room for one put of `bytes` (key and value) or one delete (0) in store
// `dbi`. 0, or the errno of an allocation the disk refused.
int LmdbStore::room_for(MDB_txn *t, MDB_dbi dbi, size_t bytes) {
    if (!room_.on)
        return 0;
    MDB_stat s;
    MDB_stat m;
    int rc = mdb_stat(t, dbi, &s);
    if (rc == 0)
        rc = mdb_stat(t, room_.main, &m);
    if (rc != 0)
        return rc;
    const uint64_t overflow = bytes > room_.psize / 4 ? (bytes + room_.psize - 1) / room_.psize + 1 : 0;
    const uint64_t one = 2 * (s.ms_depth + 1) + 2 * (m.ms_depth + 1) + FREE_PATH + overflow;
    room_.sum += one;
    room_.overflow += overflow;
    return room_grow(room_.begin + room_bound(one));
}

// Counts the pages of the trees after a write to store `dbi`.
void LmdbStore::room_used(MDB_txn *t, MDB_dbi dbi) {
    if (!room_.on)
        return;
    for (MDB_dbi d : {dbi, room_.main}) {
        MDB_stat s;
        if (mdb_stat(t, d, &s) != 0)
            continue;
        const auto it = std::find_if(room_.trees.begin(), room_.trees.end(), [&](const auto &e) { return e.first == d; });
        if (it != room_.trees.end())
            it->second = tree_pages(s);
        else
            room_.trees.emplace_back(d, tree_pages(s));
    }
    uint64_t total = 0;
    for (const auto &e : room_.trees)
        total += e.second;
    room_.peak = std::max(room_.peak, total);
}

// Room for the commit's own pages. 0 or the errno.
int LmdbStore::room_commit() {
    return room_.on ? room_grow(room_.begin + room_bound(0)) : 0;
}

// Allocates the file's blocks up to page `need` (at most the map's end):
// the state's pages first, once a process, then past the end, at least
// twice what this transaction holds so far. 0 or the errno.
int LmdbStore::room_grow(uint64_t need) {
    Room &r = room_;
    const off_t psize = static_cast<off_t>(r.psize);
    if (!r.backed) {
        if (backed_ < r.begin) {
            const off_t from = static_cast<off_t>(backed_) * psize;
            const int err = posix_fallocate(data_fd_, from, static_cast<off_t>(r.begin) * psize - from);
            if (err != 0)
                return err;
        }
        r.backed = true;
    }
    need = std::min(need, r.map);
    if (need <= r.reserved)
        return 0;
    // A batch that has taken more than the kept pages grows by doubling.
    const uint64_t held = r.reserved - r.begin;
    const uint64_t ahead = held < KEEP ? need : std::min(r.map, std::max(need, r.begin + 2 * held));
    for (const uint64_t to : {ahead, need}) {
        const off_t from = static_cast<off_t>(r.reserved) * psize;
        int err = posix_fallocate(data_fd_, from, static_cast<off_t>(to) * psize - from);
        if (err == 0 && (err = map_writable(true, to * r.psize)) == 0) {
            r.reserved = to;
            r.writable = to;
            return 0;
        }
        if (to == need || (err != ENOSPC && err != EDQUOT))
            return err;
    }
    return ENOSPC;
}

// After the write transaction (or a remap in the write turn): the map
// read-only again, and the file cut back near the last page of the newest
// state. What was allocated past it is kept up to KEEP pages (or a 64th
// of the file): the next batch's room is then already there, and a batch
// that changes a few records changes neither the file's length nor its
// blocks, so its sync writes no file system metadata. What LMDB's opening
// through the map made the file's length is given back.
void LmdbStore::room_end() noexcept {
    const Room r = room_;
    room_ = Room{};
    if (!writemap_ || env_ == nullptr)
        return;
    (void)map_writable(false, r.writable * r.psize);
    MDB_envinfo info;
    MDB_stat env;
    struct stat st;
    if (mdb_env_info(env_, &info) != 0 || mdb_env_stat(env_, &env) != 0 || fstat(data_fd_, &st) != 0)
        return;
    const uint64_t last = info.me_last_pgno + 1;
    const uint64_t keep = last + std::max<uint64_t>(KEEP, last / 64);
    const off_t end = static_cast<off_t>(keep * env.ms_psize);
    // A cut that fails leaves a longer, sparse file: nothing is lost.
    if (st.st_size > end && ftruncate(data_fd_, end) != 0)
        st.st_size = end;
    // Allocated below the last page: all of it when this transaction
    // backed the state and had room for all it took.
    backed_ = r.backed ? std::min(last, r.reserved) : std::min(backed_, last);
}

} // namespace standin
