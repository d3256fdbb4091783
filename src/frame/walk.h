// SPDX-License-Identifier: Apache-2.0
// A walk over every key of one kind, in which a failed store step is a
// failure, never the end of the walk: when rova_getnext hands out no key,
// the iterator is started again just after the last key read, and a key
// found there means the step failed (its code is returned).
#ifndef TESK_FRAME_WALK_H
#define TESK_FRAME_WALK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/keys.h"
#include "frame/log.h"
#include "frame/store.h"

namespace tesk {

// The smallest 200-byte key after `key` (the first `len` bytes of a key):
// the key, zero-padded, as a big-endian number plus one (a key shorter than
// 200 bytes comes before its zero-padded form). False after the last key.
inline bool key_successor(const unsigned char *key, size_t len, Key *next) noexcept {
    std::memset(next->bytes, 0, sizeof next->bytes);
    std::memcpy(next->bytes, key, len < TESK_KEY_SIZE ? len : TESK_KEY_SIZE);
    if (len < TESK_KEY_SIZE)
        return true;
    for (size_t i = TESK_KEY_SIZE; i-- > 0;)
        if (++next->bytes[i] != 0)
            return true;
    return false;
}

enum class WalkAt { Key, End, Failed };

// Judges a position the store handed out with result `rc`.
inline WalkAt walk_position(uint32_t rc, const rova_datum *key) noexcept {
    if (rc != 0)
        return WalkAt::Failed;
    return key != nullptr && key->data != nullptr ? WalkAt::Key : WalkAt::End;
}

// Starts the iterator of `store` at `from` and takes its first position.
// False when the iterator cannot start, `*rc` its code (logged under `fn`);
// else `*rc` is rova_getkey's result.
inline bool walk_start(const char *fn, const char *store, Key *from, tesk_rc *rc, rova_datum **key,
                       rova_datum **rec) noexcept {
    rova_datum from_datum = key_datum(from);
    *rc = rova_iterator_init(store, &from_datum);
    if (*rc != 0) {
        TESK_ERROR(fn, "Could not initialise rova iterator, error 0x%x %s", *rc, err_to_str(*rc));
        return false;
    }
    *rc = rova_getkey(store, key, rec);
    return true;
}

// A store iterator whose steps tell a failure from the end of the data.
// seek() starts it at a key; next() steps on from the position last handed
// out, and when rova_getnext hands out no key it starts again just after
// that position: a key found there means the step failed (its code is the
// result), none means the end. Failures are logged under `fn`; `what` names
// the keys in the message of a failed step ("command keys"). The store is
// named once a seek, so that the steps of a walk ask nothing else of the
// platform.
class Cursor {
  public:
    Cursor(const char *fn, const char *what) noexcept : fn_(fn), what_(what) {}

    // Starts at the first key at or after `from`.
    WalkAt seek(Key *from) noexcept {
        store_ = store_name();
        if (!walk_start(fn_, store_, from, &rc_, &key_, &rec_))
            return WalkAt::Failed;
        return judge_start();
    }
    // Steps past the current position (counted in walked()).
    WalkAt next() noexcept {
        const auto *k = static_cast<const unsigned char *>(key_->data);
        last_len_ = key_->len < TESK_KEY_SIZE ? key_->len : TESK_KEY_SIZE;
        if (last_len_ == TESK_KEY_SIZE)
            std::memcpy(last_, k, TESK_KEY_SIZE); // the common length, copied inline
        else
            std::memcpy(last_, k, last_len_);
        ++walked_;
        const uint32_t next_rc = rova_getnext(store_, &key_, &rec_);
        WalkAt at = walk_position(next_rc, key_);
        if (at == WalkAt::Key)
            return at;
        // No key: the end of the data, or a failed step? Look just after
        // the last key read.
        Key after;
        if (!key_successor(last_, last_len_, &after))
            return WalkAt::End;
        if (!walk_start(fn_, store_, &after, &rc_, &key_, &rec_))
            return WalkAt::Failed;
        at = walk_position(rc_, key_);
        if (at == WalkAt::Key && next_rc != 0) {
            TESK_ERROR(fn_, "rova_getnext failed after %u %s, error 0x%x %s", walked_, what_, next_rc,
                       err_to_str(next_rc));
            rc_ = next_rc;
            return WalkAt::Failed;
        }
        return at == WalkAt::Key ? at : judge_start(); // a step that succeeded without a key resumes here
    }

    const rova_datum *key() const noexcept { return key_; }
    const rova_datum *rec() const noexcept { return rec_; }
    // The bytes of the current key, and their number (at most 200).
    const unsigned char *key_bytes() const noexcept { return static_cast<const unsigned char *>(key_->data); }
    size_t key_len() const noexcept { return key_->len; }
    // The code of the failure after WalkAt::Failed.
    tesk_rc rc() const noexcept { return rc_; }
    uint32_t walked() const noexcept { return walked_; }

  private:
    WalkAt judge_start() noexcept {
        const WalkAt at = walk_position(rc_, key_);
        if (at == WalkAt::Failed)
            TESK_ERROR(fn_, "rova_getkey failed, error 0x%x %s", rc_, err_to_str(rc_));
        return at;
    }

    const char *fn_;
    const char *what_;
    const char *store_ = nullptr; // named by the last seek()
    tesk_rc rc_ = 0;
    rova_datum *key_ = nullptr;
    rova_datum *rec_ = nullptr;
    unsigned char last_[TESK_KEY_SIZE] = {};
    size_t last_len_ = 0;
    uint32_t walked_ = 0;
};

// True when the cursor stands on a key of kind `kind` (a key of no bytes
// is past every kind).
inline bool at_kind(const Cursor &c, char kind) noexcept {
    return c.key_len() != 0 && c.key_bytes()[0] == static_cast<unsigned char>(kind);
}

// Calls visit(key, rec) for every key of kind `kind`, in key order; `visit`
// returns 0 to go on or a code that ends the walk with it (the visitor logs
// it). `what` names the keys in the message of a failed step ("command
// keys"); `*walked` counts the keys visited. Returns 0 at the end of the
// kind's keys, else the store's code.
template <class Visit>
tesk_rc walk_kind(const char *fn, char kind, const char *what, uint32_t *walked, Visit visit) noexcept {
    Key start;
    key_first(kind, &start);
    Cursor c(fn, what);
    *walked = 0;
    WalkAt at = c.seek(&start);
    while (at == WalkAt::Key && at_kind(c, kind)) {
        if (const tesk_rc vrc = visit(c.key(), c.rec()); vrc != 0)
            return vrc;
        ++*walked;
        at = c.next();
    }
    return at == WalkAt::Failed ? c.rc() : 0;
}

} // namespace tesk

#endif
