// The state store: one ordered store per store text, one iterator each, and
// fresh heap copies for everything handed out.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "internal.h"

namespace standin {

void reset_stores() {
    State &s = state();
    s.stores.clear();
    s.getkey_omit = 0;
}

const char *intern_name(uint16_t context, const char *name) {
    char suffix[8];
    (void)std::snprintf(suffix, sizeof suffix, "@%u", static_cast<unsigned>(context));
    std::string text(name);
    text += suffix;
    return state().names.insert(std::move(text)).first->c_str();
}

Store &store_by_text(std::string_view text) {
    auto &stores = state().stores;
    auto it = stores.find(text);
    if (it == stores.end())
        it = stores.emplace(std::string(text), Store{}).first;
    return it->second;
}

namespace {

// The store text of (`context`, `name`) as the control functions use it.
Store *control_store(uint16_t context, const char *name) {
    return name != nullptr ? &store_by_text(intern_name(context, name)) : nullptr;
}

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

    // A fresh datum for `bytes`; `with_data` false gives null data.
    rova_datum *datum(const std::string &bytes, bool with_data = true) {
        rova_datum *d = static_cast<rova_datum *>(take(sizeof(rova_datum)));
        d->len = static_cast<uint32_t>(bytes.size());
        d->data = nullptr;
        if (with_data) {
            // An empty record still has data: null data means "no record".
            d->data = take(bytes.size());
            if (!bytes.empty())
                std::memcpy(d->data, bytes.data(), bytes.size());
        }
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
bool key_bytes(const rova_datum *key, std::string *out) {
    if (key == nullptr || (key->data == nullptr && key->len != 0))
        return false;
    out->assign(static_cast<const char *>(key->data), key->len);
    return true;
}

void write_position(Handout &h, const Store &st, rova_datum **key_pp, rova_datum **rec_pp, uint32_t omit) {
    *key_pp = nullptr;
    *rec_pp = nullptr;
    if (st.iter_at_end)
        return;
    const auto it = st.records.find(st.iter_key);
    if (it == st.records.end())
        return; // the record at the position was deleted since
    if ((omit & STANDIN_OMIT_KEY) == 0)
        *key_pp = h.datum(it->first, (omit & STANDIN_OMIT_KEY_DATA) == 0);
    if ((omit & STANDIN_OMIT_REC) == 0)
        *rec_pp = h.datum(it->second, (omit & STANDIN_OMIT_REC_DATA) == 0);
}

// What rova_getkey and rova_getnext share before they look at the
// position: the call is counted (and may be failed), the outputs are
// cleared, and the store and its iterator must exist. Returns 0 with *st_pp
// set, or the code to return (a failed call leaves the iterator where it
// was).
uint32_t start_position(Fn fn, const char *store, rova_datum **key_pp, rova_datum **rec_pp, Store **st_pp) {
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
    Store &st = store_by_text(store);
    if (!st.iter_started)
        return STANDIN_ERR_NO_ITER;
    *st_pp = &st;
    return 0;
}

} // namespace

} // namespace standin

using namespace standin;

extern "C" {

rova_datum *rova_read(const char *store, rova_datum *key, uint32_t *err_p) {
    Handout h;
    uint32_t code = 0;
    if (enter(FN_ROVA_READ, &code)) {
        if (err_p != nullptr)
            *err_p = code;
        return nullptr;
    }
    if (err_p == nullptr)
        return nullptr;
    std::string k;
    if (store == nullptr || !key_bytes(key, &k)) {
        *err_p = STANDIN_ERR_BAD_ARG;
        return nullptr;
    }
    const Store &st = store_by_text(store);
    const auto it = st.records.find(k);
    if (it == st.records.end()) {
        *err_p = ROVA_ERR_NO_KEY;
        return nullptr;
    }
    *err_p = 0;
    return h.datum(it->second);
}

uint32_t rova_iterator_init(const char *store, rova_datum *key) {
    Handout h;
    uint32_t code = 0;
    if (enter(FN_ROVA_ITERATOR_INIT, &code))
        return code;
    std::string k;
    if (store == nullptr || !key_bytes(key, &k))
        return STANDIN_ERR_BAD_ARG;
    Store &st = store_by_text(store);
    st.iter_started = true;
    const auto it = st.records.lower_bound(k);
    st.iter_at_end = it == st.records.end();
    if (st.iter_at_end)
        st.iter_key.clear();
    else
        st.iter_key = it->first;
    return 0;
}

uint32_t rova_getkey(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    Handout h;
    Store *sp = nullptr;
    const uint32_t rc = start_position(FN_ROVA_GETKEY, store, key_pp, rec_pp, &sp);
    if (rc != 0)
        return rc;
    const Store &st = *sp;
    write_position(h, st, key_pp, rec_pp, state().getkey_omit);
    return 0;
}

uint32_t rova_getnext(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    Handout h;
    Store *sp = nullptr;
    const uint32_t rc = start_position(FN_ROVA_GETNEXT, store, key_pp, rec_pp, &sp);
    if (rc != 0)
        return rc;
    Store &st = *sp;
    if (!st.iter_at_end) {
        const auto it = st.records.upper_bound(st.iter_key);
        st.iter_at_end = it == st.records.end();
        if (st.iter_at_end)
            st.iter_key.clear();
        else
            st.iter_key = it->first;
    }
    if (st.iter_at_end)
        return STANDIN_ERR_END;
    write_position(h, st, key_pp, rec_pp, 0);
    return 0;
}

int standin_store_put(uint16_t context, const char *name, const void *key, uint32_t key_len, const void *rec,
                      uint32_t rec_len) {
    if (key == nullptr || (rec == nullptr && rec_len != 0))
        return -1;
    Store *st = control_store(context, name);
    if (st == nullptr)
        return -1;
    std::string k(static_cast<const char *>(key), key_len);
    std::string r = rec != nullptr ? std::string(static_cast<const char *>(rec), rec_len) : std::string();
    st->records.insert_or_assign(std::move(k), std::move(r));
    return 0;
}

int standin_store_delete(uint16_t context, const char *name, const void *key, uint32_t key_len) {
    if (key == nullptr)
        return -1;
    Store *st = control_store(context, name);
    if (st == nullptr)
        return -1;
    return st->records.erase(std::string(static_cast<const char *>(key), key_len)) == 1 ? 0 : -1;
}

uint32_t standin_store_count(uint16_t context, const char *name) {
    const Store *st = control_store(context, name);
    return st != nullptr ? static_cast<uint32_t>(st->records.size()) : 0;
}

int standin_put(const void *key, uint32_t key_len, const void *rec, uint32_t rec_len) {
    return standin_store_put(static_cast<uint16_t>(state().context), "tesk_rova", key, key_len, rec, rec_len);
}

int standin_delete(const void *key, uint32_t key_len) {
    return standin_store_delete(static_cast<uint16_t>(state().context), "tesk_rova", key, key_len);
}

void standin_getkey_omit(uint32_t what) {
    state().getkey_omit = what;
}

} // extern "C"
