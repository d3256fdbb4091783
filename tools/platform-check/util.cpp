// SPDX-License-Identifier: Apache-2.0
#include "util.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "guard.h"

namespace platform_check {

// Text beyond 511 characters is cut off, so texts of unknown length are better appended to the
// result, as code() does.
std::string format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    (void)std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string code(uint32_t rc) {
    const char *text = P.err_to_str(rc);
    return format("0x%08x (", rc) + (text != nullptr ? text : "no text") + ")";
}

// Trailing zeros are counted, not printed: 65 00 01 followed by 197 zeros gives "65 00 01 (200
// bytes, zero from byte 3)". At most 24 bytes are printed, then " ..".
std::string show(const unsigned char *p, size_t n) {
    if (p == nullptr)
        return "null";
    std::string s;
    size_t last = n;
    while (last > 0 && p[last - 1] == 0)
        --last;
    const size_t head = std::min<size_t>(last, 24);
    for (size_t i = 0; i < head; ++i)
        s += format(i == 0 ? "%02x" : " %02x", p[i]);
    if (last > head)
        s += " ..";
    s += last < n ? format(" (%zu bytes, zero from byte %zu)", n, last) : format(" (%zu bytes)", n);
    return s;
}

const char *store() {
    return P.halm_rova_get_name(context(), STORE);
}

uint16_t context() {
    return static_cast<uint16_t>(P.context_id_get());
}

bool key_less(const Bytes &a, const Bytes &b) {
    const size_t n = std::min(a.size(), b.size());
    // An empty vector may have a null data(), which memcmp() must not get even for length 0.
    const int c = n != 0 ? std::memcmp(a.data(), b.data(), n) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
}

Bytes kind_start(char kind) {
    Bytes k(KEY_SIZE, 0);
    k[0] = static_cast<unsigned char>(kind);
    return k;
}

// UNWRITTEN is ruled out before any field is read. On false `*out` keeps its old content; a datum
// of length 0 gives true and an empty `*out`.
bool datum_bytes(const rova_datum *d, Bytes *out) {
    if (d == nullptr || d == UNWRITTEN || (d->data == nullptr && d->len != 0))
        return false;
    const auto *p = static_cast<const unsigned char *>(d->data);
    out->assign(p, p + d->len);
    return true;
}

bool datum_equals(const rova_datum *d, const Bytes &b) {
    // The lengths must match before memcmp() runs, so it reads no more than the datum states.
    return d != nullptr && d != UNWRITTEN && d->len == b.size() &&
           (b.empty() || std::memcmp(d->data, b.data(), b.size()) == 0);
}

namespace {
// Only the address of this object matters; its fields are never looked at.
rova_datum unwritten_datum;
} // namespace
rova_datum *const UNWRITTEN = &unwritten_datum;

std::string show_datum(const rova_datum *d) {
    if (d == UNWRITTEN)
        return "not written";
    if (d == nullptr)
        return "null";
    return show(static_cast<const unsigned char *>(d->data), d->len);
}

// `rec` may be null when only the presence of the key matters; it is left as it was unless the
// read succeeds.
uint32_t read_key(const Bytes &key, Bytes *rec) {
    Guarded k(key.size());
    std::memcpy(k.data(), key.data(), key.size());
    rova_datum kd{k.data(), static_cast<uint32_t>(key.size())};
    // A non-zero start value: if the platform leaves the error unwritten, the caller gets this
    // code and not a success.
    uint32_t err = 0xdeadbeefu;
    rova_datum *d = P.rova_read(store(), &kd, &err);
    if (err != 0)
        return err;
    // No error but no data either is reported as a missing key, so 0 means there was a record.
    if (d == nullptr || d->data == nullptr)
        return ROVA_ERR_NO_KEY;
    if (rec != nullptr)
        (void)datum_bytes(d, rec);
    return 0;
}

} // namespace platform_check
