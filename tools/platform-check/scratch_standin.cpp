// SPDX-License-Identifier: Apache-2.0
// The writes of --scratch on the host: the stand-in platform's store
// functions, looked up in the loaded platform (the program links no
// platform; standin.h only gives their types). A platform without them
// answers scratch_unavailable(). With a store directory (TESKROVA_STORE)
// notifications go through the stand-in's delivery between processes; on
// the in-memory store, which has none, a published payload comes back as a
// message made in this process.
#include <dlfcn.h>

#include <cstring>
#include <deque>
#include <vector>

#include "scratch.h"
#include "standin.h"

namespace platform_check {

namespace {

#define PLATFORM_CHECK_STANDIN_FUNCTIONS(X)                                                                            \
    X(standin_store_put)                                                                                               \
    X(standin_store_delete)                                                                                            \
    X(standin_store_error)                                                                                             \
    X(standin_store_dir)                                                                                               \
    X(standin_publish)                                                                                                 \
    X(standin_msg_recv)                                                                                                \
    X(standin_msg_new)                                                                                                 \
    X(standin_msg_free)

struct Standin {
#define PLATFORM_CHECK_MEMBER(name) decltype(&::name) name = nullptr;
    PLATFORM_CHECK_STANDIN_FUNCTIONS(PLATFORM_CHECK_MEMBER)
#undef PLATFORM_CHECK_MEMBER
    bool complete = true;
};

const Standin &standin() {
    static const Standin s = [] {
        Standin t;
#define PLATFORM_CHECK_RESOLVE(name)                                                                                   \
    if (void *p = dlsym(RTLD_DEFAULT, #name); p != nullptr)                                                            \
        std::memcpy(&t.name, &p, sizeof p);                                                                            \
    else                                                                                                               \
        t.complete = false;
        PLATFORM_CHECK_STANDIN_FUNCTIONS(PLATFORM_CHECK_RESOLVE)
#undef PLATFORM_CHECK_RESOLVE
        return t;
    }();
    return s;
}

uint32_t control_code(int rc) {
    if (rc == 0)
        return 0;
    const uint32_t code = standin().standin_store_error();
    return code != 0 ? code : STANDIN_ERR_STORE;
}

// Payloads published while the in-memory store is in use.
std::deque<std::vector<unsigned char>> &in_process() {
    static std::deque<std::vector<unsigned char>> queue;
    return queue;
}

} // namespace

const char *scratch_unavailable() {
    return standin().complete ? nullptr
                              : "the platform has not the stand-in's store functions (standin_store_put, ...): "
                                "build with a publisher adapter of its own (scratch.h)";
}

uint32_t scratch_put(uint16_t context, const char *name, const void *key, uint32_t key_len, const void *rec,
                     uint32_t rec_len) {
    return control_code(standin().standin_store_put(context, name, key, key_len, rec, rec_len));
}

uint32_t scratch_remove(uint16_t context, const char *name, const void *key, uint32_t key_len) {
    return control_code(standin().standin_store_delete(context, name, key, key_len));
}

uint32_t scratch_publish(const void *payload, uint32_t size) {
    if (standin().standin_store_dir() != nullptr)
        return standin().standin_publish(payload, size);
    const auto *p = static_cast<const unsigned char *>(payload);
    in_process().emplace_back(p, p + size);
    return 0;
}

nubo_msg *scratch_receive(int timeout_ms) {
    if (standin().standin_store_dir() != nullptr)
        return standin().standin_msg_recv(timeout_ms);
    auto &queue = in_process();
    if (queue.empty())
        return nullptr;
    nubo_msg *msg = standin().standin_msg_new(queue.front().data(), static_cast<uint32_t>(queue.front().size()));
    queue.pop_front();
    return msg;
}

void scratch_release(nubo_msg *msg) {
    standin().standin_msg_free(msg);
}

} // namespace platform_check
