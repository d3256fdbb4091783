// SPDX-License-Identifier: Apache-2.0
// Helpers of the stand-in platform's own tests.
#ifndef TESK_STANDIN_TEST_H
#define TESK_STANDIN_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// A fresh directory under the system's temporary one, removed by the
// caller.
inline std::string temp_dir(const char *what = "store") {
    std::string path =
        (std::filesystem::temp_directory_path() / (std::string("teskrova-") + what + "-XXXXXX")).string();
    return mkdtemp(path.data()) != nullptr ? path : std::string();
}

// The two stores the platform functions run on.
enum class Backend { Memory, Lmdb };

inline std::string backend_name(const ::testing::TestParamInfo<Backend> &info) {
    return info.param == Backend::Memory ? "Memory" : "Lmdb";
}

// A clean stand-in on the store of the parameter: the LMDB one in a fresh
// directory, removed afterwards.
class OnBackend : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Lmdb && dir_.empty()) {
            dir_ = temp_dir();
            ASSERT_FALSE(dir_.empty());
            ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
        }
        standin_reset();
    }
    void TearDown() override {
        standin_reset();
        standin_store_close();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    bool lmdb() const { return GetParam() == Backend::Lmdb; }
    std::string dir_;
};

#define STANDIN_ON_BOTH_BACKENDS(suite)                                                                                \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values(Backend::Memory, Backend::Lmdb), backend_name)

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
