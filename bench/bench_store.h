// The store the benchmarks run on: the stand-in's in-memory store, or its
// LMDB store in a directory once opened.
#ifndef TESK_BENCH_STORE_H
#define TESK_BENCH_STORE_H

#include "standin.h"

namespace tesk_bench {

// Opens the LMDB store in `dir`; false when it cannot be opened.
inline bool store_open(const char *dir) {
    return standin_store_open(dir) == 0;
}
inline void store_close() {
    standin_store_close();
}
// Empties the store for a new seeding.
inline void store_reset() {
    standin_reset();
}
// Seeding as one write (one LMDB transaction).
inline void batch_begin() {
    (void)standin_batch_begin();
}
inline void batch_commit() {
    (void)standin_batch_commit();
}

} // namespace tesk_bench

#endif // TESK_BENCH_STORE_H
