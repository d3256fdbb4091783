// SPDX-License-Identifier: Apache-2.0
// The store checks: one walk of the store from the first kind letter on, as
// tesk_get_profilelist walks, and the reads and iterator starts the
// queries make. They only read; the --scratch set-up and clean-up around
// them write (probe_keys.cpp).
#include <algorithm>
#include <cstring>

#include "guard.h"
#include "probe_keys.h"
#include "util.h"

namespace platform_check {

namespace {

struct Entry {
    Bytes key;
    Bytes rec;
    bool key_data = true; // the key datum had data
    bool rec_data = true; // the record datum was there and had data
};

struct Walk {
    bool done = false;
    std::string error;          // the walk could not be made
    std::vector<Entry> entries; // in walk order
    std::string stopped;        // why the walk was cut short ("" when it ended)
    uint32_t end_rc = 0;        // of the call that ended it
    rova_datum *end_key = nullptr;
};

Entry take(const rova_datum *k, const rova_datum *r) {
    Entry e;
    e.key_data = datum_bytes(k, &e.key) && k->data != nullptr;
    e.rec_data = datum_bytes(r, &e.rec) && r->data != nullptr;
    return e;
}

// Steps from the iterator's first position to the end, copying each key and
// record at once. A walk ends, as the library's do, at a null key or a
// non-zero result.
void step_all(const Run &run, Walk &w) {
    for (;;) {
        rova_datum *k = UNWRITTEN;
        rova_datum *r = UNWRITTEN;
        const uint32_t rc = P.rova_getnext(store(), &k, &r);
        if (rc != 0 || k == nullptr || k == UNWRITTEN) {
            w.end_rc = rc;
            w.end_key = k;
            return;
        }
        Entry e = take(k, r);
        if (e.key == w.entries.back().key) {
            w.stopped = "the iterator did not move from key " + show(e.key);
            return;
        }
        w.entries.push_back(std::move(e));
        if (w.entries.size() > run.options.max_keys) {
            w.stopped = format("more than %u keys (--max-keys)", run.options.max_keys);
            return;
        }
    }
}

const Walk &walk(const Run &run) {
    static Walk w; // one check per process: made once
    if (w.done)
        return w;
    w.done = true;
    Guarded start(KEY_SIZE);
    start.data()[0] = static_cast<unsigned char>(TESK_KEY_PROFILE);
    rova_datum sk{start.data(), KEY_SIZE};
    if (const uint32_t rc = P.rova_iterator_init(store(), &sk); rc != 0) {
        w.error = "rova_iterator_init at the first '" + std::string(1, TESK_KEY_PROFILE) + "' key returned " +
                  code(rc) + ", expected 0";
        return w;
    }
    rova_datum *k = UNWRITTEN;
    rova_datum *r = UNWRITTEN;
    const uint32_t rc = P.rova_getkey(store(), &k, &r);
    if (k == UNWRITTEN || r == UNWRITTEN) {
        w.error = "rova_getkey did not write its key and record addresses";
        return w;
    }
    if (rc != 0 || k == nullptr)
        return w; // no key from the first kind letter on
    w.entries.push_back(take(k, r));
    step_all(run, w);
    return w;
}

// Why a check that needs the walk's keys cannot run ("" when it can); an
// empty store is a failure when --store-seeded says it holds a configuration.
Result no_keys(const Run &run, const Walk &w) {
    if (!w.error.empty())
        return skip("no walk (see store-walk-order)");
    if (!w.entries.empty())
        return ok();
    const char *empty = "the store holds no key from the first kind letter on";
    if (run.options.store_seeded)
        return fail(std::string(empty) + ", expected the configuration --store-seeded says it holds");
    return skip(std::string(empty) + ": nothing to exercise (--store-seeded with a configuration, or --scratch)");
}
#define PLATFORM_CHECK_NEED_KEYS(run, w)                                                                               \
    if (Result r_ = no_keys(run, w); r_.status != Status::ok)                                                          \
    return r_

// Sorted, distinct keys of the walk.
std::vector<Bytes> sorted_keys(const Walk &w) {
    std::vector<Bytes> keys;
    for (const Entry &e : w.entries)
        keys.push_back(e.key);
    std::sort(keys.begin(), keys.end(), key_less);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Up to `n` indexes spread over [0, size), the first and last included.
std::vector<size_t> sample(size_t size, size_t n) {
    std::vector<size_t> out;
    for (size_t i = 0; i < std::min(size, n); ++i)
        out.push_back(size <= n ? i : i * (size - 1) / (n - 1));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Result store_read_miss_check(Run &) {
    // Bytes 1-7 of every key are zero: these two are never stored.
    Bytes a = kind_start(TESK_KEY_PROFILE);
    std::memset(&a[1], 0xff, 7);
    Bytes b(KEY_SIZE, 0xfe);
    b[0] = static_cast<unsigned char>(TESK_KEY_PROFILE_INTFS);
    for (const Bytes &k : {a, b}) {
        const uint32_t rc = read_key(k, nullptr);
        if (rc != ROVA_ERR_NO_KEY)
            return fail("rova_read of the absent key " + show(k) + " gave " + code(rc) + ", expected " +
                        code(ROVA_ERR_NO_KEY));
    }
    return ok();
}

std::string kinds_met(const Walk &w) {
    std::string kinds;
    for (const Entry &e : w.entries)
        if (!e.key.empty() && kinds.find(static_cast<char>(e.key[0])) == std::string::npos)
            kinds += static_cast<char>(e.key[0]);
    return kinds;
}

Result store_walk_order_check(Run &run) {
    const Walk &w = walk(run);
    if (!w.error.empty())
        return fail(w.error);
    if (!w.stopped.empty())
        return fail("the walk was stopped: " + w.stopped);
    const Bytes start = kind_start(TESK_KEY_PROFILE);
    for (size_t i = 0; i < w.entries.size(); ++i) {
        const Bytes &k = w.entries[i].key;
        if (i == 0 && key_less(k, start))
            return fail("the first key " + show(k) + " lies before the key the walk started at");
        if (i != 0 && !key_less(w.entries[i - 1].key, k))
            return fail(format("key %zu ", i + 1) + show(k) + format(" after key %zu ", i) +
                        show(w.entries[i - 1].key) + ", expected a greater key");
    }
    for (size_t i : run.put) {
        const Bytes &key = probe_keys()[i];
        const auto n = std::count_if(w.entries.begin(), w.entries.end(), [&](const Entry &e) { return e.key == key; });
        if (n != 1)
            return fail("the walk met the key put " + show(key) + format(" %d times, expected once", static_cast<int>(n)));
    }
    PLATFORM_CHECK_NEED_KEYS(run, w);
    if (w.entries.size() < 2)
        return skip("one key only: no order to see");
    return ok(format("%zu keys strictly increasing, kinds ", w.entries.size()) + kinds_met(w));
}

Result store_walk_data_check(Run &run) {
    const Walk &w = walk(run);
    PLATFORM_CHECK_NEED_KEYS(run, w);
    size_t other_length = 0;
    for (size_t i = 0; i < w.entries.size(); ++i) {
        const Entry &e = w.entries[i];
        if (!e.key_data)
            return fail(format("key %zu came with null data, expected its bytes", i + 1));
        if (!e.rec_data)
            return fail(format("key %zu ", i + 1) + show(e.key) + " came with no record data, expected its record");
        other_length += e.key.size() != KEY_SIZE;
    }
    // The library reads only the address of a datum handed out: a key's
    // length is information.
    return ok(format("%zu keys with their records", w.entries.size()) +
              (other_length != 0 ? format(" (%zu with a length other than %u)", other_length, KEY_SIZE) : ""));
}

Result store_read_check(Run &run) {
    const Walk &w = walk(run);
    PLATFORM_CHECK_NEED_KEYS(run, w);
    for (const Entry &e : w.entries) {
        Bytes got;
        const uint32_t rc = read_key(e.key, &got);
        if (rc != 0)
            return fail("rova_read of the walked key " + show(e.key) + " returned " + code(rc) + ", expected 0");
        if (got != e.rec)
            return fail("rova_read of the walked key " + show(e.key) + " gave " + show(got) + ", the walk " +
                        show(e.rec));
    }
    return ok(format("%zu records", w.entries.size()));
}

// Where an iterator started at `probe` stands (rova_getkey): "" when on
// `expected`, or (null `expected`) on no key or no record.
std::string position_after_start(const Bytes &probe, const Bytes *expected) {
    Guarded p(probe.size());
    std::memcpy(p.data(), probe.data(), probe.size());
    rova_datum pd{p.data(), static_cast<uint32_t>(probe.size())};
    const uint32_t rc = P.rova_iterator_init(store(), &pd);
    if (rc != 0)
        return "rova_iterator_init at " + show(probe) + " returned " + code(rc) + ", expected 0";
    rova_datum *k = UNWRITTEN;
    rova_datum *r = UNWRITTEN;
    (void)P.rova_getkey(store(), &k, &r);
    if (expected == nullptr) {
        if (k != nullptr && r != nullptr)
            return "started past the last key, at " + show(probe) + ": rova_getkey gave " + show_datum(k) +
                   ", expected no key or no record";
        return {};
    }
    if (!datum_equals(k, *expected))
        return "started at " + show(probe) + ": rova_getkey gave " + show_datum(k) + ", expected " + show(*expected);
    return {};
}

Result store_iterator_start_check(Run &run) {
    const Walk &w = walk(run);
    PLATFORM_CHECK_NEED_KEYS(run, w);
    const std::vector<Bytes> keys = sorted_keys(w);
    size_t probes = 0;
    for (size_t i : sample(keys.size(), 200)) {
        // At a stored key: that key.
        if (std::string e = position_after_start(keys[i], &keys[i]); !e.empty())
            return fail(e);
        ++probes;
        // Between it and the next: the next (past the last: nothing).
        Bytes between = keys[i];
        if (between.empty() || between.back() == 0xff)
            continue;
        ++between.back();
        const Bytes *next = i + 1 < keys.size() ? &keys[i + 1] : nullptr;
        if (next != nullptr && !key_less(between, *next))
            continue;
        if (std::string e = position_after_start(between, next); !e.empty())
            return fail(e);
        ++probes;
    }
    return ok(format("%zu starts", probes));
}

Result store_walk_end_check(Run &run) {
    const Walk &w = walk(run);
    PLATFORM_CHECK_NEED_KEYS(run, w);
    if (!w.stopped.empty())
        return fail("the walk did not end: " + w.stopped);
    // Either answer ends the library's walks.
    return ok("rova_getnext after the last key gave " + code(w.end_rc) + ", key " + show_datum(w.end_key));
}

// The calls the library makes between two store calls: none of them may
// end the life of what the last store call handed out.
void between_store_calls() {
    (void)P.context_id_get();
    (void)P.halm_rova_get_name(context(), STORE);
    (void)P.err_to_str(ROVA_ERR_NO_KEY);
    (void)P.ifidx_from_wire(P.ifidx_to_wire(0x10001u));
    char text[32];
    P.ifidx_format(text, sizeof text, 0x10001u);
    (void)P.tlv_data_size(5);
}

// Copies what a store call handed out, makes the calls above, and compares.
std::string still_equal(const char *call, const Bytes &at, const rova_datum *k, const rova_datum *r) {
    Bytes kc, rc;
    const bool has_k = datum_bytes(k, &kc);
    const bool has_r = datum_bytes(r, &rc);
    between_store_calls();
    if ((has_k && !datum_equals(k, kc)) || (has_r && !datum_equals(r, rc)))
        return std::string(call) + " at " + show(at) + ": its datum changed before the next store call: now key " +
               show_datum(k) + ", record " + show_datum(r) + ", expected key " + show(kc) + ", record " + show(rc);
    return {};
}

Result store_datum_lifetime_check(Run &run) {
    const Walk &w = walk(run);
    PLATFORM_CHECK_NEED_KEYS(run, w);
    size_t tried = 0;
    for (size_t i : sample(w.entries.size(), 16)) {
        Bytes key = w.entries[i].key;
        rova_datum kd{key.data(), static_cast<uint32_t>(key.size())};
        if (P.rova_iterator_init(store(), &kd) != 0)
            continue;
        rova_datum *k = nullptr;
        rova_datum *r = nullptr;
        (void)P.rova_getkey(store(), &k, &r);
        if (std::string e = still_equal("rova_getkey", key, k, r); !e.empty())
            return fail(e);
        k = r = nullptr;
        (void)P.rova_getnext(store(), &k, &r);
        if (std::string e = still_equal("rova_getnext", key, k, r); !e.empty())
            return fail(e);
        uint32_t err = 0;
        rova_datum *d = P.rova_read(store(), &kd, &err);
        if (err == 0)
            if (std::string e = still_equal("rova_read", key, nullptr, d); !e.empty())
                return fail(e);
        ++tried;
    }
    return ok(format("%zu keys", tried));
}

} // namespace

void add_store_checks(std::vector<Check> &out) {
    add_scratch_put_check(out);
    const auto store_check = [&](const char *name, const char *property, const char *needed_by, Result (*run)(Run &)) {
        out.push_back({name, property, needed_by, run, false, true});
    };
    store_check("store-read-miss", "rova_read of an absent key answers ROVA_ERR_NO_KEY",
                "tesk_get_profile_ifindexlist (no list is an empty list), tesk_get_if_profile", store_read_miss_check);
    store_check("store-walk-order", "a walk from the first kind letter meets keys strictly increasing by their bytes",
                "tesk_get_profilelist (one walk of the 'e' keys), every command scan", store_walk_order_check);
    store_check("store-walk-data", "every walked key comes with its bytes and its record",
                "tesk_get_profilelist, tesk_get_all_cmds (they read both at fixed offsets)", store_walk_data_check);
    store_check("store-read", "rova_read of each walked key gives the record the walk gave",
                "tesk_get_profile and the profile lookups, tesk_get_intf, tesk_get_profile_ifindexlist",
                store_read_check);
    store_check("store-iterator-start",
                "an iterator started at a stored key stands on it; between two keys, on the later; past the last, "
                "on no key or no record",
                "every command query (each probe starts an iterator at its command key)", store_iterator_start_check);
    store_check("store-walk-end", "a step past the last key ends the walk (a non-zero result or a null key)",
                "tesk_get_profilelist, tesk_get_all_profiles", store_walk_end_check);
    store_check("store-datum-lifetime", "what a store call hands out stays unchanged until the next store call",
                "every query (each reads what it was handed after fetching the store name again)",
                store_datum_lifetime_check);
    add_scratch_remove_check(out);
}

} // namespace platform_check
