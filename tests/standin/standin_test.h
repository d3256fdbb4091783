// Helpers of the stand-in platform's own tests.
#ifndef TESK_STANDIN_TEST_H
#define TESK_STANDIN_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "standin.h"

namespace standin_test {

// A clean stand-in before and after every test.
class Standin : public ::testing::Test {
  protected:
    void SetUp() override { standin_reset(); }
    void TearDown() override { standin_reset(); }
};

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// The bytes a datum describes (empty for a null datum or null data).
inline Bytes datum_bytes(const rova_datum *d) {
    if (d == nullptr || d->data == nullptr)
        return {};
    const uint8_t *p = static_cast<const uint8_t *>(d->data);
    return Bytes(p, p + d->len);
}

// A key datum over `b` (which must outlive it).
inline rova_datum key_of(Bytes &b) {
    return rova_datum{b.data(), static_cast<uint32_t>(b.size())};
}

inline uint32_t load_u32(const void *p) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace standin_test

#endif // TESK_STANDIN_TEST_H
