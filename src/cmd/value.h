// SPDX-License-Identifier: Apache-2.0
// The value TLVs of stored commands: which sizes they must have, how their
// numbers are traced, and their conversion to host order.
//
//   type 25, one word          type 26, VLAN ranges
//   0        4                 0      4             8       12      16
//   +--------+---...           +------+-------------+-------+-------+---...
//   | number | (carried)       | size | range_count | lower | upper | ...
//   +--------+---...           +------+-------------+-------+-------+---...
//
// Every number is in network order in the store and in host order in a
// metadata buffer; bytes after the last number are carried unchanged.
#ifndef TESK_CMD_VALUE_H
#define TESK_CMD_VALUE_H

#include <cstdint>

namespace tesk::cmd {

enum class Value : uint8_t {
    Word,       // TESK_TLV_CMD_U32
    VlanRanges, // TESK_TLV_CMD_VLAN_RANGES
};

// How a one-word value is traced: "Value: 0x%x\n" or "Value: %d\n".
enum class WordTrace : uint8_t { Hex, Signed };

uint16_t value_type(Value v) noexcept;
// The value kind a TLV type carries; false for a type the library does
// not convert.
bool value_of(uint16_t type, Value *v) noexcept;

// True when `len` bytes at `value` hold every number the value needs: one
// word needs 4 bytes; VLAN ranges need 8 bytes and then 8 per range of the
// (network-order) range_count. Reads nothing past `len`.
bool value_fits(Value v, const void *value, uint16_t len) noexcept;

// Traces the value's numbers, in host order, under `fn`. The value must fit.
void value_trace(const char *fn, Value v, WordTrace t, const void *value) noexcept;

// Converts the value's numbers to host order in place. The value must fit.
void value_to_host(Value v, void *value) noexcept;

} // namespace tesk::cmd

#endif // TESK_CMD_VALUE_H
