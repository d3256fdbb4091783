// SPDX-License-Identifier: Apache-2.0
#include "frame/store.h"

#include <cstring>

const char *tesk_rova_get_name() noexcept {
    const auto context = static_cast<uint16_t>(context_id_get() & 0xffffu);
    return halm_rova_get_name(context, TESK_STORE_NAME);
}

rova_datum *tesk_store_read(rova_key *key, uint32_t *err_p) noexcept {
    rova_datum kd = tesk_key_datum(key);
    *err_p = 0;
    rova_datum *rec = rova_read(tesk_rova_get_name(), &kd, err_p);
    return *err_p == 0 ? rec : nullptr;
}

size_t tesk_copy_record(void *dst, size_t size, const rova_datum *rec) noexcept {
    const size_t n = rec->len < size ? rec->len : size;
    std::memcpy(dst, rec->data, n);
    if (n < size)
        std::memset(static_cast<char *>(dst) + n, 0, size - n);
    return n;
}

tesk_rc tesk_store_read_record(rova_key *key, void *dst, size_t size) noexcept {
    uint32_t err = 0;
    const rova_datum *rec = tesk_store_read(key, &err);
    if (err != 0)
        return err;
    if (!tesk_datum_has_data(rec))
        return ROVA_ERR_NO_KEY;
    tesk_copy_record(dst, size, rec);
    return 0;
}
