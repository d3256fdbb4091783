// SPDX-License-Identifier: Apache-2.0
// The keys --scratch puts, chosen to probe the store's order, and their
// records.
#ifndef TESKROVA_PLATFORM_CHECK_PROBE_KEYS_H
#define TESKROVA_PLATFORM_CHECK_PROBE_KEYS_H

#include "util.h"

namespace platform_check {

const std::vector<Bytes> &probe_keys();
// A record of the key's kind, as the publisher lays it out.
Bytes probe_record(const Bytes &key, size_t i);

// The keys a scratch-put result's carry names.
std::vector<size_t> put_of(const std::string &carry);

void add_scratch_put_check(std::vector<Check> &out);
void add_scratch_remove_check(std::vector<Check> &out);

} // namespace platform_check

#endif
