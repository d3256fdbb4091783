// SPDX-License-Identifier: Apache-2.0
// The blocks a store call hands out (store.cpp's calls only).
#ifndef TESKROVA_STANDIN_HANDOUT_H
#define TESKROVA_STANDIN_HANDOUT_H

#include <cstdlib>
#include <new>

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

// The kept pair of datums whose turn it is, made addressable for the
// call that hands it out (see State::kept).
inline State::DatumPair *take_kept(State &s) noexcept {
    State::DatumPair *p = &s.kept[s.kept_next];
    s.kept_next ^= 1u;
    STANDIN_UNPOISON(p, sizeof *p);
    return p;
}

// At a call's end: the kept pair it did not hand out (`used`, or null
// for none) ends, poisoned.
inline void end_kept(State &s, const State::DatumPair *used) noexcept {
    for (State::DatumPair &p : s.kept)
        if (&p != used)
            STANDIN_POISON(&p, sizeof p);
}

// The blocks of one store call. Taking over the previous call's blocks at
// the start and freeing them only once the new ones exist means that a call
// never hands out a block at the address of one it just freed.
class Handout {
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

    // `n` (1 or 2) datums in one block, to be filled with fill(): a fresh
    // block when the bytes are copied (`copies`), else one of the two kept.
    rova_datum *datums(size_t n, bool copies) {
        if (copies)
            return static_cast<rova_datum *>(take(n * sizeof(rova_datum)));
        kept_used_ = take_kept(s_);
        return kept_used_->d;
    }

    // Makes `d` a datum for `bytes`; `with_data` false gives null data. The
    // bytes are copied, into a block of their own, when `copies` (the
    // backend asks for it), else the datum points at them.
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
        d->data = take(bytes.size());
        if (!bytes.empty())
            std::memcpy(d->data, bytes.data(), bytes.size());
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
