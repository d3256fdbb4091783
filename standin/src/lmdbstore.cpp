// SPDX-License-Identifier: Apache-2.0
// The LMDB store's environment: its settings, its files, its opening and
// closing, and the mapping of LMDB's failures to the stand-in's codes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
    for (int *fd : {&lock_fd_, &subs_fd_, &dir_fd_})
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
    // LMDB opens its files by path: through the checked descriptor, so
    // that the directory cannot be swapped under it.
    const std::string path = fd_path(dir_fd_, "");
    if ((rc = mdb_env_set_mapsize(env_, static_cast<size_t>(map))) != 0 ||
        (rc = mdb_env_set_maxreaders(env_, static_cast<unsigned>(readers))) != 0 ||
        (rc = mdb_env_set_maxdbs(env_, MAX_STORES)) != 0 ||
        (rc = mdb_env_open(env_, access(path.c_str(), X_OK) == 0 ? path.c_str() : dir.c_str(), MDB_NOTLS,
                           0600)) != 0)
        return fail(rc);
    // Slots of readers that died holding them.
    (void)check_readers();
    max_key_ = static_cast<size_t>(mdb_env_get_maxkeysize(env_));
    return 0;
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
    const uint32_t code = rc == MDB_MAP_FULL       ? STANDIN_ERR_MAP_FULL
                          : rc == MDB_READERS_FULL ? STANDIN_ERR_READERS_FULL
                                                   : STANDIN_ERR_STORE;
    set_error(code, mdb_strerror(rc));
    return code;
}

// Whether a failed transaction start is worth another try: stale reader
// slots cleared, or the map grown by another process taken up.
bool LmdbStore::recover(int rc) {
    if (rc == MDB_READERS_FULL)
        return check_readers();
    if (rc == MDB_MAP_RESIZED && wtxn_ == nullptr) {
        // Remapping moves the map: the read transaction goes first.
        end_read();
        stale_ = true;
        return mdb_env_set_mapsize(env_, 0) == 0;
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
