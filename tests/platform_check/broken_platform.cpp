// SPDX-License-Identifier: Apache-2.0
// A deliberately broken platform for the tests of teskrova-platform-check:
// loaded as the platform (--platform), in front of the stand-in it links, it
// passes every call on to the stand-in's function (dlsym RTLD_NEXT) except
// that it plants the one fault TESKROVA_BROKEN_PLATFORM names:
//   reversed-order       after the key an iterator starts at, the keys come
//                        in descending order
//   iterator-after-key   an iterator started at a stored key stands on the
//                        key after it
//   no-end-code          rova_getnext past the last key answers 0 (with null
//                        key and record): no fault for the library, whose
//                        walks end at a null key too
//   datum-freed-early    what a store call hands out is overwritten by the
//                        next halm_rova_get_name(), before the next store call
//   tlv-count-off-by-one tlv_array_count answers one more than there are
//   ifidx-round-trip     ifidx_from_wire drops the high bit of an index
// Unset, empty or "none": no fault (the wrapper alone).
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standin.h"

namespace {

using Bytes = std::vector<unsigned char>;

enum class Fault { none, reversed, after_key, no_end, freed_early, count, ifidx };

Fault fault() {
    static const Fault f = [] {
        const char *e = std::getenv("TESKROVA_BROKEN_PLATFORM");
        const std::string s = e != nullptr ? e : "";
        static const std::pair<const char *, Fault> names[] = {
            {"", Fault::none},
            {"none", Fault::none},
            {"reversed-order", Fault::reversed},
            {"iterator-after-key", Fault::after_key},
            {"no-end-code", Fault::no_end},
            {"datum-freed-early", Fault::freed_early},
            {"tlv-count-off-by-one", Fault::count},
            {"ifidx-round-trip", Fault::ifidx},
        };
        for (const auto &[name, value] : names)
            if (s == name)
                return value;
        std::abort(); // a test naming a fault that is not planted here
    }();
    return f;
}

template <class Fn> Fn real(const char *name) {
    void *p = dlsym(RTLD_NEXT, name);
    if (p == nullptr)
        std::abort();
    Fn fn;
    std::memcpy(&fn, &p, sizeof fn);
    return fn;
}

using read_fn = rova_datum *(*)(const char *, rova_datum *, uint32_t *);
using init_fn = uint32_t (*)(const char *, rova_datum *);
using pos_fn = uint32_t (*)(const char *, rova_datum **, rova_datum **);
using name_fn = const char *(*)(uint16_t, const char *);
using count_fn = uint32_t (*)(const void *, int);
using wire_fn = uint32_t (*)(uint32_t);

// Copies handed out in place of the stand-in's blocks, valid until the next
// store call (or, with datum-freed-early, until the next store name).
struct Held {
    Bytes bytes;
    rova_datum datum{nullptr, 0};
};
Held held_key, held_rec;

rova_datum *hold(Held &h, const rova_datum *d) {
    if (d == nullptr)
        return nullptr;
    const auto *p = static_cast<const unsigned char *>(d->data);
    h.bytes.assign(p, p + (p != nullptr ? d->len : 0));
    h.datum.data = p != nullptr ? h.bytes.data() : nullptr;
    h.datum.len = d->len;
    return &h.datum;
}

void hold_position(rova_datum **key_pp, rova_datum **rec_pp) {
    *key_pp = hold(held_key, *key_pp);
    *rec_pp = hold(held_rec, *rec_pp);
}

// reversed-order: the keys from the iterator's start, served in the order
// first, last, last but one, ...
struct Snapshot {
    std::vector<std::pair<Bytes, Bytes>> keys;
    size_t pos = 0;
};
Snapshot snap;

uint32_t serve(rova_datum **key_pp, rova_datum **rec_pp) {
    if (snap.pos >= snap.keys.size()) {
        *key_pp = *rec_pp = nullptr;
        return STANDIN_ERR_END;
    }
    const size_t n = snap.keys.size();
    const size_t at = snap.pos == 0 ? 0 : n - snap.pos;
    rova_datum k{snap.keys[at].first.data(), static_cast<uint32_t>(snap.keys[at].first.size())};
    rova_datum r{snap.keys[at].second.data(), static_cast<uint32_t>(snap.keys[at].second.size())};
    *key_pp = hold(held_key, &k);
    *rec_pp = hold(held_rec, &r);
    return 0;
}

Bytes bytes_of(const rova_datum *d) {
    const auto *p = static_cast<const unsigned char *>(d->data);
    return Bytes(p, p + d->len);
}

} // namespace

extern "C" {

rova_datum *rova_read(const char *store, rova_datum *key, uint32_t *err_p) {
    static const auto next = real<read_fn>("rova_read");
    rova_datum *d = next(store, key, err_p);
    return fault() == Fault::freed_early ? hold(held_rec, d) : d;
}

uint32_t rova_iterator_init(const char *store, rova_datum *key) {
    static const auto next = real<init_fn>("rova_iterator_init");
    static const auto getkey = real<pos_fn>("rova_getkey");
    static const auto getnext = real<pos_fn>("rova_getnext");
    const uint32_t rc = next(store, key);
    if (rc != 0 || key == nullptr)
        return rc;
    rova_datum *k = nullptr;
    rova_datum *r = nullptr;
    if (fault() == Fault::after_key) {
        (void)getkey(store, &k, &r);
        if (k != nullptr && k->len == key->len && std::memcmp(k->data, key->data, k->len) == 0)
            (void)getnext(store, &k, &r);
    } else if (fault() == Fault::reversed) {
        snap = Snapshot{};
        uint32_t step = getkey(store, &k, &r);
        while (step == 0 && k != nullptr && r != nullptr) {
            snap.keys.emplace_back(bytes_of(k), bytes_of(r));
            step = getnext(store, &k, &r);
        }
    }
    return 0;
}

uint32_t rova_getkey(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    static const auto next = real<pos_fn>("rova_getkey");
    if (fault() == Fault::reversed && key_pp != nullptr && rec_pp != nullptr) {
        const uint32_t rc = serve(key_pp, rec_pp);
        return rc == STANDIN_ERR_END ? 0 : rc;
    }
    const uint32_t rc = next(store, key_pp, rec_pp);
    if (fault() == Fault::freed_early && key_pp != nullptr && rec_pp != nullptr)
        hold_position(key_pp, rec_pp);
    return rc;
}

uint32_t rova_getnext(const char *store, rova_datum **key_pp, rova_datum **rec_pp) {
    static const auto next = real<pos_fn>("rova_getnext");
    if (fault() == Fault::reversed && key_pp != nullptr && rec_pp != nullptr) {
        ++snap.pos;
        return serve(key_pp, rec_pp);
    }
    const uint32_t rc = next(store, key_pp, rec_pp);
    if (key_pp == nullptr || rec_pp == nullptr)
        return rc;
    if (fault() == Fault::freed_early)
        hold_position(key_pp, rec_pp);
    if (fault() == Fault::no_end && rc != 0 && *key_pp == nullptr)
        return 0;
    return rc;
}

const char *halm_rova_get_name(uint16_t context, const char *name) {
    static const auto next = real<name_fn>("halm_rova_get_name");
    if (fault() == Fault::freed_early) {
        for (Held *h : {&held_key, &held_rec})
            std::fill(h->bytes.begin(), h->bytes.end(), 0xa5);
    }
    return next(context, name);
}

uint32_t tlv_array_count(const void *array, int mode) {
    static const auto next = real<count_fn>("tlv_array_count");
    const uint32_t n = next(array, mode);
    return fault() == Fault::count ? n + 1 : n;
}

uint32_t ifidx_from_wire(uint32_t wire) {
    static const auto next = real<wire_fn>("ifidx_from_wire");
    const uint32_t i = next(wire);
    return fault() == Fault::ifidx ? i & 0x7fffffffu : i;
}

} // extern "C"
