// SPDX-License-Identifier: Apache-2.0
// The stand-in state store, in memory and on LMDB: records, key order, the
// iterator, contexts, what is handed out, getkey omissions and batches.
#include <sys/stat.h>

#include <fstream>
#include <tuple>

#include "standin_test.h"

namespace standin_test {
#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif

namespace {

class Store : public OnBackend {
  protected:
    const char *name() { return halm_rova_get_name(0, "tesk_rova"); }

    void put(const Bytes &key, const std::string &rec) {
        static const uint8_t none = 0; // the empty key is a key: a non-null pointer
        ASSERT_EQ(standin_put(key.empty() ? &none : key.data(), static_cast<uint32_t>(key.size()), rec.data(),
                              static_cast<uint32_t>(rec.size())),
                  0);
    }
    void put(const std::string &key, const std::string &rec) { put(bytes(key), rec); }

    // Positions the iterator at `probe`; asserts success.
    void init(const std::string &probe) {
        Bytes b = bytes(probe);
        rova_datum k = key_of(b);
        ASSERT_EQ(rova_iterator_init(name(), &k), 0u);
    }

    // The key at the iterator (nullopt-like "<none>" when nulls).
    std::string getkey() {
        rova_datum *k = reinterpret_cast<rova_datum *>(1);
        rova_datum *r = reinterpret_cast<rova_datum *>(1);
        EXPECT_EQ(rova_getkey(name(), &k, &r), 0u);
        EXPECT_EQ(k == nullptr, r == nullptr);
        return k == nullptr ? "<none>" : key_text(k) + "=" + key_text(r);
    }
    // Advances; "<end>" when past the last key.
    std::string getnext() {
        rova_datum *k = reinterpret_cast<rova_datum *>(1);
        rova_datum *r = reinterpret_cast<rova_datum *>(1);
        const uint32_t rc = rova_getnext(name(), &k, &r);
        if (rc == STANDIN_ERR_END) {
            EXPECT_EQ(k, nullptr);
            EXPECT_EQ(r, nullptr);
            return "<end>";
        }
        EXPECT_EQ(rc, 0u);
        return k == nullptr ? "<none>" : key_text(k) + "=" + key_text(r);
    }
    static std::string key_text(const rova_datum *d) {
        const Bytes b = datum_bytes(d);
        return std::string(b.begin(), b.end());
    }
};

TEST_P(Store, ReadHitMissReplaceDelete) {
    uint32_t err = 1;
    Bytes key = bytes("k1");
    rova_datum k = key_of(key);

    EXPECT_EQ(rova_read(name(), &k, &err), nullptr);
    EXPECT_EQ(err, ROVA_ERR_NO_KEY);

    put(key, "first");
    put(key, "second");
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 1u);
    rova_datum *d = rova_read(name(), &k, &err);
    EXPECT_EQ(err, 0u);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(datum_bytes(d), bytes("second"));

    EXPECT_EQ(standin_delete(key.data(), 2), 0);
    EXPECT_EQ(standin_delete(key.data(), 2), -1);
    EXPECT_EQ(rova_read(name(), &k, &err), nullptr);
    EXPECT_EQ(err, ROVA_ERR_NO_KEY);
}

TEST_P(Store, EmptyRecordHasDataOfLengthZero) {
    ASSERT_EQ(standin_put("k", 1, nullptr, 0), 0);
    Bytes key = bytes("k");
    rova_datum k = key_of(key);
    uint32_t err = 1;
    rova_datum *d = rova_read(name(), &k, &err);
    EXPECT_EQ(err, 0u);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->data, nullptr); // null data would mean "no record"
    EXPECT_EQ(d->len, 0u);
}

TEST_P(Store, ControlCallsRefuseBadArguments) {
    EXPECT_EQ(standin_put(nullptr, 0, "r", 1), -1);
    EXPECT_EQ(standin_put("k", 1, nullptr, 3), -1);
    EXPECT_EQ(standin_store_put(0, nullptr, "k", 1, "r", 1), -1);
    EXPECT_EQ(standin_store_delete(0, "tesk_rova", nullptr, 0), -1);
    EXPECT_EQ(standin_store_count(0, nullptr), 0u);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 0u);
}

TEST_P(Store, PlatformCallsRefuseNullArguments) {
    Bytes key = bytes("k");
    rova_datum k = key_of(key);
    rova_datum null_data{nullptr, 1};
    uint32_t err = 0;
    rova_datum *kp = nullptr, *rp = nullptr;

    EXPECT_EQ(rova_read(nullptr, &k, &err), nullptr);
    EXPECT_EQ(err, STANDIN_ERR_BAD_ARG);
    err = 0;
    EXPECT_EQ(rova_read(name(), nullptr, &err), nullptr);
    EXPECT_EQ(err, STANDIN_ERR_BAD_ARG);
    err = 0;
    EXPECT_EQ(rova_read(name(), &null_data, &err), nullptr);
    EXPECT_EQ(err, STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(rova_read(name(), &k, nullptr), nullptr);

    EXPECT_EQ(rova_iterator_init(nullptr, &k), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(rova_iterator_init(name(), nullptr), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(rova_iterator_init(name(), &null_data), STANDIN_ERR_BAD_ARG);
    ASSERT_EQ(rova_iterator_init(name(), &k), 0u);
    EXPECT_EQ(rova_getkey(name(), nullptr, &rp), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(rova_getkey(name(), &kp, nullptr), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(rova_getnext(name(), nullptr, &rp), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(rova_getnext(nullptr, &kp, &rp), STANDIN_ERR_BAD_ARG);
}

// Bytes compare unsigned, a prefix sorts before its extensions, and the
// empty key before everything.
TEST_P(Store, KeysWalkInMemcmpOrderShorterFirst) {
    const std::vector<std::string> sorted = {
        std::string(),
        std::string("\x00", 1),
        std::string("\x00\x00", 2),
        std::string("\x01", 1),
        "a",
        "ab",
        "abc",
        "b",
        "\x7f",
        "\x80",
        std::string("\x80\x00", 2),
        "\xff",
    };
    // LMDB keeps keys of 1 to 511 bytes: it has no empty key.
    std::vector<std::string> expect = sorted;
    if (lmdb()) {
        expect.erase(expect.begin());
        EXPECT_EQ(standin_put("", 0, "r", 1), -1);
        EXPECT_EQ(standin_store_error(), STANDIN_ERR_BAD_ARG);
    }
    for (size_t i : {7u, 3u, 11u, 0u, 9u, 5u, 1u, 10u, 6u, 2u, 8u, 4u})
        if (!lmdb() || i != 0)
            put(sorted[i], std::string("r").append(std::to_string(i)));

    init("");
    std::vector<std::string> walked;
    for (std::string s = getkey(); s != "<end>"; s = getnext())
        walked.push_back(s.substr(0, s.find('=')));
    EXPECT_EQ(walked, expect);
}

TEST_P(Store, IteratorStartsAtOrAfterTheProbe) {
    for (const char *k : {"b", "d", "dd", "f"})
        put(k, std::string("r") + k);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "b=rb"},
        {"a", "b=rb"},
        {"b", "b=rb"},
        {"b\x01", "d=rd"},
        {"c", "d=rd"},
        {"d", "d=rd"},
        {std::string("d\0", 2), "dd=rdd"},
        {"dd", "dd=rdd"},
        {"de", "f=rf"},
        {"f", "f=rf"},
        {std::string("f\0", 2), "<none>"},
        {"z", "<none>"},
    };
    for (const auto &[probe, expect] : cases) {
        init(probe);
        EXPECT_EQ(getkey(), expect) << "probe '" << probe << "'";
    }
}

TEST_P(Store, GetnextPastTheEndStaysThere) {
    put("a", "1");
    put("b", "2");
    init("a");
    EXPECT_EQ(getnext(), "b=2");
    EXPECT_EQ(getnext(), "<end>");
    EXPECT_EQ(getnext(), "<end>");
    EXPECT_EQ(getkey(), "<none>");
    init(""); // restarts
    EXPECT_EQ(getkey(), "a=1");
}

TEST_P(Store, EmptyStoreIteratesNothing) {
    init("");
    EXPECT_EQ(getkey(), "<none>");
    EXPECT_EQ(getnext(), "<end>");
}

TEST_P(Store, IteratorMustBeStartedPerStore) {
    rova_datum *k = nullptr, *r = nullptr;
    EXPECT_EQ(rova_getkey(name(), &k, &r), STANDIN_ERR_NO_ITER);
    EXPECT_EQ(rova_getnext(name(), &k, &r), STANDIN_ERR_NO_ITER);

    init("");
    const char *other = halm_rova_get_name(0, "other");
    EXPECT_EQ(rova_getkey(other, &k, &r), STANDIN_ERR_NO_ITER);
    EXPECT_EQ(rova_getkey(name(), &k, &r), 0u);
    standin_reset();
    EXPECT_EQ(rova_getkey(name(), &k, &r), STANDIN_ERR_NO_ITER);
}

// The position is a key; each step looks at the store as it is now.
TEST_P(Store, StepsSeeTheStoreAsItIsNow) {
    put("a", "1");
    put("c", "3");
    put("e", "5");
    init("a");

    put("b", "2"); // inserted between the position and the next key
    EXPECT_EQ(getnext(), "b=2");

    ASSERT_EQ(standin_delete("c", 1), 0); // the next key goes away
    EXPECT_EQ(getnext(), "e=5");

    put("e", "55"); // the record at the position is replaced
    EXPECT_EQ(getkey(), "e=55");

    init("b");
    ASSERT_EQ(standin_delete("b", 1), 0); // the key at the position goes away
    EXPECT_EQ(getkey(), "<none>");
    EXPECT_EQ(getnext(), "e=55");
}

// However many steps came before, each step of a walk is counted, a fault
// or hook armed in the middle of the walk reaches the very next step (a
// failed step leaves the position where it was), and a step's datums end
// with the next call.
TEST_P(Store, StepsMidWalkAreCountedAndFailAsArmed) {
    constexpr uint32_t CODE = 0x40480077u;
    for (const char *k : {"a", "b", "c", "d", "e", "f"})
        put(k, k);
    init("a");
    standin_calls_reset();
    EXPECT_EQ(getnext(), "b=b");
    EXPECT_EQ(getnext(), "c=c");
    rova_datum *k = nullptr, *r = nullptr;
    ASSERT_EQ(standin_fail("rova_getnext", CODE, 1), 0);
    EXPECT_EQ(rova_getnext(name(), &k, &r), CODE);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(getnext(), "d=d"); // the fault is spent
    ASSERT_EQ(standin_on_call("rova_getnext", 1, [](void *) { ASSERT_EQ(standin_put("dd", 2, "x", 1), 0); }, nullptr),
              0);
    EXPECT_EQ(getnext(), "dd=x"); // the hook's write comes before the step
    ASSERT_EQ(standin_fail_always("rova_getnext", CODE), 0);
    EXPECT_EQ(rova_getnext(name(), &k, &r), CODE);
    EXPECT_EQ(rova_getnext(name(), &k, &r), CODE);
    standin_fail_clear();
    EXPECT_EQ(getnext(), "e=e");
    EXPECT_EQ(getnext(), "f=f");
    EXPECT_EQ(getnext(), "<end>");
    EXPECT_EQ(standin_calls("rova_getnext"), 10u);

#if TEST_ASAN
    init("a");
    rova_datum *k1 = nullptr, *r1 = nullptr;
    ASSERT_EQ(rova_getnext(name(), &k1, &r1), 0u);
    ASSERT_EQ(rova_getnext(name(), &k, &r), 0u);
    EXPECT_DEATH((void)*static_cast<volatile uint32_t *>(&k1->len), "");
#endif
}

// Each store call hands out other datums than the previous call's and ends
// those, so a kept pointer is stale (AddressSanitizer reports its use). In
// memory the bytes are fresh copies too; on LMDB they are the map's own,
// read-only.
TEST_P(Store, EveryCallHandsOutFreshDatums) {
    put("k", "record");
    Bytes key = bytes("k");
    rova_datum kd = key_of(key);
    uint32_t err = 0;

    rova_datum *first = rova_read(name(), &kd, &err);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->len, 6u);
    void *first_data = first->data;
    if (!lmdb())
        static_cast<char *>(first->data)[0] = 'X'; // the copy is the caller's to scribble on

    rova_datum *second = rova_read(name(), &kd, &err);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->data != first_data, !lmdb());
    EXPECT_EQ(datum_bytes(second), bytes("record"));
    EXPECT_NE(second->data, key.data());
    void *const second_data = second->data;
    if (lmdb()) {
        EXPECT_DEATH(static_cast<char *>(second_data)[0] = 'X', "");
    }

    ASSERT_EQ(rova_iterator_init(name(), &kd), 0u);
    rova_datum *k1 = nullptr, *r1 = nullptr, *k2 = nullptr, *r2 = nullptr;
    ASSERT_EQ(rova_getkey(name(), &k1, &r1), 0u);
    ASSERT_NE(k1, nullptr);
    const void *k1_data = k1->data, *r1_data = r1->data;
    ASSERT_EQ(rova_getkey(name(), &k2, &r2), 0u);
    ASSERT_NE(k2, nullptr);
    EXPECT_NE(k2, k1);
    EXPECT_NE(r2, r1);
    EXPECT_EQ(k2->data != k1_data, !lmdb());
    EXPECT_EQ(r2->data != r1_data, !lmdb());
    EXPECT_EQ(datum_bytes(k2), key);
    EXPECT_EQ(datum_bytes(r2), bytes("record"));
    if (lmdb()) {
        EXPECT_EQ(r2->data, second_data); // one record, one address in the map
    }
#if TEST_ASAN
    // The first getkey's datums ended with the second call.
    EXPECT_DEATH((void)*static_cast<volatile uint32_t *>(&k1->len), "");
#endif
}

#if TEST_ASAN
// In memory the bytes handed out are copies in which only their own length
// is readable, and which end with the next store call: a read past a copy,
// before it, into an empty record's copy or of a stale copy is reported.
TEST_P(Store, HandedOutCopiesAreExactAndEndWithTheNextCall) {
    if (lmdb())
        GTEST_SKIP() << "LMDB hands out the map's own bytes";
    put("k", "record");
    put("l", std::string(5000, 'x'));
    put("m", "");
    const auto byte_at = [](const void *p, ptrdiff_t i) { return static_cast<const volatile char *>(p)[i]; };
    Bytes key = bytes("k");
    rova_datum kd = key_of(key);
    uint32_t err = 0;
    rova_datum *rec = rova_read(name(), &kd, &err);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(byte_at(rec->data, 5), 'd');
    EXPECT_DEATH((void)byte_at(rec->data, 6), "");
    EXPECT_DEATH((void)byte_at(rec->data, -1), "");
    const void *stale = rec->data;

    // A longer record next, in the other turn's block; then a shorter one
    // where the long one was: its tail is not readable any more.
    init("l");
    rova_datum *k = nullptr, *r = nullptr;
    ASSERT_EQ(rova_getkey(name(), &k, &r), 0u);
    ASSERT_EQ(r->len, 5000u);
    EXPECT_DEATH((void)byte_at(stale, 0), "");
    const void *long_rec = r->data;
    EXPECT_EQ(byte_at(long_rec, 4999), 'x');
    ASSERT_EQ(rova_getnext(name(), &k, &r), 0u); // "m": empty, in the block "l" was in
    ASSERT_EQ(rova_getnext(name(), &k, &r), STANDIN_ERR_END);
    init("m");
    ASSERT_EQ(rova_getkey(name(), &k, &r), 0u);
    ASSERT_NE(r->data, nullptr);
    EXPECT_EQ(r->len, 0u);
    EXPECT_DEATH((void)byte_at(r->data, 0), "");
    EXPECT_EQ(key_text(k), "m");
    EXPECT_DEATH((void)byte_at(k->data, 1), "");
    EXPECT_DEATH((void)byte_at(long_rec, 100), "");
}
#endif

TEST_P(Store, StoresArePerContextAndName) {
    const char *ctx3 = halm_rova_get_name(3, "tesk_rova");
    ASSERT_NE(ctx3, nullptr);
    EXPECT_STREQ(ctx3, "tesk_rova@3");
    EXPECT_EQ(halm_rova_get_name(3, "tesk_rova"), ctx3); // interned
    EXPECT_EQ(halm_rova_get_name(3, nullptr), nullptr);

    ASSERT_EQ(standin_store_put(3, "tesk_rova", "k", 1, "in3", 3), 0);
    ASSERT_EQ(standin_store_put(3, "other", "k", 1, "oth", 3), 0);
    standin_set_context(5);
    ASSERT_EQ(standin_put("k", 1, "in5", 3), 0);

    Bytes key = bytes("k");
    rova_datum kd = key_of(key);
    uint32_t err = 0;
    using Case = std::tuple<uint16_t, const char *, uint32_t, std::string>;
    for (const auto &[ctx, store, expect_err, expect] :
         {Case{3, "tesk_rova", 0u, "in3"}, Case{3, "other", 0u, "oth"}, Case{5, "tesk_rova", 0u, "in5"},
          Case{0, "tesk_rova", ROVA_ERR_NO_KEY, ""}, Case{5, "other", ROVA_ERR_NO_KEY, ""}}) {
        rova_datum *d = rova_read(halm_rova_get_name(ctx, store), &kd, &err);
        EXPECT_EQ(err, expect_err) << store << "@" << ctx;
        EXPECT_EQ(datum_bytes(d), bytes(expect)) << store << "@" << ctx;
    }
    EXPECT_EQ(standin_store_count(3, "tesk_rova"), 1u);
    EXPECT_EQ(standin_store_count(5, "tesk_rova"), 1u);
    EXPECT_EQ(standin_store_count(5, "other"), 0u);

    // A context beyond 16 bits is the context the store name can carry.
    standin_set_context(0x10003);
    ASSERT_EQ(standin_put("j", 1, "x", 1), 0);
    EXPECT_EQ(standin_store_count(3, "tesk_rova"), 2u);

    // A reset empties the stores; texts handed out stay valid.
    standin_reset();
    EXPECT_STREQ(ctx3, "tesk_rova@3");
    EXPECT_EQ(standin_store_count(3, "tesk_rova"), 0u);
}

TEST_P(Store, GetkeyLeavesOutWhatItIsTold) {
    put("k", "r");
    init("k");
    struct Case {
        uint32_t omit;
        bool key, key_data, rec, rec_data;
    };
    for (const Case &c :
         {Case{0, true, true, true, true}, Case{STANDIN_OMIT_KEY, false, false, true, true},
          Case{STANDIN_OMIT_REC, true, true, false, false}, Case{STANDIN_OMIT_KEY_DATA, true, false, true, true},
          Case{STANDIN_OMIT_REC_DATA, true, true, true, false},
          Case{STANDIN_OMIT_KEY | STANDIN_OMIT_REC, false, false, false, false},
          Case{STANDIN_OMIT_KEY_DATA | STANDIN_OMIT_REC_DATA, true, false, true, false}}) {
        standin_getkey_omit(c.omit);
        rova_datum *k = nullptr, *r = nullptr;
        EXPECT_EQ(rova_getkey(name(), &k, &r), 0u) << "omit " << c.omit;
        EXPECT_EQ(k != nullptr, c.key) << "omit " << c.omit;
        EXPECT_EQ(k != nullptr && k->data != nullptr, c.key_data) << "omit " << c.omit;
        EXPECT_EQ(r != nullptr, c.rec) << "omit " << c.omit;
        EXPECT_EQ(r != nullptr && r->data != nullptr, c.rec_data) << "omit " << c.omit;
    }

    // Only getkey leaves things out, and a reset ends it.
    standin_getkey_omit(STANDIN_OMIT_KEY | STANDIN_OMIT_REC);
    put("l", "s");
    EXPECT_EQ(getnext(), "l=s");
    standin_reset();
    put("k", "r");
    init("k");
    EXPECT_EQ(getkey(), "k=r");
}

// Reads see committed batches only, whole; the control calls see the batch.
// A process that made a batch writes through a writable map only in its
// write turn: a datum read after the batch is read-only memory, and the
// next batch writes again.
TEST_P(Store, DatumsStayReadOnlyAfterABatch) {
    if (!lmdb())
        GTEST_SKIP() << "in memory a datum is the caller's copy";
    for (const char *rec : {"first", "second"}) {
        ASSERT_EQ(standin_batch_begin(), 0u);
        put("k", rec);
        ASSERT_EQ(standin_batch_commit(), 0u);
        Bytes key = bytes("k");
        rova_datum kd = key_of(key);
        uint32_t err = 0;
        rova_datum *d = rova_read(name(), &kd, &err);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(datum_bytes(d), bytes(rec));
        void *const data = d->data;
        EXPECT_DEATH(static_cast<char *>(data)[0] = 'X', "");
    }
}

TEST_P(Store, BatchesAreSeenWholeOnCommit) {
    put("a", "1");
    put("c", "3");
    init("a");
    ASSERT_EQ(standin_batch_begin(), 0u);
    EXPECT_EQ(standin_batch_begin(), STANDIN_ERR_BATCH);
    put("a", "11");
    put("b", "2");
    ASSERT_EQ(standin_delete("c", 1), 0);
    EXPECT_EQ(standin_delete("c", 1), -1);
    EXPECT_EQ(standin_store_error(), ROVA_ERR_NO_KEY);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 2u);
    ASSERT_EQ(standin_store_put(4, "other", "x", 1, "y", 1), 0); // a store the batch creates
    EXPECT_EQ(standin_store_count(4, "other"), 1u);

    // Not yet: neither a read, nor the walk, nor a store the batch made.
    Bytes a = bytes("a");
    rova_datum ad = key_of(a);
    uint32_t err = 1;
    EXPECT_EQ(datum_bytes(rova_read(name(), &ad, &err)), bytes("1"));
    EXPECT_EQ(getkey(), "a=1");
    EXPECT_EQ(getnext(), "c=3");
    Bytes x = bytes("x");
    rova_datum xd = key_of(x);
    EXPECT_EQ(rova_read(halm_rova_get_name(4, "other"), &xd, &err), nullptr);
    EXPECT_EQ(err, ROVA_ERR_NO_KEY);

    ASSERT_EQ(standin_batch_commit(), 0u);
    EXPECT_EQ(standin_batch_commit(), STANDIN_ERR_BATCH);
    EXPECT_EQ(getkey(), "<none>"); // "c" is gone
    init("");
    EXPECT_EQ(getkey(), "a=11");
    EXPECT_EQ(getnext(), "b=2");
    EXPECT_EQ(getnext(), "<end>");
    EXPECT_EQ(datum_bytes(rova_read(halm_rova_get_name(4, "other"), &xd, &err)), bytes("y"));
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 2u);
}

TEST_P(Store, AbortedBatchesLeaveNothing) {
    put("a", "1");
    EXPECT_EQ(standin_batch_abort(), STANDIN_ERR_BATCH);
    ASSERT_EQ(standin_batch_begin(), 0u);
    put("a", "2");
    put("b", "2");
    ASSERT_EQ(standin_store_put(4, "other", "x", 1, "y", 1), 0);
    ASSERT_EQ(standin_batch_abort(), 0u);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 1u);
    EXPECT_EQ(standin_store_count(4, "other"), 0u);
    init("");
    EXPECT_EQ(getkey(), "a=1");
    EXPECT_EQ(getnext(), "<end>");

    // A reset drops an open batch too.
    ASSERT_EQ(standin_batch_begin(), 0u);
    put("c", "3");
    standin_reset();
    EXPECT_EQ(standin_batch_commit(), STANDIN_ERR_BATCH);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 0u);
    // Puts outside a batch work again afterwards, also in the store the
    // aborted batch had created.
    ASSERT_EQ(standin_store_put(4, "other", "x", 1, "z", 1), 0);
    EXPECT_EQ(standin_store_count(4, "other"), 1u);
}

STANDIN_ON_BOTH_BACKENDS(Store);

// What only the LMDB store has: its directory, its limits and its codes.
class LmdbStore : public Store {};

TEST_P(LmdbStore, DirectoryIsCreatedOwnerOnly) {
    const std::string dir = dir_ + "/sub";
    ASSERT_EQ(standin_store_open(dir.c_str()), 0) << standin_store_error_text();
    EXPECT_STREQ(standin_store_dir(), dir.c_str());
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((dir + "/data.mdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    ASSERT_EQ(stat((dir + "/subscribers").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // What was written is there after a close and an open.
    put("k", "v");
    standin_store_close();
    EXPECT_EQ(standin_store_dir(), nullptr);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 0u); // the in-memory store
    ASSERT_EQ(standin_store_open(dir.c_str()), 0);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 1u);

    // Not a directory: refused, and the in-memory store is in use.
    const std::string file = dir_ + "/file";
    std::ofstream(file) << "x";
    EXPECT_EQ(standin_store_open(file.c_str()), -1);
    EXPECT_EQ(standin_store_error(), STANDIN_ERR_STORE);
    EXPECT_STRNE(standin_store_error_text(), "");
    EXPECT_EQ(standin_store_dir(), nullptr);
    EXPECT_EQ(standin_store_open(nullptr), -1);
    EXPECT_EQ(standin_store_error(), STANDIN_ERR_BAD_ARG);
}

// Keys of 1 to 511 bytes are stored; a longer probe still finds its place.
TEST_P(LmdbStore, KeyLengthsAndLongProbes) {
    const std::string longest(511, 'k');
    put(longest, "L");
    put("l", "M");
    EXPECT_EQ(standin_put(std::string(512, 'k').data(), 512, "x", 1), -1);
    EXPECT_EQ(standin_store_error(), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(standin_delete(std::string(512, 'k').data(), 512), -1);
    Bytes too_long(600, 'k');
    rova_datum kd = key_of(too_long);
    uint32_t err = 0;
    EXPECT_EQ(rova_read(name(), &kd, &err), nullptr);
    EXPECT_EQ(err, ROVA_ERR_NO_KEY);

    init(std::string(600, 'k')); // after the 511-byte key, which is its prefix
    EXPECT_EQ(getkey(), "l=M");
    init(std::string(510, 'k') + "j" + "zzz");
    EXPECT_EQ(getkey(), longest + "=L");
}

// A full map is a code, for a put and for a batch; what was committed stays.
TEST_P(LmdbStore, FullMapIsACode) {
    const std::string dir = dir_ + "/small";
    ASSERT_EQ(standin_store_set_limits(256 * 1024, 0), 0);
    ASSERT_EQ(standin_store_open(dir.c_str()), 0) << standin_store_error_text();
    ASSERT_EQ(standin_store_set_limits(0, 0), 0);
    EXPECT_EQ(standin_store_set_limits(1000, 0), -1);
    EXPECT_EQ(standin_store_set_limits(0, 2), -1);
    put("first", "kept");

    const std::string big(16 * 1024, 'b');
    int stored = 0;
    for (; stored < 100; ++stored) {
        const std::string k = std::string("big").append(std::to_string(stored));
        if (standin_put(k.data(), static_cast<uint32_t>(k.size()), big.data(), static_cast<uint32_t>(big.size())) != 0)
            break;
    }
    ASSERT_LT(stored, 100);
    EXPECT_EQ(standin_store_error(), STANDIN_ERR_MAP_FULL);
    EXPECT_STREQ(err_to_str(STANDIN_ERR_MAP_FULL), "STANDIN_ERR_MAP_FULL: the store's map is full");
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), static_cast<uint32_t>(stored) + 1);

    // In a batch: the failing put fails the batch, which stores nothing.
    ASSERT_EQ(standin_delete("big0", 4), 0);
    ASSERT_EQ(standin_batch_begin(), 0u);
    put("in-batch", "x");
    int failed_at = -1;
    for (int i = 0; i < 100 && failed_at < 0; ++i) {
        const std::string k = std::string("more").append(std::to_string(i));
        if (standin_put(k.data(), static_cast<uint32_t>(k.size()), big.data(), static_cast<uint32_t>(big.size())) != 0)
            failed_at = i;
    }
    ASSERT_GE(failed_at, 0);
    EXPECT_EQ(standin_put("after", 5, "x", 1), -1); // the batch has failed
    EXPECT_EQ(standin_batch_commit(), STANDIN_ERR_MAP_FULL);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), static_cast<uint32_t>(stored));
    Bytes first = bytes("first");
    rova_datum fd = key_of(first);
    uint32_t err = 1;
    EXPECT_EQ(datum_bytes(rova_read(name(), &fd, &err)), bytes("kept"));
    EXPECT_EQ(err, 0u);
    put("small", "fits"); // the store takes puts again
}

// A process that read and then only writes does not hold on to what it read:
// the pages of replaced records are reused.
TEST_P(LmdbStore, WritesLetGoOfTheLastRead) {
    const std::string big(4096, 'r');
    put("k", big);
    Bytes key = bytes("k");
    rova_datum kd = key_of(key);
    uint32_t err = 1;
    ASSERT_NE(rova_read(name(), &kd, &err), nullptr);
    for (int i = 0; i < 500; ++i)
        put("k", big);
    EXPECT_LT(std::filesystem::file_size(dir_ + "/data.mdb"), 512u * 1024);

    // A walk goes on after standin_store_release(), in the newest state.
    put("l", "s");
    init("k");
    standin_store_release();
    EXPECT_EQ(getkey(), "k=" + big);
    EXPECT_EQ(getnext(), "l=s");
}

INSTANTIATE_TEST_SUITE_P(Backends, LmdbStore, ::testing::Values(Backend::Lmdb), backend_name);

} // namespace
} // namespace standin_test
