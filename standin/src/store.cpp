// SPDX-License-Identifier: Apache-2.0
// The state store calls: one iterator per store, the blocks handed out by
// each call, and the control calls of the publisher's side, on whichever
// backend is in use.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "internal.h"
#include "teskrova_records.h"

namespace standin {

void reset_stores() {
    State &s = state();
    (void)backend().clear();
    s.iters.clear();
    s.getkey_omit = 0;
}

const char *intern_name(uint16_t context, const char *name) {
    char suffix[8];
    (void)std::snprintf(suffix, sizeof suffix, "@%u", static_cast<unsigned>(context));
    std::string text(name);
    text += suffix;
    return state().names.insert(std::move(text)).first->c_str();
}

Iter &iter_by_text(std::string_view text) {
    auto &iters = state().iters;
    auto it = iters.find(text);
    if (it == iters.end())
        it = iters.emplace(std::string(text), Iter{}).first;
    return it->second;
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

// The blocks of one store call. Taking over the previous call's blocks at
// the start and freeing them only once the new ones exist means that a call
// never hands out a block at the address of one it just freed.
class Handout {
  public:
    Handout() : old_(std::move(state().handed_out)) { state().handed_out.clear(); }
    ~Handout() {
        for (void *p : old_)
            std::free(p);
    }
    Handout(const Handout &) = delete;
    Handout &operator=(const Handout &) = delete;

    // A fresh datum for `bytes`; `with_data` false gives null data. The
    // bytes are copied when the backend asks for it, else the datum points
    // at them.
    rova_datum *datum(std::string_view bytes, bool with_data = true) {
        rova_datum *d = static_cast<rova_datum *>(take(sizeof(rova_datum)));
        d->len = static_cast<uint32_t>(bytes.size());
        d->data = nullptr;
        if (!with_data)
            return d;
        if (!backend().copies()) {
            // An LMDB datum's address is never null, not even for 0 bytes.
            d->data = const_cast<char *>(bytes.data());
            return d;
        }
        // An empty record still has data: null data means "no record".
        d->data = take(bytes.size());
        if (!bytes.empty())
            std::memcpy(d->data, bytes.data(), bytes.size());
        return d;
    }

  private:
    void *take(size_t n) {
        void *p = std::malloc(n);
        if (p == nullptr)
            p = std::malloc(1);
        if (p == nullptr)
            throw std::bad_alloc();
        state().handed_out.push_back(p);
        return p;
    }
    std::vector<void *> old_;
};

// The bytes of a key datum; false for a null key or null data with a length.
bool key_bytes(const rova_datum *key, std::string_view *out) {
    if (key == nullptr || (key->data == nullptr && key->len != 0))
        return false;
    *out = key->len != 0 ? std::string_view(static_cast<const char *>(key->data), key->len) : std::string_view();
    return true;
}

// Moves `it` to the first key >= `probe` (> when `after`), and gives that
// entry in *e. Returns 0 (with it.at_end past the last key) or the
// backend's failure.
uint32_t position_at(std::string_view store, Iter &it, std::string_view probe, bool after, StoreEntry *e) {
    const uint32_t rc = backend().seek(store, probe, after, e);
    if (rc != 0 && rc != STANDIN_ERR_END)
        return rc;
    it.at_end = rc == STANDIN_ERR_END;
    if (it.at_end)
        it.key.clear();
    else
        it.key.assign(e->key);
    return 0;
}

// Writes an entry's key and record, leaving out what `omit` says.
void write_entry(Handout &h, const StoreEntry &e, rova_datum **key_pp, rova_datum **rec_pp, uint32_t omit) {
    if ((omit & STANDIN_OMIT_KEY) == 0)
        *key_pp = h.datum(e.key, (omit & STANDIN_OMIT_KEY_DATA) == 0);
    if ((omit & STANDIN_OMIT_REC) == 0)
        *rec_pp = h.datum(e.rec, (omit & STANDIN_OMIT_REC_DATA) == 0);
}

// Writes the key and record at the position, or leaves the nulls when the
// position is past the end or its key is gone. Returns 0 or the backend's
// failure.
uint32_t write_position(Handout &h, std::string_view store, const Iter &it, rova_datum **key_pp, rova_datum **rec_pp,
                        uint32_t omit) {
    if (it.at_end)
        return 0;
    StoreEntry e;
    const uint32_t rc = backend().seek(store, it.key, false, &e);
    if (rc == STANDIN_ERR_END || (rc == 0 && e.key != it.key))
        return 0; // the record at the position was deleted since
    if (rc != 0)
        return rc;
    write_entry(h, e, key_pp, rec_pp, omit);
    return 0;
}

// What rova_getkey and rova_getnext share before they look at the
// position: the call is counted (and may be failed), the outputs are
// cleared, and the store and its iterator must exist. Returns 0 with *it_pp
// set, or the code to return (a failed call leaves the iterator where it
// was).
uint32_t start_position(Fn fn, const char *store, rova_datum **key_pp, rova_datum **rec_pp, Iter **it_pp) {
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
    Iter &it = iter_by_text(store);
    if (!it.started)
        return STANDIN_ERR_NO_ITER;
    const uint32_t rc = backend().snapshot(store, false);
    if (rc != 0)
        return rc;
    *it_pp = &it;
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
    // the snapshot moves.
    const std::string probe(k);
    Backend &b = backend();
    uint32_t rc = b.snapshot(store, true);
    std::string_view rec;
    if (rc == 0)
        rc = b.find(store, probe, &rec);
    *err_p = rc;
    return rc == 0 ? h.datum(rec) : nullptr;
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
    const std::string probe(k);
    uint32_t rc = backend().snapshot(store, true);
    if (rc != 0)
        return rc;
    Iter &it = iter_by_text(store);
    StoreEntry e;
    rc = position_at(store, it, probe, false, &e);
    if (rc != 0)
        return rc;
    it.started = true;
    return 0;
}

uint32_t getkey_body(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    Handout h;
    Iter *it = nullptr;
    const uint32_t rc = start_position(FN_ROVA_GETKEY, store, key_pp, rec_pp, &it);
    if (rc != 0)
        return rc;
    return write_position(h, store, *it, key_pp, rec_pp, state().getkey_omit);
}

uint32_t getnext_body(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    Handout h;
    Iter *it = nullptr;
    uint32_t rc = start_position(FN_ROVA_GETNEXT, store, key_pp, rec_pp, &it);
    if (rc != 0)
        return rc;
    if (it->at_end)
        return STANDIN_ERR_END;
    StoreEntry e;
    // The seek is done with the probe before the position takes the new key.
    rc = position_at(store, *it, it->key, true, &e);
    if (rc != 0)
        return rc;
    if (it->at_end)
        return STANDIN_ERR_END;
    write_entry(h, e, key_pp, rec_pp, 0);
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
    backend().release();
}

uint32_t standin_batch_begin(void) {
    return no_throw([] { return backend().batch_begin(); });
}

uint32_t standin_batch_commit(void) {
    return no_throw([] { return backend().batch_commit(); });
}

uint32_t standin_batch_abort(void) {
    return no_throw([] { return backend().batch_abort(); });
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
    s.iters.clear();
    return 0;
}

void standin_store_close(void) {
    State &s = state();
    s.env_checked = true;
    if (s.lmdb == nullptr)
        return;
    notify_close();
    // Blocks of the last call may point into the map: freed first.
    for (void *p : s.handed_out)
        std::free(p);
    s.handed_out.clear();
    delete s.lmdb;
    s.lmdb = nullptr;
    s.store_dir.clear();
    s.iters.clear();
}

const char *standin_store_dir(void) {
    (void)backend();
    const State &s = state();
    return s.lmdb != nullptr ? s.store_dir.c_str() : nullptr;
}

int standin_store_set_limits(uint64_t map_size, uint32_t max_readers) {
    if ((map_size != 0 && map_size < 65536) || (max_readers != 0 && max_readers < 4))
        return -1;
    state().map_size = map_size;
    state().max_readers = max_readers;
    return 0;
}

} // extern "C"
