// SPDX-License-Identifier: Apache-2.0
// Publish/subscribe and message transport: store names, registrations
// (copied as passed) and received messages.
#include <cstdlib>

#include "internal.h"

// A received message: its size and a heap block of exactly that many bytes.
struct nubo_msg {
    uint32_t size;
    void *payload;
};

using namespace standin;

namespace {

// Copies at most size - 1 characters of `text` (null: none) and a NUL.
void copy_text(char *dst, size_t size, const char *text) {
    size_t n = 0;
    if (text != nullptr)
        while (n + 1 < size && text[n] != '\0')
            ++n;
    if (n != 0)
        std::memcpy(dst, text, n);
    std::memset(dst + n, 0, size - n);
}

// The store text last handed out for each context, with the name it was
// asked for: a caller that asks for the same name again (the library asks
// before every store operation) is answered without building the text.
struct NameSlot {
    std::string name;
    const char *text = nullptr;
};

// The slots, sized by use: a page of 256 slots is made for the contexts that
// share a high byte when the first of them asks (a process that runs in one
// context holds one page, about 10 KB), so that a lookup stays two index
// steps. Never destroyed, as the state is not.
constexpr size_t PAGE_SLOTS = 256;

NameSlot &slot_of(uint16_t context) {
    static NameSlot *pages[(UINT16_MAX + 1) / PAGE_SLOTS] = {};
    NameSlot *&page = pages[context / PAGE_SLOTS];
    if (page == nullptr)
        page = new NameSlot[PAGE_SLOTS]; // std::bad_alloc: refused by guarded()
    return page[context % PAGE_SLOTS];
}

const char *cached_name(uint16_t context, const char *name) {
    NameSlot &slot = slot_of(context);
    if (slot.text == nullptr || std::strcmp(slot.name.c_str(), name) != 0) {
        // The slot changes only once both its parts are made.
        const char *text = intern_name(context, name);
        slot.name = name;
        slot.text = text;
    }
    return slot.text;
}

} // namespace

namespace {
// Set by the stand-in's load-time constructor. A platform's libraries set
// themselves up when they are loaded; a registration that arrives before
// that reaches a platform that is not ready, which the stand-in counts.
bool g_loaded = false;
uint32_t g_publishers_before_load = 0;
__attribute__((constructor)) void standin_load_time_init() {
    g_loaded = true;
}
} // namespace

extern "C" {

const char *halm_rova_get_name(uint16_t context, const char *name) {
    count(FN_HALM_ROVA_GET_NAME);
    if (name == nullptr)
        return nullptr;
    // A text that cannot be made is no name: the store calls refuse it.
    return guarded(static_cast<const char *>(nullptr), [&] { return cached_name(context, name); });
}

uint32_t halm_rova_publisher_lib_init(const halm_rova_publisher_reg *reg) {
    uint32_t code = 0;
    if (enter(FN_HALM_ROVA_PUBLISHER_LIB_INIT, &code))
        return code;
    if (reg == nullptr)
        return STANDIN_ERR_BAD_ARG;
    if (!g_loaded)
        ++g_publishers_before_load;
    standin_publisher_record r;
    std::memset(&r, 0, sizeof r);
    r.reg = *reg;
    if (reg->store != nullptr) {
        r.has_store = 1;
        r.store = *reg->store;
        copy_text(r.store_name, sizeof r.store_name, reg->store->name);
        if (reg->store->ids != nullptr) {
            const uint32_t n = reg->store->id_count < 32 ? reg->store->id_count : 32;
            std::memcpy(r.ids, reg->store->ids, n * sizeof(uint32_t));
        }
    }
    return guarded(uint32_t{STANDIN_ERR_STORE}, [&] {
        state().publishers.push_back(r);
        return 0u;
    });
}

uint32_t halm_rova_subscriber_init(const halm_rova_subscriber_reg *reg) {
    uint32_t code = 0;
    if (enter(FN_HALM_ROVA_SUBSCRIBER_INIT, &code))
        return code;
    if (reg == nullptr)
        return STANDIN_ERR_BAD_ARG;
    return guarded(uint32_t{STANDIN_ERR_STORE}, [&] {
        (void)backend(); // opens the store of TESKROVA_STORE
        if (!state().store_dir.empty()) {
            const uint32_t rc = notify_subscribe();
            if (rc != 0)
                return rc;
        }
        standin_subscriber_record r;
        std::memset(&r, 0, sizeof r);
        r.reg = *reg;
        copy_text(r.name, sizeof r.name, reg->name);
        if (reg->ids != nullptr) {
            const uint32_t n = reg->id_count < 8 ? reg->id_count : 8;
            std::memcpy(r.ids, reg->ids, n * sizeof(uint32_t));
        }
        state().subscribers.push_back(r);
        return 0u;
    });
}

void *halm_rova_msg_payload_get(const nubo_msg *msg) {
    count(FN_HALM_ROVA_MSG_PAYLOAD_GET);
    return msg != nullptr ? msg->payload : nullptr;
}

uint32_t nubo_payload_size(const nubo_msg *msg) {
    count(FN_NUBO_PAYLOAD_SIZE);
    return msg != nullptr ? msg->size : 0;
}

uint32_t standin_publishers_before_load(void) {
    return g_publishers_before_load;
}

uint32_t standin_publisher_count(void) {
    return static_cast<uint32_t>(state().publishers.size());
}

const standin_publisher_record *standin_publisher_at(uint32_t i) {
    const auto &p = state().publishers;
    return i < p.size() ? &p[i] : nullptr;
}

uint32_t standin_subscriber_count(void) {
    return static_cast<uint32_t>(state().subscribers.size());
}

const standin_subscriber_record *standin_subscriber_at(uint32_t i) {
    const auto &s = state().subscribers;
    return i < s.size() ? &s[i] : nullptr;
}

nubo_msg *standin_msg_new(const void *payload, uint32_t size) {
    if (payload == nullptr && size != 0)
        return nullptr;
    nubo_msg *msg = static_cast<nubo_msg *>(std::malloc(sizeof(nubo_msg)));
    if (msg == nullptr)
        return nullptr;
    // Exactly `size` bytes, so that any read past the payload is caught;
    // for an empty message a block of none.
    msg->size = size;
    msg->payload = std::malloc(size); // NOLINT(clang-analyzer-optin.portability.UnixAPI)
    if (msg->payload == nullptr && size != 0) {
        std::free(msg);
        return nullptr;
    }
    if (size != 0)
        std::memcpy(msg->payload, payload, size);
    return msg;
}

void standin_msg_free(nubo_msg *msg) {
    if (msg == nullptr)
        return;
    std::free(msg->payload);
    std::free(msg);
}

} // extern "C"
