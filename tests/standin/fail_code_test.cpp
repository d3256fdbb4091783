// SPDX-License-Identifier: Apache-2.0
// A fault's code must be a failure: 0 would make a failable call "succeed"
// without writing what a success writes.
#include "standin_test.h"

namespace standin_test {
namespace {

class FailCode : public Standin {};

TEST_F(FailCode, CodeZeroIsRefused) {
    for (const char *name : {"rova_read", "rova_iterator_init", "rova_getkey", "rova_getnext", "tlv_array_get_next",
                             "tlv_array_find", "tlv_array_add", "halm_rova_publisher_lib_init",
                             "halm_rova_subscriber_init"}) {
        EXPECT_EQ(standin_fail(name, 0, 1), -1) << name;
        EXPECT_EQ(standin_fail_always(name, 0), -1) << name;
        EXPECT_EQ(standin_fail(name, 1, 1), 0) << name;
    }
    standin_fail_clear();

    // Nothing was set up: a getkey without a started iterator reports that,
    // and a read of a stored key finds it.
    ASSERT_EQ(standin_put("k", 1, "v", 1), 0);
    rova_datum key{const_cast<char *>("k"), 1};
    uint32_t err = 1;
    const char *store = halm_rova_get_name(0, "tesk_rova");
    rova_datum *rec = rova_read(store, &key, &err);
    EXPECT_EQ(err, 0u);
    ASSERT_NE(rec, nullptr);
    rova_datum *k = nullptr;
    rova_datum *r = nullptr;
    EXPECT_EQ(rova_getkey(store, &k, &r), STANDIN_ERR_NO_ITER);
}

} // namespace
} // namespace standin_test
