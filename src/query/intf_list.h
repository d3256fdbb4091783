// SPDX-License-Identifier: Apache-2.0
// A stored interface list ('i' record), read within the record: the rooms
// that keep interface lists of their own (the live view) read it as
// tesk_get_profile_ifindexlist() does.
#ifndef TESK_QUERY_INTF_LIST_H
#define TESK_QUERY_INTF_LIST_H

#include <cstddef>
#include <cstdint>

#include "frame/bytes.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace tesk::query {

inline constexpr uint32_t INTF_LIST_HEAD = sizeof(tesk_rova_intf_list);

// Entries of a stored list that lie within the record: the stored count,
// cut to the entries the record carries.
inline uint32_t intf_list_entries(const rova_datum *rec) noexcept {
    if (rec->len < INTF_LIST_HEAD)
        return 0;
    const uint32_t count = load_be32(rec->data);
    const uint32_t room = (rec->len - INTF_LIST_HEAD) / sizeof(uint32_t);
    return count < room ? count : room;
}

// Entry `i` (below intf_list_entries()) in host form.
inline uint32_t intf_list_at(const rova_datum *rec, uint32_t i) noexcept {
    return ifidx_from_wire(
        load_u32(static_cast<const uint8_t *>(rec->data) + INTF_LIST_HEAD + size_t{i} * sizeof(uint32_t)));
}

} // namespace tesk::query

#endif // TESK_QUERY_INTF_LIST_H
