// SPDX-License-Identifier: Apache-2.0
// The encode-and-commit floor of a fresh load: the records of N generated
// profiles (bench/scale.py's configuration: 4 commands and 2 interfaces
// each), encoded by the stand-in's record encoders and written in one batch,
// without a configuration file, a parse or a change set. bench/scale.py runs
// it beside teskrova-load on the same records and compares the times.
//
//   bench_floor N        (the store: $TESKROVA_STORE, as the tools use)
//
// Prints one JSON object: profiles, records, seconds (begin to commit).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "profile_records.h"
#include "standin.h"

int main(int argc, char **argv) {
    char *end = nullptr;
    const unsigned long n = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || n == 0 || n > 1000000) {
        std::fprintf(stderr, "usage: bench_floor N (1 - 1000000 profiles; the store: $TESKROVA_STORE)\n");
        return 2;
    }
    if (std::getenv("TESKROVA_STORE") == nullptr || standin_store_open(std::getenv("TESKROVA_STORE")) != 0) {
        std::fprintf(stderr, "bench_floor: cannot open the store in $TESKROVA_STORE: %s\n",
                     standin_store_error_text());
        return 3;
    }
    const auto start = std::chrono::steady_clock::now();
    uint32_t rc = standin_batch_begin();
    // Each put fails the batch on its own; the commit reports it.
    const auto put = [](const void *key, uint32_t key_len, const void *rec, uint32_t rec_len) {
        return standin_put(key, key_len, rec, rec_len);
    };
    for (uint32_t i = 0; rc == 0 && i < n; ++i)
        rc = tesk_bench::profile_records(i, put) == 0 ? 0 : standin_store_error();
    rc = rc == 0 ? standin_batch_commit() : (standin_batch_abort(), rc);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (rc != 0) {
        std::fprintf(stderr, "bench_floor: writing the store failed (0x%08x): %s\n", rc, standin_store_error_text());
        return 3;
    }
    std::printf("{\"profiles\": %lu, \"records\": %u, \"seconds\": %.6f}\n", n,
                standin_store_count(0, TESK_STORE_NAME), took.count());
    return 0;
}
