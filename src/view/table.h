// SPDX-License-Identifier: Apache-2.0
// The live view's containers. The library is built without exceptions and
// must survive a failing malloc(), so the view keeps its own: a growable
// array whose growth reports failure, and an open-addressing hash table
// whose room is reserved before anything is put in it, so that a change
// put in place cannot fail halfway.
#ifndef TESK_VIEW_TABLE_H
#define TESK_VIEW_TABLE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace tesk::view {

// An array of trivially copyable T in one malloc() block.
template <class T> class Vec {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    Vec() noexcept = default;
    Vec(const Vec &) = delete;
    Vec &operator=(const Vec &) = delete;
    ~Vec() { std::free(data_); }

    bool reserve(size_t n) noexcept {
        if (n <= cap_)
            return true;
        if (n > SIZE_MAX / sizeof(T))
            return false;
        void *p = std::realloc(data_, n * sizeof(T));
        if (p == nullptr)
            return false;
        data_ = static_cast<T *>(p);
        cap_ = n;
        return true;
    }
    bool push(const T &v) noexcept {
        if (size_ == cap_ && !reserve(cap_ < 8 ? 8 : cap_ * 2))
            return false;
        data_[size_++] = v;
        return true;
    }
    // Sets the size to `n`; new elements are zero.
    bool resize(size_t n) noexcept {
        if (!reserve(n))
            return false;
        if (n > size_)
            std::memset(static_cast<void *>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
        return true;
    }
    void clear() noexcept { size_ = 0; }

    T *data() noexcept { return data_; }
    const T *data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    T &operator[](size_t i) noexcept { return data_[i]; }
    const T &operator[](size_t i) const noexcept { return data_[i]; }
    T *begin() noexcept { return data_; }
    T *end() noexcept { return data_ + size_; }
    const T *begin() const noexcept { return data_; }
    const T *end() const noexcept { return data_ + size_; }

  private:
    T *data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

inline uint64_t mix64(uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// A hash table of V* (never null) tagged with a 64-bit word: linear probing,
// at most half full, deletion by shifting the run back (no tombstones).
// `Same(tag, v, key)` tells whether a slot holds `key`; the tag alone places
// the slot. Filled only after reserve() made room.
template <class V> class Table {
  public:
    struct Slot {
        uint64_t tag;
        V *v; // null: empty
    };

    Table() noexcept = default;
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;
    ~Table() { std::free(slots_); }

    size_t size() const noexcept { return size_; }

    // Room for `more` entries beyond the current ones; false when malloc()
    // fails (the table is unchanged).
    bool reserve(size_t more) noexcept {
        const size_t need = (size_ + more) * 2;
        if (need <= cap_)
            return true;
        size_t cap = cap_ < 16 ? 16 : cap_;
        while (cap < need)
            cap *= 2;
        auto *slots = static_cast<Slot *>(std::calloc(cap, sizeof(Slot)));
        if (slots == nullptr)
            return false;
        Slot *old = slots_;
        const size_t old_cap = cap_;
        slots_ = slots;
        cap_ = cap;
        size_ = 0;
        for (size_t i = 0; i < old_cap; ++i)
            if (old[i].v != nullptr)
                place(old[i]);
        std::free(old);
        return true;
    }

    template <class Key, class Same> V *find(uint64_t tag, const Key &key, Same same) const noexcept {
        if (cap_ == 0)
            return nullptr;
        for (size_t i = home(tag);; i = (i + 1) & (cap_ - 1)) {
            const Slot &s = slots_[i];
            if (s.v == nullptr)
                return nullptr;
            if (s.tag == tag && same(s.v, key))
                return s.v;
        }
    }

    // Sets `key` to `v`, replacing what it held; needs reserved room when
    // the key is new. Returns what was replaced, or null.
    template <class Key, class Same> V *put(uint64_t tag, const Key &key, Same same, V *v) noexcept {
        for (size_t i = home(tag);; i = (i + 1) & (cap_ - 1)) {
            Slot &s = slots_[i];
            if (s.v == nullptr) {
                s = Slot{tag, v};
                ++size_;
                return nullptr;
            }
            if (s.tag == tag && same(s.v, key)) {
                V *was = s.v;
                s.v = v;
                return was;
            }
        }
    }

    // Takes `key` out when it holds `only` (any value when `only` is null).
    template <class Key, class Same> void erase(uint64_t tag, const Key &key, Same same, const V *only) noexcept {
        if (cap_ == 0)
            return;
        const size_t mask = cap_ - 1;
        size_t i = home(tag);
        for (;; i = (i + 1) & mask) {
            const Slot &s = slots_[i];
            if (s.v == nullptr)
                return;
            if (s.tag == tag && same(s.v, key))
                break;
        }
        if (only != nullptr && slots_[i].v != only)
            return;
        // Shift the run back over the hole.
        for (size_t j = (i + 1) & mask; slots_[j].v != nullptr; j = (j + 1) & mask) {
            const size_t k = home(slots_[j].tag);
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{0, nullptr};
        --size_;
    }

    template <class F> void each(F f) const noexcept {
        for (size_t i = 0; i < cap_; ++i)
            if (slots_[i].v != nullptr)
                f(slots_[i].v);
    }

  private:
    size_t home(uint64_t tag) const noexcept { return static_cast<size_t>(mix64(tag)) & (cap_ - 1); }
    void place(const Slot &s) noexcept {
        size_t i = home(s.tag);
        while (slots_[i].v != nullptr)
            i = (i + 1) & (cap_ - 1);
        slots_[i] = s;
        ++size_;
    }

    Slot *slots_ = nullptr;
    size_t cap_ = 0;
    size_t size_ = 0;
};

} // namespace tesk::view

#endif // TESK_VIEW_TABLE_H
