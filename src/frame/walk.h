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

// Starts the iterator at `from` and takes its first position. False when
// the iterator cannot start, `*rc` its code (logged under `fn`); else `*rc`
// is rova_getkey's result.
inline bool walk_start(const char *fn, Key *from, tesk_rc *rc, rova_datum **key, rova_datum **rec) noexcept {
    rova_datum from_datum = key_datum(from);
    *rc = rova_iterator_init(store_name(), &from_datum);
    if (*rc != 0) {
        TESK_ERROR(fn, "Could not initialise rova iterator, error 0x%x %s", *rc, err_to_str(*rc));
        return false;
    }
    *rc = rova_getkey(store_name(), key, rec);
    return true;
}

// Calls visit(key, rec) for every key of kind `kind` (a key of no bytes is
// passed over), in key order; `visit` returns 0 to go on or a code that ends
// the walk with it (the visitor logs it). `what` names the keys in the
// message of a failed step ("command keys"); `*walked` counts the keys
// visited. Returns 0 at the end of the kind's keys, else the store's code.
template <class Visit>
tesk_rc walk_kind(const char *fn, char kind, const char *what, uint32_t *walked, Visit visit) noexcept {
    Key start;
    key_first(kind, &start);
    tesk_rc rc = 0;
    rova_datum *key = nullptr;
    rova_datum *rec = nullptr;
    *walked = 0;
    if (!walk_start(fn, &start, &rc, &key, &rec))
        return rc;
    WalkAt at = walk_position(rc, key);
    unsigned char last[TESK_KEY_SIZE];
    size_t last_len = 0;
    while (at == WalkAt::Key) {
        const auto *k = static_cast<const unsigned char *>(key->data);
        if (key->len == 0 || k[0] != static_cast<unsigned char>(kind)) {
            at = WalkAt::End; // past the kind's keys
            break;
        }
        last_len = key->len < TESK_KEY_SIZE ? key->len : TESK_KEY_SIZE;
        std::memcpy(last, k, last_len);
        if (const tesk_rc vrc = visit(static_cast<const rova_datum *>(key), static_cast<const rova_datum *>(rec));
            vrc != 0)
            return vrc;
        ++*walked;
        const uint32_t next_rc = rova_getnext(store_name(), &key, &rec);
        at = walk_position(next_rc, key);
        if (at == WalkAt::Key)
            continue;

        // No key: the end of the data, or a failed step? Look just after
        // the last key read.
        Key after;
        if (!key_successor(last, last_len, &after)) {
            at = WalkAt::End;
            break;
        }
        if (!walk_start(fn, &after, &rc, &key, &rec))
            return rc;
        at = walk_position(rc, key);
        if (at == WalkAt::Key && next_rc != 0) {
            TESK_ERROR(fn, "rova_getnext failed after %u %s, error 0x%x %s", *walked, what, next_rc,
                       err_to_str(next_rc));
            return next_rc;
        }
    }
    if (at == WalkAt::Failed) {
        TESK_ERROR(fn, "rova_getkey failed, error 0x%x %s", rc, err_to_str(rc));
        return rc;
    }
    return 0;
}

} // namespace tesk

#endif
