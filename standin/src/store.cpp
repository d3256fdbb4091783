// SPDX-License-Identifier: Apache-2.0
// The state store calls: one iterator per store, the blocks handed out by
// each call, and the control calls of the publisher's side, on whichever
// backend is in use.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "handout.h"
#include "internal.h"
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
    char suffix[8];
    (void)std::snprintf(suffix, sizeof suffix, "@%u", static_cast<unsigned>(context));
    std::string text(name);
    text += suffix;
    State &s = state();
    const std::string &interned = *s.names.insert(std::move(text)).first;
    s.known_text = interned.c_str();
    s.known_len = interned.size();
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

const char *map_size_fault(uint64_t map_size) noexcept {
    return map_size < STANDIN_STORE_MAP_SIZE_MIN ? "under the smallest map, 131072 bytes" : nullptr;
}

const char *readers_fault(uint64_t max_readers) noexcept {
    return max_readers < STANDIN_STORE_READERS_MIN   ? "under the fewest readers, 4"
           : max_readers > STANDIN_STORE_READERS_MAX ? "over the most readers, 1048576"
                                                     : nullptr;
}

void set_error(uint32_t code, const char *text) {
    State &s = state();
    s.last_error = code;
    s.last_error_text = text != nullptr ? text : "";
}

Backend &backend() {
    State &s = state();
    if (!s.env_checked) {
        s.env_checked = true;
        const char *dir = std::getenv("TESKROVA_STORE");
        if (dir != nullptr && dir[0] != '\0' && standin_store_open(dir) != 0)
            std::fprintf(stderr, "teskrova stand-in: cannot open the store in %s: %s\n", dir,
                         s.last_error_text.c_str());
    }
    if (s.lmdb != nullptr)
        return *s.lmdb;
    if (s.memory == nullptr)
        s.memory = new_memory_backend();
    return *s.memory;
}

namespace {

// The bytes of a key datum; false for a null key or null data with a length.
bool key_bytes(const rova_datum *key, std::string_view *out) {
    if (key == nullptr || (key->data == nullptr && key->len != 0))
        return false;
    *out = key->len != 0 ? std::string_view(static_cast<const char *>(key->data), key->len) : std::string_view();
    return true;
}

// Makes the result `rc` of a seek that found `e` the iterator's position:
// while the state read lasts, the entry's own key, else a copy.
uint32_t take_position(Backend &b, Iter &it, uint32_t rc, const StoreEntry &e) {
    if (rc != 0 && rc != STANDIN_ERR_END)
        return rc;
    it.at_end = rc == STANDIN_ERR_END;
    it.gen = 0;
    if (it.at_end) {
        it.pos = std::string_view();
        return 0;
    }
    it.entry = e;
    it.gen = b.read_generation();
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
    return take_position(b, it, b.seek(store, probe, after, e), *e);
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

// The store text of (`context`, `name`) for a control call; null (with the
// error set) for a null name.
const char *control_store(uint16_t context, const char *name) {
    if (name == nullptr) {
        set_error(STANDIN_ERR_BAD_ARG);
        return nullptr;
    }
    return intern_name(context, name);
}

int control_result(uint32_t rc) {
    if (rc == 0)
        return 0;
    if (state().last_error != rc)
        set_error(rc);
    return -1;
}

} // namespace

} // namespace standin

using namespace standin;

namespace {

// Runs the body of a platform call. The only exceptions a body can raise
// are failed allocations (std::bad_alloc, std::length_error): they are
// answered with STANDIN_ERR_STORE, never thrown through the C interface.
template <class Body> uint32_t no_throw(Body body) noexcept {
    return guarded(uint32_t{STANDIN_ERR_STORE}, body);
}

// Runs the body of a control call: one that cannot allocate fails as the
// store does (-1, with STANDIN_ERR_STORE as the last error).
constexpr int CONTROL_THREW = -2;
template <class Body> int control_call(Body body) noexcept {
    const int rc = guarded(CONTROL_THREW, body);
    return rc != CONTROL_THREW ? rc : control_result(STANDIN_ERR_STORE);
}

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
    if (it->entry.mark != 0 && it->gen == b.read_generation())
        rc = take_position(b, *it, b.step(st, it->pos, it->entry.mark, &e), e);
    else
        rc = position_at(b, st, *it, it->pos, true, &e);
    if (rc != 0)
        return rc;
    if (it->at_end)
        return STANDIN_ERR_END;
    write_entry(h, e, b.copies(), key_pp, rec_pp, 0);
    return 0;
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
    const uint32_t rc = no_throw([&] { return getnext_body(store, key_pp, rec_pp); });
    if (rc == STANDIN_ERR_STORE && key_pp != nullptr && rec_pp != nullptr)
        *key_pp = *rec_pp = nullptr;
    return rc;
}

int standin_store_put(uint16_t context, const char *name, const void *key, uint32_t key_len, const void *rec,
                      uint32_t rec_len) {
    return control_call([&] {
        if (key == nullptr || (rec == nullptr && rec_len != 0))
            return control_result(STANDIN_ERR_BAD_ARG);
        const char *st = control_store(context, name);
        if (st == nullptr)
            return -1;
        const std::string_view k(static_cast<const char *>(key), key_len);
        const std::string_view r = rec != nullptr ? std::string_view(static_cast<const char *>(rec), rec_len)
                                                  : std::string_view();
        return control_result(no_throw([&] { return backend().put(st, k, r); }));
    });
}

int standin_store_delete(uint16_t context, const char *name, const void *key, uint32_t key_len) {
    return control_call([&] {
        if (key == nullptr)
            return control_result(STANDIN_ERR_BAD_ARG);
        const char *st = control_store(context, name);
        if (st == nullptr)
            return -1;
        return control_result(no_throw(
            [&] { return backend().erase(st, std::string_view(static_cast<const char *>(key), key_len)); }));
    });
}

uint32_t standin_store_count(uint16_t context, const char *name) {
    if (name == nullptr)
        return 0;
    return guarded(0u, [&] {
        uint32_t n = 0;
        return backend().count(intern_name(context, name), &n) == 0 ? n : 0;
    });
}

uint32_t standin_store_error(void) {
    return state().last_error;
}

const char *standin_store_error_text(void) {
    return state().last_error_text.c_str();
}

int standin_put(const void *key, uint32_t key_len, const void *rec, uint32_t rec_len) {
    return standin_store_put(static_cast<uint16_t>(state().context), TESK_STORE_NAME, key, key_len, rec, rec_len);
}

int standin_delete(const void *key, uint32_t key_len) {
    return standin_store_delete(static_cast<uint16_t>(state().context), TESK_STORE_NAME, key, key_len);
}

void standin_getkey_omit(uint32_t what) {
    state().getkey_omit = what;
}

void standin_store_release(void) {
    backend().idle();
}

uint32_t standin_read_begin(void) {
    return no_throw([] { return backend().hold(); });
}

void standin_read_end(void) {
    backend().release();
}

uint32_t standin_batch_begin(void) {
    uint32_t rc = no_throw([] { return backend().batch_begin(); });
    if (rc != 0)
        return rc;
    outbox_batch_ended(false);
    rc = no_throw([] { return outbox_batch_begun(); });
    if (rc != 0)
        (void)backend().batch_abort();
    return rc;
}

uint32_t standin_batch_commit(void) {
    const bool open = backend().in_batch();
    const uint32_t rc = no_throw([] { return backend().batch_commit(); });
    if (open)
        outbox_batch_ended(rc == 0);
    return rc;
}

uint32_t standin_batch_abort(void) {
    const bool open = backend().in_batch();
    const uint32_t rc = no_throw([] { return backend().batch_abort(); });
    if (open)
        outbox_batch_ended(false);
    return rc;
}

int standin_store_open(const char *dir) {
    State &s = state();
    s.env_checked = true; // an explicit choice wins over the environment
    standin_store_close();
    if (dir == nullptr || dir[0] == '\0') {
        set_error(STANDIN_ERR_BAD_ARG);
        return -1;
    }
    // The directory's text is made before the backend, so that nothing
    // can fail once the backend is open.
    std::string dir_text;
    uint32_t code = 0;
    bool threw = true;
    Backend *b = guarded(static_cast<Backend *>(nullptr), [&] {
        dir_text = dir;
        Backend *opened = new_lmdb_backend(dir_text, s.map_size, s.max_readers, &code);
        threw = false;
        return opened;
    });
    if (b == nullptr) {
        if (threw)
            set_error(STANDIN_ERR_STORE); // could not allocate
        return -1;                        // else the backend set the error
    }
    s.lmdb = b;
    s.store_dir = std::move(dir_text);
    // A process that exits gives back its reader slot (an exited reader
    // never pins the map) and removes its subscriber socket.
    static const bool exit_hooked = std::atexit([] {
        notify_at_exit();
        if (state().lmdb != nullptr)
            state().lmdb->exit_reader();
    }) == 0;
    (void)exit_hooked;
    clear_iters();
    return 0;
}

void standin_store_close(void) {
    State &s = state();
    s.env_checked = true;
    if (s.lmdb == nullptr)
        return;
    notify_close();
    // Blocks of the last call may point into the map: freed first.
    for (unsigned i = 0; i < s.handed_count; ++i)
        std::free(s.handed_out[i]);
    s.handed_count = 0;
    delete s.lmdb;
    s.lmdb = nullptr;
    s.store_dir.clear();
    clear_iters();
}

const char *standin_store_dir(void) {
    (void)backend();
    const State &s = state();
    return s.lmdb != nullptr ? s.store_dir.c_str() : nullptr;
}

int standin_store_set_limits(uint64_t map_size, uint32_t max_readers) {
    if ((map_size != 0 && map_size_fault(map_size) != nullptr) ||
        (max_readers != 0 && readers_fault(max_readers) != nullptr))
        return -1;
    state().map_size = map_size;
    state().max_readers = max_readers;
    return 0;
}

uint32_t standin_store_set_write_wait(uint32_t ms) {
    if (ms > STANDIN_STORE_WRITE_WAIT_MAX_MS)
        return STANDIN_ERR_BAD_ARG;
    state().write_wait_ms = ms;
    return 0;
}

} // extern "C"
