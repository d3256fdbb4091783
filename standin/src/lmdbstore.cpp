// SPDX-License-Identifier: Apache-2.0
// The LMDB store's environment: its settings, its files, its opening and
// closing, and the mapping of LMDB's failures to the stand-in's codes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "lmdbstore.h"

namespace standin {

namespace {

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

} // namespace

LmdbStore::~LmdbStore() {
    for (auto &[name, d] : dbis_)
        if (d.cursor != nullptr)
            mdb_cursor_close(d.cursor);
    if (wtxn_ != nullptr)
        mdb_txn_abort(wtxn_);
    end_read();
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
uint32_t LmdbStore::open(const std::string &dir, uint64_t map_size, uint32_t max_readers) {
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
    for (const char *file : {"data.mdb", "lock.mdb", "outbox.sent"})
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
    // LMDB opens its files by path: only through the checked descriptor,
    // so that the directory cannot be swapped under it. Without
    // /proc/self/fd there is no such path, and no open.
    env_path_ = fd_path(dir_fd_, "");
    if (access(env_path_.c_str(), X_OK) != 0) {
        set_error(STANDIN_ERR_STORE, (dir + ": cannot be reached through its descriptor (" + env_path_ + ": " +
                                      std::strerror(errno) + ")")
                                         .c_str());
        return STANDIN_ERR_STORE;
    }
    map_bytes_ = map;
    readers_ = static_cast<unsigned>(readers);
    const char *wm = std::getenv("TESKROVA_STORE_WRITEMAP");
    writemap_wanted_ = wm == nullptr || std::strcmp(wm, "0") != 0;
    if (const int rc = open_env(false); rc != 0)
        return fail(rc);
    if ((code = back_reader_table(dir)) != 0)
        return code;
    // Slots of readers that died holding them.
    (void)check_readers();
    max_key_ = static_cast<size_t>(mdb_env_get_maxkeysize(env_));
    return 0;
}

// Opens env_ with the settings, its pages written through the map when
// `writemap`. 0 or LMDB's code, env_ null on a failure.
int LmdbStore::open_env(bool writemap) {
    int rc = mdb_env_create(&env_);
    if (rc != 0) {
        env_ = nullptr;
        return rc;
    }
    const unsigned flags = MDB_NOTLS | (writemap ? MDB_WRITEMAP : 0u);
    if ((rc = mdb_env_set_mapsize(env_, static_cast<size_t>(map_bytes_))) != 0 ||
        (rc = mdb_env_set_maxreaders(env_, readers_)) != 0 || (rc = mdb_env_set_maxdbs(env_, MAX_STORES)) != 0 ||
        (rc = mdb_env_open(env_, env_path_.c_str(), flags, 0600)) != 0 ||
        (rc = mdb_env_get_fd(env_, &data_fd_)) != 0) {
        mdb_env_close(env_);
        env_ = nullptr;
        data_fd_ = -1;
        return rc;
    }
    writemap_ = writemap;
    backed_ = 0;
    map_addr_ = nullptr;
    map_len_ = 0;
    return writemap ? map_writable(false, UINT64_MAX) : 0;
}

// Whether the map can be written through: LMDB makes data.mdb as long as
// the map when it opens it so, which the file size limit must allow (else
// that open would fail with EFBIG, or end the process with SIGXFSZ).
bool LmdbStore::writemap_fits() const {
    struct rlimit lim;
    MDB_envinfo info;
    return getrlimit(RLIMIT_FSIZE, &lim) == 0 && mdb_env_info(env_, &info) == 0 &&
           (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= std::max<uint64_t>(info.me_mapsize, map_bytes_));
}

// A process's first batch opens the environment again, its pages now
// written through the map, so that a batch's dirty pages live in the
// file's pages, not on the heap (a put or delete outside a batch dirties
// a few pages: those stay on the heap until the process's first batch).
// Only processes that make batches do it (a reader's map stays
// read-only), and only in the write turn: LMDB then
// sets the file's length to the map's, which must not cut the room of
// another process's transaction. The read state goes with the old
// environment (its handles, cursors and read transaction: the lifetime of
// what it handed out ended with this write). When the open fails, the
// environment is opened as before and the heap keeps the pages.
void LmdbStore::reopen_for_writes() {
    if (writemap_ || !writemap_wanted_ || !writemap_fits())
        return;
    exit_reader();
    dbis_.clear();
    last_ = dbis_.end();
    last_text_ = nullptr;
    moved_ = nullptr;
    moved_serial_ = 0;
    stale_ = true;
    mdb_env_close(env_);
    env_ = nullptr;
    if (open_env(true) == 0)
        return;
    writemap_wanted_ = false;
    if (env_ != nullptr)
        mdb_env_close(env_);
    env_ = nullptr;
    (void)open_env(false); // as the store was opened: env_ null only if that fails now
}

// Where the map of data.mdb is (LMDB does not say unless it is fixed):
// the mapping of the file's inode from offset 0, in /proc/self/maps.
void LmdbStore::find_map() noexcept {
    map_addr_ = nullptr;
    map_len_ = 0;
    struct stat st;
    if (fstat(data_fd_, &st) != 0)
        return;
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long from = 0, to = 0, offset = 0, inode = 0;
        unsigned major = 0, minor = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%llx-%llx %7s %llx %x:%x %llu", &from, &to, perms, &offset, &major, &minor,
                        &inode) == 7 &&
            offset == 0 && inode == st.st_ino && makedev(major, minor) == st.st_dev && perms[3] == 's') {
            map_addr_ = reinterpret_cast<void *>(static_cast<uintptr_t>(from));
            map_len_ = static_cast<size_t>(to - from);
            break;
        }
    }
    std::fclose(maps);
}

// The first `bytes` of the map made writable for this process's write
// turn (as far as the turn may write), read-only after it, so that a stray
// write through a handed-out datum outside a batch is a SIGSEGV, as in a
// process whose map was never writable. The whole map is made read-only
// when it is mapped, and only the file's pages change after that (a
// change of a 1 GiB map's protection costs seconds under valgrind).
// 0 or the errno.
int LmdbStore::map_writable(bool on, uint64_t bytes) noexcept {
    if (!writemap_)
        return 0;
    MDB_envinfo info;
    if (mdb_env_info(env_, &info) != 0)
        return EIO;
    if (map_addr_ == nullptr || map_len_ != info.me_mapsize)
        find_map(); // first use, or moved by a remap
    if (map_addr_ == nullptr)
        return ENOTSUP;
    const size_t len = static_cast<size_t>(std::min<uint64_t>(bytes, map_len_));
    return len == 0 || mprotect(map_addr_, len, on ? PROT_READ | PROT_WRITE : PROT_READ) == 0 ? 0 : errno;
}

// Maps an LMDB or system error to a code, keeping its text.
uint32_t LmdbStore::fail(int rc) {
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
// "all 126 reader slots are held (by 126 processes, pids 41, 42, ...);
// TESKROVA_STORE_READERS sets how many there are".
std::string LmdbStore::readers_text() {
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

// The system's reason for a failed write, with the file. LMDB answers a
// short write with EIO: a full file system or the file size limit, which
// the evidence tells apart.
std::string LmdbStore::write_reason(int rc) const {
    const std::string data = state().store_dir + "/data.mdb: ";
    if (rc != EIO)
        return rc == ENOSPC || rc == EFBIG || rc == EDQUOT ? data + mdb_strerror(rc) : mdb_strerror(rc);
    struct statvfs fs;
    if (fstatvfs(dir_fd_, &fs) == 0 && fs.f_bavail == 0)
        return data + std::strerror(ENOSPC);
    struct rlimit lim;
    struct stat st;
    if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        fstatat(dir_fd_, "data.mdb", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<uint64_t>(st.st_size) + 65536 >= lim.rlim_cur)
        return data + std::strerror(EFBIG);
    return data + mdb_strerror(rc);
}

// LMDB writes its reader table through a mapping of lock.mdb, a sparse
// file: a slot on a page that a full file system cannot back would end the
// process with SIGBUS. Its pages are allocated here instead, where a full
// disk is an error. The descriptor stays open until the environment
// closes: closing one would drop LMDB's locks on the file.
uint32_t LmdbStore::back_reader_table(const std::string &dir) {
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

// Whether a failed transaction start is worth another try: stale reader
// slots cleared, or the map grown by another process taken up.
bool LmdbStore::recover(int rc) {
    if (rc == MDB_READERS_FULL)
        return check_readers() || wait_for_slot();
    if (rc == MDB_MAP_RESIZED && wtxn_ == nullptr) {
        // Remapping moves the map: the read transaction goes first.
        end_read();
        stale_ = true;
        // Through the map, a remap sets the file's length too: only in
        // the write turn, where no transaction of another process has
        // room past the last page, and the length is set back after it.
        const bool turn = writemap_ && !turn_;
        if (turn && lock_writer() != 0)
            return false;
        map_addr_ = nullptr; // the remap may move it
        const bool ok = mdb_env_set_mapsize(env_, 0) == 0 && map_writable(false, UINT64_MAX) == 0;
        if (turn) {
            room_end();
            unlock_writer();
        }
        return ok;
    }
    return false;
}

// Readers hold a slot only while they read (a waiting one gives it back),
// so a full table empties by itself: waits up to a second for a slot to
// come free. Whether one did.
bool LmdbStore::wait_for_slot() noexcept {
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
bool LmdbStore::check_readers() noexcept {
    int dead = 0;
    return mdb_reader_check(env_, &dead) == 0 && dead > 0;
}

// At the process's exit: the read transaction ends and gives back its
// reader slot, so that an exited process pins nothing.
void LmdbStore::exit_reader() noexcept {
    for (auto &[name, d] : dbis_)
        if (d.cursor != nullptr) {
            mdb_cursor_close(d.cursor);
            d.cursor = nullptr;
        }
    end_read();
    if (rtxn_ != nullptr)
        mdb_txn_abort(rtxn_);
    rtxn_ = nullptr;
}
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
