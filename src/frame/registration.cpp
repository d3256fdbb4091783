// SPDX-License-Identifier: Apache-2.0
// The library's registrations with the publish/subscribe service: as a
// publisher of the store when it is loaded, and a daemon's as a subscriber.
#include <cstdio>
#include <cstdlib>

#include "frame/log.h"
#include "teskrova_platform.h"
#include "teskrova.h"

namespace {

// Loading the library registers it as a publisher, and a process that cannot register is ended. A
// daemon then calls the subscriber entry, which installs its log callback and hands any failure
// back as a code. Both paths fill a descriptor on the stack and pass its address to the service.
constexpr uint32_t PUBLISHER_BASE_ID = 0x25402;
// Ten consecutive identifiers, a gap of eight, five more.
constexpr uint32_t PUBLISHER_IDS[15] = {0x25403, 0x25404, 0x25405, 0x25406, 0x25407, 0x25408, 0x25409, 0x2540a,
                                        0x2540b, 0x2540c, 0x25415, 0x25416, 0x25417, 0x25418, 0x25419};

constexpr uint32_t SUBSCRIBER_FLAGS = 3;
constexpr uint32_t SUBSCRIBER_FLAG_NO_IDENT = 4;

} // namespace

extern "C" TESK_API void tesk_rova_lib_init(void) noexcept {
    TESK_REFUSE_REENTRY();
    halm_rova_store_desc store{};
    store.name = TESK_STORE_NAME;
    // Follows the table's size: 60 bytes / 4 = 15; the base identifier is not among them.
    store.id_count = sizeof PUBLISHER_IDS / sizeof PUBLISHER_IDS[0];
    store.base_id = PUBLISHER_BASE_ID;
    store.ids = PUBLISHER_IDS;
    halm_rova_publisher_reg reg{};
    reg.version = 1;
    reg.store = &store;

    if (tesk_pblr_lib_init_done != 0)
        return;
    // Set before the service is called, so a later or nested call returns above instead of
    // registering twice.
    tesk_pblr_lib_init_done = 1;
    const uint32_t rc = halm_rova_publisher_lib_init(&reg);
    if (rc != 0) {
        (void)std::printf("libteskrova init: halm_rova_publisher_lib_init faile[%x] %s\n", rc, err_to_str(rc));
        (void)std::fflush(stdout);
        // abort() need not flush stdio, hence the explicit flush before it.
        std::abort();
    }
}

namespace {
// Registers with the publish/subscribe service when the library is loaded.
__attribute__((constructor)) void load_time_init() {
    tesk_rova_lib_init();
}
} // namespace

extern "C" TESK_API tesk_rc tesk_rova_subscriber_init(int32_t uuid, uint32_t ident, const char *name,
                                                      tesk_rova_log_fn log_cb) noexcept {
    static constexpr const char *FN = "tesk_rova_subscriber_init";
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    // Installed before the name is checked so that the refusal below can be logged; it stays
    // installed when this call fails, and null turns this channel off.
    tesk_rova_log_cb = log_cb;
    if (name == nullptr) {
        TESK_ERROR(FN, "subscriber initialization failed, name is NULL");
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "initializing subscriber with uuid %d, name %s", uuid, name);

    const uint32_t ids[1] = {ident};
    halm_rova_subscriber_reg reg{};
    reg.name = name;
    reg.uuid = uuid;
    // A nonzero ident goes out as a one-entry list with flags 3; zero leaves the list empty and
    // gives flags 3 | 4 = 7.
    if (ident != 0) {
        reg.flags = SUBSCRIBER_FLAGS;
        reg.id_count = 1;
        reg.ids = ids;
        reg.ident = ident;
    } else {
        reg.flags = SUBSCRIBER_FLAGS | SUBSCRIBER_FLAG_NO_IDENT;
    }
    const uint32_t rc = halm_rova_subscriber_init(&reg);
    if (rc != 0)
        TESK_ERROR(FN, "halm_rova_subscriber_init failed status %x %s", rc, err_to_str(rc));
    else
        TESK_TRACE(FN, "halm_rova_subscriber_init Successful");
    return rc;
}
