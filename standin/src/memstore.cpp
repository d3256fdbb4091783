// SPDX-License-Identifier: Apache-2.0
// The in-memory store: one ordered map per store text. A batch collects its
// writes in an overlay that reads do not look at, applied on commit.
#include <endian.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "handout.h" // STANDIN_ASAN
#include "internal.h"

namespace standin {

namespace {

// KeyLess's order (memcmp over the shorter length, then the shorter key
// first), eight bytes at a time as big-endian words, for an AddressSanitizer
// build: the maps compare their own copies of keys, many times a call, and
// memcmp there checks both ranges and, under libFuzzer, traces the bytes
// compared, which for these copies finds nothing and costs most of a lookup.
// Elsewhere memcmp is the faster, and KeyLess is used.
struct WordLess {
    using is_transparent = void;
#if defined(__clang__)
    __attribute__((no_sanitize("coverage")))
#endif
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        const size_t n = std::min(a.size(), b.size());
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t x = 0;
            uint64_t y = 0;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y)
                return be64toh(x) < be64toh(y);
        }
        for (; i < n; ++i)
            if (a[i] != b[i])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        return a.size() < b.size();
    }
};

#ifdef STANDIN_ASAN
using StoreLess = WordLess;
#else
using StoreLess = KeyLess;
#endif

using Records = std::map<std::string, std::string, StoreLess>;
// A batch's writes: the new record, or nullopt for a delete.
using Overlay = std::map<std::string, std::optional<std::string>, StoreLess>;

class MemoryStore final : public Backend {
  public:
    bool copies() const noexcept override { return true; }
    uint32_t snapshot(std::string_view, bool) override { return 0; }

    // The view in rec points into the stored string, so it holds only until that record is
    // replaced or erased, or the store is cleared.
    uint32_t find(std::string_view store, std::string_view key, std::string_view *rec) override {
        const Records *r = records(store);
        if (r == nullptr)
            return ROVA_ERR_NO_KEY;
        const auto it = r->find(key);
        if (it == r->end())
            return ROVA_ERR_NO_KEY;
        *rec = it->second;
        return 0;
    }

    uint32_t seek(std::string_view store, std::string_view key, bool after, StoreEntry *out) override {
        const Records *r = records(store);
        if (r == nullptr)
            return STANDIN_ERR_END;
        return placed(r, after ? r->upper_bound(key) : r->lower_bound(key), out);
    }

    // A walk's step: the entry after the one the seek of `mark` found, while
    // no write came since (a write may remove that entry); else a search.
    uint32_t step(std::string_view store, std::string_view key, uint64_t mark, StoreEntry *out) override {
        if (mark == 0 || mark != mark_ || hint_ == hint_records_->end())
            return seek(store, key, true, out);
        return placed(hint_records_, std::next(hint_), out);
    }

    uint32_t put(std::string_view store, std::string_view key, std::string_view rec) override {
        mark_ = 0;
        if (batch_)
            of(overlay_, store).insert_or_assign(std::string(key), std::string(rec));
        else
            assign(of(stores_, store), key, rec);
        return 0;
    }

    uint32_t erase(std::string_view store, std::string_view key) override {
        mark_ = 0;
        const std::string k(key);
        if (!batch_) {
            const auto s = stores_.find(store);
            return s != stores_.end() && s->second.erase(k) == 1 ? 0 : ROVA_ERR_NO_KEY;
        }
        Overlay &o = overlay_[std::string(store)];
        const auto w = o.find(k);
        const bool present = w != o.end() ? w->second.has_value() : committed_has(store, k);
        if (!present)
            return ROVA_ERR_NO_KEY;
        o.insert_or_assign(k, std::nullopt);
        return 0;
    }

    uint32_t count(std::string_view store, uint32_t *n) override {
        const Records *r = records(store);
        size_t c = r != nullptr ? r->size() : 0;
        const auto o = overlay_.find(store);
        if (batch_ && o != overlay_.end())
            for (const auto &[k, v] : o->second) {
                // Only writes that change whether a key exists count. With 3 committed records, a
                // batch that deletes one, replaces another and adds two gives 3 - 1 + 2 = 4.
                const bool had = committed_has(store, k);
                if (had && !v)
                    --c;
                else if (!had && v)
                    ++c;
            }
        *n = static_cast<uint32_t>(c);
        return 0;
    }

    uint32_t clear() override {
        mark_ = 0;
        stores_.clear();
        overlay_.clear();
        batch_ = false;
        return 0;
    }

    uint32_t batch_begin() override {
        if (batch_)
            return STANDIN_ERR_BATCH;
        batch_ = true;
        return 0;
    }

    uint32_t batch_commit() override {
        mark_ = 0;
        if (!batch_)
            return STANDIN_ERR_BATCH;
        for (auto &[store, writes] : overlay_) {
            Records &r = stores_[store];
            for (auto &[k, v] : writes)
                if (v)
                    r.insert_or_assign(k, std::move(*v));
                else
                    r.erase(k);
        }
        overlay_.clear();
        batch_ = false;
        return 0;
    }

    uint32_t batch_abort() override {
        if (!batch_)
            return STANDIN_ERR_BATCH;
        overlay_.clear();
        batch_ = false;
        return 0;
    }

    bool in_batch() const noexcept override { return batch_; }

  private:
    // The map of `store` in `maps`, made when missing: the store's text is
    // copied only then.
    template <class Map> static typename Map::mapped_type &of(Map &maps, std::string_view store) {
        const auto it = maps.lower_bound(store);
        if (it != maps.end() && it->first == store)
            return it->second;
        return maps.emplace_hint(it, std::string(store), typename Map::mapped_type{})->second;
    }
    // Stores `rec` under `key` in `r`: a replaced record reuses its node and
    // key, a new one copies the key once.
    static void assign(Records &r, std::string_view key, std::string_view rec) {
        const auto it = r.lower_bound(key);
        if (it != r.end() && !StoreLess{}(key, it->first))
            it->second.assign(rec);
        else
            r.emplace_hint(it, std::string(key), std::string(rec));
    }

    // The entry at `it` of `r`, which the next step may start from.
    uint32_t placed(const Records *r, Records::const_iterator it, StoreEntry *out) {
        mark_ = 0;
        if (it == r->end())
            return STANDIN_ERR_END;
        out->key = it->first;
        out->rec = it->second;
        out->mark = mark_ = ++marks_;
        hint_records_ = r;
        hint_ = it;
        return 0;
    }
    const Records *records(std::string_view store) const {
        const auto it = stores_.find(store);
        return it != stores_.end() ? &it->second : nullptr;
    }
    bool committed_has(std::string_view store, const std::string &k) const {
        const Records *r = records(store);
        return r != nullptr && r->count(k) == 1;
    }

    std::map<std::string, Records, std::less<>> stores_;
    std::map<std::string, Overlay, std::less<>> overlay_;
    bool batch_ = false;
    // Where the last seek or step stood, valid while mark_ is not 0.
    uint64_t marks_ = 0;
    uint64_t mark_ = 0;
    const Records *hint_records_ = nullptr;
    Records::const_iterator hint_;
};

} // namespace

Backend *new_memory_backend() {
    return new MemoryStore;
}

} // namespace standin
