// The stand-in state store: records, key order, the iterator, contexts,
// fresh copies and getkey omissions.
#include <tuple>

#include "standin_test.h"

namespace standin_test {
namespace {

class Store : public Standin {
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

TEST_F(Store, ReadHitMissReplaceDelete) {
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

TEST_F(Store, EmptyRecordHasDataOfLengthZero) {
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

TEST_F(Store, ControlCallsRefuseBadArguments) {
    EXPECT_EQ(standin_put(nullptr, 0, "r", 1), -1);
    EXPECT_EQ(standin_put("k", 1, nullptr, 3), -1);
    EXPECT_EQ(standin_store_put(0, nullptr, "k", 1, "r", 1), -1);
    EXPECT_EQ(standin_store_delete(0, "tesk_rova", nullptr, 0), -1);
    EXPECT_EQ(standin_store_count(0, nullptr), 0u);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 0u);
}

TEST_F(Store, PlatformCallsRefuseNullArguments) {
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
TEST_F(Store, KeysWalkInMemcmpOrderShorterFirst) {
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
    for (size_t i : {7u, 3u, 11u, 0u, 9u, 5u, 1u, 10u, 6u, 2u, 8u, 4u})
        put(sorted[i], std::string("r").append(std::to_string(i)));

    init("");
    std::vector<std::string> walked;
    for (std::string s = getkey(); s != "<end>"; s = getnext())
        walked.push_back(s.substr(0, s.find('=')));
    EXPECT_EQ(walked, sorted);
}

TEST_F(Store, IteratorStartsAtOrAfterTheProbe) {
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

TEST_F(Store, GetnextPastTheEndStaysThere) {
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

TEST_F(Store, EmptyStoreIteratesNothing) {
    init("");
    EXPECT_EQ(getkey(), "<none>");
    EXPECT_EQ(getnext(), "<end>");
}

TEST_F(Store, IteratorMustBeStartedPerStore) {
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
TEST_F(Store, StepsSeeTheStoreAsItIsNow) {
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

// Each store call hands out new blocks and frees the previous call's, so a
// kept pointer is stale (AddressSanitizer reports its use).
TEST_F(Store, EveryCallHandsOutFreshCopies) {
    put("k", "record");
    Bytes key = bytes("k");
    rova_datum kd = key_of(key);
    uint32_t err = 0;

    rova_datum *first = rova_read(name(), &kd, &err);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->len, 6u);
    void *first_data = first->data;
    static_cast<char *>(first->data)[0] = 'X'; // the copy is the caller's to scribble on

    rova_datum *second = rova_read(name(), &kd, &err);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(second->data, first_data);
    EXPECT_EQ(datum_bytes(second), bytes("record"));
    EXPECT_NE(second->data, key.data());

    ASSERT_EQ(rova_iterator_init(name(), &kd), 0u);
    rova_datum *k1 = nullptr, *r1 = nullptr, *k2 = nullptr, *r2 = nullptr;
    ASSERT_EQ(rova_getkey(name(), &k1, &r1), 0u);
    ASSERT_NE(k1, nullptr);
    const void *k1_data = k1->data, *r1_data = r1->data;
    ASSERT_EQ(rova_getkey(name(), &k2, &r2), 0u);
    ASSERT_NE(k2, nullptr);
    EXPECT_NE(k2, k1);
    EXPECT_NE(r2, r1);
    EXPECT_NE(k2->data, k1_data);
    EXPECT_NE(r2->data, r1_data);
    EXPECT_EQ(datum_bytes(k2), key);
    EXPECT_EQ(datum_bytes(r2), bytes("record"));
}

TEST_F(Store, StoresArePerContextAndName) {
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

TEST_F(Store, GetkeyLeavesOutWhatItIsTold) {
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

} // namespace
} // namespace standin_test
