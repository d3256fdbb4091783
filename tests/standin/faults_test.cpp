// SPDX-License-Identifier: Apache-2.0
// Injected faults and call counters of the platform functions.
#include <dlfcn.h>

#include <functional>

#include "standin_seed.h"
#include "standin_test.h"

namespace standin_test {
namespace {

// Arms faults on platform functions by name and checks which call fails, with what code, and what
// state the failure leaves. SetUp() builds a state in which the calls listed by failables()
// succeed, so a nonzero result there comes from an armed fault. The tests walk that table or pick
// one entry with call(), and a second table in the counting test also covers functions that cannot
// fail. Faults and counters are shared by the whole process, so the order of arming, calling and
// resetting matters.
constexpr uint32_t CODE = 0x12345678u;

// A store with three keys and a started iterator, a TLV array with one
// entry, and every failable function called in a way that succeeds.
class Faults : public OnBackend {
  protected:
    // Each key is stored with itself as its value, and the iterator starts at "a". The base SetUp
    // has to come first, as the store is filled right after it.
    void SetUp() override {
        OnBackend::SetUp();
        for (const char *k : {"a", "b", "c"})
            ASSERT_EQ(standin_put(k, 1, k, 1), 0);
        ASSERT_EQ(rova_iterator_init(store(), &key_), 0u);
        // SetUp also runs a second time within one test. Without clearing, the entry from the
        // first run would still fill the 8 bytes of room given to the add below.
        std::memset(tlv_, 0, sizeof tlv_);
        ASSERT_EQ(tlv_array_add(tlv_, 8, 3, 4, "abcd", 1), 0u);
    }
    const char *store() { return halm_rova_get_name(0, "tesk_rova"); }

    struct Failable {
        const char *name;
        std::function<uint32_t()> call; // the function's result (rova_read: *err_p)
    };
    // The table is built anew on each call and its lambdas hold the fixture's this pointer, so
    // entries must not outlive the test.
    std::vector<Failable> failables() {
        return {
            {"rova_read",
             [this] {
                 uint32_t err = 0;
                 rova_datum *d = rova_read(store(), &key_, &err);
                 // A record comes back exactly when the error is 0; this is checked on successful
                 // and failing calls alike.
                 EXPECT_EQ(d == nullptr, err != 0);
                 return err;
             }},
            {"rova_iterator_init", [this] { return rova_iterator_init(store(), &key_); }},
            {"rova_getkey", [this] { return position(rova_getkey); }},
            {"rova_getnext",
             [this] {
                 // Back to "a" first, so that a next key always exists.
                 EXPECT_EQ(rova_iterator_init(store(), &key_), 0u);
                 // Goes from "a" to "b" each time. The rewind makes every use of this entry a call
                 // of rova_iterator_init too, so a fault pending on that function would be used up
                 // here.
                 return position(rova_getnext);
             }},
            {"halm_rova_publisher_lib_init",
             [] {
                 const halm_rova_publisher_reg reg{};
                 return halm_rova_publisher_lib_init(&reg);
             }},
            {"halm_rova_subscriber_init",
             [] {
                 const halm_rova_subscriber_reg reg{};
                 return halm_rova_subscriber_init(&reg);
             }},
            {"tlv_array_get_next",
             [this] {
                 uint16_t type = 0, len = 0;
                 void *value = nullptr;
                 // Starting from 0 each time makes every call return the first entry, so the array
                 // never runs to its end.
                 uint32_t cursor = 0;
                 return tlv_array_get_next(tlv_, &type, &len, &value, 1, &cursor);
             }},
            {"tlv_array_find",
             [this] {
                 uint16_t len = 0;
                 void *value = nullptr;
                 return tlv_array_find(tlv_, 3, &len, &value, 1);
             }},
            {"tlv_array_add",
             [this] {
                 // Adds and takes away again, so that the room never runs out.
                 const uint32_t rc = tlv_array_add(tlv_, 16, 4, 0, nullptr, 1);
                 // The first four bytes of the array hold the number of bytes in use. The seeded
                 // entry takes 8: 4 for type and length, 4 for "abcd". Writing 8 back drops the
                 // empty entry just added.
                 const uint32_t used = 8;
                 if (rc == 0)
                     std::memcpy(tlv_, &used, 4);
                 return rc;
             }},
        };
    }

    uint32_t call(const char *name) {
        for (const Failable &f : failables())
            if (std::strcmp(f.name, name) == 0)
                return f.call();
        // The 0 returned below looks like a success, so a misspelt name has to fail the test here.
        ADD_FAILURE() << name;
        return 0;
    }

    // rova_getkey or rova_getnext; on a failure both out-pointers are null.
    uint32_t position(uint32_t (*fn)(const char *, rova_datum **, rova_datum **)) {
        // Both pointers start non-null, so finding them null after a failure shows that the
        // function cleared them.
        rova_datum *k = &key_, *r = &key_;
        const uint32_t rc = fn(store(), &k, &r);
        EXPECT_EQ(k == nullptr, rc != 0);
        EXPECT_EQ(r == nullptr, rc != 0);
        return rc;
    }

    uint8_t key_bytes_[1] = {'a'};
    rova_datum key_{key_bytes_, 1};
    // Four bytes for the used count and 16 for entries: the seeded entry takes 8 of these and
    // leaves 8 free.
    alignas(4) uint8_t tlv_[4 + 16];
};

TEST_P(Faults, FailOnceOnTheNthCallFromNow) {
    for (const Failable &f : failables()) {
        for (uint32_t nth : {1u, 3u}) {
            ASSERT_EQ(standin_fail(f.name, CODE, nth), 0) << f.name;
            // One call more than nth shows that the fault fires once: for nth 3 the results are 0,
            // 0, CODE, 0.
            for (uint32_t call = 1; call <= nth + 1; ++call)
                EXPECT_EQ(f.call(), call == nth ? CODE : 0u) << f.name << " nth " << nth << " call " << call;
        }
    }
}

TEST_P(Faults, FailAlwaysUntilClearedOrReset) {
    for (const Failable &f : failables()) {
        ASSERT_EQ(standin_fail_always(f.name, CODE), 0) << f.name;
        EXPECT_EQ(f.call(), CODE) << f.name;
        EXPECT_EQ(f.call(), CODE) << f.name;
        standin_fail_clear();
        EXPECT_EQ(f.call(), 0u) << f.name;
    }
    ASSERT_EQ(standin_fail_always("rova_read", CODE), 0);
    ASSERT_EQ(standin_fail("tlv_array_find", CODE, 2), 0);
    // Two faults are still pending here, one permanent and one waiting for its second call; the
    // reset has to drop both. SetUp then puts back the keys and the iterator that the table relies
    // on.
    standin_reset();
    SetUp();
    for (const Failable &f : failables())
        EXPECT_EQ(f.call(), 0u) << f.name;
    // The loop above made the first find, so a fault that survived the reset would fire on this
    // call.
    EXPECT_EQ(call("tlv_array_find"), 0u); // the second find
}

TEST_P(Faults, SeveralFaultsPendAtOnce) {
    // No read happens between these calls, so the three faults count from the same point, whatever
    // order they are armed in. Each code equals its call number: the reads give 1, 2, 0, 4, 0.
    ASSERT_EQ(standin_fail("rova_read", 2, 2), 0);
    ASSERT_EQ(standin_fail("rova_read", 1, 1), 0);
    ASSERT_EQ(standin_fail("rova_read", 4, 4), 0);
    ASSERT_EQ(standin_fail("tlv_array_find", 9, 1), 0);
    EXPECT_EQ(call("rova_read"), 1u);
    EXPECT_EQ(call("rova_read"), 2u);
    EXPECT_EQ(call("rova_read"), 0u);
    EXPECT_EQ(call("rova_read"), 4u);
    EXPECT_EQ(call("rova_read"), 0u);
    EXPECT_EQ(call("tlv_array_find"), 9u); // other functions' calls did not count down its fault
}

TEST_P(Faults, RefusedForFunctionsThatCannotFail) {
    for (const char *name : {"halm_rova_get_name", "err_to_str", "context_id_get", "ifidx_to_wire", "ifidx_format",
                             "tlv_array_count", "tlv_array_size", "tlv_data_size", "nubo_payload_size",
                             "halm_rova_msg_payload_get", "rova_readx", "", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(standin_fail(name, CODE, 1), -1) << (name ? name : "(null)");
        EXPECT_EQ(standin_fail_always(name, CODE), -1) << (name ? name : "(null)");
    }
    // Calls are counted from 1, so 0 names no call and is refused; the read below shows that
    // nothing was armed.
    EXPECT_EQ(standin_fail("rova_read", CODE, 0), -1);
    EXPECT_EQ(call("rova_read"), 0u);
}

// What a failing call leaves behind.
TEST_P(Faults, FailedCallsChangeNothing) {
    // A failing read hands out no record.
    ASSERT_EQ(standin_fail("rova_read", CODE, 1), 0);
    uint32_t err = 1;
    EXPECT_EQ(rova_read(store(), &key_, &err), nullptr);
    EXPECT_EQ(err, CODE);

    // A failed getnext does not move the iterator.
    rova_datum *k = nullptr, *r = nullptr;
    // The iterator stands at "a". Had the failed call moved it, the next one would give "c"
    // instead of "b".
    ASSERT_EQ(standin_fail("rova_getnext", CODE, 1), 0);
    EXPECT_EQ(rova_getnext(store(), &k, &r), CODE);
    ASSERT_EQ(rova_getnext(store(), &k, &r), 0u);
    EXPECT_EQ(datum_bytes(k), bytes("b"));

    // A failed iterator_init starts nothing.
    ASSERT_EQ(standin_fail("rova_iterator_init", CODE, 1), 0);
    // Needs a store without an iterator: on store() the one started by SetUp would answer
    // rova_getkey and hide the result.
    const char *other = halm_rova_get_name(1, "tesk_rova");
    EXPECT_EQ(rova_iterator_init(other, &key_), CODE);
    EXPECT_EQ(rova_getkey(other, &k, &r), STANDIN_ERR_NO_ITER);

    // A failed add writes nothing; a failed get_next keeps the cursor.
    uint8_t before[sizeof tlv_];
    std::memcpy(before, tlv_, sizeof tlv_);
    ASSERT_EQ(standin_fail("tlv_array_add", CODE, 1), 0);
    // The entry would need 8 bytes and 8 of the 16 are free, so it is the fault that stops it and
    // not a lack of room.
    EXPECT_EQ(tlv_array_add(tlv_, 16, 4, 4, "wxyz", 1), CODE);
    EXPECT_EQ(std::memcmp(before, tlv_, sizeof tlv_), 0);
    ASSERT_EQ(standin_fail("tlv_array_get_next", CODE, 1), 0);
    uint16_t type = 0, len = 0;
    void *value = nullptr;
    uint32_t cursor = 0;
    EXPECT_EQ(tlv_array_get_next(tlv_, &type, &len, &value, 1, &cursor), CODE);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(value, nullptr);

    // A refused registration is not recorded.
    ASSERT_EQ(standin_fail("halm_rova_subscriber_init", CODE, 1), 0);
    const halm_rova_subscriber_reg sub{};
    EXPECT_EQ(halm_rova_subscriber_init(&sub), CODE);
    EXPECT_EQ(standin_subscriber_count(), 0u);
    // Compared with the count before the call, not with 0, because publisher registrations outlive
    // standin_reset().
    const uint32_t publishers = standin_publisher_count();
    ASSERT_EQ(standin_fail("halm_rova_publisher_lib_init", CODE, 1), 0);
    const halm_rova_publisher_reg pub{};
    EXPECT_EQ(halm_rova_publisher_lib_init(&pub), CODE);
    EXPECT_EQ(standin_publisher_count(), publishers);
}

// Every platform function, exported under its name and counted by it, also
// when the call is refused or fails.
TEST_P(Faults, EveryCallIsCountedByItsName) {
    // Most calls pass null or zero arguments, so the count must be taken before the arguments are
    // checked. Later steps use positions in this list: 0 is rova_read and 9 is err_to_str.
    const std::vector<std::pair<const char *, std::function<void()>>> fns = {
        {"rova_read", [] { rova_read(nullptr, nullptr, nullptr); }},
        {"rova_iterator_init", [] { rova_iterator_init(nullptr, nullptr); }},
        {"rova_getkey", [] { rova_getkey(nullptr, nullptr, nullptr); }},
        {"rova_getnext", [] { rova_getnext(nullptr, nullptr, nullptr); }},
        {"halm_rova_get_name", [] { halm_rova_get_name(0, nullptr); }},
        {"halm_rova_publisher_lib_init", [] { halm_rova_publisher_lib_init(nullptr); }},
        {"halm_rova_subscriber_init", [] { halm_rova_subscriber_init(nullptr); }},
        {"halm_rova_msg_payload_get", [] { halm_rova_msg_payload_get(nullptr); }},
        {"nubo_payload_size", [] { nubo_payload_size(nullptr); }},
        {"err_to_str", [] { err_to_str(0); }},
        {"context_id_get", [] { context_id_get(); }},
        {"ifidx_to_wire", [] { ifidx_to_wire(1); }},
        {"ifidx_from_wire", [] { ifidx_from_wire(1); }},
        {"ifidx_format", [] { ifidx_format(nullptr, 0, 1); }},
        {"tlv_array_count", [] { tlv_array_count(nullptr, 1); }},
        {"tlv_array_size", [] { tlv_array_size(nullptr, 1); }},
        {"tlv_array_get_next", [] { tlv_array_get_next(nullptr, nullptr, nullptr, nullptr, 1, nullptr); }},
        {"tlv_array_find", [] { tlv_array_find(nullptr, 0, nullptr, nullptr, 1); }},
        {"tlv_array_add", [] { tlv_array_add(nullptr, 0, 0, 0, nullptr, 1); }},
        {"tlv_data_size", [] { tlv_data_size(1); }},
    };
    // SetUp has already called platform functions, so the counters do not start at 0.
    standin_calls_reset();
    for (size_t i = 0; i < fns.size(); ++i) {
        // dlsym searches the dynamic symbols of the running program and its libraries, so a
        // function that is linked in but not exported fails here.
        EXPECT_NE(dlsym(RTLD_DEFAULT, fns[i].first), nullptr) << fns[i].first;
        fns[i].second();
        // Checks all counters after each call, so a function that also raises another one's count
        // is caught: after the third call the first three read 1 and the rest 0.
        for (size_t j = 0; j < fns.size(); ++j)
            EXPECT_EQ(standin_calls(fns[j].first), j <= i ? 1u : 0u) << fns[i].first << " then " << fns[j].first;
    }

    ASSERT_EQ(standin_fail_always("rova_read", CODE), 0);
    fns[0].second();
    EXPECT_EQ(standin_calls("rova_read"), 2u);
    EXPECT_EQ(standin_calls("no_such_function"), 0u);
    EXPECT_EQ(standin_calls(nullptr), 0u);

    standin_calls_reset();
    for (const auto &[name, call] : fns)
        EXPECT_EQ(standin_calls(name), 0u) << name;
    // Raises the count to 1 first, so that the 0 read after standin_reset() proves something.
    fns[9].second();
    standin_reset();
    EXPECT_EQ(standin_calls("err_to_str"), 0u);

    // Control and seed functions call no platform function.
    ASSERT_EQ(standin_put("k", 1, "r", 1), 0);
    ASSERT_EQ(standin_seed_intf(0x10001, 7), 0);
    ASSERT_EQ(standin_seed_cmd_u32(7, "mtu", 1500), 0);
    uint8_t key[200];
    standin_key_intf(key, 1);
    standin_store_count(0, "tesk_rova");
    standin_msg_free(standin_msg_new("x", 1));
    // The counters were last cleared before the seeding above, so a single platform call made by
    // one of those helpers would show here.
    for (const auto &[name, call] : fns)
        EXPECT_EQ(standin_calls(name), 0u) << name;
}

// GoogleTest runs TEST_P bodies only for a suite that is instantiated, which is left to this
// macro.
STANDIN_ON_BOTH_BACKENDS(Faults);

} // namespace
} // namespace standin_test
