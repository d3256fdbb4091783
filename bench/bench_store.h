// The store the benchmarks run on: the stand-in's in-memory store unless a
// persistent store was opened.
#ifndef TESK_BENCH_STORE_H
#define TESK_BENCH_STORE_H

#include "standin.h"

namespace tesk_bench {

// Opens the persistent store in `dir`; false where there is none.
inline bool store_open(const char *dir) {
    (void)dir;
    return false;
}
inline void store_close() {}
// Empties the store for a new seeding.
inline void store_reset() {
    standin_reset();
}
inline void batch_begin() {}
inline void batch_commit() {}

} // namespace tesk_bench

#endif // TESK_BENCH_STORE_H
