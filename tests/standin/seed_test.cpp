// SPDX-License-Identifier: Apache-2.0
// The publisher-side helpers: keys and records byte for byte, as written
// out from the layouts by hand.
#include <functional>

#include "standin_seed.h"
#include "standin_test.h"

namespace standin_test {
namespace {

// `size` zero bytes with `parts` laid over them at their offsets.
Bytes layout(size_t size, std::initializer_list<std::pair<size_t, Bytes>> parts) {
    // Starting from zeros makes every gap between the parts an expectation of its own: a stray
    // byte in padding or behind a short name fails the comparison.
    Bytes b(size, 0);
    for (const auto &[at, part] : parts) {
        EXPECT_LE(at + part.size(), size);
        std::copy(part.begin(), part.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return b;
}

// Most significant byte first on any host, so 0x01020304 gives 01 02 03 04. Ids, indexes and
// counts in keys and records are expected in this order.
Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// Keeps the machine's own byte order. The length in front of a command's TLV area and the TLV
// headers are expected this way, while the values inside the TLVs go through be32.
Bytes host32(uint32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

Bytes host16(uint16_t v) {
    Bytes b(2);
    std::memcpy(b.data(), &v, 2);
    return b;
}

Bytes text(const std::string &s) {
    return bytes(s);
}

// Longer than the 128-byte text fields, so the tests can expect a cut to 127 characters with a
// zero byte left at the end.
const std::string long_name(300, 'x');

class Seed : public Standin {
  protected:
    // The record under `key` in "tesk_rova" of `context`; "missing" shows
    // as an empty record and a failure.
    Bytes read(const uint8_t key[200], uint16_t context = 0) {
        // The datum's data pointer is not const, hence the cast; the key is only looked up here.
        rova_datum k{const_cast<uint8_t *>(key), 200};
        uint32_t err = 0;
        // The context is named explicitly, so a test can look into a store other than that of the
        // context currently set.
        rova_datum *d = rova_read(halm_rova_get_name(context, "tesk_rova"), &k, &err);
        EXPECT_EQ(err, 0u);
        return datum_bytes(d);
    }
};

TEST_F(Seed, KeysHaveTheirExactLayout) {
    struct Case {
        const char *what;
        std::function<void(uint8_t *)> build;
        Bytes expect;
    };
    // Each key is 200 bytes: a letter for the kind at 0, zeros up to 8, then the id, index or
    // name. A command key goes on after its 128-byte name: 8 + 128 = 136 holds the number 1 and
    // 140 the caller's number.
    const std::vector<Case> cases = {
        {"profile", [](uint8_t *k) { standin_key_profile(k, 0x01020304u); },
         layout(200, {{0, {'e'}}, {8, be32(0x01020304u)}})},
        {"intf", [](uint8_t *k) { standin_key_intf(k, 0x00010002u); },
         layout(200, {{0, {'f'}}, {8, {0x00, 0x01, 0x00, 0x02}}})},
        {"profile name", [](uint8_t *k) { standin_key_profile_name(k, "ab"); },
         layout(200, {{0, {'h'}}, {8, text("ab")}})},
        {"long profile name", [](uint8_t *k) { standin_key_profile_name(k, long_name.c_str()); },
         layout(200, {{0, {'h'}}, {8, text(long_name.substr(0, 127))}})},
        {"null profile name", [](uint8_t *k) { standin_key_profile_name(k, nullptr); }, layout(200, {{0, {'h'}}})},
        {"profile intfs", [](uint8_t *k) { standin_key_profile_intfs(k, 0xA0B0C0D0u); },
         layout(200, {{0, {'i'}}, {8, be32(0xA0B0C0D0u)}})},
        {"cmd", [](uint8_t *k) { standin_key_cmd(k, "mtu", 0x0A0B0C0Du); },
         layout(200, {{0, {'g'}}, {8, text("mtu")}, {136, be32(1)}, {140, be32(0x0A0B0C0Du)}})},
        {"cmd long name", [](uint8_t *k) { standin_key_cmd(k, long_name.c_str(), 2); },
         layout(200, {{0, {'g'}}, {8, text(long_name.substr(0, 127))}, {136, be32(1)}, {140, be32(2)}})},
    };
    for (const Case &c : cases) {
        uint8_t key[200];
        std::memset(key, 0xEE, sizeof key); // every byte is written
        c.build(key);
        EXPECT_EQ(Bytes(key, key + 200), c.expect) << c.what;
    }
}

TEST_F(Seed, ProfileRecordHasTheStoredLayout) {
    // The initializer order is not the record's order: 0x05000006 comes first of the four later
    // numbers but is expected at 268, behind 0x01000002 at 260 and 0x03000004 at 264. Distinct
    // values make a swapped field show.
    const standin_profile p{0x11223344u, "blue",      long_name.c_str(), 0x05000006u,
                            0x7F,        0x01000002u, 0x08000009u,       0x03000004u};
    tesk_rova_profile rec;
    // Filling with a non-zero byte shows whether the padding is cleared as well, such as bytes 273
    // to 275 after the single byte at 272.
    std::memset(&rec, 0xEE, sizeof rec);
    standin_profile_record(&rec, &p);
    const uint8_t *r = reinterpret_cast<const uint8_t *>(&rec);
    // The text fields take 128 bytes each, which gives the offsets: 4 + 128 = 132 for the second
    // and 132 + 128 = 260 for the first number after them.
    EXPECT_EQ(Bytes(r, r + 304), layout(304, {{0, be32(0x11223344u)},
                                              {4, text("blue")},
                                              {132, text(long_name.substr(0, 127))},
                                              {260, be32(0x01000002u)},
                                              {264, be32(0x03000004u)},
                                              {268, be32(0x05000006u)},
                                              {272, {0x7F}},
                                              {276, be32(0x08000009u)}}));

    const standin_profile empty{1, nullptr, nullptr, 0, 0, 0, 0, 0};
    // The record still holds the previous profile, so null texts must come out as zeros and not
    // leave "blue" behind.
    standin_profile_record(&rec, &empty);
    EXPECT_EQ(Bytes(r, r + 304), layout(304, {{0, be32(1)}}));
}

TEST_F(Seed, ProfileGoesWithItsNameRecordIntoTheCurrentContext) {
    standin_set_context(4);
    const standin_profile p{0x0102u, "blue", "desc", 1, 1, 48, 1, 0};
    ASSERT_EQ(standin_seed_profile(&p), 0);
    // One call stores two records: the profile under its id and a small one under its name that
    // leads back to the id.
    EXPECT_EQ(standin_store_count(4, "tesk_rova"), 2u);
    EXPECT_EQ(standin_store_count(0, "tesk_rova"), 0u);

    uint8_t key[200];
    tesk_rova_profile rec;
    standin_profile_record(&rec, &p);
    const uint8_t *r = reinterpret_cast<const uint8_t *>(&rec);
    standin_key_profile(key, 0x0102u);
    EXPECT_EQ(read(key, 4), Bytes(r, r + 304));
    standin_key_profile_name(key, "blue");
    EXPECT_EQ(read(key, 4), layout(12, {{0, be32(0x0102u)}}));

    // No name, no name record.
    for (const char *name : {static_cast<const char *>(nullptr), ""}) {
        // The reset empties the store and also puts the context back to 0, which is why the count
        // below looks there.
        standin_reset();
        const standin_profile nameless{9, name, nullptr, 0, 0, 0, 0, 0};
        ASSERT_EQ(standin_seed_profile(&nameless), 0);
        EXPECT_EQ(standin_store_count(0, "tesk_rova"), 1u);
    }
    EXPECT_EQ(standin_seed_profile(nullptr), -1);
}

TEST_F(Seed, InterfaceRecordAndList) {
    ASSERT_EQ(standin_seed_intf(0x00010002u, 0x0A0Bu), 0);
    uint8_t key[200];
    standin_key_intf(key, 0x00010002u);
    // The index is repeated at the start of the 36-byte record and the second argument follows at
    // 8; the remaining bytes are zero.
    EXPECT_EQ(read(key), layout(36, {{0, {0x00, 0x01, 0x00, 0x02}}, {8, be32(0x0A0Bu)}}));

    const uint32_t ifs[2] = {0x00010001u, 0x00020003u};
    ASSERT_EQ(standin_seed_profile_intfs(7, ifs, 2), 0);
    standin_key_profile_intfs(key, 7);
    // The count sits at 0 and the indexes start at 20, four bytes each, so two of them make 20 + 2
    // * 4 = 28 bytes.
    EXPECT_EQ(read(key), layout(28, {{0, be32(2)}, {20, {0, 1, 0, 1}}, {24, {0, 2, 0, 3}}}));

    // A null list is fine as long as the count is 0: the record is then just the 20-byte head, all
    // zero. With a count of 2 the same null is refused.
    ASSERT_EQ(standin_seed_profile_intfs(8, nullptr, 0), 0);
    standin_key_profile_intfs(key, 8);
    EXPECT_EQ(read(key), layout(20, {}));
    EXPECT_EQ(standin_seed_profile_intfs(9, nullptr, 2), -1);
}

TEST_F(Seed, CommandRecordHeadAndTlvArea) {
    const Bytes small = {8, 0, 0, 0, 1, 0, 2, 0, 0xAB, 0xCD, 0, 0};
    // A run of one repeated byte is no well-formed TLV list, so this case also shows that the area
    // is stored as given, without being parsed.
    const Bytes large(100, 0x5A);
    struct Case {
        const char *what;
        const Bytes *tlvs;
        size_t size;
    };
    // The area starts at 272 and the record never gets shorter than 304 bytes: 272 + 12 = 284 is
    // filled up with zeros to 304, while 272 + 100 = 372 is kept as it is.
    for (const Case &c :
         {Case{"small area", &small, 304}, Case{"large area", &large, 372}, Case{"no area", nullptr, 304}}) {
        standin_reset();
        const uint32_t tlvs_size = c.tlvs != nullptr ? static_cast<uint32_t>(c.tlvs->size()) : 0;
        ASSERT_EQ(standin_seed_cmd(0x0C0Du, "switchport mode", long_name.c_str(), 0x01020304u,
                                   c.tlvs != nullptr ? c.tlvs->data() : nullptr, tlvs_size),
                  0)
            << c.what;
        uint8_t key[200];
        standin_key_cmd(key, "switchport mode", 0x0C0Du);
        EXPECT_EQ(read(key), layout(c.size, {{0, text("switchport mode")},
                                             {128, text(long_name.substr(0, 127))},
                                             {264, be32(0x01020304u)},
                                             {272, c.tlvs != nullptr ? *c.tlvs : Bytes{}}}))
            << c.what;
    }
}

TEST_F(Seed, CommandWithOneNumber) {
    ASSERT_EQ(standin_seed_cmd_u32(3, "mtu", 1500), 0);
    uint8_t key[200];
    standin_key_cmd(key, "mtu", 3);
    // The area length at 272 counts the TLV header and its value, 4 + 4 = 8, but not itself. The
    // length at 278 counts the value alone.
    EXPECT_EQ(read(key), layout(304, {{0, text("mtu")},
                                      {272, host32(8)},
                                      {276, host16(TESK_TLV_CMD_U32)},
                                      {278, host16(4)},
                                      {280, be32(1500)}}));
}

TEST_F(Seed, CommandWithVlanRanges) {
    const tesk_vlan_range ranges[2] = {{1, 10}, {20, 4094}};
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(3, "vlans", 0xAABBCCDDu, ranges, 2), 0);
    uint8_t key[200];
    standin_key_cmd(key, "vlans", 3);
    // The value is 8 bytes of head, the caller's number and the range count, plus 8 per range: 8 +
    // 2 * 8 = 24. With the 4-byte TLV header the area length becomes 28.
    EXPECT_EQ(read(key), layout(304, {{0, text("vlans")},
                                      {272, host32(28)},
                                      {276, host16(TESK_TLV_CMD_VLAN_RANGES)},
                                      {278, host16(24)},
                                      {280, be32(0xAABBCCDDu)},
                                      {284, be32(2)},
                                      {288, be32(1)},
                                      {292, be32(10)},
                                      {296, be32(20)},
                                      {300, be32(4094)}}));

    // The value must fit a TLV's 16-bit length: 8 + 8 * 8190 does, one more does not.
    const std::vector<tesk_vlan_range> many(8191, tesk_vlan_range{5, 6});
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(4, "vlans", 0, many.data(), 8190), 0);
    standin_key_cmd(key, "vlans", 4);
    const Bytes rec = read(key);
    // Head, area length, TLV header and value add up to 65808 bytes. A record this far above 304
    // gets no padding, so its last 8 bytes are the last range.
    ASSERT_EQ(rec.size(), 272u + 4u + 4u + 65528u);
    EXPECT_EQ(Bytes(rec.begin() + 278, rec.begin() + 280), host16(65528));
    EXPECT_EQ(Bytes(rec.end() - 8, rec.end()), layout(8, {{0, be32(5)}, {4, be32(6)}}));
    // One more range makes the value 8 + 8 * 8191 = 65536, just above the 65535 that 16 bits can
    // hold.
    EXPECT_EQ(standin_seed_cmd_vlan_ranges(5, "vlans", 0, many.data(), 8191), -1);
    EXPECT_EQ(standin_seed_cmd_vlan_ranges(5, "vlans", 0, nullptr, 1), -1);
}

} // namespace
} // namespace standin_test
