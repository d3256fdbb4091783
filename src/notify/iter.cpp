// SPDX-License-Identifier: Apache-2.0
// The notification iterator: opening a received message and stepping
// through its TLVs.
//
// The iterator (caller-owned, see teskrova.h) holds the message's TLV array,
// the TLV array library's position, and the value and length of the TLV
// most recently handed out. The library only ever calls the TLV functions;
// it never looks at the array's bytes itself.
#include "frame/log.h"
#include "frame/tlv.h"
#include "notify/payload.h"
#include "teskrova_platform.h"
#include "teskrova.h"

extern "C" TESK_API tesk_rc tesk_get_notif_iter(const nubo_msg *msg, tesk_notif_iter *iter_p) noexcept {
    static constexpr const char *FN = "tesk_get_notif_iter";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    const bool logging = tesk::log_on();
    TESK_TRACE_IF(logging, FN, "Entered");
    if (msg == nullptr || iter_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for msg or inter");
        return TESK_ERR_INVALID_ARG;
    }
    void *payload = nullptr;
    uint32_t count = 0;
    const tesk_rc rc = tesk::notify::take_payload(FN, msg, tesk::notify::Decoder::Iterator, &payload, &count);
    if (rc != 0)
        return rc;
    iter_p->payload = payload;
    iter_p->cursor = 0;
    iter_p->count = static_cast<uint16_t>(count);
    iter_p->index = 0;
    // `value` is left as it was; a zero length marks it as no value, so that
    // a parser called before the first step reads nothing.
    iter_p->value_len = 0;
    TESK_TRACE_IF(logging, FN, "Success");
    return 0;
}

namespace {

// One step of a walk for the exported function `fn`: `end` is what it
// answers once every TLV has been handed out.
tesk_rc step(const char *fn, tesk_notif_iter *iter_p, uint16_t *type_p, tesk_rc end) noexcept {
    TESK_TRACE(fn, "Entered");
    if (iter_p == nullptr || type_p == nullptr) {
        TESK_ERROR(fn, "NULL pointer passed for either iter_p or type_p");
        return TESK_ERR_INVALID_ARG;
    }
    if (iter_p->index >= iter_p->count)
        return end;

    uint32_t cursor = iter_p->cursor;
    uint16_t len = 0;
    void *value = nullptr;
    uint32_t rc = tlv_array_get_next(iter_p->payload, type_p, &len, &value, tesk::TLV_MODE, &cursor);
    // A step that answers without a value has failed as well.
    if (rc == 0 && value == nullptr)
        rc = TESK_ERR_TLV;
    if (rc == 0) {
        TESK_TRACE(fn, "Successful returning type %d", *type_p);
        iter_p->value = value;
        iter_p->value_len = len;
    } else {
        TESK_ERROR(fn, "tlv_array_get_next failed with reason%x %s", rc, err_to_str(rc));
    }
    // A failed step still uses up one of the `count` steps.
    iter_p->cursor = cursor;
    ++iter_p->index;
    return rc;
}

} // namespace

// The end of the walk answers TESK_ERR_TLV, as a step without a value does.
extern "C" TESK_API tesk_rc tesk_iter_get_next_type(tesk_notif_iter *iter_p, uint16_t *type_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return step("tesk_iter_get_next_type", iter_p, type_p, TESK_ERR_TLV);
}

// The end of the walk has its own answer: every other non-zero code is a
// failure.
extern "C" TESK_API tesk_rc tesk_iter_next(tesk_notif_iter *iter_p, uint16_t *type_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    return step("tesk_iter_next", iter_p, type_p, TESK_ITER_END);
}
