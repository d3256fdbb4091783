// SPDX-License-Identifier: Apache-2.0
// The blocks a store call hands out (store.cpp's calls only), and
// STANDIN_ASAN for the code that differs under AddressSanitizer.
#ifndef TESKROVA_STANDIN_HANDOUT_H
#define TESKROVA_STANDIN_HANDOUT_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ASAN 1
#endif
#endif
#ifdef STANDIN_ASAN
#include <sanitizer/asan_interface.h>
#define STANDIN_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define STANDIN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define STANDIN_POISON(p, n) ((void)(p), (void)(n))
#define STANDIN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#pragma GCC visibility push(hidden)

namespace standin {

#ifdef STANDIN_ASAN
// Under AddressSanitizer the bytes a copying backend (the in-memory store)
// hands out are copied into kept blocks too, one per datum of each kept
// pair, instead of a heap block per datum: a block grows when a datum does
// not fit and is otherwise reused, so that a store call allocates nothing.
// Only the datum's own bytes are addressable, from a 16-byte aligned start
// behind a poisoned gap, as in a heap block of exactly their size; the rest
// of the block stays poisoned, and the whole block is poisoned when its
// pair's turn ends, so a read past the bytes or of a stale datum is
// reported as it would be for a freed heap copy.
class KeptBytes {
  public:
    // A copy of `bytes` in the block of datum `d` (0 or 1) of pair `turn`.
    void *copy(unsigned turn, unsigned d, std::string_view bytes) {
        Slot &s = slots_[turn][d];
        const size_t need = GAP + round_up(bytes.size()) + GAP;
        end(s);
        if (s.size < need)
            grow(s, need);
        char *at = s.p + GAP;
        STANDIN_UNPOISON(at, bytes.size());
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        s.live = bytes.size();
        return at;
    }
    // Ends the copies of pair `turn`.
    void end(unsigned turn) noexcept {
        for (Slot &s : slots_[turn])
            end(s);
    }

  private:
    static constexpr size_t GAP = 32;
    struct Slot {
        char *p = nullptr;
        size_t size = 0;
        size_t live = 0; // the addressable bytes, from p + GAP
    };
    // Poisons the bytes of `s` that are addressable: the rest of the block
    // is poisoned already.
    static void end(Slot &s) noexcept {
        if (s.live != 0)
            STANDIN_POISON(s.p + GAP, s.live);
        s.live = 0;
    }
    static size_t round_up(size_t n) { return (n + 15) & ~size_t{15}; }
    static void grow(Slot &s, size_t need) {
        const size_t size = std::max(need, 2 * s.size);
        char *p = static_cast<char *>(std::malloc(size));
        if (p == nullptr)
            throw std::bad_alloc();
        if (s.p != nullptr) {
            STANDIN_UNPOISON(s.p, s.size);
            std::free(s.p);
        }
        STANDIN_POISON(p, size);
        s.p = p;
        s.size = size;
    }
    Slot slots_[2][2];
};

// The one set of kept byte blocks (store calls run on one thread at a time).
inline KeptBytes &kept_bytes() {
    static KeptBytes k;
    return k;
}
#endif

// The kept pair of datums whose turn it is, made addressable for the
// call that hands it out (see State::kept).
inline State::DatumPair *take_kept(State &s) noexcept {
    State::DatumPair *p = &s.kept[s.kept_next];
    s.kept_next ^= 1u;
    STANDIN_UNPOISON(p, sizeof *p);
    return p;
}

// At a call's end: the kept pair it did not hand out (`used`, or null
// for none) ends, poisoned, with the bytes copied for it.
inline void end_kept(State &s, const State::DatumPair *used) noexcept {
    for (State::DatumPair &p : s.kept)
        if (&p != used) {
            STANDIN_POISON(&p, sizeof p);
#ifdef STANDIN_ASAN
            kept_bytes().end(static_cast<unsigned>(&p - s.kept));
#endif
        }
}

// The blocks of one store call. Taking over the previous call's blocks at
// the start and freeing them only once the new ones exist means that a call
// never hands out a block at the address of one it just freed.
class Handout {
#ifdef STANDIN_ASAN
    static constexpr bool KEPT_COPIES = true;
#else
    static constexpr bool KEPT_COPIES = false;
#endif

  public:
    Handout() : s_(state()) {
        old_count_ = s_.handed_count;
        for (unsigned i = 0; i < old_count_; ++i)
            old_[i] = s_.handed_out[i];
        s_.handed_count = 0;
    }
    ~Handout() {
        for (unsigned i = 0; i < old_count_; ++i)
            std::free(old_[i]);
        // The kept datums of the call before end here, not at the start: a
        // caller may pass one of them to this call.
        end_kept(s_, kept_used_);
    }
    Handout(const Handout &) = delete;
    Handout &operator=(const Handout &) = delete;

    // `n` (1 or 2) datums in one block, to be filled with fill(): one of the
    // two kept, or a fresh block when the bytes are copied (`copies`) into
    // heap blocks of their own (see fill()).
    rova_datum *datums(size_t n, bool copies) {
        if (copies && !KEPT_COPIES)
            return static_cast<rova_datum *>(take(n * sizeof(rova_datum)));
        kept_used_ = take_kept(s_);
        return kept_used_->d;
    }

    // Makes `d` (from datums()) a datum for `bytes`; `with_data` false gives
    // null data. When `copies` (the backend asks for it) the bytes are
    // copied: under AddressSanitizer into the kept block of `d` (see
    // KeptBytes), else into a heap block of their own, which valgrind
    // watches as AddressSanitizer does the kept one. Otherwise the datum
    // points at them.
    void fill(rova_datum *d, std::string_view bytes, bool with_data, bool copies) {
        d->len = static_cast<uint32_t>(bytes.size());
        d->data = nullptr;
        if (!with_data)
            return;
        if (!copies) {
            // An LMDB datum's address is never null, not even for 0 bytes.
            d->data = const_cast<char *>(bytes.data());
            return;
        }
        // An empty record still has data: null data means "no record".
#ifdef STANDIN_ASAN
        d->data = kept_bytes().copy(static_cast<unsigned>(kept_used_ - s_.kept),
                                    static_cast<unsigned>(d - kept_used_->d), bytes);
#else
        d->data = take(bytes.size());
        if (!bytes.empty())
            std::memcpy(d->data, bytes.data(), bytes.size());
#endif
    }

  private:
    void *take(size_t n) {
        if (s_.handed_count == State::HANDOUT_MAX)
            std::abort(); // a call hands out no more than this
        void *p = std::malloc(n);
        if (p == nullptr)
            p = std::malloc(1);
        if (p == nullptr)
            throw std::bad_alloc();
        s_.handed_out[s_.handed_count++] = p;
        return p;
    }
    State &s_;
    void *old_[State::HANDOUT_MAX];
    unsigned old_count_ = 0;
    State::DatumPair *kept_used_ = nullptr;
};

} // namespace standin

#pragma GCC visibility pop

#endif // TESKROVA_STANDIN_HANDOUT_H
