// SPDX-License-Identifier: Apache-2.0
#include "guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace platform_check {

namespace {

// Surrounds a block with canary bytes and can tell later which of them were written. The
// constructor maps the pages, fills the usable part with the canary value and then writes the
// block's own bytes into it. overrun scans what lies on either side of the block and has changed
// put each damaged run into words, with offsets counted from the block's first byte.
constexpr size_t CANARY = 64;
constexpr unsigned char CANARY_BYTE = 0xa7;
constexpr size_t ALIGN = 16;

size_t page() {
    static const size_t p = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return p;
}

// "bytes 20 to 23 (past its end): 07 00 00 00": the changed run
// [first, last] at its offsets from the block's first byte.
std::string changed(long from, long to, const char *where, const unsigned char *p) {
    char head[96];
    if (from == to)
        std::snprintf(head, sizeof head, "byte %ld (%s):", from, where);
    else
        std::snprintf(head, sizeof head, "bytes %ld to %ld (%s):", from, to, where);
    std::string s = head;
    for (long i = 0; i <= to - from && i < 16; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, " %02x", p[i]);
        s += b;
    }
    if (to - from >= 16)
        s += " ..";
    return s;
}

} // namespace

Guarded::Guarded(size_t size, unsigned char fill) : size_(size) {
    // Room for the block, both canaries and the bytes lost to alignment, rounded up to whole
    // pages. With 4096-byte pages, size 20 needs 20 + 128 + 16 = 164 bytes, so one page.
    const size_t inner = ((size + 2 * CANARY + ALIGN + page() - 1) / page()) * page();
    map_size_ = inner + 2 * page();
    void *m = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    map_ = static_cast<unsigned char *>(m);
    (void)mprotect(map_, page(), PROT_NONE);
    (void)mprotect(map_ + page() + inner, page(), PROT_NONE);
    front_ = map_ + page();
    back_end_ = front_ + inner;
    // The block ends as close to the back canary's minimum as its alignment allows.
    const auto end = reinterpret_cast<uintptr_t>(back_end_ - CANARY);
    // Rounding down leaves the gap to the back canary. For size 20 in one 4096-byte page, 4096 -
    // 64 - 20 = 4012 becomes 4000, so the block ends at 4020 and 76 canary bytes follow.
    block_ = reinterpret_cast<unsigned char *>((end - size) & ~static_cast<uintptr_t>(ALIGN - 1));
    std::memset(front_, CANARY_BYTE, inner);
    std::memset(block_, fill, size);
}

Guarded::~Guarded() {
    if (map_ != nullptr)
        (void)munmap(map_, map_size_);
}

bool Guarded::holds(const void *p, size_t len) const {
    const auto *b = static_cast<const unsigned char *>(p);
    // len is compared with size_ first, so size_ - len cannot wrap below zero.
    return b != nullptr && b >= block_ && len <= size_ && b - block_ <= static_cast<ptrdiff_t>(size_ - len);
}

std::string Guarded::overrun() const {
    std::string out;
    auto scan = [&](const unsigned char *from, const unsigned char *to, const char *where) {
        const unsigned char *first = nullptr, *last = nullptr;
        for (const unsigned char *p = from; p < to; ++p)
            if (*p != CANARY_BYTE) {
                // The run spans the first to the last changed byte, so untouched bytes between
                // them are printed too.
                first = first != nullptr ? first : p;
                last = p;
            }
        if (first != nullptr)
            out += (out.empty() ? "" : "; ") + changed(first - block_, last - block_, where, first);
    };
    scan(front_, block_, "before its start");
    scan(block_ + size_, back_end_, "past its end");
    return out;
}

} // namespace platform_check
