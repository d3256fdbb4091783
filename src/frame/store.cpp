// SPDX-License-Identifier: Apache-2.0
#include "frame/store.h"

#include <cstring>

namespace tesk {

// Reads records from the store of the current system context. store_read looks up the store name
// for each read and turns a failed one into null; store_read_record copies the result into the
// caller's memory.
const char *store_name() noexcept {
    const auto context = static_cast<uint16_t>(context_id_get() & 0xffffu);
    return halm_rova_get_name(context, TESK_STORE_NAME);
}

rova_datum *store_read(Key *key, uint32_t *err_p) noexcept {
    rova_datum kd = key_datum(key);
    *err_p = 0;
    rova_datum *rec = rova_read(store_name(), &kd, err_p);
    return *err_p == 0 ? rec : nullptr;
}

void copy_record(void *dst, size_t size, const rova_datum *rec) noexcept {
    // A 6-byte record read into 10 bytes gives 6 copied and 4 zeroed; a longer record is cut at
    // size.
    const size_t n = rec->len < size ? rec->len : size;
    std::memcpy(dst, rec->data, n);
    if (n < size)
        std::memset(static_cast<char *>(dst) + n, 0, size - n);
}

tesk_rc store_read_record(Key *key, void *dst, size_t size) noexcept {
    uint32_t err = 0;
    const rova_datum *rec = store_read(key, &err);
    if (err != 0)
        return err;
    if (!has_data(rec))
        return ROVA_ERR_NO_KEY;
    copy_record(dst, size, rec);
    return 0;
}

} // namespace tesk
