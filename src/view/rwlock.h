// SPDX-License-Identifier: Apache-2.0
// The lock of one index shard: many readers or one writer, in one atomic
// word. A reader's lock and unlock are one atomic add each (a pthread
// read-write lock costs several times that, and a lookup is little more
// than its lock). The writer holds it only for one swap in the shard's
// table, so a reader that meets the writer spins (yielding) for that long;
// a writer waits for the readers inside to leave, and readers arriving
// meanwhile step back, so the writer is never starved.
#ifndef TESK_VIEW_RWLOCK_H
#define TESK_VIEW_RWLOCK_H

#include <atomic>
#include <cstdint>
#include <thread>

namespace tesk::view {

class RwLock {
  public:
    void lock_shared() noexcept {
        for (;;) {
            if ((state_.fetch_add(1, std::memory_order_acquire) & WRITER) == 0)
                return;
            state_.fetch_sub(1, std::memory_order_relaxed);
            while ((state_.load(std::memory_order_relaxed) & WRITER) != 0)
                std::this_thread::yield();
        }
    }
    void unlock_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

    void lock() noexcept {
        while ((state_.fetch_or(WRITER, std::memory_order_acquire) & WRITER) != 0)
            std::this_thread::yield();
        while ((state_.load(std::memory_order_acquire) & ~WRITER) != 0)
            std::this_thread::yield();
    }
    void unlock() noexcept { state_.fetch_and(~WRITER, std::memory_order_release); }

  private:
    static constexpr uint32_t WRITER = 0x80000000u;
    std::atomic<uint32_t> state_{0};
};

} // namespace tesk::view

#endif // TESK_VIEW_RWLOCK_H
