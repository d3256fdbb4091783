// SPDX-License-Identifier: Apache-2.0
// Careless callers of the command queries: command lists holding only their
// terminator and texts without a NUL.
#include <memory>
#include <string>

#include "families.h"

namespace {

using cmd_test::Buffer;

constexpr uint32_t PID = 40;
constexpr const char *LIST_CHECK = "tesk_check_swport_vlan_metadata_cmd";
constexpr const char *LIST_ADVANCE = "tesk_get_next_swport_vlan_metadata_cmd";

// A position as rova_getkey hands it out: a command `name` of `profile_id`.
struct Position {
    uint8_t key[200];
    cmd_test::Bytes rec;
    rova_datum key_datum;
    rova_datum rec_datum;
    Position(const std::string &name, uint32_t profile_id) {
        standin_key_cmd(key, name.c_str(), profile_id);
        rec = cmd_test::named_record(name, 304);
        key_datum = rova_datum{key, sizeof key};
        rec_datum = rova_datum{rec.data(), static_cast<uint32_t>(rec.size())};
    }
};

class Hostile : public tesk_test::TeskTest {};

// {NULL}: no label, no names. The list is its own heap block, so that a
// read past its one entry is caught.
TEST_F(Hostile, ListOfOnlyItsTerminatorIsEmpty) {
    auto list = std::make_unique<const char *[]>(1);
    list[0] = nullptr;
    Position pos("switchport_trunk_allowed", PID);
    EXPECT_EQ(tesk_check_swport_vlan_metadata_cmd(&pos.key_datum, &pos.rec_datum, PID, list.get()),
              TESK_ERR_CMD_NOT_FOUND);
    expect_log(TESK_LOG_ERROR, LIST_CHECK, "Error in tesk_check_swport_vlan_metadata_cmd for command []/[]\n");

    char name[TESK_NAME_SIZE] = "switchport_trunk_allowed";
    tesk_get_next_swport_vlan_metadata_cmd(name, list.get());
    EXPECT_STREQ(name, "switchport_trunk_allowed");
    expect_log(TESK_LOG_ERROR, LIST_ADVANCE,
               "Invalid argument to tesk_get_next_swport_vlan_metadata_cmd for cmd [switchport_trunk_allowed]\n");
}

// A label and a name of 128 characters without a NUL, each its own heap
// block of exactly 128 bytes: messages show no more than the comparison
// and the key look at.
TEST_F(Hostile, CallerTextsWithoutNulAreReadWithinTheirBuffer) {
    auto label = std::make_unique<char[]>(TESK_NAME_SIZE);
    auto other = std::make_unique<char[]>(TESK_NAME_SIZE);
    std::memset(label.get(), 'L', TESK_NAME_SIZE);
    std::memset(other.get(), 'n', TESK_NAME_SIZE);
    const char *list[] = {label.get(), other.get(), nullptr};
    Position pos("switchport_trunk_allowed", PID);
    EXPECT_EQ(tesk_check_swport_vlan_metadata_cmd(&pos.key_datum, &pos.rec_datum, PID, list),
              TESK_ERR_CMD_NOT_FOUND);
    const std::string l127(127, 'L');
    expect_log(TESK_LOG_TRACE, LIST_CHECK,
               "Could not find tlv for command [" + l127 + "], Looked through [" + std::string(128, 'n') + "]\n");
    expect_log(TESK_LOG_ERROR, LIST_CHECK,
               "Error in tesk_check_swport_vlan_metadata_cmd for command [" + l127 + "]/[]\n");

    // A refusal at the key names the label as where the search stopped.
    Position other_profile("switchport_trunk_allowed", PID + 1);
    tesk_test::clear_log();
    EXPECT_EQ(tesk_check_swport_vlan_metadata_cmd(&other_profile.key_datum, &other_profile.rec_datum, PID, list),
              TESK_ERR_CMD_NOT_FOUND);
    expect_log(TESK_LOG_ERROR, LIST_CHECK,
               "Error in tesk_check_swport_vlan_metadata_cmd for command [" + l127 + "]/[" + l127 + "]\n");

    // The advance's buffer is 128 bytes, with or without a list.
    auto name = std::make_unique<char[]>(TESK_NAME_SIZE);
    std::memset(name.get(), 'x', TESK_NAME_SIZE);
    tesk_get_next_swport_vlan_metadata_cmd(name.get(), nullptr);
    tesk_get_next_swport_vlan_metadata_cmd(name.get(), list);
    expect_log(TESK_LOG_ERROR, LIST_ADVANCE,
               "Invalid argument to tesk_get_next_swport_vlan_metadata_cmd for cmd [" + std::string(128, 'x') +
                   "]\n",
               2);
}

} // namespace
