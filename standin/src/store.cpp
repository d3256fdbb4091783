// SPDX-License-Identifier: Apache-2.0
// The state store calls: one iterator per store, the blocks handed out by
// each call, and the control calls of the publisher's side, on whichever
// backend is in use.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "handout.h"
#include "internal.h"
#include "lmdbstore.h"
#include "teskrova_records.h"

namespace standin {

void reset_stores() {
    State &s = state();
    (void)backend().clear();
    s.outbox_added = false;
    s.outbox_next_known = false;
    clear_iters();
    s.getkey_omit = 0;
}

const char *intern_name(uint16_t context, const char *name) {
    // "<name>@<context>", built on the stack: most calls name a store
    // interned already, which then costs no allocation.
    const size_t name_len = std::strlen(name);
    std::string big;
    char small[256];
    char *text = small;
    if (name_len + 8 > sizeof small) {
        big.resize(name_len + 8);
        text = big.data();
    }
    std::memcpy(text, name, name_len);
    text[name_len] = '@';
    char *const end = std::to_chars(text + name_len + 1, text + name_len + 8, context).ptr;
    const std::string_view view(text, static_cast<size_t>(end - text));
    State &s = state();
    if (s.known_text != nullptr && view == std::string_view(s.known_text, s.known_len))
        return s.known_text;
    auto it = s.names.find(view);
    if (it == s.names.end())
        it = s.names.emplace(view).first;
    s.known_text = it->c_str();
    s.known_len = it->size();
    return s.known_text;
}

std::string_view store_text(const char *store) noexcept {
    const State &s = state();
    return store == s.known_text ? std::string_view(store, s.known_len) : std::string_view(store);
}

bool known_text(std::string_view text) noexcept {
    const State &s = state();
    return text.data() == s.known_text && text.size() == s.known_len;
}

Iter &iter_by_text(std::string_view text) {
    State &s = state();
    // Most calls walk the store the last one did.
    if (s.last_iter_set) {
        if (s.last_iter_text != nullptr && text.data() == s.last_iter_text &&
            text.size() == s.last_iter->first.size())
            return s.last_iter->second;
        if (s.last_iter->first == text) {
            s.last_iter_text = known_text(text) ? text.data() : nullptr;
            return s.last_iter->second;
        }
    }
    auto it = s.iters.find(text);
    if (it == s.iters.end())
        it = s.iters.emplace(std::string(text), Iter{}).first;
    s.last_iter = it;
    s.last_iter_set = true;
    s.last_iter_text = known_text(text) ? text.data() : nullptr;
    return it->second;
}

void keep_positions() noexcept {
    for (auto &[text, it] : state().iters)
        if (!it.at_end && it.pos.data() != it.key.data()) {
            // Reserved at the first position: a copy of at most the longest
            // key the backend hands out by view allocates nothing.
            it.key.assign(it.pos);
            it.pos = it.key;
        }
}

void clear_iters() {
    State &s = state();
    s.iters.clear();
    s.last_iter_set = false;
    s.last_iter_text = nullptr;
}

namespace {

// The bytes of a key datum; false for a null key or null data with a length.
bool key_bytes(const rova_datum *key, std::string_view *out) {
    if (key == nullptr || (key->data == nullptr && key->len != 0))
        return false;
    *out = key->len != 0 ? std::string_view(static_cast<const char *>(key->data), key->len) : std::string_view();
    return true;
}

// Makes the result `rc` of a seek that found `e` in read generation `gen`
// the iterator's position: while that state lasts, the entry's own key,
// else a copy.
uint32_t take_position(Iter &it, uint32_t rc, const StoreEntry &e, uint64_t gen) {
    if (rc != 0 && rc != STANDIN_ERR_END)
        return rc;
    it.at_end = rc == STANDIN_ERR_END;
    it.gen = 0;
    if (it.at_end) {
        it.pos = std::string_view();
        return 0;
    }
    it.entry = e;
    it.gen = gen;
    if (it.gen != 0) {
        it.pos = e.key;
        return 0;
    }
    it.key.assign(e.key);
    it.pos = it.key;
    return 0;
}

// Moves `it` to the first key >= `probe` (> when `after`), and gives that
// entry in *e. Returns 0 (with it.at_end past the last key) or the
// backend's failure.
uint32_t position_at(Backend &b, std::string_view store, Iter &it, std::string_view probe, bool after,
                     StoreEntry *e) {
    if (it.key.capacity() < 512)
        it.key.reserve(512); // see keep_positions()
    const uint32_t rc = b.seek(store, probe, after, e);
    return take_position(it, rc, *e, b.read_generation());
}

// Writes an entry's key and record, leaving out what `omit` says: both
// datums in one block.
void write_entry(Handout &h, const StoreEntry &e, bool copies, rova_datum **key_pp, rova_datum **rec_pp,
                 uint32_t omit) {
    const bool key = (omit & STANDIN_OMIT_KEY) == 0;
    const bool rec = (omit & STANDIN_OMIT_REC) == 0;
    if (!key && !rec)
        return;
    rova_datum *d = h.datums(2, copies);
    if (key) {
        h.fill(&d[0], e.key, (omit & STANDIN_OMIT_KEY_DATA) == 0, copies);
        *key_pp = &d[0];
    }
    if (rec) {
        h.fill(&d[1], e.rec, (omit & STANDIN_OMIT_REC_DATA) == 0, copies);
        *rec_pp = &d[1];
    }
}

// Writes the key and record at the position, or leaves the nulls when the
// position is past the end or its key is gone. The entry found at the
// position is used as it is while the state it was found in is still the
// one read. Returns 0 or the backend's failure.
uint32_t write_position(Handout &h, Backend &b, std::string_view store, Iter &it, rova_datum **key_pp,
                        rova_datum **rec_pp, uint32_t omit) {
    if (it.at_end)
        return 0;
    const uint64_t gen = b.read_generation();
    if (it.gen == 0 || it.gen != gen) {
        StoreEntry e;
        const uint32_t rc = b.seek_at(store, it.pos, &e);
        if (rc == STANDIN_ERR_END || (rc == 0 && e.key != it.pos))
            return 0; // the record at the position was deleted since
        if (rc != 0)
            return rc;
        it.entry = e;
        it.gen = gen;
    }
    write_entry(h, it.entry, b.copies(), key_pp, rec_pp, omit);
    return 0;
}

// What rova_getkey and rova_getnext share before they look at the
// position: the call is counted (and may be failed), the outputs are
// cleared, and the store and its iterator must exist. Returns 0 with *it_pp
// set, or the code to return (a failed call leaves the iterator where it
// was).
uint32_t start_position(Fn fn, const char *store, rova_datum **key_pp, rova_datum **rec_pp, Iter **it_pp,
                        std::string_view *store_p) {
    uint32_t code = 0;
    const bool fail = enter(fn, &code);
    if (key_pp == nullptr || rec_pp == nullptr)
        return fail ? code : STANDIN_ERR_BAD_ARG;
    *key_pp = nullptr;
    *rec_pp = nullptr;
    if (fail)
        return code;
    if (store == nullptr)
        return STANDIN_ERR_BAD_ARG;
    const std::string_view st = store_text(store);
    Iter &it = iter_by_text(st);
    if (!it.started)
        return STANDIN_ERR_NO_ITER;
    const uint32_t rc = backend().snapshot(st, false);
    if (rc != 0)
        return rc;
    *it_pp = &it;
    *store_p = st;
    return 0;
}

} // namespace

} // namespace standin

using namespace standin;

namespace {

// A copy of a caller's key: on the stack up to the longest LMDB key, on
// the heap beyond (the in-memory store takes any length).
class Probe {
  public:
    explicit Probe(std::string_view k) {
        if (k.size() <= sizeof small_) {
            if (!k.empty())
                std::memcpy(small_, k.data(), k.size());
            view_ = std::string_view(small_, k.size());
        } else {
            big_.assign(k);
            view_ = big_;
        }
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;
    operator std::string_view() const noexcept { return view_; }

  private:
    char small_[512];
    std::string big_;
    std::string_view view_;
};

rova_datum *read_body(const char *store, rova_datum *key, uint32_t *err_p) {
    Handout h;
    uint32_t code = 0;
    if (enter(FN_ROVA_READ, &code)) {
        if (err_p != nullptr)
            *err_p = code;
        return nullptr;
    }
    if (err_p == nullptr)
        return nullptr;
    std::string_view k;
    if (store == nullptr || !key_bytes(key, &k)) {
        *err_p = STANDIN_ERR_BAD_ARG;
        return nullptr;
    }
    // The key may point into a block of the previous call: copied before
    // the snapshot moves (on the stack: LMDB keys are at most 511 bytes).
    Probe probe(k);
    const std::string_view st = store_text(store);
    Backend &b = backend();
    uint32_t rc = b.snapshot(st, true);
    std::string_view rec;
    if (rc == 0)
        rc = b.find(st, probe, &rec);
    *err_p = rc;
    if (rc != 0)
        return nullptr;
    rova_datum *d = h.datums(1, b.copies());
    h.fill(d, rec, true, b.copies());
    return d;
}

uint32_t iterator_init_body(const char *store, rova_datum *key) {
    Handout h;
    uint32_t code = 0;
    if (enter(FN_ROVA_ITERATOR_INIT, &code))
        return code;
    std::string_view k;
    if (store == nullptr || !key_bytes(key, &k))
        return STANDIN_ERR_BAD_ARG;
    // The probe may point into a block of the previous call: copied before
    // the snapshot moves.
    Probe probe(k);
    const std::string_view st = store_text(store);
    Backend &b = backend();
    uint32_t rc = b.snapshot(st, true);
    if (rc != 0)
        return rc;
    Iter &it = iter_by_text(st);
    StoreEntry e;
    rc = position_at(b, st, it, probe, false, &e);
    if (rc != 0)
        return rc;
    it.started = true;
    return 0;
}

uint32_t getkey_body(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    Handout h;
    Iter *it = nullptr;
    std::string_view st;
    const uint32_t rc = start_position(FN_ROVA_GETKEY, store, key_pp, rec_pp, &it, &st);
    if (rc != 0)
        return rc;
    return write_position(h, backend(), st, *it, key_pp, rec_pp, state().getkey_omit);
}

uint32_t getnext_body(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    Handout h;
    Iter *it = nullptr;
    std::string_view st;
    uint32_t rc = start_position(FN_ROVA_GETNEXT, store, key_pp, rec_pp, &it, &st);
    if (rc != 0)
        return rc;
    if (it->at_end)
        return STANDIN_ERR_END;
    Backend &b = backend();
    StoreEntry e;
    // From the entry at the position while the state it was found in is
    // still the one read (the backend may step on from it); else a seek
    // after the position's key.
    if (it->entry.mark != 0 && it->gen == b.read_generation()) {
        rc = b.step(st, it->pos, it->entry.mark, &e);
        rc = take_position(*it, rc, e, b.read_generation());
    } else {
        rc = position_at(b, st, *it, it->pos, true, &e);
    }
    if (rc != 0)
        return rc;
    if (it->at_end)
        return STANDIN_ERR_END;
    write_entry(h, e, b.copies(), key_pp, rec_pp, 0);
    return 0;
}

// rova_getnext when quick_getnext() cannot answer. Out of line, so that
// the common step pays for none of its frame.
[[gnu::noinline]] uint32_t getnext_general(const char *store, rova_datum **key_pp, rova_datum **rec_pp) noexcept {
    const uint32_t rc = no_throw([&] { return getnext_body(store, key_pp, rec_pp); });
    if (rc == STANDIN_ERR_STORE && key_pp != nullptr && rec_pp != nullptr)
        *key_pp = *rec_pp = nullptr;
    return rc;
}

// The common step of a walk, without the general path's lookups: no fault
// or hook armed, the store named by the very text the last store call found
// its iterator by (an interned text, which its address names), the LMDB
// store, and its cursor still on the entry at the position in the state
// read now (LmdbStore::quick_step, which knows that this state needs no
// renewal). Counts the call and answers it as getnext_body() would, or
// returns false having done nothing that getnext_body() would not redo.
inline bool quick_getnext(const char *store, rova_datum **key_pp, rova_datum **rec_pp, uint32_t *rc) noexcept {
    State &s = state();
    if (s.faults_armed.load(std::memory_order_relaxed) || store == nullptr || store != s.last_iter_text ||
        key_pp == nullptr || rec_pp == nullptr || s.lmdb == nullptr || s.handed_count != 0)
        return false;
    Iter &it = s.last_iter->second;
    if (!it.started || it.at_end || it.entry.mark == 0)
        return false;
    // The LMDB backend is always an LmdbStore (new_lmdb_backend).
    StoreEntry e;
    const LmdbStore::Quick q = static_cast<LmdbStore *>(s.lmdb)->quick_step(it.entry.mark, it.gen, &e);
    if (q == LmdbStore::Quick::None)
        return false;
    count_in(s, FN_ROVA_GETNEXT);
    if (q == LmdbStore::Quick::End) {
        (void)take_position(it, STANDIN_ERR_END, e, 0);
        *key_pp = nullptr;
        *rec_pp = nullptr;
        end_kept(s, nullptr);
        *rc = STANDIN_ERR_END;
        return true;
    }
    it.entry = e;
    it.pos = e.key;
    State::DatumPair *pair = take_kept(s);
    pair->d[0] = rova_datum{const_cast<char *>(e.key.data()), static_cast<uint32_t>(e.key.size())};
    pair->d[1] = rova_datum{const_cast<char *>(e.rec.data()), static_cast<uint32_t>(e.rec.size())};
    *key_pp = &pair->d[0];
    *rec_pp = &pair->d[1];
    end_kept(s, pair);
    *rc = 0;
    return true;
}

} // namespace

extern "C" {

rova_datum *rova_read(const char *store, rova_datum *key, uint32_t *err_p) {
    rova_datum *rec = nullptr;
    const uint32_t rc = no_throw([&] {
        rec = read_body(store, key, err_p);
        return 0u;
    });
    if (rc != 0) {
        if (err_p != nullptr)
            *err_p = rc;
        return nullptr;
    }
    return rec;
}

uint32_t rova_iterator_init(const char *store, rova_datum *key) {
    return no_throw([&] { return iterator_init_body(store, key); });
}

// A call that could not allocate hands out nothing.
uint32_t rova_getkey(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    const uint32_t rc = no_throw([&] { return getkey_body(store, key_pp, rec_pp); });
    if (rc == STANDIN_ERR_STORE && key_pp != nullptr && rec_pp != nullptr)
        *key_pp = *rec_pp = nullptr;
    return rc;
}

uint32_t rova_getnext(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    if (uint32_t rc = 0; quick_getnext(store, key_pp, rec_pp, &rc))
        return rc;
    return getnext_general(store, key_pp, rec_pp);
}

} // extern "C"
