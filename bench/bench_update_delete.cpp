// SPDX-License-Identifier: Apache-2.0
// Decoding an update/delete notice of 1e3, 1e4 and 6e4 TLVs: the cost per
// TLV stays flat (linear decode), and is compared with the raw platform
// walk over the same message in the same run (one tlv_array_count, then a
// tlv_array_get_next per TLV).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "standin.h"
#include "teskrova.h"

namespace {

// A notice of `n` TLVs: n - 2 of another type (4-byte values), then the
// command and the profile identifier.
std::unique_ptr<nubo_msg, decltype(&standin_msg_free)> notice(uint32_t n) {
    std::vector<unsigned char> buf(8 + size_t{n} * 8 + 64, 0);
    const auto room = static_cast<uint32_t>(buf.size() - 4);
    const uint32_t word = htonl(1);
    for (uint32_t i = 0; i + 2 < n; ++i)
        tlv_array_add(buf.data(), room, 30, 4, &word, 1);
    tlv_array_add(buf.data(), room, TESK_TLV_CMD, 9, "shutdown", 1);
    const uint32_t id = htonl(9);
    tlv_array_add(buf.data(), room, TESK_TLV_PROFILE_ID, 4, &id, 1);
    return {standin_msg_new(buf.data(), tlv_array_size(buf.data(), 1)), &standin_msg_free};
}

void BM_UpdateDeleteDecode(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    auto msg = notice(n);
    tesk_update_delete_info u{};
    for (auto _ : state)
        benchmark::DoNotOptimize(tesk_parse_update_delete_rova_notification(msg.get(), &u));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_UpdateDeleteDecode)->Arg(1000)->Arg(10000)->Arg(60000)->Complexity(benchmark::oN);

// The platform calls a linear decode cannot do without.
void BM_RawTlvWalk(benchmark::State &state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    auto msg = notice(n);
    const void *array = halm_rova_msg_payload_get(msg.get());
    for (auto _ : state) {
        const uint32_t count = tlv_array_count(array, 1);
        uint32_t cursor = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t type = 0;
            uint16_t len = 0;
            void *value = nullptr;
            benchmark::DoNotOptimize(tlv_array_get_next(array, &type, &len, &value, 1, &cursor));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_RawTlvWalk)->Arg(1000)->Arg(10000)->Arg(60000)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
