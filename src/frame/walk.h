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

// The bytes that tell apart the keys of a kind whose payload is one 32-bit
// number (profile, interface, interface list): the kind letter, seven
// zeros, the number; the rest of such a key is zero.
inline constexpr size_t NUMBER_KEY_HEAD = 16;

// A store iterator whose steps tell a failure from the end of the data.
// seek() starts it at a key; next() steps on from the position last handed
// out, and when rova_getnext hands out no key it starts again just after
// that position: a key found there means the step failed (its code is the
// result), none means the end. Failures are logged under `fn`; `what` names
// the keys in the message of a failed step ("command keys"). The store is
// named once a seek, so that the steps of a walk ask nothing else of the
// platform.
//
// To find that position again, each step keeps the first `Kept` bytes of
// the key it steps from (a handed-out key is gone after the next store
// call). With all 200 the position is exact. With fewer (the head of a kind
// whose keys differ only there: NUMBER_KEY_HEAD), a step keeps the head and
// counts the keys in a row that begin with it; after a step without a key
// the walk seeks to the head, passes as many keys that begin with it, and
// goes on just after the last of them. That is the same position while the
// store holds what the walk read; only keys that share a head and were
// written or deleted during the walk can move it. A step costs the copy of
// `Kept` bytes, or a compare of them when the head is the last one's.
template <size_t Kept> class BasicCursor {
    static_assert(Kept == TESK_KEY_SIZE || (Kept > 0 && Kept % 8 == 0 && Kept < TESK_KEY_SIZE));

  public:
    BasicCursor(const char *fn, const char *what) noexcept : fn_(fn), what_(what) {}

    // Starts at the first key at or after `from`.
    WalkAt seek(Key *from) noexcept {
        store_ = store_name();
        last_len_ = 0; // no run of heads goes on across a seek
        run_ = 0;
        if (!walk_start(fn_, store_, from, &rc_, &key_, &rec_))
            return WalkAt::Failed;
        return judge_start();
    }
    // Steps past the current position (counted in walked()).
    WalkAt next() noexcept {
        keep_position();
        ++walked_;
        const uint32_t next_rc = rova_getnext(store_, &key_, &rec_);
        if (next_rc == 0 && key_ != nullptr && key_->data != nullptr) [[likely]]
            return WalkAt::Key;
        return after_no_key(next_rc);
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
    // Keeps what finds the current position again: the whole key (up to
    // 200 bytes), or its head and how many keys in a row began with it.
    void keep_position() noexcept {
        const auto *k = static_cast<const unsigned char *>(key_->data);
        if constexpr (Kept == TESK_KEY_SIZE) {
            last_len_ = key_->len < Kept ? key_->len : Kept;
            if (last_len_ == Kept)
                std::memcpy(last_, k, Kept); // the common length, copied inline
            else
                std::memcpy(last_, k, last_len_);
        } else if (key_->len >= Kept) {
            // The head as words: compared and kept without a call.
            uint64_t head[Kept / 8];
            uint64_t kept[Kept / 8];
            std::memcpy(head, k, Kept);
            std::memcpy(kept, last_, Kept);
            bool same = last_len_ == Kept;
            for (size_t i = 0; i < Kept / 8; ++i)
                same &= head[i] == kept[i];
            if (same) {
                ++run_;
                return;
            }
            std::memcpy(last_, head, Kept);
            last_len_ = Kept;
            run_ = 1;
        } else {
            last_len_ = key_->len; // a short key is kept whole
            std::memcpy(last_, k, last_len_);
            run_ = 1;
        }
    }

    // rova_getnext gave `next_rc` and no key: the end, or a failed step?
    // Looks just after the position stepped from.
    WalkAt after_no_key(uint32_t next_rc) noexcept {
        Key after;
        if (Kept == TESK_KEY_SIZE || last_len_ < Kept) {
            if (!key_successor(last_, last_len_, &after))
                return WalkAt::End;
        } else {
            switch (find_run_end(&after)) {
            case Found::After:
                break;
            case Found::Here:
                return judge_after(next_rc);
            case Found::End:
                return WalkAt::End;
            case Found::Failed:
                return WalkAt::Failed;
            }
        }
        if (!walk_start(fn_, store_, &after, &rc_, &key_, &rec_))
            return WalkAt::Failed;
        return judge_after(next_rc);
    }

    enum class Found {
        After,  // *after: just after the last key of the run
        Here,   // the position reached is to be judged as it is
        End,    // the run ends at the last possible key
        Failed, // the seek failed (logged)
    };
    // Seeks to the kept head and passes the run of keys that begin with it.
    // A key past the run, a step without a key or a failed step ends the
    // pass early: that position is then the one to judge.
    Found find_run_end(Key *after) noexcept {
        rova_datum head{last_, static_cast<uint32_t>(Kept)};
        rc_ = rova_iterator_init(store_, &head);
        if (rc_ != 0) {
            TESK_ERROR(fn_, "Could not initialise rova iterator, error 0x%x %s", rc_, err_to_str(rc_));
            return Found::Failed;
        }
        rc_ = rova_getkey(store_, &key_, &rec_);
        for (uint32_t seen = 1; walk_position(rc_, key_) == WalkAt::Key; ++seen) {
            if (key_->len < Kept || std::memcmp(key_->data, last_, Kept) != 0)
                break;
            if (seen >= run_)
                return key_successor(static_cast<const unsigned char *>(key_->data), key_->len, after) ? Found::After
                                                                                                     : Found::End;
            rc_ = rova_getnext(store_, &key_, &rec_);
        }
        return Found::Here;
    }

    // Judges the position found after a step without a key.
    WalkAt judge_after(uint32_t next_rc) noexcept {
        const WalkAt at = walk_position(rc_, key_);
        if (at == WalkAt::Key && next_rc != 0) {
            TESK_ERROR(fn_, "rova_getnext failed after %u %s, error 0x%x %s", walked_, what_, next_rc,
                       err_to_str(next_rc));
            rc_ = next_rc;
            return WalkAt::Failed;
        }
        return at == WalkAt::Key ? at : judge_start(); // a step that succeeded without a key resumes here
    }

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
    alignas(uint64_t) unsigned char last_[Kept] = {}; // the kept bytes of the key stepped from
    size_t last_len_ = 0;
    uint32_t run_ = 0; // keys in a row that began with last_ (Kept < 200)
    uint32_t walked_ = 0;
};

using Cursor = BasicCursor<TESK_KEY_SIZE>;

// True when the cursor stands on a key of kind `kind` (a key of no bytes
// is past every kind).
template <size_t Kept> inline bool at_kind(const BasicCursor<Kept> &c, char kind) noexcept {
    return c.key_len() != 0 && c.key_bytes()[0] == static_cast<unsigned char>(kind);
}

// Calls visit(key, rec) for every key of kind `kind`, in key order; `visit`
// returns 0 to go on or a code that ends the walk with it (the visitor logs
// it). `what` names the keys in the message of a failed step ("command
// keys"); `*walked` counts the keys visited. Returns 0 at the end of the
// kind's keys, else the store's code. `Kept`: the bytes of a key the
// walk's cursor keeps (BasicCursor).
template <size_t Kept = TESK_KEY_SIZE, class Visit>
tesk_rc walk_kind(const char *fn, char kind, const char *what, uint32_t *walked, Visit visit) noexcept {
    Key start;
    key_first(kind, &start);
    BasicCursor<Kept> c(fn, what);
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
