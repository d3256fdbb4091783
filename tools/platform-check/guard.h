// SPDX-License-Identifier: Apache-2.0
// Memory the checks hand to the platform: each block lies between canary
// bytes (at least 64 on each side) inside pages of its own, with an
// inaccessible page before and after. A small overrun changes canary bytes
// and is reported with what was written where; a larger one reaches a
// guard page and ends the check's process, which is reported as a crash.
#ifndef TESKROVA_PLATFORM_CHECK_GUARD_H
#define TESKROVA_PLATFORM_CHECK_GUARD_H

#include <cstddef>
#include <string>

namespace platform_check {

class Guarded {
  public:
    // `size` zero bytes (or `fill`), 16-byte aligned.
    explicit Guarded(size_t size, unsigned char fill = 0);
    ~Guarded();
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    unsigned char *data() { return block_; }
    const unsigned char *data() const { return block_; }
    size_t size() const { return size_; }
    // The address range [p, p + len) lies inside the block.
    bool holds(const void *p, size_t len) const;
    // "" while the canaries are intact; else which bytes around the block
    // were written and with what ("bytes 20 to 23 past its end: 07 00 00 00").
    std::string overrun() const;

  private:
    unsigned char *map_ = nullptr; // the whole mapping, guard pages included
    size_t map_size_ = 0;
    unsigned char *front_ = nullptr; // first canary byte
    unsigned char *block_ = nullptr;
    unsigned char *back_end_ = nullptr; // one past the last canary byte
    size_t size_ = 0;
};

} // namespace platform_check

#endif
