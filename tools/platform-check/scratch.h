// SPDX-License-Identifier: Apache-2.0
// The writes of `teskrova-platform-check --scratch`: what the program needs
// beyond teskrova_platform.h, which only reads. A platform fills these with
// its publisher's calls (the configuration daemon's side of the store and
// of the notifications), called in the process of the check that needs
// them, after the platform is loaded; the default build fills them with the
// stand-in's store functions, found in the loaded platform
// (scratch_standin.cpp); a build with neither answers scratch_unavailable()
// (scratch_none.cpp) and the --scratch checks fail with that reason.
//
// Every function returns 0 for success or the platform's own code, which
// the program prints with err_to_str().
#ifndef TESKROVA_PLATFORM_CHECK_SCRATCH_H
#define TESKROVA_PLATFORM_CHECK_SCRATCH_H

#include <cstdint>

#include "teskrova_platform.h"

namespace platform_check {

// Null when this build can write; else why it cannot (one line).
const char *scratch_unavailable();

// Puts (or replaces) one record in the store `name` ("tesk_rova") of system
// context `context`, as the publishing daemon does.
uint32_t scratch_put(uint16_t context, const char *name, const void *key, uint32_t key_len, const void *rec,
                     uint32_t rec_len);
// Removes the record under `key` again.
uint32_t scratch_remove(uint16_t context, const char *name, const void *key, uint32_t key_len);

// Publishes one notification of the store "tesk_rova" with `size` payload
// bytes, to every subscriber (this process subscribed with
// halm_rova_subscriber_init() before).
uint32_t scratch_publish(const void *payload, uint32_t size);
// The next notification this process receives, as the transport hands it to
// a subscribing daemon, waiting at most `timeout_ms`; null when none came.
nubo_msg *scratch_receive(int timeout_ms);
// Releases a message of scratch_receive().
void scratch_release(nubo_msg *msg);

} // namespace platform_check

#endif
