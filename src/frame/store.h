// SPDX-License-Identifier: Apache-2.0
// Store access of the library: the store name of the current context and
// reads of whole records.
#ifndef TESK_FRAME_STORE_H
#define TESK_FRAME_STORE_H

#include <cstddef>
#include <cstdint>

#include "frame/keys.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk {

// The store name of the current system context. Looked up afresh for every
// single store operation, never cached.
const char *store_name() noexcept;

// rova_read() of `key` in the current context's store. Returns the datum the
// store handed out, or null; `*err_p` receives the store's code. A datum is
// usable only when the code is 0 and has_data() holds.
rova_datum *store_read(Key *key, uint32_t *err_p) noexcept;

inline bool has_data(const rova_datum *d) noexcept {
    return d != nullptr && d->data != nullptr;
}

// Copies a stored record into a fixed-size local record: min(rec->len, size)
// bytes, the bytes the record lacks read as zero.
void copy_record(void *dst, size_t size, const rova_datum *rec) noexcept;

// Reads the record under `key` into a fixed-size local record (a short
// record's missing bytes read as zero). Returns the store's code, or
// ROVA_ERR_NO_KEY when the read succeeds without a record.
tesk_rc store_read_record(Key *key, void *dst, size_t size) noexcept;

} // namespace tesk

#endif // TESK_FRAME_STORE_H
