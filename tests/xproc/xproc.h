// SPDX-License-Identifier: Apache-2.0
// What the helper program and the tests across processes agree on: the
// records a writer's batch holds, and the payloads a publisher sends.
#ifndef TESK_XPROC_H
#define TESK_XPROC_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "standin.h"

namespace xproc {

// A batch of generation `gen` rewrites profiles 1..count: name "p<id>g<gen>",
// description "g<gen>", ports and aux `gen`, an interface list of gen % 4 + 1
// entries gen * 16 + j, and an MTU command of value `gen`.
inline std::string profile_name(uint32_t id, uint64_t gen) {
    // Appended, not "p" + ...: g++ 12 misreads that at -O3 (-Wrestrict).
    return std::string("p").append(std::to_string(id)).append("g").append(std::to_string(gen));
}
inline uint32_t intf_count(uint64_t gen) {
    return static_cast<uint32_t>(gen % 4 + 1);
}
inline uint32_t intf_entry(uint64_t gen, uint32_t j) {
    return static_cast<uint32_t>(gen * 16 + j);
}

// Payload `i` of a publisher's run: sizes from empty to the largest, the
// bytes a function of `i` and the position.
inline std::vector<uint8_t> payload(uint32_t i) {
    const uint32_t size = i == 3 ? 0 : i == 7 ? STANDIN_MSG_MAX : (i * 131u) % 2000u + 4;
    std::vector<uint8_t> p(size);
    for (uint32_t j = 0; j < size; ++j)
        p[j] = static_cast<uint8_t>(i * 31u + j * 7u);
    return p;
}

} // namespace xproc

#endif // TESK_XPROC_H
