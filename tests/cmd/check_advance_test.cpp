// SPDX-License-Identifier: Apache-2.0
// The exported checks and advances, called on their own with positions and
// name buffers the test builds.
#include <string>
#include <vector>

#include "cmd_fixture.h"

namespace {

using cmd_test::Bytes;

// The container message expected below contains this id and the one after it, 40 and 41, as text.
constexpr uint32_t PID = 40;

// A position as rova_getkey hands it out.
struct Position {
    // `key_datum` and `rec_datum` point into this same object. A copied Position would still point
    // at the first one's key and record, so the tests build each in place and pass it by
    // reference.
    uint8_t key[200];
    Bytes rec;
    rova_datum key_datum;
    rova_datum rec_datum;
    // The record has to be filled before `rec_datum` takes its address, since assigning to `rec`
    // later may move the bytes. The default of 304 is the smallest size the checks accept; a test
    // passes 303 to fall just short.
    Position(const std::string &name, uint32_t profile_id, size_t rec_size = 304) {
        standin_key_cmd(key, name.c_str(), profile_id);
        rec = cmd_test::named_record(name, rec_size);
        key_datum = rova_datum{key, sizeof key};
        rec_datum = rova_datum{rec.data(), static_cast<uint32_t>(rec.size())};
    }
};

// ---- fixed families -----------------------------------------------------------

struct CheckFamily {
    // The refusal text is kept apart from `fn` because one can't be derived from the other: the
    // mtu check logs under its full name but calls itself tesk_check_mtu_metadata_cmd in the
    // message.
    const char *id;
    tesk_rc (*check)(rova_datum *, rova_datum *, uint32_t);
    std::string fn;
    std::vector<std::string> names;
    std::string no_match; // traced when no name matches
    std::string refused;  // level-3 refusal
};

// Without this, GoogleTest would show the raw bytes of the struct, pointers included. It has to
// stand in the namespace of the type to be found.
void PrintTo(const CheckFamily &f, std::ostream *os) {
    *os << f.id;
}

// The tests take the first name of a family as the one to spoil, and the acceptance test goes
// through them all. A name added to a family in the library belongs here too, or it goes untested.
const std::vector<CheckFamily> CHECKS = {
    {"SwitchportMode",
     tesk_check_swport_md_metadata_cmd,
     "tesk_check_swport_md_metadata_cmd",
     {"switchport_mode_ethernet", "switchport_mode_portchannel"},
     "Could not find tlv for switchport mode\n",
     "Error in tesk_check_swport_md_metadata_cmd\n"},
    {"TrunkAllowed",
     tesk_check_swport_trunk_alwd_vlan_metadata_cmd,
     "tesk_check_swport_trunk_alwd_vlan_metadata_cmd",
     {"switchport_trunk_allowed", "switchport_trunk_allowed_if_range", "switchport_trunk_allowed_pchn"},
     "Could not find tlv for switchport trunk allowed vlan\n",
     "Error in tesk_check_swport_trunk_alwd_vlan_metadata_cmd\n"},
    {"TrunkNative",
     tesk_check_swport_trunk_nat_vlan_metadata_cmd,
     "tesk_check_swport_trunk_nat_vlan_metadata_cmd",
     {"switchport_trunk_native", "switchport_trunk_native_if_range", "switchport_trunk_native_pchn"},
     "Could not find tlv for switchport trunk native vlan\n",
     "Error in tesk_check_swport_trunk_nat_vlan_metadata_cmd\n"},
    {"AccessVlan",
     tesk_check_swport_access_vlan_metadata_cmd,
     "tesk_check_swport_access_vlan_metadata_cmd",
     {"switchport_access_vlan", "switchport_access_vlan_if_range", "switchport_access_vlan_pchn"},
     "Could not find tlv for switchport access vlan\n",
     "Error in tesk_check_swport_access_vlan_metadata_cmd\n"},
    {"Mtu",
     tesk_check_config_if_mtu_metadata_cmd,
     "tesk_check_config_if_mtu_metadata_cmd",
     {"config_if_mtu"},
     "Could not find tlv for port-profile mtu\n",
     "Error in tesk_check_mtu_metadata_cmd\n"},
    {"Arbo",
     tesk_check_arbo_metadata_cmd,
     "tesk_check_arbo_metadata_cmd",
     {"arbo_service_port_config"},
     "Could not find arbo service port config\n",
     "Error in tesk_check_arbo_metadata_cmd\n"},
};

// The same tests run over each family, so a family differs from the others only by its table row.
class Check : public tesk_test::TeskTest, public ::testing::WithParamInterface<CheckFamily> {
  protected:
    const CheckFamily &f() const { return GetParam(); }
    tesk_rc run(Position &p, uint32_t profile_id = PID) { return f().check(&p.key_datum, &p.rec_datum, profile_id); }
    // A refusal looks the same to the caller whatever its reason: one code and one error line. The
    // tests that care about the reason look for a trace as well.
    void expect_refused(tesk_rc rc) {
        EXPECT_EQ(rc, TESK_ERR_CMD_NOT_FOUND);
        expect_log(TESK_LOG_ERROR, f().fn, f().refused);
    }
};

// The log is not cleared between names, so the count of zero at the end covers the whole family.
TEST_P(Check, AcceptsEveryNameOfTheFamily) {
    for (const std::string &name : f().names) {
        Position p(name, PID);
        EXPECT_EQ(run(p), 0u) << name;
    }
    EXPECT_EQ(tesk_test::count_log(TESK_LOG_ERROR, f().fn, f().refused), 0u);
}

// With "switchport_mode_ethernetx" a comparison by prefix would accept a foreign command. The
// names of a family can also begin with one another, as switchport_trunk_allowed and
// switchport_trunk_allowed_pchn do.
TEST_P(Check, RefusesANameThatOnlyBeginsWithOne) {
    Position p(f().names[0] + "x", PID);
    expect_refused(run(p));
    expect_log(TESK_LOG_TRACE, f().fn, f().no_match);
}

// The position is built for 41 and checked for 40, with a name that would otherwise match, so only
// the profile can cause the refusal.
TEST_P(Check, RefusesACommandOfAnotherProfile) {
    Position p(f().names[0], PID + 1);
    expect_refused(run(p));
    expect_log(TESK_LOG_TRACE, f().fn, "Container id: 41; Profile id: 40\n");
    expect_log(TESK_LOG_TRACE, f().fn, "Commands of different profile");
}

TEST_P(Check, RefusesAKeyOfAnotherKind) {
    Position p(f().names[0], PID);
    // Only the kind byte changes. Name and profile still fit, so the check must look at the kind
    // and not just at what follows it.
    p.key[0] = TESK_KEY_PROFILE_NAME;
    expect_refused(run(p));
    expect_log(TESK_LOG_TRACE, f().fn, "Key of next type retrieved\n");
}

// A position without the bytes it must have is refused before anything is
// read from it; the store's record is read only within its length.
TEST_P(Check, RefusesMissingOrShortData) {
    // Each case spoils one thing and takes the rest from `good`, so no other fault can be what is
    // refused.
    Position good(f().names[0], PID);
    Position short_rec(f().names[0], PID, 303);
    rova_datum no_key_data{nullptr, 200};
    // The bytes are the good key's own and only the stated size is one short, so the check has to
    // go by the size.
    rova_datum short_key{good.key, 199};
    rova_datum no_rec_data{nullptr, 304};
    struct Case {
        const char *what;
        rova_datum *key;
        rova_datum *rec;
    } cases[] = {
        {"null key", nullptr, &good.rec_datum},
        {"key without data", &no_key_data, &good.rec_datum},
        {"key shorter than 200 bytes", &short_key, &good.rec_datum},
        {"null record", &good.key_datum, nullptr},
        {"record without data", &good.key_datum, &no_rec_data},
        {"record of 303 bytes", &short_rec.key_datum, &short_rec.rec_datum},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expects the same error line, so one left from the case before would hide a
        // missing one.
        tesk_test::clear_log();
        expect_refused(f().check(c.key, c.rec, PID));
    }
}

// The family's id becomes the test name suffix, so it may hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Families, Check, ::testing::ValuesIn(CHECKS),
                         [](const ::testing::TestParamInfo<CheckFamily> &i) { return std::string(i.param.id); });

// An advance rewrites the name in the caller's buffer and is given no size, so the buffer must
// have room for the longest name of the family. The tests use 128 bytes.
struct AdvanceFamily {
    const char *id;
    void (*advance)(char *);
    std::string fn;
    std::vector<std::string> names;
};

void PrintTo(const AdvanceFamily &f, std::ostream *os) {
    *os << f.id;
}

// Here the order of the names matters, since it is the order in which the advance steps. In the
// table of checks it does not.
const std::vector<AdvanceFamily> ADVANCES = {
    {"SwitchportMode",
     tesk_get_next_swport_md_metadata_cmd,
     "tesk_get_next_swport_md_metadata_cmd",
     {"switchport_mode_ethernet", "switchport_mode_portchannel"}},
    {"TrunkAllowed",
     tesk_get_next_swport_trunk_alwd_vlan_metadata_cmd,
     "tesk_get_next_swport_trunk_alwd_vlan_metadata_cmd",
     {"switchport_trunk_allowed", "switchport_trunk_allowed_if_range", "switchport_trunk_allowed_pchn"}},
    {"TrunkNative",
     tesk_get_next_swport_trunk_nat_vlan_metadata_cmd,
     "tesk_get_next_swport_trunk_nat_vlan_metadata_cmd",
     {"switchport_trunk_native", "switchport_trunk_native_if_range", "switchport_trunk_native_pchn"}},
    {"AccessVlan",
     tesk_get_next_swport_access_vlan_metadata_cmd,
     "tesk_get_next_swport_access_vlan_metadata_cmd",
     {"switchport_access_vlan", "switchport_access_vlan_if_range", "switchport_access_vlan_pchn"}},
};

// The advances return nothing, so the tests can judge them only by the buffer and the log.
class Advance : public tesk_test::TeskTest, public ::testing::WithParamInterface<AdvanceFamily> {
  protected:
    const AdvanceFamily &f() const { return GetParam(); }
};

// The loop makes as many steps as there are names. With three names, steps 1 and 2 give the second
// and third, and step 3 gives the empty name, which marks the end.
TEST_P(Advance, StepsThroughTheNamesToTheEmptyName) {
    char buf[128] = {};
    std::strcpy(buf, f().names[0].c_str());
    for (size_t i = 1; i <= f().names.size(); ++i) {
        // The advance overwrites the buffer, and the trace names what was there before, so a copy
        // is taken first.
        const std::string before = buf;
        f().advance(buf);
        EXPECT_EQ(std::string(buf), i < f().names.size() ? f().names[i] : "");
        expect_log(TESK_LOG_TRACE, f().fn, "Getting the next cmd of " + before + "\n");
    }
    // Reaching the end is not an error: none of the steps, the last included, may report an
    // invalid argument.
    expect_log(TESK_LOG_ERROR, f().fn, "Invalid argument to " + f().fn + "\n", 0);
}

// The empty name is among the refused ones, so advancing again after the end is an error and
// leaves the buffer empty. A loop over the names has to stop at the empty name.
TEST_P(Advance, LeavesANameOutsideTheFamily) {
    std::string other = f().names.back();
    other[0] = 'S'; // differs only in letter case
    for (const std::string &name : {other, f().names[0] + "x", std::string()}) {
        SCOPED_TRACE(name);
        tesk_test::clear_log();
        char buf[128] = {};
        std::strcpy(buf, name.c_str());
        f().advance(buf);
        EXPECT_EQ(std::string(buf), name);
        expect_log(TESK_LOG_ERROR, f().fn, "Invalid argument to " + f().fn + "\n");
    }
}

// The single log line shows that the null test comes before the trace, which would have to read
// the name.
TEST_P(Advance, NullBufferChangesNothing) {
    f().advance(nullptr);
    expect_log(TESK_LOG_ERROR, f().fn, "Invalid argument to " + f().fn + "\n");
    EXPECT_EQ(tesk_test::log_lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Families, Advance, ::testing::ValuesIn(ADVANCES),
                         [](const ::testing::TestParamInfo<AdvanceFamily> &i) { return std::string(i.param.id); });

// ---- the command-list check and advance ---------------------------------------

class CmdlistCheck : public tesk_test::TeskTest {
  protected:
    // The first entry is a label used only in messages, the names to look for start at index 1,
    // and the null ends the list. Without that null the search would run past the array.
    const char *list[4] = {"Label", "cmd_a", "cmd_b", nullptr};
    static constexpr const char *CHECK = "tesk_check_swport_vlan_metadata_cmd";
    static constexpr const char *ADVANCE = "tesk_get_next_swport_vlan_metadata_cmd";
    tesk_rc run(Position &p, const char **l, uint32_t profile_id = PID) {
        return tesk_check_swport_vlan_metadata_cmd(&p.key_datum, &p.rec_datum, profile_id, l);
    }
};

// The names are tried in list order and a trace follows each miss. For "cmd_b" that is one line,
// for "cmd_a", and none for the name that matched.
TEST_F(CmdlistCheck, AcceptsAListedNameAndTracesEachOneBefore) {
    Position p("cmd_b", PID);
    EXPECT_EQ(run(p, list), 0u);
    expect_log(TESK_LOG_TRACE, CHECK, "Could not find tlv for command [Label], Looked through [cmd_a]\n");
    expect_log(TESK_LOG_TRACE, CHECK, "Could not find tlv for command [Label], Looked through [cmd_b]\n", 0);
}

// The second bracket of the error line tells how far the check came: empty when the names ran out,
// the label when the key was refused before a name was tried.
TEST_F(CmdlistCheck, RefusalsNameWhereTheSearchStopped) {
    // After the whole list: no entry to show.
    Position unlisted("Label", PID); // the label is never a stored name
    EXPECT_EQ(run(unlisted, list), TESK_ERR_CMD_NOT_FOUND);
    expect_log(TESK_LOG_TRACE, CHECK, "Could not find tlv for command [Label], Looked through [cmd_b]\n");
    expect_log(TESK_LOG_ERROR, CHECK, "Error in tesk_check_swport_vlan_metadata_cmd for command [Label]/[]\n");

    // At the key: the label twice.
    tesk_test::clear_log();
    // "cmd_a" is in the list, but the key belongs to profile 41, so the search never reaches the
    // names.
    Position other("cmd_a", PID + 1);
    EXPECT_EQ(run(other, list), TESK_ERR_CMD_NOT_FOUND);
    expect_log(TESK_LOG_ERROR, CHECK, "Error in tesk_check_swport_vlan_metadata_cmd for command [Label]/[Label]\n");

    // A list with only its label.
    tesk_test::clear_log();
    // The end marker directly after the label means no names to try. The line then reads as it
    // does for a list searched to its end.
    const char *empty[2] = {"Label", nullptr};
    Position a("cmd_a", PID);
    EXPECT_EQ(run(a, empty), TESK_ERR_CMD_NOT_FOUND);
    expect_log(TESK_LOG_ERROR, CHECK, "Error in tesk_check_swport_vlan_metadata_cmd for command [Label]/[]\n");

    // No list at all.
    tesk_test::clear_log();
    // The position itself is a good one, so the missing list alone causes the refusal. With no
    // label to show, both brackets stay empty.
    EXPECT_EQ(run(a, nullptr), TESK_ERR_CMD_NOT_FOUND);
    expect_log(TESK_LOG_ERROR, CHECK, "Error in tesk_check_swport_vlan_metadata_cmd for command []/[]\n");
}

// The names come from the caller's list instead of a fixed family, but the steps work the same
// way: "cmd_a" gives "cmd_b", and the last name gives the empty one.
TEST_F(CmdlistCheck, AdvanceFollowsTheList) {
    char buf[128] = "cmd_a";
    tesk_get_next_swport_vlan_metadata_cmd(buf, list);
    EXPECT_STREQ(buf, "cmd_b");
    tesk_get_next_swport_vlan_metadata_cmd(buf, list);
    EXPECT_STREQ(buf, "");
    expect_log(TESK_LOG_TRACE, ADVANCE, "Getting the next cmd of cmd_a\n");

    // Not in the list (the label is not a stored name): unchanged.
    for (const char *name : {"cmd_c", "Label"}) {
        // The steps above have filled the log, and the second name must not pass on the first
        // one's line.
        tesk_test::clear_log();
        std::strcpy(buf, name);
        tesk_get_next_swport_vlan_metadata_cmd(buf, list);
        EXPECT_STREQ(buf, name);
        expect_log(TESK_LOG_ERROR, ADVANCE,
                   std::string("Invalid argument to tesk_get_next_swport_vlan_metadata_cmd for cmd [") + name + "]\n");
    }

    // Null name or list: nothing changes.
    tesk_test::clear_log();
    // With no name to show, the message has empty brackets. The next call has a name but no list,
    // and its message shows the name. Both lines are looked for at the end, so the log is not
    // cleared between the calls.
    tesk_get_next_swport_vlan_metadata_cmd(nullptr, list);
    std::strcpy(buf, "cmd_a");
    tesk_get_next_swport_vlan_metadata_cmd(buf, nullptr);
    EXPECT_STREQ(buf, "cmd_a");
    expect_log(TESK_LOG_ERROR, ADVANCE, "Invalid argument to tesk_get_next_swport_vlan_metadata_cmd for cmd []\n");
    expect_log(TESK_LOG_ERROR, ADVANCE, "Invalid argument to tesk_get_next_swport_vlan_metadata_cmd for cmd [cmd_a]\n");
}

} // namespace
