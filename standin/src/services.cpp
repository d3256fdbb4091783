// SPDX-License-Identifier: Apache-2.0
// System services: result texts, the system context, interface indexes; and
// the process-wide state with its reset.
#include <arpa/inet.h>

#include <cstdio>

#include "internal.h"
#include "teskrova.h"

namespace standin {

// Keeps the one State object that the stores, the outbox and the registrations share, and answers
// small queries from it or from constants. The calls that look up a text, the context or an
// interface index each count themselves before doing anything else, so a call with unusable
// arguments is still counted. The standin_ control calls and to_wire() are not counted.
State &state() {
    // Built on first use, whoever calls first, and never destroyed.
    static State *s = new State;
    return *s;
}

// Uncounted, so that building a payload with Builder::wire() leaves the call count of
// ifidx_to_wire() alone. Index 0x00010002 lies in memory as the bytes 00 01 00 02 on any host.
uint32_t to_wire(uint32_t if_index) noexcept {
    return htonl(if_index);
}

} // namespace standin

using namespace standin;

namespace {

struct CodeText {
    uint32_t code;
    const char *text;
};

// Searched from the top, so the first entry with a code wins. Success has no entry because
// err_to_str() answers 0 before it looks here.
constexpr CodeText code_texts[] = {
    {TESK_ERR_NO_MEMORY_LIST, "TESK_ERR_NO_MEMORY_LIST: cannot allocate a list"},
    {TESK_ERR_INVALID_ARG, "TESK_ERR_INVALID_ARG: invalid argument"},
    {TESK_ERR_NO_MEMORY, "TESK_ERR_NO_MEMORY: cannot allocate a metadata buffer"},
    {TESK_ERR_BAD_MESSAGE, "TESK_ERR_BAD_MESSAGE: malformed notification"},
    {TESK_ERR_TLV, "TESK_ERR_TLV: no further TLV or TLV read failed"},
    {TESK_ERR_BAD_FILTER, "TESK_ERR_BAD_FILTER: profile-list filter not valid"},
    {TESK_ERR_CMD_NOT_FOUND, "TESK_ERR_CMD_NOT_FOUND: not the command sought"},
    {TESK_ERR_ARBO_SET, "TESK_ERR_ARBO_SET: arbo service port command set"},
    {ROVA_ERR_NO_KEY, "ROVA_ERR_NO_KEY: no record under the key"},
    {STANDIN_ERR_END, "STANDIN_ERR_END: iterator past the last key"},
    {STANDIN_ERR_NO_ITER, "STANDIN_ERR_NO_ITER: iterator not started"},
    {STANDIN_ERR_BAD_ARG, "STANDIN_ERR_BAD_ARG: null argument"},
    {STANDIN_ERR_STORE, "STANDIN_ERR_STORE: the store failed"},
    {STANDIN_ERR_MAP_FULL, "STANDIN_ERR_MAP_FULL: the store's map is full"},
    {STANDIN_ERR_READERS_FULL, "STANDIN_ERR_READERS_FULL: the store's reader table is full"},
    {STANDIN_ERR_BATCH, "STANDIN_ERR_BATCH: no batch open, or one open already"},
    {STANDIN_ERR_MSG_SIZE, "STANDIN_ERR_MSG_SIZE: payload too large"},
    {STANDIN_ERR_NO_STORE, "STANDIN_ERR_NO_STORE: no store directory"},
    {STANDIN_ERR_NOTIFY, "STANDIN_ERR_NOTIFY: notification socket failed"},
    {STANDIN_ERR_BUSY, "STANDIN_ERR_BUSY: another process holds the store"},
    {STANDIN_ERR_TLV_END, "STANDIN_ERR_TLV_END: no further TLV"},
    {STANDIN_ERR_TLV_NOT_FOUND, "STANDIN_ERR_TLV_NOT_FOUND: no TLV of that type"},
    {STANDIN_ERR_TLV_NO_ROOM, "STANDIN_ERR_TLV_NO_ROOM: TLV does not fit its room"},
};

} // namespace

extern "C" {

// Publisher registrations are not cleared here, while subscribers are dropped together with their
// notification side; a later halm_rova_subscriber_init() subscribes again when a store directory
// is set.
void standin_reset(void) {
    State &s = state();
    reset_stores();
    standin_fail_clear();
    standin_calls_reset();
    s.tlv_find_no_value = false;
    s.tlv_get_next_no_value = false;
    s.tlv_get_next_no_value_at = 0;
    s.subscribers.clear();
    notify_close();
    s.context = 0;
}

void standin_set_context(uint32_t context) {
    state().context = context;
}

// The result is always a string literal, never null: it stays valid for the whole run and must not
// be freed.
const char *err_to_str(uint32_t code) {
    count(FN_ERR_TO_STR);
    if (code == 0)
        return "Success";
    for (const CodeText &c : code_texts)
        if (c.code == code)
            return c.text;
    return "Unknown error";
}

uint32_t context_id_get(void) {
    count(FN_CONTEXT_ID_GET);
    return state().context;
}

uint32_t ifidx_to_wire(uint32_t if_index) {
    count(FN_IFIDX_TO_WIRE);
    return to_wire(if_index);
}

uint32_t ifidx_from_wire(uint32_t wire) {
    count(FN_IFIDX_FROM_WIRE);
    return ntohl(wire);
}

// Takes the index in host order, high half before the slash: 65538 (0x00010002) gives "eth1/2".
// The longest text, "eth65535/65535", needs 15 bytes with its NUL; a smaller buffer gets a cut but
// terminated text.
void ifidx_format(char *buf, uint32_t size, uint32_t if_index) {
    count(FN_IFIDX_FORMAT);
    if (buf == nullptr || size == 0)
        return;
    (void)std::snprintf(buf, size, "eth%u/%u", static_cast<unsigned>(if_index >> 16),
                        static_cast<unsigned>(if_index & 0xffffu));
}

} // extern "C"
