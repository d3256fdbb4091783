// SPDX-License-Identifier: Apache-2.0
// The two queries that answer with values: the arbo service port setting
// and the shutdown state.
#include <ostream>
#include <string>

#include "cmd_fixture.h"

namespace {

// Expected messages further down spell this id out as 40, so the two must change together.
constexpr uint32_t PID = 40;
// The log checks look for these as the name of the function that wrote the line.
constexpr const char *ARBO = "tesk_get_arbo_config";
constexpr const char *SHUT = "tesk_get_profile_shutdown_cmd";

// ---- arbo ---------------------------------------------------------------------

struct ArboCase {
    // The text is also the suffix of the generated test name, so in this table it may hold only
    // letters and digits.
    const char *what;
    bool stored;
    uint32_t no_form; // as the publisher sets it (stored in network order)
    uint32_t flag;
    tesk_rc rc;
    const char *message; // the last level-3 message of the query, or ""
};

// GoogleTest would otherwise print the case's bytes, padding included.
void PrintTo(const ArboCase &c, std::ostream *os) {
    *os << c.what;
}

// One test body runs over the table. The failures that need a fault or a missing profile are kept
// apart, in ArboFailure.
class Arbo : public tesk_test::TeskTest, public ::testing::WithParamInterface<ArboCase> {};

TEST_P(Arbo, Outcome) {
    const ArboCase c = GetParam();
    cmd_test::seed_profile(PID, true);
    if (c.stored) {
        ASSERT_EQ(standin_seed_cmd(PID, "arbo_service_port_config", "arbo", c.no_form, nullptr, 0), 0);
    }
    // Both extremes of the second argument must give the same answer, which shows that the query
    // does not depend on it.
    for (uint32_t unused : {0u, 0xffffffffu}) {
        tesk_test::clear_log();
        // The query answers 0 or 1, so a 7 left over would show that the flag was never written.
        uint32_t flag = 7;
        EXPECT_EQ(tesk_get_arbo_config(PID, unused, &flag), c.rc);
        EXPECT_EQ(flag, c.flag);
        if (*c.message != '\0')
            expect_log(TESK_LOG_ERROR, ARBO, c.message);
    }
    // The log is cleared on each pass, so this sees only the second call's lines.
    expect_log(TESK_LOG_TRACE, ARBO, "In tesk_get_arbo_config .\n");
}

// Return code and flag must be read together: flag 1 comes with code 0 when nothing is stored, but
// with TESK_ERR_ARBO_SET when the positive form is. A nonzero `no_form` gives flag 0. The values 1
// and 0x01000000 are stored as 00 00 00 01 and 01 00 00 00, so a test of a single byte would miss
// one of them.
INSTANTIATE_TEST_SUITE_P(
    Table, Arbo,
    ::testing::Values(ArboCase{"NotStored", false, 0, 1, 0, ""},
                      ArboCase{"NoForm", true, 1, 0, 0, " Found ARBO key but in NO form\n"},
                      ArboCase{"NoFormInItsFirstByteOnly", true, 0x01000000u, 0, 0, " Found ARBO key but in NO form\n"},
                      ArboCase{"Positive", true, 0, 1, TESK_ERR_ARBO_SET, " Found ARBO key returning SYSERR\n"}),
    [](const ::testing::TestParamInfo<ArboCase> &i) { return std::string(i.param.what); });

class ArboFailure : public tesk_test::TeskTest {};

// The check's refusal is logged at error level, yet the query returns 0 with the flag set. The
// single iterator start shows that no second name is tried.
TEST_F(ArboFailure, NotStoredIsTheCheckRefusingTheOneProbe) {
    cmd_test::seed_profile(PID, true);
    uint32_t flag = 7;
    EXPECT_EQ(tesk_get_arbo_config(PID, 0, &flag), 0u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(standin_calls("rova_iterator_init"), 1u);
    expect_log(TESK_LOG_ERROR, "tesk_check_arbo_metadata_cmd", "Error in tesk_check_arbo_metadata_cmd\n");
    expect_log(TESK_LOG_ERROR, ARBO, " Found ARBO key\n", 0);
}

// The flag goes from 7 to 1 even when the profile read fails, so it has to be set before the first
// step that can fail. A caller that ignores the return code then reads the same flag as for a
// setting that is not stored.
TEST_F(ArboFailure, EveryFailureLeavesTheFlagSet) {
    struct Case {
        const char *what;
        const char *fault; // platform function to fail once, or null
        bool profile;
        tesk_rc rc;
    } cases[] = {
        {"unknown profile", nullptr, false, ROVA_ERR_NO_KEY},
        {"iterator start", "rova_iterator_init", true, 0x7001},
        {"key fetch", "rova_getkey", true, 0x7001},
        {"empty position", nullptr, true, 0},
    };
    // The reset drops the profile and any fault of the case before, so the order of the cases does
    // not decide their results.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        standin_reset();
        tesk_test::clear_log();
        // Without a seeded profile the read itself fails, which gives the first case its
        // ROVA_ERR_NO_KEY.
        if (c.profile)
            cmd_test::seed_profile(PID, false);
        if (c.fault != nullptr) {
            ASSERT_EQ(standin_fail(c.fault, 0x7001, 1), 0);
        }
        uint32_t flag = 7;
        EXPECT_EQ(tesk_get_arbo_config(PID, 0, &flag), c.rc);
        EXPECT_EQ(flag, 1u);
    }
    expect_log(TESK_LOG_TRACE, ARBO, "Could not find tlv for arbo\n"); // the last case
}

// No store read and exactly one log line: the null test comes even before the trace that otherwise
// reports entry to the function.
TEST_F(ArboFailure, NullFlagIsRefusedBeforeAnything) {
    EXPECT_EQ(tesk_get_arbo_config(PID, 0, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    expect_log(TESK_LOG_ERROR, ARBO, "NULL pointer passed for flag_p");
    EXPECT_EQ(tesk_test::log_lines().size(), 1u);
}

// ---- shutdown -------------------------------------------------------------------

struct ShutCase {
    // As with the arbo table, this names the generated test and has to stay letters and digits.
    const char *what;
    const char *name; // stored command name, or null for none
    const char *cmd;
    uint32_t profile; // the profile the command is stored for
    uint32_t state;
};

void PrintTo(const ShutCase &c, std::ostream *os) {
    *os << c.what;
}

class Shutdown : public tesk_test::TeskTest, public ::testing::WithParamInterface<ShutCase> {};

// The query returns 0 whether or not a command is found, so a caller learns of a missing one only
// from the state. TESK_SHUT_NONE comes with one error line, the other two states with none.
TEST_P(Shutdown, State) {
    const ShutCase c = GetParam();
    cmd_test::seed_profile(PID, true);
    if (c.name != nullptr) {
        ASSERT_EQ(standin_seed_cmd(c.profile, c.name, c.cmd, 0, nullptr, 0), 0);
    }
    uint32_t state = 7;
    EXPECT_EQ(tesk_get_profile_shutdown_cmd(PID, &state), 0u);
    EXPECT_EQ(state, c.state);
    expect_log(TESK_LOG_ERROR, SHUT, "Error in tesk_get_profile_shutdown\n", c.state == TESK_SHUT_NONE ? 1 : 0);
    expect_log(TESK_LOG_TRACE, SHUT, "In tesk_get_profile_shutdown.\n");
}

// The command text must match as a whole: "shutdown now" and "no shutdownx" begin with a known
// command and still give no state. The last two rows store a good text under profile 41 or under a
// longer name, and neither may be taken for this profile's command.
INSTANTIATE_TEST_SUITE_P(
    Table, Shutdown,
    ::testing::Values(ShutCase{"Shutdown", "config_if_shut", "shutdown", PID, TESK_SHUT_SHUTDOWN},
                      ShutCase{"NoShutdown", "config_if_shut", "no shutdown", PID, TESK_SHUT_NO_SHUTDOWN},
                      ShutCase{"EmptyText", "config_if_shut", "", PID, TESK_SHUT_NONE},
                      ShutCase{"TextBeginningWithShutdown", "config_if_shut", "shutdown now", PID, TESK_SHUT_NONE},
                      ShutCase{"TextBeginningWithNoShutdown", "config_if_shut", "no shutdownx", PID, TESK_SHUT_NONE},
                      ShutCase{"NotStored", nullptr, nullptr, PID, TESK_SHUT_NONE},
                      ShutCase{"AnotherProfile", "config_if_shut", "shutdown", PID + 1, TESK_SHUT_NONE},
                      ShutCase{"AnotherName", "config_if_shutx", "shutdown", PID, TESK_SHUT_NONE}),
    [](const ::testing::TestParamInfo<ShutCase> &i) { return std::string(i.param.what); });

class ShutdownFailure : public tesk_test::TeskTest {};

// The three refusals give the same code and state, so the trace is the only way to tell them
// apart. "Key retrieved" in each shows that the iterator did deliver a key and the check turned it
// down.
TEST_F(ShutdownFailure, RefusalsTraceWhatWasFound) {
    struct Case {
        const char *what;
        uint32_t profile;
        const char *name;
        bool named_profile;
        const char *trace;
    } cases[] = {
        {"key of another kind", PID, nullptr, true, "Could not find the shutdown command\n"},
        {"another profile", PID + 1, "config_if_shut", false, "Commands of different profile"},
        {"another name", PID, "config_if_shutx", false, "Could not find tlv for shutdown cmd\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        standin_reset();
        tesk_test::clear_log();
        // The first case needs a key that is no command, which the named profile supplies. The
        // other two go without it, so the stored command is what the iterator meets.
        cmd_test::seed_profile(PID, c.named_profile);
        if (c.name != nullptr) {
            ASSERT_EQ(standin_seed_cmd(c.profile, c.name, "shutdown", 0, nullptr, 0), 0);
        }
        uint32_t state = 7;
        EXPECT_EQ(tesk_get_profile_shutdown_cmd(PID, &state), 0u);
        EXPECT_EQ(state, TESK_SHUT_NONE);
        expect_log(TESK_LOG_TRACE, SHUT, "Key retrieved\n");
        expect_log(TESK_LOG_TRACE, SHUT, c.trace);
    }
}

// The text is complete at bytes 128 to 136, but its field would run to 255 and the record stops at
// 200. A field that is only partly there counts as missing, however good its first bytes look.
TEST_F(ShutdownFailure, ShortRecordGivesNoState) {
    cmd_test::seed_profile(PID, false);
    cmd_test::Bytes rec = cmd_test::named_record("config_if_shut", 200); // cmd would lie at 128-255
    // Nine bytes take the terminating zero along with the eight letters.
    std::memcpy(rec.data() + 128, "shutdown", 9);
    cmd_test::put_cmd_record(PID, "config_if_shut", rec);
    uint32_t state = 7;
    EXPECT_EQ(tesk_get_profile_shutdown_cmd(PID, &state), 0u);
    EXPECT_EQ(state, TESK_SHUT_NONE);
    expect_log(TESK_LOG_ERROR, SHUT, "Error in tesk_get_profile_shutdown\n");
}

// Unlike the arbo flag, the state keeps its 7 when the store fails, so a caller must look at the
// return code before using it.
TEST_F(ShutdownFailure, StoreFailuresLeaveTheStateUnwritten) {
    struct Case {
        const char *what;
        const char *fault;
        bool profile;
        tesk_rc rc;
        const char *message;
    } cases[] = {
        {"unknown profile", nullptr, false, ROVA_ERR_NO_KEY, nullptr},
        {"iterator start", "rova_iterator_init", true, 0x7001, "Could not initialise rova iterator\n"},
        {"key fetch", "rova_getkey", true, 0x7001, "Could not get rova key\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        standin_reset();
        tesk_test::clear_log();
        if (c.profile)
            cmd_test::seed_profile(PID, false);
        if (c.fault != nullptr) {
            ASSERT_EQ(standin_fail(c.fault, 0x7001, 1), 0);
        }
        uint32_t state = 7;
        EXPECT_EQ(tesk_get_profile_shutdown_cmd(PID, &state), c.rc);
        EXPECT_EQ(state, 7u);
        // The unknown profile has no fixed text in the table because its message ends with what
        // `err_to_str` returns, so it is put together here.
        if (c.message != nullptr)
            expect_log(TESK_LOG_ERROR, SHUT, c.message);
        else
            expect_log(TESK_LOG_ERROR, SHUT,
                       std::string("rova profile read failed for profile id 40, error 0x40480003 ") +
                           err_to_str(ROVA_ERR_NO_KEY));
    }
}

// As with the arbo flag, the refusal precedes both the store read and the entry trace, leaving one
// line in the log.
TEST_F(ShutdownFailure, NullStateIsRefusedBeforeAnything) {
    EXPECT_EQ(tesk_get_profile_shutdown_cmd(PID, nullptr), TESK_ERR_INVALID_ARG);
    EXPECT_EQ(standin_calls("rova_read"), 0u);
    expect_log(TESK_LOG_ERROR, SHUT, "NULL pointer passed for shutdown_p");
    EXPECT_EQ(tesk_test::log_lines().size(), 1u);
}

} // namespace
