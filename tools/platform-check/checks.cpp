// SPDX-License-Identifier: Apache-2.0
// The checks. Each tries one property through the platform functions, the
// way libteskrova calls them (mode 1 for TLV arrays unless the check says
// otherwise, the store name fetched afresh before every store call), and
// answers ok, FAIL with what it saw against what it expected, or skip with
// why. Only the --scratch set-up and clean-up write, through scratch.h.
#include "checks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "scratch.h"
#include "teskrova.h"
#include "teskrova_platform.h"

namespace platform_check {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char *STORE = TESK_STORE_NAME;
constexpr uint32_t KEY_SIZE = TESK_KEY_SIZE;
constexpr int LIB_MODE = 1; // what the library passes

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    // A longer text is cut to 511 bytes. The attribute on the declaration above lets the compiler
    // check the arguments against the format string.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    (void)std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

Result ok(std::string detail = {}) {
    return {Status::ok, std::move(detail)};
}
Result fail(std::string detail) {
    return {Status::fail, std::move(detail)};
}
Result skip(std::string detail) {
    return {Status::skip, std::move(detail)};
}

std::string code(uint32_t rc) {
    // A null text is replaced so that %s is not handed a null pointer; err_to_str_check is where a
    // null counts as a failure.
    const char *text = err_to_str(rc);
    return format("0x%08x (%s)", rc, text != nullptr ? text : "no text");
}

// "65 00 .. 00 ff 00 00 01 (200 bytes)": the first bytes and the last
// non-zero ones of a key or record.
std::string show(const unsigned char *p, size_t n) {
    if (p == nullptr)
        return "null";
    std::string s;
    // `last` becomes the number of bytes up to and including the last non-zero one, and 0 when all
    // are zero.
    size_t last = n;
    while (last > 0 && p[last - 1] == 0)
        --last;
    // At most 24 bytes are printed. A 200-byte key whose last non-zero byte is at index 11 shows
    // 12 bytes and then "(200 bytes, zero from byte 12)". If non-zero bytes go on beyond the 24,
    // ".." marks the gap.
    const size_t head = std::min<size_t>(last, 24);
    for (size_t i = 0; i < head; ++i)
        s += format(i == 0 ? "%02x" : " %02x", p[i]);
    if (last > head)
        s += " ..";
    s += last < n ? format(" (%zu bytes, zero from byte %zu)", n, last) : format(" (%zu bytes)", n);
    return s;
}
std::string show(const Bytes &b) {
    return show(b.data(), b.size());
}

// The store value of the current system context, fetched afresh for each
// store call as the library does.
const char *store() {
    return halm_rova_get_name(static_cast<uint16_t>(context_id_get()), STORE);
}
uint16_t context() {
    return static_cast<uint16_t>(context_id_get());
}

// Key order: bytes first, then the shorter key first.
bool key_less(const Bytes &a, const Bytes &b) {
    // An empty Bytes may have a null data(), so memcmp is called only when both sides have bytes.
    // With an equal common part the sizes decide, which makes a key sort before any longer key
    // that it begins.
    const size_t n = std::min(a.size(), b.size());
    const int c = n != 0 ? std::memcmp(a.data(), b.data(), n) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
}

// Takes a copy, because the store's memory is only counted on until the next store call. Null data
// with length 0 succeeds and gives empty bytes; null data with a length is refused and leaves
// `out` alone.
bool datum_bytes(const rova_datum *d, Bytes *out) {
    if (d == nullptr || (d->data == nullptr && d->len != 0))
        return false;
    const auto *p = static_cast<const unsigned char *>(d->data);
    out->assign(p, p + d->len);
    return true;
}

// Lengths are compared first, so memcmp stays within both sides; empty bytes match on length
// alone.
bool datum_equals(const rova_datum *d, const Bytes &b) {
    return d != nullptr && d->len == b.size() && (b.empty() || std::memcmp(d->data, b.data(), b.size()) == 0);
}

// A datum address the platform must overwrite: left in place, it shows that
// a call did not write its out-parameter.
rova_datum unwritten_datum;
// The callers compare addresses with this one. The object behind it is zero-initialized, so
// reading it by mistake gives null data and length 0 rather than a wild pointer.
rova_datum *const UNWRITTEN = &unwritten_datum;

std::string show_datum(const rova_datum *d) {
    // The marker is tested before the rest, since it would otherwise print like a null record and
    // hide that the call wrote nothing.
    if (d == UNWRITTEN)
        return "not written";
    if (d == nullptr)
        return "null";
    return show(static_cast<const unsigned char *>(d->data), d->len);
}

// ---- the walk ---------------------------------------------------------------

struct Entry {
    Bytes key;
    Bytes rec;
    bool key_data = true; // the key datum had data
    bool rec_data = true; // the record datum was there and had data
};

// The result of one pass over the store, kept in Run and shared by the store checks. It ends in
// one of three ways: `error` when it could not start, `stopped` when it was cut short with the
// entries so far, or `ended` with what the last call answered in the end_ fields.
struct Walk {
    bool done = false;
    std::string error;           // the walk could not be made
    std::vector<Entry> entries;  // in walk order
    std::string stopped;         // why the walk was cut short ("" when it ended)
    bool ended = false;          // the end was reached
    uint32_t end_rc = 0;         // of the call that ended it
    rova_datum *end_key = nullptr;
    rova_datum *end_rec = nullptr;
};

Bytes kind_start(char kind) {
    Bytes k(KEY_SIZE, 0);
    k[0] = static_cast<unsigned char>(kind);
    return k;
}

} // namespace

// State handed from check to check: scratch_put_check fills `put`, the first store check that
// needs the walk fills `walk`, and scratch_remove_check empties `put`. The checks therefore depend
// on the order in which all_checks lists them.
struct Run {
    Options options;
    Walk walk;
    std::vector<std::pair<Bytes, Bytes>> put; // what --scratch put
};

std::unique_ptr<Run, void (*)(Run *)> make_run(const Options &options) {
    Run *r = new Run;
    r->options = options;
    // The deleter is made here, where Run is a complete type, so code that holds the pointer needs
    // no more than a declaration of Run.
    return {r, [](Run *p) { delete p; }};
}

namespace {

Entry take(const rova_datum *k, const rova_datum *r) {
    Entry e;
    // datum_bytes accepts null data of length 0, so the data pointer is tested as well: an entry
    // without data must be told from one with data. datum_bytes has refused a null datum by then,
    // which makes the second test valid.
    e.key_data = datum_bytes(k, &e.key) && k->data != nullptr;
    e.rec_data = datum_bytes(r, &e.rec) && r->data != nullptr;
    return e;
}

// Walks every key from the first key of the first kind letter to the end,
// copying each key and record at once.
const Walk &walk(Run &run) {
    Walk &w = run.walk;
    // Later callers get the same walk, whether it succeeded or not. To have the store walked
    // again, run.walk must be replaced by a fresh Walk, as scratch_put_check does.
    if (w.done)
        return w;
    w.done = true;
    Bytes start = kind_start(TESK_KEY_PROFILE);
    // The start is the kind letter followed by zeros, the smallest full-size key of that kind, so
    // keys of earlier kinds are left out.
    rova_datum sk{start.data(), KEY_SIZE};
    uint32_t rc = rova_iterator_init(store(), &sk);
    if (rc != 0) {
        w.error = "rova_iterator_init at the first '" + std::string(1, TESK_KEY_PROFILE) + "' key returned " +
                  code(rc) + ", expected 0";
        return w;
    }
    // Both addresses are set to the marker before the call, so an address the call leaves alone is
    // noticed below.
    rova_datum *k = UNWRITTEN;
    rova_datum *r = UNWRITTEN;
    rc = rova_getkey(store(), &k, &r);
    // Tested before the return code: a call that fails without writing its addresses is reported
    // as an error of the walk and is not taken for an empty store.
    if (k == UNWRITTEN || r == UNWRITTEN) {
        w.error = "rova_getkey did not write its key and record addresses";
        return w;
    }
    if (rc != 0 || k == nullptr) {
        // No position at the start: no key from the first kind letter on.
        // The library's walks end here; there is no last key to step past.
        w.ended = true;
        return w;
    }
    // rova_getkey gives the key the iterator stands on without stepping, so the first entry is
    // taken here and the loop begins with the second.
    w.entries.push_back(take(k, r));
    for (;;) {
        // Set again before each step; otherwise a step that writes nothing would leave the
        // addresses of the previous entry and look like a repeated key.
        k = UNWRITTEN;
        r = UNWRITTEN;
        rc = rova_getnext(store(), &k, &r);
        // An unwritten key address ends the walk too. The raw addresses are kept as they came, so
        // that store_walk_end_check can tell null from not written.
        if (rc != 0 || k == nullptr || k == UNWRITTEN) {
            w.ended = true;
            w.end_rc = rc;
            w.end_key = k;
            w.end_rec = r;
            return w;
        }
        Entry e = take(k, r);
        // Without this, an iterator that stands still would fill memory with one key up to the
        // limit. It sees only a repeat of the key just before; a longer cycle runs until max_keys
        // stops it.
        if (!w.entries.empty() && e.key == w.entries.back().key) {
            w.stopped = "the iterator did not move from key " + show(e.key);
            return w;
        }
        w.entries.push_back(std::move(e));
        // Tested after the entry is stored, so a walk cut short here holds max_keys + 1 entries
        // when max_keys is at least 1.
        if (w.entries.size() > run.options.max_keys) {
            w.stopped = format("more than %u keys (--max-keys)", run.options.max_keys);
            return w;
        }
    }
}

std::string walk_unusable(const Walk &w) {
    // Only a walk that could not start is unusable. One that was stopped still serves the checks
    // of single entries, and store_walk_order_check reports why it stopped.
    if (!w.error.empty())
        return "no walk (see store-walk-order)";
    return {};
}

// Sorted, distinct keys of the walk.
std::vector<Bytes> sorted_keys(const Walk &w) {
    std::vector<Bytes> keys;
    for (const Entry &e : w.entries)
        keys.push_back(e.key);
    // The iterator-start check needs the true neighbour of each key, whatever order the walk gave.
    // Sorting must come before unique, which drops only equal keys that stand side by side.
    std::sort(keys.begin(), keys.end(), key_less);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Up to `n` indexes spread over [0, size), the first and last included.
std::vector<size_t> sample(size_t size, size_t n) {
    std::vector<size_t> out;
    // Small sets are taken whole. This also keeps the division below to sets larger than `n`.
    if (size <= n) {
        for (size_t i = 0; i < size; ++i)
            out.push_back(i);
        return out;
    }
    // `n` must be at least 2, since n - 1 divides; the callers pass 200 and 16. For size 1000 and
    // n 200, i = 0 gives 0, i = 1 gives 999 / 199 = 5, and i = 199 gives 999, the last index.
    for (size_t i = 0; i < n; ++i)
        out.push_back(i * (size - 1) / (n - 1));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

const char *empty_store_note() {
    return "the store holds no key from the first kind letter on: nothing to exercise (--scratch puts some)";
}

// ---- TLV arrays ---------------------------------------------------------------

struct Tlv {
    uint16_t type;
    uint16_t len;
};

// Lengths around the alignment, texts, a long value; type 3 twice (find
// gives the first).
constexpr Tlv TABLE[] = {{1, 0},   {2, 1},    {3, 2},    {4, 3},    {5, 4},      {6, 5},     {7, 7},  {8, 8},
                         {3, 6},   {9, 127},  {10, 128}, {11, 129}, {12, 255},   {0xfffe, 1000}, {0xffff, 16}};
constexpr size_t TABLE_N = sizeof TABLE / sizeof TABLE[0];

// The bytes depend on the TLV's index and on their place, so a value from the wrong TLV or shifted
// by a byte is noticed. The two TLVs of type 3 begin with 59 (index 2) and 233 (index 8).
Bytes value_of(size_t i, uint16_t len) {
    Bytes v(len);
    for (size_t j = 0; j < len; ++j)
        v[j] = static_cast<unsigned char>(i * 29 + j * 7 + 1);
    return v;
}

// Scratch memory for an array: zero-filled, with the room the library would
// give (the block less the 4 bytes of its own size rule).
struct Block {
    // The size must be at least 4, or room() would wrap around to a huge number.
    explicit Block(size_t n) : bytes(n, 0) {}
    unsigned char *data() { return bytes.data(); }
    uint32_t room() const { return static_cast<uint32_t>(bytes.size() - 4); }
    // The end is inclusive: an empty value may lie just past the last byte. The test looks at
    // addresses only and does not read the value.
    bool holds(const void *v, size_t len) const {
        const auto *p = static_cast<const unsigned char *>(v);
        return p >= bytes.data() && p + len <= bytes.data() + bytes.size();
    }
    Bytes bytes;
};

// 32 bytes per TLV are allowed for its header and alignment, and 64 for the array itself. The 15
// values add up to 1691 bytes, so the block has 1691 + 480 + 64 = 2235 bytes and the room is 2231.
size_t table_block_size() {
    size_t n = 64;
    for (const Tlv &t : TABLE)
        n += t.len + 32u;
    return n;
}

// Adds the TLVs of the table one by one, calling `after(i)` after each
// add; "" or what went wrong (a refused add, or what `after` says).
template <class After> std::string build_each(Block &b, int mode, After after) {
    for (size_t i = 0; i < TABLE_N; ++i) {
        // The room passed is that of the whole block on every add, not what is left of it;
        // tlv_array_add has to account for the TLVs already there.
        const Bytes v = value_of(i, TABLE[i].len);
        const uint32_t rc = tlv_array_add(b.data(), b.room(), TABLE[i].type, TABLE[i].len, v.data(), mode);
        if (rc != 0)
            return format("tlv_array_add of TLV %zu (type %u, %u bytes) into room %u returned ", i + 1,
                          TABLE[i].type, TABLE[i].len, b.room()) +
                   code(rc) + ", expected 0";
        // A message from `after` ends the build at the add that broke the property, so the failure
        // names the first TLV concerned.
        if (std::string e = after(i); !e.empty())
            return e;
    }
    return {};
}

// For the checks that look at the finished array only.
std::string build(Block &b, int mode) {
    return build_each(b, mode, [](size_t) { return std::string(); });
}

// Checks one TLV handed out against TLV `i` of the table.
std::string same_tlv(const char *call, size_t i, const Block &b, uint16_t type, uint16_t len, const void *value) {
    const Bytes want = value_of(i, TABLE[i].len);
    // The order of the tests matters: type and length first, then the address, and only then the
    // bytes, so that memcmp reads nothing outside the block and no more than the expected value
    // holds.
    if (type != TABLE[i].type || len != TABLE[i].len)
        return format("%s of TLV %zu: type %u, %u bytes, expected type %u, %u bytes", call, i + 1, type, len,
                      TABLE[i].type, TABLE[i].len);
    if (value == nullptr)
        return format("%s of TLV %zu: null value address, expected its value", call, i + 1);
    if (!b.holds(value, len))
        return format("%s of TLV %zu: value outside the array's memory", call, i + 1);
    if (len != 0 && std::memcmp(value, want.data(), len) != 0)
        return format("%s of TLV %zu: value %s, expected %s", call, i + 1,
                      show(static_cast<const unsigned char *>(value), len).c_str(), show(want).c_str());
    return {};
}

// Runs `body(mode)` for the library's mode and the other one; the first
// failure, named by its mode.
template <class Body> Result both_modes(Body body, const char *what) {
    // An empty text from `body` means it passed. The library's mode goes first, and when it fails
    // mode 0 is not tried, so the report names the failure that concerns the library.
    for (int mode : {LIB_MODE, 0}) {
        const std::string e = body(mode);
        if (!e.empty())
            return fail(format("mode %d: ", mode) + e);
    }
    return ok(what);
}

Result tlv_data_size_check(Run &) {
    // The aligned size of one byte is taken as the alignment unit that the rest of the check
    // measures against. Zero is refused here because it divides below.
    const uint32_t unit = tlv_data_size(1);
    if (unit == 0)
        return fail("tlv_data_size(1) is 0, expected at least 1");
    uint32_t prev = 0;
    // Every length up to 4096 is tried, then every 61st, an odd step, so that the long lengths do
    // not all fall on the same place within an even unit.
    for (uint32_t len = 0; len <= 65000; len += (len < 4096 ? 1 : 61)) {
        const uint32_t s = tlv_data_size(len);
        if (s < len)
            return fail(format("tlv_data_size(%u) is %u, expected at least %u", len, s, len));
        if (s < prev)
            return fail(format("tlv_data_size(%u) is %u, below the %u of a shorter value", len, s, prev));
        if (s > 0xffffu)
            return fail(format("tlv_data_size(%u) is %u, expected a size within 16 bits", len, s));
        // Together the two conditions allow one answer only. With a unit of 4, length 5 must give
        // 8: it divides by 4 and is 3 above 5; 12 divides too but is 7 above. Length 0 is left out
        // and may have a size of its own.
        if (len != 0 && (s % unit != 0 || s - len >= unit))
            return fail(format("tlv_data_size(%u) is %u, expected the next multiple of tlv_data_size(1) = %u", len,
                               s, unit));
        // An aligned size must stay as it is; otherwise a size that is aligned twice would grow.
        if (tlv_data_size(s) != s)
            return fail(format("tlv_data_size(%u) is %u, expected an aligned size to stay %u", s,
                               tlv_data_size(s), s));
        prev = s;
    }
    return ok(format("aligned to %u bytes", unit));
}

Result tlv_walk_check(Run &) {
    return both_modes(
        [](int mode) -> std::string {
            // A zero-filled block has to read as an empty array, since that is how the arrays in
            // these checks begin.
            Block empty(64);
            uint16_t t = 0, l = 0;
            void *v = nullptr;
            uint32_t cur = 0;
            uint32_t rc = tlv_array_get_next(empty.data(), &t, &l, &v, mode, &cur);
            if (rc == 0)
                return format("tlv_array_get_next on a zero-filled block returned 0 (type %u), expected a code", t);
            Block b(table_block_size());
            if (std::string e = build(b, mode); !e.empty())
                return e;
            // The cursor was used on the empty block; a new array must be walked from 0.
            cur = 0;
            for (size_t i = 0; i < TABLE_N; ++i) {
                // Cleared for each step, so a call that returns 0 without writing the value
                // address is caught by the null test in same_tlv.
                v = nullptr;
                rc = tlv_array_get_next(b.data(), &t, &l, &v, mode, &cur);
                if (rc != 0)
                    return format("tlv_array_get_next of TLV %zu returned ", i + 1) + code(rc) + ", expected 0";
                if (std::string e = same_tlv("tlv_array_get_next", i, b, t, l, v); !e.empty())
                    return e;
            }
            // The code after the last TLV is how a walk knows its end. The block has zero bytes
            // left after the array, so a walk that took them for more TLVs would show here.
            rc = tlv_array_get_next(b.data(), &t, &l, &v, mode, &cur);
            if (rc == 0)
                return format("tlv_array_get_next after the last of %zu TLVs returned 0 (type %u), expected a code",
                              TABLE_N, t);
            return {};
        },
        "walks give back every TLV added, in order, then a code");
}

Result tlv_find_check(Run &) {
    return both_modes(
        [](int mode) -> std::string {
            uint16_t l = 0;
            void *v = nullptr;
            Block empty(64);
            uint32_t rc = tlv_array_find(empty.data(), 1, &l, &v, mode);
            // Absence may be told in either way, by a code or by a null value address; only 0
            // together with an address counts as found.
            if (rc == 0 && v != nullptr)
                return "tlv_array_find on a zero-filled block found type 1, expected none";
            Block b(table_block_size());
            if (std::string e = build(b, mode); !e.empty())
                return e;
            for (size_t i = 0; i < TABLE_N; ++i) {
                // Finds the first entry with this type. An entry that is not its own first is
                // skipped: for the second type 3 (index 8) `first` stops at 2, and find is only
                // expected to give index 2, which was tried there.
                size_t first = 0;
                while (TABLE[first].type != TABLE[i].type)
                    ++first;
                if (first != i)
                    continue;
                // The address from the find before must not be left standing, as it would make a
                // find that wrote nothing look like a wrong value instead of a null one.
                v = nullptr;
                rc = tlv_array_find(b.data(), TABLE[i].type, &l, &v, mode);
                if (rc != 0)
                    return format("tlv_array_find of type %u returned ", TABLE[i].type) + code(rc) + ", expected 0";
                if (std::string e = same_tlv("tlv_array_find", i, b, TABLE[i].type, l, v); !e.empty())
                    return e;
            }
            v = nullptr;
            rc = tlv_array_find(b.data(), 0x7777, &l, &v, mode);
            if (rc == 0 && v != nullptr)
                return "tlv_array_find of type 0x7777, never added, found a TLV, expected none";
            return {};
        },
        "find gives the first TLV of each type, none for an absent type");
}

Result tlv_count_check(Run &) {
    return both_modes(
        [](int mode) -> std::string {
            Block b(table_block_size());
            uint32_t n = tlv_array_count(b.data(), mode);
            // A count taken from leftover or header bytes would show here, before anything has
            // been added.
            if (n != 0)
                return format("tlv_array_count of a zero-filled block is %u, expected 0", n);
            std::string e = build_each(b, mode, [&](size_t i) {
                // `n` is the variable outside the lambda, so after the last add it holds the count
                // of the full array for the walk below.
                n = tlv_array_count(b.data(), mode);
                return n != i + 1 ? format("tlv_array_count after %zu adds is %u, expected %zu", i + 1, n, i + 1)
                                  : std::string();
            });
            if (!e.empty())
                return e;
            uint16_t t = 0, l = 0;
            void *v = nullptr;
            uint32_t cur = 0;
            // Takes exactly as many steps as the count gives. A count that is too high fails
            // inside this loop, one that is too low at the extra step after it.
            for (uint32_t i = 0; i < n; ++i)
                if (const uint32_t rc = tlv_array_get_next(b.data(), &t, &l, &v, mode, &cur); rc != 0)
                    return format("step %u of the %u the count gives returned ", i + 1, n) + code(rc);
            if (tlv_array_get_next(b.data(), &t, &l, &v, mode, &cur) == 0)
                return format("a walk went on past the count of %u", n);
            return {};
        },
        "count follows every add, and a walk ends where it says");
}

Result tlv_size_check(Run &) {
    return both_modes(
        [](int mode) -> std::string {
            Block b(table_block_size());
            // The size of an empty array is not fixed to a number; it is the starting point that
            // the first add must exceed.
            uint32_t prev = tlv_array_size(b.data(), mode);
            if (prev > b.bytes.size())
                return format("tlv_array_size of a zero-filled block is %u, more than its %zu bytes", prev,
                              b.bytes.size());
            std::string e = build_each(b, mode, [&](size_t i) {
                const uint32_t s = tlv_array_size(b.data(), mode);
                // Strictly more is asked even for the first TLV, whose value has 0 bytes, since
                // its type and length take space too. The upper limit, 4 + room, is the whole
                // block.
                if (s <= prev || s > 4 + b.room())
                    return format("tlv_array_size after TLV %zu (%u bytes) is %u, expected more than %u and at "
                                  "most %u",
                                  i + 1, TABLE[i].len, s, prev, 4 + b.room());
                prev = s;
                return std::string();
            });
            if (!e.empty())
                return e;
            uint16_t t = 0, l = 0;
            void *v = nullptr;
            uint32_t cur = 0;
            // A walk that ends early only ends this loop; tlv_count_check and tlv_walk_check are
            // the ones that report it. By now `prev` is the size of the complete array.
            for (size_t i = 0; i < TABLE_N && tlv_array_get_next(b.data(), &t, &l, &v, mode, &cur) == 0; ++i) {
                const auto *p = static_cast<const unsigned char *>(v);
                // Publishing sends only the bytes that tlv_array_size gives (see build_payload),
                // so a value reaching beyond them would be cut off in the message.
                if (p == nullptr || p < b.data() || p + l > b.data() + prev)
                    return format("TLV %zu lies outside the %u bytes tlv_array_size gives", i + 1, prev);
            }
            return {};
        },
        "size grows with each add and covers every value");
}

Result tlv_add_room_check(Run &) {
    return both_modes(
        [](int mode) -> std::string {
            // The library's size rule: a block of 4 + tlv_size bytes holds one
            // TLV of `len` bytes added with tlv_size as its room.
            for (uint32_t len : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 100u, 127u, 128u, 255u, 256u, 1000u, 4000u, 60000u}) {
                // The rule sizes a value one byte longer than `len`. If tlv_data_size(5) is 8, a
                // 4-byte value gives a room of 4 + 8 = 12 and a block of 16 bytes.
                const uint32_t tlv_size = 4u + (tlv_data_size((len + 1) & 0xffffu) & 0xffffu);
                const uint32_t total = 4u + tlv_size;
                // Exactly `total` bytes, so that a write past them is a fault
                // a memory checker sees.
                std::unique_ptr<unsigned char[]> block(new unsigned char[total]());
                const Bytes v = value_of(0, static_cast<uint16_t>(len));
                const uint32_t rc = tlv_array_add(block.get(), tlv_size, 9, static_cast<uint16_t>(len), v.data(), mode);
                if (rc != 0)
                    return format("tlv_array_add of %u bytes into room %u (a %u-byte block) returned ", len, tlv_size,
                                  total) +
                           code(rc) + ", expected 0";
                uint16_t t = 0, l = 0;
                void *got = nullptr;
                uint32_t cur = 0;
                // The TLV is read back because a return of 0 alone does not show that type, length
                // and bytes all arrived in so tight a block. The value address is tested before
                // memcmp uses it.
                if (tlv_array_get_next(block.get(), &t, &l, &got, mode, &cur) != 0 || t != 9 || l != len ||
                    got == nullptr || (len != 0 && std::memcmp(got, v.data(), len) != 0))
                    return format("the %u-byte TLV added into a %u-byte block did not come back whole", len, total);
                const uint32_t s = tlv_array_size(block.get(), mode);
                if (s > total)
                    return format("tlv_array_size of a %u-byte block holding %u bytes is %u, expected at most %u",
                                  total, len, s, total);
            }
            // Refusals leave the array as it was.
            Block none(64);
            // One 100-byte source serves the adds below, which take 1, 100 and 16 bytes of it.
            const Bytes v = value_of(0, 100);
            if (tlv_array_add(none.data(), 0, 1, 1, v.data(), mode) == 0)
                return "tlv_array_add of 1 byte into room 0 returned 0, expected a refusal";
            if (tlv_array_add(none.data(), 50, 1, 100, v.data(), mode) == 0)
                return "tlv_array_add of 100 bytes into room 50 returned 0, expected a refusal";
            // Compares the whole block and not just the array's size, so a header or a part of a
            // value written before the refusal is noticed.
            if (none.bytes != Bytes(64, 0))
                return "a refused tlv_array_add changed the array";
            // Here the array fills up step by step. The room is 252, so at most 15 values of 16
            // bytes can fit even without their headers.
            Block b(256);
            int added = 0;
            for (;; ++added) {
                // Ends the loop when the adds go on being accepted whatever the room; 256 is far
                // above what can fit.
                if (added > 256)
                    return format("tlv_array_add took %d TLVs of 16 bytes into room %u, expected a refusal",
                                  added, b.room());
                // Taken anew before each add, since the add that will be refused is not known
                // beforehand.
                const Bytes before = b.bytes;
                if (tlv_array_add(b.data(), b.room(), 2, 16, v.data(), mode) != 0) {
                    if (b.bytes != before)
                        return format("the refused add after %d TLVs changed the array", added);
                    break;
                }
            }
            // Without this, an add that refuses everything would pass, as every refusal above
            // leaves the block unchanged.
            if (added == 0)
                return format("tlv_array_add refused the first 16-byte TLV into room %u", b.room());
            return {};
        },
        "the size rule's room holds its TLV; adds that do not fit are refused, changing nothing");
}

// ---- interface indexes, texts, store names ----------------------------------

constexpr uint32_t IF_INDEXES[] = {0u,          1u,          2u,          0x10001u,   0x00010002u, 0x00ff00ffu,
                                   0x12345678u, 0x7fffffffu, 0x80000000u, 0x80000001u, 0xfffe0001u, 0xffffffffu};

Result ifidx_round_trip_check(Run &) {
    for (uint32_t i : IF_INDEXES) {
        // The wire value itself is not judged, as it may depend on the platform; only the way
        // there and back must give the same index. The table mixes small numbers, patterns, and
        // values with the top bit set.
        const uint32_t wire = ifidx_to_wire(i);
        const uint32_t back = ifidx_from_wire(wire);
        if (back != i)
            return fail(format("ifidx_from_wire(ifidx_to_wire(0x%08x) = 0x%08x) is 0x%08x, expected 0x%08x", i, wire,
                               back, i));
    }
    return ok(format("%zu indexes", sizeof IF_INDEXES / sizeof IF_INDEXES[0]));
}

Result ifidx_format_check(Run &) {
    constexpr uint32_t GUARD = 16;
    for (uint32_t i : IF_INDEXES)
        for (uint32_t size : {0u, 1u, 2u, 3u, 8u, 16u, 64u}) {
            // The buffer is the largest size tried plus a guard of 16 bytes, so a write just past
            // any of the sizes still lands in memory that belongs to this check.
            unsigned char buf[64 + GUARD];
            std::memset(buf, 0x5a, sizeof buf);
            ifidx_format(reinterpret_cast<char *>(buf), size, i);
            // Looks at the 16 bytes after the size the call was told. For size 8 these are bytes 8
            // to 23; for size 0 they begin at byte 0, so nothing at all may be written.
            for (uint32_t j = size; j < size + GUARD; ++j)
                if (buf[j] != 0x5a)
                    return fail(format("ifidx_format(0x%08x) into %u bytes wrote byte %u", i, size, j));
            // Searches only the bytes the call was given. Size 0 has no place for a NUL and is
            // left out.
            if (size != 0 && std::memchr(buf, 0, size) == nullptr)
                return fail(format("ifidx_format(0x%08x) into %u bytes left no NUL in them", i, size));
        }
    return ok();
}

Result err_to_str_check(Run &) {
    constexpr uint32_t CODES[] = {0u,
                                  1u,
                                  ROVA_ERR_NO_KEY,
                                  TESK_ERR_NO_MEMORY_LIST,
                                  TESK_ERR_INVALID_ARG,
                                  TESK_ERR_NO_MEMORY,
                                  TESK_ERR_BAD_MESSAGE,
                                  TESK_ERR_TLV,
                                  TESK_ERR_BAD_FILTER,
                                  TESK_ERR_CMD_NOT_FOUND,
                                  TESK_ERR_ARBO_SET,
                                  0x40480004u,
                                  0x40490001u,
                                  0x12345678u,
                                  0x7fffffffu,
                                  0x80000000u,
                                  0xffffffffu};
    for (uint32_t c : CODES) {
        // The codes run from 0 over the named ones to numbers with no name here, because a caller
        // may pass on whatever code it received.
        const char *t = err_to_str(c);
        if (t == nullptr)
            return fail(format("err_to_str(0x%08x) is null, expected a text", c));
        (void)std::strlen(t);
    }
    return ok(format("%zu codes", sizeof CODES / sizeof CODES[0]));
}

Result store_name_check(Run &) {
    const uint16_t ctx = context();
    // Contexts that may disturb the answer for `ctx`: its neighbour (0xffff + 1 wraps to 0) and
    // both ends of the range. One of them may equal `ctx`, which does no harm.
    const uint16_t others[] = {static_cast<uint16_t>(ctx + 1), 0, 0xffff};
    const char *first = halm_rova_get_name(ctx, STORE);
    if (first == nullptr)
        return fail(format("halm_rova_get_name(%u, \"tesk_rova\") is null, expected the store value", ctx));
    // Copied before any other call, since the address may point to memory that the next
    // halm_rova_get_name writes again; comparing two such addresses would prove nothing.
    const std::string text = first;
    for (uint16_t other : others) {
        const char *o = halm_rova_get_name(other, STORE);
        if (o == nullptr)
            return fail(format("halm_rova_get_name(%u, \"tesk_rova\") is null, expected the store value", other));
        // Asked again after each foreign context. The text must be the same, while the address may
        // differ.
        const char *again = halm_rova_get_name(ctx, STORE);
        if (again == nullptr || text != again)
            return fail(format("halm_rova_get_name(%u, \"tesk_rova\") after context %u is \"%s\", expected \"%s\"",
                               ctx, other, again != nullptr ? again : "(null)", text.c_str()));
    }
    return ok(format("context %u: \"%s\"", ctx, text.c_str()));
}

// ---- --scratch: the probe keys ------------------------------------------------

void put_u32(Bytes &k, size_t at, uint32_t v) {
    // Highest byte first, so that comparing keys byte by byte gives the order of the numbers. `k`
    // must reach at least to at + 4.
    k[at] = static_cast<unsigned char>(v >> 24);
    k[at + 1] = static_cast<unsigned char>(v >> 16);
    k[at + 2] = static_cast<unsigned char>(v >> 8);
    k[at + 3] = static_cast<unsigned char>(v);
}

Bytes number_key(char kind, uint32_t n) {
    Bytes k = kind_start(kind);
    // The number follows the kind letter and seven zero bytes; everything after it stays zero.
    put_u32(k, 8, n);
    return k;
}

Bytes wire_key(char kind, uint32_t if_index) {
    Bytes k = kind_start(kind);
    const uint32_t wire = ifidx_to_wire(if_index);
    // Copied as ifidx_to_wire left it in memory. Going through put_u32 would change the byte order
    // again on a little-endian host.
    std::memcpy(&k[8], &wire, sizeof wire);
    return k;
}

Bytes name_key(char kind, const char *name) {
    Bytes k = kind_start(kind);
    // At most 127 bytes are copied, to bytes 8 to 134, so byte 135 stays zero and ends the name
    // before the numbers that cmd_key puts at 136.
    std::memcpy(&k[8], name, std::min<size_t>(std::strlen(name), 127));
    return k;
}

Bytes cmd_key(const char *name, uint32_t container) {
    // The name comes first in the key, so commands sort by name and then by the number at 136 and
    // the container at 140.
    Bytes k = name_key(TESK_KEY_CMD, name);
    put_u32(k, 136, 1);
    put_u32(k, 140, container);
    return k;
}

// Keys that probe the order: numbers whose bytes sort otherwise than their
// little-endian value, the last key of one kind and the first of the next,
// names that share prefixes, one name under two containers.
std::vector<Bytes> probe_keys() {
    // Examples of what the pairs show: 0xff000001 is stored as ff 00 00 01 and must come before ff
    // 00 01 00, while read as little-endian numbers they would sort the other way.
    // "~platform-check-a" comes before "~platform-checka" because "-" is smaller than "a". The
    // high numbers and the "~" names make it unlikely that real records use the same keys;
    // scratch_put_check still looks first.
    return {number_key(TESK_KEY_PROFILE, 0xff000001u),
            number_key(TESK_KEY_PROFILE, 0xff000100u),
            number_key(TESK_KEY_PROFILE, 0xff010000u),
            number_key(TESK_KEY_PROFILE, 0x80000000u),
            number_key(TESK_KEY_PROFILE, 0xffffffffu),
            wire_key(TESK_KEY_INTF, 0u),
            wire_key(TESK_KEY_INTF, 0xfffe0001u),
            cmd_key("~platform-check", 0xff000001u),
            cmd_key("~platform-check", 0x80000000u),
            cmd_key("~platform-check-a", 0xff000001u),
            cmd_key("~platform-check-ab", 0xff000001u),
            name_key(TESK_KEY_PROFILE_NAME, "~platform-check"),
            name_key(TESK_KEY_PROFILE_NAME, "~platform-check-"),
            name_key(TESK_KEY_PROFILE_NAME, "~platform-check-a"),
            name_key(TESK_KEY_PROFILE_NAME, "~platform-checka"),
            number_key(TESK_KEY_PROFILE_INTFS, 0xff000001u),
            number_key(TESK_KEY_PROFILE_INTFS, 0xffffffffu)};
}

// A record of the key's kind, as the publisher lays it out: a daemon on the
// same store that meets a probe key while --scratch runs reads a record of
// the size and form it expects (a command with an empty TLV area, an empty
// interface list). Each differs from the others by its numbers or texts.
template <class Record> Bytes record_bytes(const Record &r) {
    // Copies the whole struct, reserved fields included, so the stored record has exactly the size
    // of its type.
    const auto *p = reinterpret_cast<const unsigned char *>(&r);
    return Bytes(p, p + sizeof r);
}

Bytes probe_record(const Bytes &key, size_t i) {
    // Stored in network byte order, like the numbers that put_u32 writes into keys.
    const uint32_t owner = htonl(0xff000001u);
    const std::string text = format("~platform-check %zu", i);
    switch (key[0]) {
    case TESK_KEY_PROFILE: {
        tesk_rova_profile r{};
        // The bytes are taken over from the key unchanged, so key and record agree on the id
        // without any conversion.
        std::memcpy(&r.profile_id, &key[8], 4);
        std::memcpy(r.name, text.data(), text.size());
        // 34 is the length of the text without its NUL; the zero-filled record supplies the end.
        std::memcpy(r.description, "a probe of teskrova-platform-check", 34);
        return record_bytes(r);
    }
    case TESK_KEY_INTF: {
        tesk_rova_intf r{};
        std::memcpy(&r.if_index, &key[8], 4);
        r.profile_id = owner;
        return record_bytes(r);
    }
    case TESK_KEY_CMD: {
        tesk_rova_cmd r{}; // a zero-filled TLV area is an empty array
        std::memcpy(r.name, &key[8], 127);
        std::memcpy(r.cmd, text.data(), text.size());
        return record_bytes(r);
    }
    case TESK_KEY_PROFILE_NAME: {
        tesk_rova_name_rec r{};
        // `i` is the position in probe_keys, so each name record gets its own id and a read that
        // returns a neighbour's record is noticed.
        r.profile_id = htonl(0xff000001u + static_cast<uint32_t>(i));
        return record_bytes(r);
    }
    default: {
        tesk_rova_intf_list r{};
        // Interface lists have no text or id to tell them apart, so a reserved byte carries the
        // position; the list itself stays empty.
        r.reserved_4[0] = static_cast<unsigned char>(i);
        return record_bytes(r);
    }
    }
}

// The record under `key` (0), ROVA_ERR_NO_KEY, or another code.
uint32_t read_key(const Bytes &key, Bytes *rec) {
    // The datum takes a pointer to non-const bytes, so the call gets a copy and the caller's key
    // stays as it is.
    Bytes k = key;
    rova_datum kd{k.data(), static_cast<uint32_t>(k.size())};
    // Set to a value that is not 0, so a read that does not write its code counts as failed.
    uint32_t err = 0xdeadbeefu;
    rova_datum *d = rova_read(store(), &kd, &err);
    if (err != 0)
        return err;
    // Code 0 without data is treated as an absent key, so that a caller who gets 0 can rely on
    // having a record.
    if (d == nullptr || d->data == nullptr)
        return ROVA_ERR_NO_KEY;
    // The record is copied before any other store call. Callers that only ask whether the key is
    // there pass null.
    if (rec != nullptr)
        (void)datum_bytes(d, rec);
    return 0;
}

Result scratch_put_check(Run &run) {
    if (!run.options.scratch)
        return skip("writes to the store: run with --scratch");
    if (const char *why = scratch_unavailable())
        return skip(why);
    const std::vector<Bytes> keys = probe_keys();
    size_t left_alone = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Any answer other than 0 goes on to the put; if the store is not working, the put then
        // reports its own code. A key left alone is not entered in run.put either, so
        // scratch_remove_check will not delete it.
        if (read_key(keys[i], nullptr) == 0) {
            ++left_alone; // someone else's record: never overwritten
            continue;
        }
        // Uses the position in the full list, so a key that is skipped does not change the records
        // of those after it.
        const Bytes rec = probe_record(keys[i], i);
        const uint32_t rc = scratch_put(context(), STORE, keys[i].data(), static_cast<uint32_t>(keys[i].size()),
                                        rec.data(), static_cast<uint32_t>(rec.size()));
        if (rc != 0)
            return fail("put of key " + show(keys[i]) + " returned " + code(rc) + ", expected 0");
        // Entered directly after each put that succeeded. If a later one fails and the check
        // returns, the keys already in the store are still known to scratch_remove_check.
        run.put.emplace_back(keys[i], rec);
    }
    // A walk made before the puts would lack the probe keys, and store_walk_order_check would then
    // report them as missing.
    run.walk = Walk{}; // the walk sees what was put
    // A second pass after all the puts, so that a put which damaged an earlier record is seen as
    // well.
    for (const auto &[key, rec] : run.put) {
        Bytes got;
        const uint32_t rc = read_key(key, &got);
        if (rc != 0)
            return fail("rova_read of the key just put " + show(key) + " returned " + code(rc) + ", expected 0");
        if (got != rec)
            return fail("rova_read of the key just put " + show(key) + " gave " + show(got) + ", expected " +
                        show(rec));
    }
    std::string note = format("%zu keys of kinds e-i", run.put.size());
    if (left_alone != 0)
        note += format("; %zu already stored, left alone", left_alone);
    return ok(note);
}

Result scratch_remove_check(Run &run) {
    // Covers three cases: no --scratch, no put that succeeded, and every probe key already stored
    // by someone else.
    if (run.put.empty())
        return skip(run.options.scratch ? "nothing was put" : "writes to the store: run with --scratch");
    std::string failure;
    size_t removed = 0;
    for (const auto &kr : run.put) {
        const Bytes &key = kr.first;
        const uint32_t rc = scratch_remove(context(), STORE, key.data(), static_cast<uint32_t>(key.size()));
        if (rc != 0) {
            // Only the first failure is kept for the report, but the loop goes on, so one key that
            // cannot be removed does not leave the others behind.
            if (failure.empty())
                failure = "remove of key " + show(key) + " returned " + code(rc) + ", expected 0";
            continue;
        }
        ++removed;
        const uint32_t read_rc = read_key(key, nullptr);
        // The read must answer the exact code for an absent key. Any other code, like a record
        // that is still there, counts as a failure.
        if (read_rc != ROVA_ERR_NO_KEY && failure.empty())
            failure = "rova_read of the removed key " + show(key) + " returned " + code(read_rc) +
                      ", expected ROVA_ERR_NO_KEY";
    }
    // Emptied whether or not every remove succeeded, so nothing is removed twice. run.walk is not
    // reset and still lists the removed keys, so checks that use the walk have to come before this
    // one.
    run.put.clear();
    if (!failure.empty())
        return fail(failure);
    return ok(format("%zu keys", removed));
}

// ---- the store -----------------------------------------------------------------

Result store_read_miss_check(Run &) {
    // Bytes 1-7 of every key are zero: these two are never stored.
    Bytes a = kind_start(TESK_KEY_PROFILE);
    std::memset(&a[1], 0xff, 7);
    Bytes b(KEY_SIZE, 0xfe);
    b[0] = static_cast<unsigned char>(TESK_KEY_PROFILE_INTFS);
    // Both keys have the full size and a known kind letter, so the miss is decided by the other
    // bytes. The second sorts behind the real keys of its kind, where a lookup that gives the
    // nearest key would also be wrong.
    for (const Bytes &k : {a, b}) {
        const uint32_t rc = read_key(k, nullptr);
        if (rc != ROVA_ERR_NO_KEY)
            return fail("rova_read of the absent key " + show(k) + " gave " + code(rc) + ", expected " +
                        code(ROVA_ERR_NO_KEY));
    }
    return ok();
}

Result store_walk_order_check(Run &run) {
    const Walk &w = walk(run);
    if (!w.error.empty())
        return fail(w.error);
    // Only this check turns a stopped walk into a failure, so one broken iterator is not reported
    // by every store check.
    if (!w.stopped.empty())
        return fail("the walk was stopped: " + w.stopped);
    const Bytes start = kind_start(TESK_KEY_PROFILE);
    for (size_t i = 0; i < w.entries.size(); ++i) {
        const Bytes &k = w.entries[i].key;
        // The walk may not begin before its starting key; a key equal to the start is allowed.
        if (i == 0 && key_less(k, start))
            return fail("the first key " + show(k) + " lies before the key the walk started at");
        // Each key must be truly greater than the one before, so a duplicate fails just as a wrong
        // order does. Comparing neighbours is enough to prove the order of the whole walk.
        if (i != 0 && !key_less(w.entries[i - 1].key, k))
            return fail(format("key %zu ", i + 1) + show(k) + format(" after key %zu ", i) +
                        show(w.entries[i - 1].key) + ", expected a greater key");
    }
    // Strict order alone would not show a key that the walk passes over, so each key known to be
    // in the store is looked up in the walk.
    for (const auto &kr : run.put) {
        const auto n = std::count_if(w.entries.begin(), w.entries.end(), [&](const Entry &e) { return e.key == kr.first; });
        if (n != 1)
            return fail("the walk met the key put " + show(kr.first) +
                        format(" %d times, expected once", static_cast<int>(n)));
    }
    // Comes after the search for the put keys, which can fail with any number of entries. An order
    // needs at least two.
    if (w.entries.size() < 2)
        return skip(w.entries.empty() ? empty_store_note() : "one key only: no order to see");
    return ok(format("%zu keys strictly increasing", w.entries.size()));
}

Result store_key_length_check(Run &run) {
    const Walk &w = walk(run);
    if (std::string why = walk_unusable(w); !why.empty())
        return skip(why);
    if (w.entries.empty())
        return skip(empty_store_note());
    for (size_t i = 0; i < w.entries.size(); ++i) {
        const Entry &e = w.entries[i];
        // Null data is reported before the size, as its copy is empty and would otherwise read as
        // a key of 0 bytes.
        if (!e.key_data)
            return fail(format("key %zu came with null data, expected its bytes", i + 1));
        if (e.key.size() != KEY_SIZE)
            return fail(format("key %zu ", i + 1) + show(e.key) + format(" is %zu bytes, expected %u", e.key.size(), KEY_SIZE));
        if (!e.rec_data)
            return fail(format("key %zu ", i + 1) + show(e.key) + " came with no record data, expected its record");
    }
    return ok(format("%zu keys of %u bytes", w.entries.size(), KEY_SIZE));
}

Result store_read_check(Run &run) {
    const Walk &w = walk(run);
    if (std::string why = walk_unusable(w); !why.empty())
        return skip(why);
    if (w.entries.empty())
        return skip(empty_store_note());
    for (const Entry &e : w.entries) {
        Bytes got;
        // The walk copied its records earlier, so this comparison holds only while nobody writes
        // to the store in between; a record changed meanwhile is reported as a difference.
        const uint32_t rc = read_key(e.key, &got);
        if (rc != 0)
            return fail("rova_read of the walked key " + show(e.key) + " returned " + code(rc) + ", expected 0");
        if (got != e.rec)
            return fail("rova_read of the walked key " + show(e.key) + " gave " + show(got) + ", the walk " +
                        show(e.rec));
    }
    return ok(format("%zu records", w.entries.size()));
}

// Where an iterator started at `probe` stands (rova_getkey).
std::string position_after_start(const Bytes &probe, const Bytes *expected) {
    // Works on a copy that stays alive until this function returns, so the start key is still
    // valid when rova_getkey is called.
    Bytes p = probe;
    rova_datum pd{p.data(), static_cast<uint32_t>(p.size())};
    const uint32_t rc = rova_iterator_init(store(), &pd);
    if (rc != 0)
        return "rova_iterator_init at " + show(probe) + " returned " + code(rc) + ", expected 0";
    rova_datum *k = UNWRITTEN;
    rova_datum *r = UNWRITTEN;
    (void)rova_getkey(store(), &k, &r);
    // A null `expected` means that no key should follow. Only the key address is judged: the
    // marker is not null either, so a call that writes nothing fails here as well.
    if (expected == nullptr) {
        if (k != nullptr)
            return "started past the last key, at " + show(probe) + ": rova_getkey gave " + show_datum(k) +
                   ", expected null";
        return {};
    }
    // The marker is tested first, so an address that was not written is never compared as if it
    // were a key.
    if (k == UNWRITTEN || !datum_equals(k, *expected))
        return "started at " + show(probe) + ": rova_getkey gave " + show_datum(k) + ", expected " + show(*expected);
    return {};
}

Result store_iterator_start_check(Run &run) {
    const Walk &w = walk(run);
    if (std::string why = walk_unusable(w); !why.empty())
        return skip(why);
    const std::vector<Bytes> keys = sorted_keys(w);
    if (keys.empty())
        return skip(empty_store_note());
    size_t probes = 0;
    // At most 200 keys are tried, as each one costs up to two starts; the first and the last are
    // among them.
    for (size_t i : sample(keys.size(), 200)) {
        // At a stored key: that key.
        if (std::string e = position_after_start(keys[i], &keys[i]); !e.empty())
            return fail(e);
        // Between it and the next: the next (past the last: nothing).
        Bytes between = keys[i];
        // The probe is made by raising the last byte by one, which 0xff does not allow without a
        // carry into the byte before. An empty key has no last byte at all.
        if (between.empty() || between.back() == 0xff)
            continue;
        ++between.back();
        const Bytes *next = i + 1 < keys.size() ? &keys[i + 1] : nullptr;
        // There may be no room between two keys: if they end in 01 and 02, raising the first gives
        // the second. Such a probe would not lie between them, so it is left out.
        if (next != nullptr && !key_less(between, *next))
            continue;
        if (std::string e = position_after_start(between, next); !e.empty())
            return fail(e);
        probes += 2;
    }
    // Before the first: the first.
    if (const Bytes start = kind_start(TESK_KEY_PROFILE); key_less(start, keys.front())) {
        if (std::string e = position_after_start(start, &keys.front()); !e.empty())
            return fail(e);
        ++probes;
    }
    return ok(format("%zu starts", probes));
}

Result store_walk_end_check(Run &run) {
    const Walk &w = walk(run);
    if (std::string why = walk_unusable(w); !why.empty())
        return skip(why);
    // A walk cut short never stepped past the last key, so its end_ fields hold nothing to judge.
    if (!w.ended)
        return skip("the walk was stopped before its end (see store-walk-order)");
    // Must come before the test of the end_ fields: on an empty store the walk ends at
    // rova_getkey, and these still have their initial values.
    if (w.entries.empty())
        return skip("the store holds no key from the first kind letter on: no last key to step past "
                    "(--scratch puts some)");
    const std::string where = "rova_getnext after the last key";
    // All three are asked for, because a caller may look at the code or at either address to see
    // the end. An address that was not written counts as not null.
    if (w.end_rc == 0 || w.end_key != nullptr || w.end_rec != nullptr)
        return fail(where + " gave " + format("0x%08x", w.end_rc) + ", key " + show_datum(w.end_key) + ", record " +
                    show_datum(w.end_rec) + ", expected a code with null key and record");
    return ok(where + " gave " + code(w.end_rc));
}

// The calls the library makes between two store calls: none of them may
// end the life of what the last store call handed out.
void between_store_calls() {
    (void)context_id_get();
    (void)halm_rova_get_name(context(), STORE);
    (void)err_to_str(ROVA_ERR_NO_KEY);
    (void)ifidx_from_wire(ifidx_to_wire(0x10001u));
    // The text is thrown away; the calls matter for what they may do to memory shared with the
    // store functions.
    char text[32];
    ifidx_format(text, sizeof text, 0x10001u);
    (void)tlv_data_size(5);
}

// Copies what a store call handed out, makes the calls above, and compares.
std::string still_equal(const char *call, const Bytes &at, const rova_datum *k, const rova_datum *r) {
    Bytes kc, rc;
    // A datum that is null, or has a length without data, cannot be copied and is left out of the
    // comparison. This lets the rova_read caller pass null for the key, and covers the step past
    // the last key.
    const bool has_k = datum_bytes(k, &kc);
    const bool has_r = datum_bytes(r, &rc);
    between_store_calls();
    // The datums are read again through the same addresses. No store call may come between the
    // caller's call and this line, as that would rightly end their life.
    if ((has_k && !datum_equals(k, kc)) || (has_r && !datum_equals(r, rc)))
        return std::string(call) + " at " + show(at) + ": its datum changed before the next store call: now key " +
               show_datum(k) + ", record " + show_datum(r) + ", expected key " + show(kc) + ", record " + show(rc);
    return {};
}

Result store_datum_lifetime_check(Run &run) {
    const Walk &w = walk(run);
    if (std::string why = walk_unusable(w); !why.empty())
        return skip(why);
    if (w.entries.empty())
        return skip(empty_store_note());
    size_t tried = 0;
    for (size_t i : sample(w.entries.size(), 16)) {
        Bytes key = w.entries[i].key;
        rova_datum kd{key.data(), static_cast<uint32_t>(key.size())};
        // A start that fails belongs to store_iterator_start_check; here the key is passed over
        // and not counted.
        if (rova_iterator_init(store(), &kd) != 0)
            continue;
        rova_datum *k = nullptr;
        // The return code is not looked at, since only what is handed out matters here; null
        // addresses simply give nothing to compare.
        rova_datum *r = nullptr;
        (void)rova_getkey(store(), &k, &r);
        if (std::string e = still_equal("rova_getkey", key, k, r); !e.empty())
            return fail(e);
        // Cleared so that a step which hands out nothing does not leave the datums of rova_getkey
        // to be compared after their time.
        k = r = nullptr;
        (void)rova_getnext(store(), &k, &r);
        if (std::string e = still_equal("rova_getnext", key, k, r); !e.empty())
            return fail(e);
        uint32_t err = 0;
        rova_datum *d = rova_read(store(), &kd, &err);
        // On an error there may be no datum to hold on to, so only a successful read is compared.
        if (err == 0)
            if (std::string e = still_equal("rova_read", key, nullptr, d); !e.empty())
                return fail(e);
        ++tried;
    }
    return ok(format("%zu keys", tried));
}

// ---- --scratch: notifications ------------------------------------------------

struct Payload {
    const char *kind;
    std::vector<std::pair<uint16_t, Bytes>> tlvs;
    Bytes bytes;
};

Bytes u32_value(uint32_t v) {
    Bytes b(4);
    put_u32(b, 0, v);
    return b;
}

// The NUL is part of the value, so its length is one more than that of the text.
Bytes text_value(const char *t) {
    return Bytes(t, t + std::strlen(t) + 1);
}

// One notification of each kind the library decodes, as a publisher sends it.
std::vector<Payload> notifications() {
    const uint32_t wire = ifidx_to_wire(0x10001u);
    // The interface index goes out in the form ifidx_to_wire gives, copied byte for byte, while
    // the other numbers are written with the highest byte first.
    Bytes wire_bytes(4);
    std::memcpy(wire_bytes.data(), &wire, 4);
    std::vector<Payload> out = {
        {"profile",
         {{TESK_NOTIF_TLV_PROFILE_ID, u32_value(0xff000001u)},
          {TESK_NOTIF_TLV_PROFILE_NAME, text_value("~platform-check")},
          {TESK_NOTIF_TLV_PROFILE_TYPE, u32_value(12)},
          {TESK_NOTIF_TLV_DESCRIPTION, text_value("a profile of teskrova-platform-check")},
          {TESK_NOTIF_TLV_MAX_PORTS, u32_value(48)},
          {TESK_NOTIF_TLV_MIN_PORTS, u32_value(1)},
          {TESK_NOTIF_TLV_STATE, Bytes{1}},
          {TESK_NOTIF_TLV_IF_INDEX, wire_bytes}},
         {}},
        {"command",
         {{TESK_NOTIF_TLV_CMD_INFO_NAME, text_value("~platform-check")},
          {TESK_NOTIF_TLV_CMD, text_value("switchport access vlan 4094")},
          {TESK_NOTIF_TLV_CMD_INFO_NUMBER, u32_value(1)}},
         {}},
        {"update/delete",
         {{TESK_NOTIF_TLV_PROFILE_ID, u32_value(0xff000001u)},
          {TESK_NOTIF_TLV_CMD, text_value("switchport access vlan 4094")}},
         {}},
    };
    return out;
}

std::string build_payload(Payload &p) {
    // Zero-filled, since that is an empty array to which TLVs can be added. The 4 bytes taken off
    // the size are the same as in Block::room.
    Bytes block(4096, 0);
    for (const auto &[type, value] : p.tlvs) {
        const uint32_t rc = tlv_array_add(block.data(), static_cast<uint32_t>(block.size() - 4), type,
                                          static_cast<uint16_t>(value.size()), value.data(), LIB_MODE);
        if (rc != 0)
            return format("building the %s notification: tlv_array_add of type %u returned ", p.kind, type) + code(rc);
    }
    const uint32_t size = tlv_array_size(block.data(), LIB_MODE);
    // Tested before the copy below: a size above the block would make it read past the end, and an
    // array has at least its own 4 bytes.
    if (size < 4 || size > block.size())
        return format("building the %s notification: tlv_array_size is %u, expected 4 to %zu", p.kind, size,
                      block.size());
    // Only the used part is kept, so the message has no trailing zeros and its size can be
    // compared with the one received.
    p.bytes.assign(block.begin(), block.begin() + size);
    return {};
}

// Compares a received payload's TLVs with what was sent.
std::string walk_received(const Payload &p, const void *payload) {
    uint32_t cur = 0;
    for (size_t i = 0; i < p.tlvs.size(); ++i) {
        uint16_t t = 0, l = 0;
        void *v = nullptr;
        const uint32_t rc = tlv_array_get_next(payload, &t, &l, &v, LIB_MODE, &cur);
        const Bytes &want = p.tlvs[i].second;
        // Type, length and address are tested before memcmp, so it compares only when both sides
        // have the expected number of bytes.
        if (rc != 0 || t != p.tlvs[i].first || l != want.size() || v == nullptr ||
            std::memcmp(v, want.data(), want.size()) != 0)
            return format("the received %s notification's TLV %zu is not the one sent (type %u, %zu bytes)", p.kind,
                          i + 1, p.tlvs[i].first, want.size());
    }
    return {};
}

Result scratch_notify_check(Run &run) {
    if (!run.options.scratch)
        return skip("publishes notifications: run with --scratch");
    if (const char *why = scratch_unavailable())
        return skip(why);
    // All payloads are built before subscribing, so a failure in building them leaves no
    // subscription and no message behind.
    std::vector<Payload> payloads = notifications();
    for (Payload &p : payloads)
        if (std::string e = build_payload(p); !e.empty())
            return fail(e);
    halm_rova_subscriber_reg reg{};
    reg.flags = 7; // no ident
    reg.name = "teskrova-platform-check";
    reg.uuid = run.options.uuid;
    // Subscribing has to come before the first publish, or that notification could pass before
    // anyone listens.
    const uint32_t rc = halm_rova_subscriber_init(&reg);
    if (rc != 0)
        return fail("halm_rova_subscriber_init returned " + code(rc) + ", expected 0");
    using clock = std::chrono::steady_clock;
    // Counted over all payloads together, so a time-out message tells whether other messages
    // arrived at all.
    size_t others = 0;
    for (const Payload &p : payloads) {
        const uint32_t prc = scratch_publish(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()));
        if (prc != 0)
            return fail(format("publishing the %s notification returned ", p.kind) + code(prc) + ", expected 0");
        // Each notification gets a full wait of its own, measured with a clock that does not jump
        // when the system time is set.
        const auto deadline = clock::now() + std::chrono::milliseconds(run.options.wait_ms);
        for (;;) {
            // The time left is worked out anew for every receive, so foreign messages do not
            // extend the wait. With less than a whole millisecond left nothing more is received
            // and the check fails.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            nubo_msg *msg = left > 0 ? scratch_receive(static_cast<int>(left)) : nullptr;
            if (msg == nullptr)
                return fail(format("the %s notification (%zu bytes) did not arrive within %d ms (%zu other "
                                   "messages came)",
                                   p.kind, p.bytes.size(), run.options.wait_ms, others));
            const void *payload = halm_rova_msg_payload_get(msg);
            const uint32_t size = nubo_payload_size(msg);
            // The size is compared before the bytes, so memcmp stays within both payloads.
            const bool same =
                payload != nullptr && size == p.bytes.size() && std::memcmp(payload, p.bytes.data(), size) == 0;
            // Walks the TLVs only when all bytes agree, so a failure here means that the received
            // copy cannot be decoded where it lies in the message's memory.
            std::string e = same ? walk_received(p, payload) : std::string();
            // The payload belongs to the message, so everything that reads it stands above this
            // line and the result is kept as a text. Releasing here, before any branch, covers the
            // failing ways out too.
            scratch_release(msg);
            if (!same) {
                // The next payload is published only after this one has come back, so a message
                // that differs does not have to be kept for later.
                ++others; // another publisher's, or ours damaged
                continue;
            }
            if (!e.empty())
                return fail(e);
            break;
        }
    }
    std::string note = "profile, command and update/delete notifications came back byte for byte";
    if (others != 0)
        note += format(" (%zu other messages passed over)", others);
    return ok(note);
}

} // namespace

const std::vector<Check> &all_checks() {
    // Built on the first call and then shared. The order matters: scratch-put must come before the
    // store checks, so that their walk contains its keys, and scratch-remove after all of them.
    // store-walk-order stands first among the checks that share the walk, since the others point
    // to it when the walk is unusable.
    static const std::vector<Check> list = {
        {"tlv-data-size", "tlv_data_size(len) is at least len, aligned, and keeps aligned sizes", tlv_data_size_check,
         false},
        {"tlv-walk", "a walk from cursor 0 gives back each TLV added, in order, then a code", tlv_walk_check, false},
        {"tlv-find", "find gives the first TLV of a type; none for an absent type or an empty array", tlv_find_check,
         false},
        {"tlv-count", "count is 0 for a zero-filled block, follows every add; a walk ends where it says",
         tlv_count_check, false},
        {"tlv-size", "size grows with every add, stays within the room and covers every value", tlv_size_check,
         false},
        {"tlv-add-room", "the size rule's room holds its TLV; what does not fit is refused, changing nothing",
         tlv_add_room_check, false},
        {"ifidx-round-trip", "ifidx_from_wire(ifidx_to_wire(i)) == i over a table of indexes", ifidx_round_trip_check,
         false},
        {"ifidx-format", "ifidx_format writes a NUL-terminated text within its size, nothing past it",
         ifidx_format_check, false},
        {"err-to-str", "err_to_str gives a text, never null, for any code", err_to_str_check, false},
        {"store-name", "halm_rova_get_name gives a non-null store value, the same text each time for a context",
         store_name_check, false},
        {"scratch-put", "(--scratch) puts keys that probe the order; each reads back as put", scratch_put_check, true},
        {"store-read-miss", "rova_read of an absent key answers ROVA_ERR_NO_KEY", store_read_miss_check, false},
        {"store-walk-order", "a walk from the first kind letter meets keys strictly increasing by their bytes",
         store_walk_order_check, false},
        {"store-key-length", "every walked key is 200 bytes, with its data and its record", store_key_length_check,
         false},
        {"store-read", "rova_read of each walked key gives the record the walk gave", store_read_check, false},
        {"store-iterator-start",
         "an iterator started at a stored key stands on it; started between two keys, on the later one",
         store_iterator_start_check, false},
        {"store-walk-end", "a step past the last key answers a code with null key and record", store_walk_end_check,
         false},
        {"store-datum-lifetime", "what a store call hands out stays unchanged until the next store call",
         store_datum_lifetime_check, false},
        {"scratch-notify", "(--scratch) profile, command and update/delete notifications arrive byte for byte",
         scratch_notify_check, false},
        {"scratch-remove", "(--scratch) removes what scratch-put put; reads of it answer ROVA_ERR_NO_KEY",
         scratch_remove_check, true},
    };
    return list;
}

} // namespace platform_check
