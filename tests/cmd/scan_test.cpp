// SPDX-License-Identifier: Apache-2.0
// The command scan, run through every metadata query: probe order, matching,
// refusals, the buffer handed out, and the failures of each step.
#include <string>

#include "families.h"

namespace {

using cmd_test::Buffer;
using cmd_test::QueryFamily;
using cmd_test::untouched;

constexpr uint32_t PID = 40;
constexpr uint32_t OTHER_PID = 41; // a later profile: its keys follow PID's for the same name

class Scan : public tesk_test::TeskTest, public ::testing::WithParamInterface<QueryFamily> {
  protected:
    const QueryFamily &f() const { return GetParam(); }
    // The query's call, with the caller's pointer at the untouched marker.
    tesk_rc run(Buffer &b) { return f().query(PID, &b.p); }
    void expect_not_found(tesk_rc rc, const Buffer &b) {
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(b.p, untouched());
        expect_log(TESK_LOG_TRACE, f().fn, "Successfully added tlv for " + f().subject + "\n", 0);
    }
    size_t refusals() const { return tesk_test::count_log(TESK_LOG_ERROR, f().check, f().refused_after_search); }
    size_t early_refusals() const { return tesk_test::count_log(TESK_LOG_ERROR, f().check, f().refused_early); }
};

std::string family_name(const ::testing::TestParamInfo<QueryFamily> &info) {
    return info.param.id;
}

// ---- hits -------------------------------------------------------------------

// The k-th stored name alone, behind another profile's records for every
// earlier name: each earlier probe is refused ("Commands of different
// profile"), the k-th finds it. Without those records the first probe's
// position already holds it, and the check takes any name of the family.
TEST_P(Scan, FindsEachStoredNameOnItsProbeOrOnTheFirst) {
    for (size_t k = 0; k < f().names.size(); ++k) {
        for (bool blocked : {true, false}) {
            SCOPED_TRACE(f().names[k] + (blocked ? " behind other profiles" : " alone"));
            standin_reset();
            tesk_test::clear_log();
            cmd_test::seed_profile(PID, true);
            cmd_test::seed_cmd_tlv(PID, f().names[k], f().type, cmd_test::tagged_value(f(), 100 + uint32_t(k)));
            for (size_t i = 0; blocked && i < k; ++i)
                cmd_test::seed_cmd_tlv(OTHER_PID, f().names[i], f().type, cmd_test::tagged_value(f(), 1));

            Buffer b;
            ASSERT_EQ(run(b), 0u) << tesk_test::dump_log();
            ASSERT_NE(b.p, untouched());
            ASSERT_NE(b.p, nullptr);
            const cmd_test::Tlv t = cmd_test::read_buffer(b.p);
            EXPECT_EQ(t.count, 1u);
            EXPECT_EQ(t.type, f().type);
            EXPECT_EQ(t.len, cmd_test::tagged_value(f(), 0).size());
            EXPECT_EQ(t.words(), cmd_test::tagged_words(f(), 100 + uint32_t(k)));

            const size_t probes = blocked ? k + 1 : 1;
            EXPECT_EQ(standin_calls("rova_iterator_init"), probes);
            EXPECT_EQ(early_refusals(), probes - 1);
            expect_log(TESK_LOG_TRACE, f().check, "Commands of different profile", probes - 1);
            expect_log(TESK_LOG_TRACE, f().fn, "In " + f().fn + ".\n");
            expect_log(TESK_LOG_TRACE, f().fn, "Found " + f().subject + " command.\n");
            expect_log(TESK_LOG_TRACE, f().fn,
                       "Found " + f().subject + " tlv. Length: " + std::to_string(t.len) + "\n");
            expect_log(TESK_LOG_TRACE, f().fn, "Successfully added tlv for " + f().subject + "\n");
        }
    }
}

TEST_P(Scan, WithEveryNameStoredTheFirstProbeWins) {
    cmd_test::seed_profile(PID, true);
    for (size_t k = 0; k < f().names.size(); ++k)
        cmd_test::seed_cmd_tlv(PID, f().names[k], f().type, cmd_test::tagged_value(f(), 100 + uint32_t(k)));
    Buffer b;
    ASSERT_EQ(run(b), 0u);
    EXPECT_EQ(cmd_test::read_buffer(b.p).words(), cmd_test::tagged_words(f(), 100));
    EXPECT_EQ(standin_calls("rova_iterator_init"), 1u);
}

class WordScan : public Scan {};

TEST_P(WordScan, AWordOfAllOnesReachesTheCallerUnchanged) {
    cmd_test::seed_profile(PID, false);
    ASSERT_EQ(standin_seed_cmd_u32(PID, f().names[0].c_str(), 0xffffffffu), 0);
    Buffer b;
    ASSERT_EQ(run(b), 0u);
    EXPECT_EQ(cmd_test::read_buffer(b.p).words(), std::vector<uint32_t>{0xffffffffu});
    expect_log(TESK_LOG_TRACE, f().fn, f().all_ones_trace);
}

// ---- misses -----------------------------------------------------------------

TEST_P(Scan, AStoredNameMustMatchAsAWholeText) {
    cmd_test::seed_profile(PID, false);
    for (const std::string &name : f().names)
        cmd_test::seed_cmd_tlv(PID, name + "x", f().type, cmd_test::tagged_value(f(), 1));
    Buffer b;
    expect_not_found(run(b), b);
    // Every probe lands on one of the longer names and is refused.
    EXPECT_EQ(standin_calls("rova_iterator_init"), f().names.size());
    EXPECT_EQ(refusals(), f().names.size());
}

TEST_P(Scan, AKeyOfAnotherKindRefusesEachProbe) {
    cmd_test::seed_profile(PID, true); // its 'h' name record follows every command key
    Buffer b;
    expect_not_found(run(b), b);
    EXPECT_EQ(standin_calls("rova_iterator_init"), f().names.size());
    EXPECT_EQ(early_refusals(), f().names.size());
    expect_log(TESK_LOG_TRACE, f().check, "Key of next type retrieved\n", f().names.size());
    if (f().single_probe) {
        expect_log(TESK_LOG_TRACE, f().fn, "Couldn't find mtu command.\n");
        expect_log(TESK_LOG_TRACE, f().fn, "Could not find tlv for mtu\n");
    } else {
        expect_log(TESK_LOG_TRACE, f().fn, "Going to early_exit\n");
        expect_log(TESK_LOG_TRACE, f().fn, "Could not find tlv for " + f().subject + "\n");
    }
}

TEST_P(Scan, AnEmptyPositionEndsTheScan) {
    cmd_test::seed_profile(PID, false); // nothing after the command keys
    Buffer b;
    expect_not_found(run(b), b);
    EXPECT_EQ(standin_calls("rova_iterator_init"), 1u);
    EXPECT_EQ(early_refusals() + refusals(), 0u);
    expect_log(TESK_LOG_TRACE, f().fn, "Going to early_exit\n");
    expect_log(TESK_LOG_TRACE, f().fn, "Could not find tlv for " + f().subject + "\n");
}

TEST_P(Scan, UnknownProfileMakesNoProbe) {
    Buffer b;
    EXPECT_EQ(run(b), ROVA_ERR_NO_KEY);
    EXPECT_EQ(b.p, untouched());
    EXPECT_EQ(standin_calls("rova_iterator_init"), 0u);
    expect_log(TESK_LOG_ERROR, f().fn,
               "rova profile read failed for profile id 40, error 0x40480003 " +
                   std::string(err_to_str(ROVA_ERR_NO_KEY)));
}

// ---- failures ---------------------------------------------------------------

TEST_P(Scan, NullMetadataPointerIsRefusedBeforeAnything) {
    EXPECT_EQ(f().query(PID, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    expect_log(TESK_LOG_ERROR, f().entry, "NULL pointer passed for metadata_p");
    EXPECT_EQ(tesk_test::log_lines().size(), 1u) << tesk_test::dump_log();
}

TEST_P(Scan, IteratorStartFailureIsReturned) {
    cmd_test::seed_profile(PID, false);
    ASSERT_EQ(standin_fail("rova_iterator_init", 0x7001, 1), 0);
    Buffer b;
    EXPECT_EQ(run(b), 0x7001u);
    EXPECT_EQ(b.p, untouched());
    expect_log(TESK_LOG_ERROR, f().fn, "Could not initialise rova iterator\n");
}

// Only the MTU query looks at rova_getkey's result; the others see the
// empty position it leaves and end the scan.
TEST_P(Scan, KeyFetchFailure) {
    cmd_test::seed_profile(PID, false);
    cmd_test::seed_cmd_tlv(PID, f().names[0], f().type, cmd_test::tagged_value(f(), 1));
    ASSERT_EQ(standin_fail("rova_getkey", 0x7002, 1), 0);
    Buffer b;
    EXPECT_EQ(run(b), f().single_probe ? 0x7002u : 0u);
    EXPECT_EQ(b.p, untouched());
    expect_log(TESK_LOG_ERROR, f().fn, "Could not get rova key\n", f().single_probe ? 1 : 0);
}

TEST_P(Scan, MissingValueTlvGivesTheFindCode) {
    cmd_test::seed_profile(PID, false);
    ASSERT_EQ(standin_seed_cmd(PID, f().names[0].c_str(), "", 0, nullptr, 0), 0);
    Buffer b;
    EXPECT_EQ(run(b), STANDIN_ERR_TLV_NOT_FOUND);
    EXPECT_EQ(b.p, untouched());
    expect_log(TESK_LOG_ERROR, f().fn, "Could not find tlv for " + f().subject + f().missing_tlv_suffix);
}

// The trunk native query answers a TLV found without a value with a zeroed
// buffer of the computed size; the others report a missing TLV.
TEST_P(Scan, TlvFoundWithoutAValue) {
    cmd_test::seed_profile(PID, false);
    cmd_test::seed_cmd_tlv(PID, f().names[0], f().type, cmd_test::tagged_value(f(), 1));
    standin_tlv_find_no_value(1);
    Buffer b;
    EXPECT_EQ(run(b), 0u);
    if (!f().zeroed_without_value) {
        EXPECT_EQ(b.p, untouched());
        expect_log(TESK_LOG_ERROR, f().fn, "Could not find tlv for " + f().subject + f().missing_tlv_suffix);
        return;
    }
    ASSERT_NE(b.p, untouched());
    uint32_t tlv_size = 0, total = 0;
    tesk_get_metadata_size_from_tlv_len(4, &tlv_size, &total);
    const auto *bytes = static_cast<const uint8_t *>(b.p);
    for (uint32_t i = 0; i < total; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    expect_log(TESK_LOG_TRACE, f().fn, "tlv value is NULL");
    expect_log(TESK_LOG_ERROR, f().fn, "Could not find tlv for " + f().subject + "\n", 0);
}

TEST_P(Scan, AddFailureReleasesTheBuffer) {
    cmd_test::seed_profile(PID, false);
    cmd_test::seed_cmd_tlv(PID, f().names[0], f().type, cmd_test::tagged_value(f(), 1));
    ASSERT_EQ(standin_fail("tlv_array_add", 0x7003, 1), 0);
    Buffer b;
    EXPECT_EQ(run(b), 0x7003u);
    EXPECT_EQ(b.p, nullptr);
    expect_log(TESK_LOG_ERROR, f().fn, "Could not add tlv for " + f().subject + "\n");
}

// The value is converted in the caller's block after the add: when the block
// cannot be searched, it is released too.
TEST_P(Scan, FailureToLocateTheAddedTlvReleasesTheBuffer) {
    cmd_test::seed_profile(PID, false);
    cmd_test::seed_cmd_tlv(PID, f().names[0], f().type, cmd_test::tagged_value(f(), 1));
    ASSERT_EQ(standin_fail("tlv_array_find", 0x7004, 2), 0);
    Buffer b;
    EXPECT_EQ(run(b), 0x7004u);
    EXPECT_EQ(b.p, nullptr);
    expect_log(TESK_LOG_ERROR, f().fn, "Could not add tlv for " + f().subject + "\n");
}

// ---- records and values that do not hold what they must ---------------------

TEST_P(Scan, RecordShorterThanItsFixedPartIsRefused) {
    cmd_test::seed_profile(PID, false);
    cmd_test::put_cmd_record(PID, f().names[0], cmd_test::named_record(f().names[0], 303));
    Buffer b;
    expect_not_found(run(b), b);
    EXPECT_EQ(early_refusals(), 1u);
}

// A 304-byte record whose TLV array (in the stand-in's format: a 4-byte
// `used` count first) claims far more bytes than the record has.
TEST_P(Scan, TlvAreaRunningPastTheRecordIsAMissingTlv) {
    cmd_test::seed_profile(PID, false);
    cmd_test::Bytes rec = cmd_test::named_record(f().names[0], 304);
    const cmd_test::Bytes area = cmd_test::tlv_area(f().type, cmd_test::tagged_value(f(), 1));
    ASSERT_LE(area.size(), 32u);
    std::memcpy(rec.data() + 272, area.data(), area.size());
    const uint32_t used = 1000;
    std::memcpy(rec.data() + 272, &used, sizeof used);
    cmd_test::put_cmd_record(PID, f().names[0], rec);
    Buffer b;
    expect_not_found(run(b), b);
    expect_log(TESK_LOG_ERROR, f().fn, "Could not find tlv for " + f().subject + f().missing_tlv_suffix);
}

TEST_P(Scan, ValueTooShortForItsNumbersIsAMissingTlv) {
    const std::vector<cmd_test::Bytes> values =
        f().type == TESK_TLV_CMD_U32
            ? std::vector<cmd_test::Bytes>{{}, {0, 0, 0}}
            : std::vector<cmd_test::Bytes>{{0, 0, 0, 16, 0, 0, 0},                   // no range_count
                                           cmd_test::be32({16, 1}),                  // one range announced, none there
                                           cmd_test::be32({16, 2, 1, 2, 3}),         // the second range cut short
                                           cmd_test::be32({16, 0x20000000u, 1, 2})}; // 8 * count wraps 32 bits
    for (const cmd_test::Bytes &v : values) {
        SCOPED_TRACE("value of " + std::to_string(v.size()) + " bytes");
        standin_reset();
        tesk_test::clear_log();
        cmd_test::seed_profile(PID, false);
        cmd_test::seed_cmd_tlv(PID, f().names[0], f().type, v);
        Buffer b;
        expect_not_found(run(b), b);
        expect_log(TESK_LOG_ERROR, f().fn, "Could not find tlv for " + f().subject + f().missing_tlv_suffix);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Scan, ::testing::ValuesIn(cmd_test::query_families()), family_name);
INSTANTIATE_TEST_SUITE_P(Families, WordScan, ::testing::ValuesIn(cmd_test::word_families()), family_name);

} // namespace
