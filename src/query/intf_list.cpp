// SPDX-License-Identifier: Apache-2.0
// The interfaces bound to a profile, as a list block for the caller.
//
// Interface list, under a 'i' key:
//
//   0        4                20          24                 20 + 4 * count
//   +--------+----------------+-----------+-----+-----------+
//   | count  | (16, not read) | if_index0 | ... | if_index_n|
//   +--------+----------------+-----------+-----+-----------+
//
// `count` is in network order, the indexes in wire form. The list handed out
// holds no more entries than the record actually carries: a stored count
// beyond the record's end is cut to the entries that fit.
//
// List for the caller: one malloc() block of (count + 1) * 4 bytes, the count
// and then the indexes in host form.
#include <cstdlib>
#include <cstring>

#include "frame/bytes.h"
#include "frame/keys.h"
#include "frame/log.h"
#include "frame/store.h"
#include "query/intf_list.h"

namespace {

constexpr uint32_t ENTRY = sizeof(uint32_t);

} // namespace

extern "C" TESK_API tesk_rc tesk_get_profile_ifindexlist(int32_t profile_id,
                                                         tesk_ifindex_list **if_index_list_pp) noexcept {
    static constexpr const char *FN = "tesk_get_profile_ifindexlist";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    TESK_TRACE(FN, "Getting interface list associated with profile %d", profile_id);
    if (if_index_list_pp == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for if_index_list_pp");
        return TESK_ERR_INVALID_ARG;
    }

    tesk::Key key;
    tesk::key_profile_intfs(static_cast<uint32_t>(profile_id), &key);
    uint32_t err = 0;
    const rova_datum *rec = tesk::store_read(&key, &err);

    // Logged at level 3 whatever the outcome, success included. No stored
    // list (or a read that gave no record) is an empty list.
    TESK_ERROR(FN, "return value is %s", err_to_str(err));
    if (err != 0 && err != ROVA_ERR_NO_KEY) {
        TESK_ERROR(FN, "Returning out because of error in ROVA READ");
        return err;
    }
    const bool has_list = err == 0 && tesk::has_data(rec);
    const uint32_t count = has_list ? tesk::query::intf_list_entries(rec) : 0;
    if (has_list)
        TESK_ERROR(FN, "NUmber of interfaces is %d", static_cast<int>(count));

    // count <= (UINT32_MAX - 20) / 4, so the size cannot overflow.
    const size_t size = (size_t{count} + 1) * ENTRY;
    auto *list = static_cast<tesk_ifindex_list *>(std::malloc(size));
    if (list == nullptr)
        return TESK_ERR_NO_MEMORY_LIST;
    std::memset(list, 0, size);
    list->count = count;
    for (uint32_t i = 0; i < count; ++i) {
        list->if_index[i] = tesk::query::intf_list_at(rec, i);
        TESK_TRACE(FN, "Adding %x %s into ifindex list", list->if_index[i], tesk::ifidx_text(list->if_index[i]).text);
    }
    *if_index_list_pp = list;
    TESK_TRACE(FN, "Done");
    return 0;
}

extern "C" TESK_API tesk_rc tesk_free_profile_ifindexlist(tesk_ifindex_list *list) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    std::free(list);
    return 0;
}
