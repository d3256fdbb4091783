// SPDX-License-Identifier: Apache-2.0
// What the checks share: their results, texts of codes and bytes, and the
// store as the library addresses it.
#ifndef TESKROVA_PLATFORM_CHECK_UTIL_H
#define TESKROVA_PLATFORM_CHECK_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "platform.h"

namespace platform_check {

using Bytes = std::vector<unsigned char>;

inline constexpr const char *STORE = TESK_STORE_NAME;
inline constexpr uint32_t KEY_SIZE = TESK_KEY_SIZE;
inline constexpr int LIB_MODE = 1; // what the library passes

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

inline Result ok(std::string detail = {}) {
    return {Status::ok, std::move(detail), {}};
}
inline Result fail(std::string detail) {
    return {Status::fail, std::move(detail), {}};
}
inline Result skip(std::string detail) {
    return {Status::skip, std::move(detail), {}};
}
inline Result info(std::string detail) {
    return {Status::info, std::move(detail), {}};
}

// "0x40480003 (text)": a code and its err_to_str text.
std::string code(uint32_t rc);
// "65 00 .. 00 ff 00 00 01 (200 bytes)": the first bytes and the last
// non-zero ones of a key or record.
std::string show(const unsigned char *p, size_t n);
inline std::string show(const Bytes &b) {
    return show(b.data(), b.size());
}

// The store value of the current system context, fetched afresh for each
// store call as the library does, and that context.
const char *store();
uint16_t context();

// Key order: bytes first, then the shorter key first.
bool key_less(const Bytes &a, const Bytes &b);
// The 200-byte key of kind `kind` whose other bytes are zero.
Bytes kind_start(char kind);

// Copies a datum handed out; false for none (or null data with a length).
bool datum_bytes(const rova_datum *d, Bytes *out);
bool datum_equals(const rova_datum *d, const Bytes &b);
// A datum address the platform must overwrite: left in place, it shows
// that a call did not write its out-parameter.
extern rova_datum *const UNWRITTEN;
std::string show_datum(const rova_datum *d);

// The record under `key` (0), ROVA_ERR_NO_KEY, or another code; the key is
// handed to the platform in guarded memory.
uint32_t read_key(const Bytes &key, Bytes *rec);

} // namespace platform_check

#endif
