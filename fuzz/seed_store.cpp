// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus of fuzz_store: one file per seed, in the input
// format of fuzz_store.cpp (a flags byte, the extended header when flag bit
// 6 is set, then kind | selector | length | bytes records), with records
// built as the publisher stores them. With a second directory, also writes
// there the regression inputs of the faults found so far.
//   seed_store <corpus directory> [<regression directory>]
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "standin.h"
#include "standin_seed.h"

namespace {

enum Kind : uint8_t { PROFILE = 0, NAME = 1, INTF = 2, INTF_LIST = 3, CMD = 4, CMD_ANY = 5, CMD_BIG = 6, TEXT = 7 };

constexpr uint8_t LOG = 1;
constexpr uint8_t EXT = 0x40;
// Under libFuzzer: also the calls that read nothing of the input.
constexpr uint8_t FIXED_CALLS = 0x80;
// Extended header, byte 3.
constexpr uint8_t CODE_NO_KEY = 1, CODE_ZERO = 2, PVLAN_LISTS = 8;
// fuzz_store.cpp's FAILABLE, from 1.
const char *const FAILABLE[] = {"rova_read",          "rova_iterator_init", "rova_getkey",   "rova_getnext",
                                "tlv_array_get_next", "tlv_array_find",     "tlv_array_add", "halm_rova_subscriber_init"};

// Command selectors: profile + 4 * index into fuzz_store.cpp's name table.
enum Cmd : uint8_t {
    MODE_ETH = 0,
    MODE_PCHN = 1,
    ALLOWED = 2,
    ALLOWED_PCHN = 4,
    PVLAN_ALLOWED = 5,
    NATIVE = 6,
    ACCESS = 9,
    PVLAN_NATIVE = 12,
    MTU = 13,
    SHUT = 14,
    ARBO = 15,
};

class Input {
  public:
    explicit Input(uint8_t flags) : bytes_{flags} {}
    // Flags with the extended header: store and query contexts, a fault of
    // FAILABLE[fn - 1] at call `nth` (0: every call), byte 3 as given.
    Input(uint8_t flags, uint8_t store_ctx, uint8_t query_ctx, uint8_t fn, uint8_t nth, uint8_t ext3)
        : bytes_{static_cast<uint8_t>(flags | EXT), static_cast<uint8_t>(store_ctx | (query_ctx << 2)), fn, nth,
                 ext3} {}
    // Under libFuzzer, the rotation (0-3) of the profile queries' quarters;
    // only with the extended header.
    Input &rotate(uint8_t rotation) {
        bytes_[1] = static_cast<uint8_t>((bytes_[1] & 0x0fu) | (rotation << 4));
        return *this;
    }
    Input &text(const std::string &t) { return record(TEXT, 0, t.data(), t.size()); }
    // A command of any profile and stored name, record as given.
    Input &cmd_any(uint8_t profile, uint8_t cmd, const char *name, const std::vector<uint8_t> &tlvs) {
        std::vector<uint8_t> rec{profile, cmd};
        rec.resize(2 + 272, 0);
        std::strncpy(reinterpret_cast<char *>(rec.data()) + 2, name, 127);
        rec.insert(rec.end(), tlvs.begin(), tlvs.end());
        if (rec.size() < 2 + 304)
            rec.resize(2 + 304, 0);
        return record(CMD_ANY, 0, rec.data(), rec.size());
    }
    // A command whose value is 65535 - `distance` bytes starting with `head`.
    Input &cmd_big(uint8_t profile, uint8_t cmd, bool ranges, uint8_t distance, const std::vector<uint32_t> &head) {
        std::vector<uint8_t> rec{profile, cmd, static_cast<uint8_t>(ranges ? 1 : 0), distance};
        for (uint32_t w : head) {
            const uint32_t net = htonl(w);
            const auto *p = reinterpret_cast<const uint8_t *>(&net);
            rec.insert(rec.end(), p, p + 4);
        }
        return record(CMD_BIG, 0, rec.data(), rec.size());
    }
    Input &raw_profile(uint8_t id, const void *rec, size_t len) { return record(PROFILE, id, rec, len); }
    Input &record(uint8_t kind, uint8_t selector, const void *rec, size_t len) {
        bytes_.push_back(kind);
        bytes_.push_back(selector);
        bytes_.push_back(static_cast<uint8_t>(len & 0xff));
        bytes_.push_back(static_cast<uint8_t>(len >> 8));
        const auto *p = static_cast<const uint8_t *>(rec);
        bytes_.insert(bytes_.end(), p, p + len);
        return *this;
    }
    Input &profile(uint32_t id, uint32_t type, size_t cut = 0) {
        const std::string name = "p" + std::to_string(id);
        const standin_profile p{id, name.c_str(), "seeded profile", type, 1, 48, 1, 0};
        tesk_rova_profile rec;
        standin_profile_record(&rec, &p);
        record(PROFILE, static_cast<uint8_t>(id), &rec, sizeof rec - cut);
        uint8_t name_rec[12] = {};
        const uint32_t net = htonl(id);
        std::memcpy(name_rec, &net, 4);
        return record(NAME, static_cast<uint8_t>(id), name_rec, sizeof name_rec);
    }
    Input &intf(uint8_t if_index, uint32_t profile) {
        uint8_t rec[36] = {};
        const uint32_t wire = ifidx_to_wire(if_index), net = htonl(profile);
        std::memcpy(rec, &wire, 4);
        std::memcpy(rec + 8, &net, 4);
        return record(INTF, if_index, rec, sizeof rec);
    }
    Input &intf_list(uint32_t profile, std::vector<uint32_t> ifs, uint32_t stored_count) {
        std::vector<uint8_t> rec(20 + 4 * ifs.size(), 0);
        const uint32_t net = htonl(stored_count);
        std::memcpy(rec.data(), &net, 4);
        for (size_t i = 0; i < ifs.size(); ++i) {
            const uint32_t wire = ifidx_to_wire(ifs[i]);
            std::memcpy(rec.data() + 20 + 4 * i, &wire, 4);
        }
        return record(INTF_LIST, static_cast<uint8_t>(profile), rec.data(), rec.size());
    }
    // A command record: 272-byte head, then a TLV area holding `values`.
    Input &cmd(uint32_t profile, uint8_t cmd, const char *name, const char *text, uint32_t no_form,
               const std::vector<uint8_t> &tlvs, size_t cut = 0) {
        std::vector<uint8_t> rec(272, 0);
        std::strncpy(reinterpret_cast<char *>(rec.data()), name, 127);
        std::strncpy(reinterpret_cast<char *>(rec.data()) + 128, text, 127);
        const uint32_t nf = htonl(no_form);
        std::memcpy(rec.data() + 264, &nf, 4);
        rec.insert(rec.end(), tlvs.begin(), tlvs.end());
        if (rec.size() < 304)
            rec.resize(304, 0);
        return record(CMD, static_cast<uint8_t>(profile + 4 * cmd), rec.data(), rec.size() - cut);
    }
    bool write(const std::string &dir, const char *file) const {
        const std::string path = dir + "/" + file;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return false;
        const bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
        return std::fclose(f) == 0 && ok;
    }

  private:
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> tlv(uint16_t type, const std::vector<uint32_t> &host_words) {
    std::vector<uint8_t> array(16 + 4 * host_words.size(), 0);
    std::vector<uint32_t> net;
    for (uint32_t w : host_words)
        net.push_back(htonl(w));
    tlv_array_add(array.data(), static_cast<uint32_t>(array.size() - 4), type, static_cast<uint16_t>(4 * net.size()),
                  net.data(), 1);
    array.resize(tlv_array_size(array.data(), 1));
    return array;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus directory> [<regression directory>]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    const std::vector<uint32_t> two_ranges{16, 2, 1, 10, 20, 30};

    Input profiles(1);
    profiles.profile(0, 1).profile(1, 9).profile(2, 12).profile(3, 14);
    profiles.intf(1, 1).intf(2, 1).intf(5, 3).intf_list(1, {1, 2}, 2).intf_list(3, {5}, 9);
    ok &= profiles.write(dir, "profiles");

    // Every command of profile 1; under libFuzzer, once in each quarter of
    // the profile queries, and once with the calls that read no input.
    const auto with_commands = [](Input &in) -> Input & {
        in.profile(1, 1);
        in.cmd(1, MODE_PCHN, TESK_CMD_NAME_SWITCHPORT_MODE_PORTCHANNEL, "", 0, tlv(25, {2}));
        in.cmd(1, ALLOWED_PCHN, TESK_CMD_NAME_TRUNK_ALLOWED_PCHN, "", 0, tlv(26, {16, 2, 1, 10, 20, 30}));
        in.cmd(1, PVLAN_ALLOWED, TESK_CMD_NAME_PVLAN_TRUNK_ALLOWED, "", 0, tlv(26, {0, 1, 100, 200}));
        in.cmd(1, NATIVE, TESK_CMD_NAME_TRUNK_NATIVE, "", 0, tlv(25, {100}));
        in.cmd(1, ACCESS, TESK_CMD_NAME_ACCESS_VLAN, "", 0, tlv(25, {10}));
        in.cmd(1, PVLAN_NATIVE, TESK_CMD_NAME_PVLAN_TRUNK_NATIVE, "", 0, tlv(25, {300}));
        in.cmd(1, MTU, TESK_CMD_NAME_MTU, "", 0, tlv(25, {9216}));
        in.cmd(1, SHUT, TESK_CMD_NAME_SHUTDOWN, "no shutdown", 0, {});
        return in.cmd(1, ARBO, TESK_CMD_NAME_ARBO, "", 1, {});
    };
    Input commands(LOG);
    ok &= with_commands(commands).write(dir, "commands");
    for (uint8_t rotation = 1; rotation < 4; ++rotation) {
        Input rotated(LOG, 0, 0, 0, 0, 0);
        rotated.rotate(rotation);
        const std::string file = "commands-rotated-" + std::to_string(rotation);
        ok &= with_commands(rotated).write(dir, file.c_str());
    }
    Input fixed(LOG | FIXED_CALLS);
    ok &= with_commands(fixed).write(dir, "commands-and-input-free-calls");

    Input quiet(0);
    quiet.profile(2, 1).cmd(2, MODE_ETH, TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, "", 0, tlv(25, {1}));
    quiet.cmd(2, SHUT, TESK_CMD_NAME_SHUTDOWN, "shutdown", 0, {}).cmd(2, ARBO, TESK_CMD_NAME_ARBO, "", 0, {});
    ok &= quiet.write(dir, "commands-quiet");

    Input shortened(1);
    shortened.profile(0, 1, 40).cmd(0, ALLOWED, TESK_CMD_NAME_TRUNK_ALLOWED, "", 0, tlv(26, {16, 9, 1, 2}), 4);
    shortened.cmd(0, MTU, TESK_CMD_NAME_MTU, "", 0, tlv(25, {1500}), 20).intf_list(0, {1, 2, 3}, 0xffffffffu);
    ok &= shortened.write(dir, "short-records");

    Input omitted(1 | 2 | (1 << 2));
    omitted.profile(1, 1).cmd(1, MODE_ETH, TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, "", 0, tlv(25, {1}));
    ok &= omitted.write(dir, "getkey-omits-key");

    // More than four profiles, identifiers far above 4, commands of them.
    Input many(LOG);
    for (uint32_t id = 5; id < 17; ++id)
        many.profile(id, id % 3 == 0 ? 9 : 1);
    many.profile(200, 1).intf_list(200, {1, 2, 3, 4, 5, 6}, 6).intf(200, 200);
    many.cmd_any(200, 1, TESK_CMD_NAME_SWITCHPORT_MODE_PORTCHANNEL, tlv(25, {2}));
    many.cmd_any(200, 4, TESK_CMD_NAME_TRUNK_ALLOWED_PCHN, tlv(26, two_ranges));
    many.cmd_any(16, 13, TESK_CMD_NAME_MTU, tlv(25, {1500}));
    many.cmd_any(16, 15, TESK_CMD_NAME_ARBO, {});
    ok &= many.write(dir, "many-profiles");

    // Another context: stored and queried there, or stored there only.
    for (uint8_t query_ctx : {2, 0}) {
        Input ctx(LOG, 2, query_ctx, 0, 0, 0);
        ctx.profile(1, 1).profile(7, 1).cmd(1, ACCESS, TESK_CMD_NAME_ACCESS_VLAN, "", 0, tlv(25, {10}));
        ctx.cmd_any(7, 6, TESK_CMD_NAME_TRUNK_NATIVE, tlv(25, {5}));
        ok &= ctx.write(dir, query_ctx == 2 ? "context-2" : "context-2-queried-in-0");
    }

    // Values at the 16-bit size limit: the size rule refuses from 65532 on.
    Input big(LOG);
    big.profile(1, 1).cmd_big(1, 1, false, 0, {7}).cmd_big(1, 4, true, 3, {8, 0}).cmd_big(1, 9, false, 4, {9});
    big.cmd_big(1, 13, false, 255, {1500});
    ok &= big.write(dir, "values-at-the-size-limit");

    // A caller's command list and names, some without a NUL.
    Input lists(LOG, 0, 0, 0, 0, PVLAN_LISTS);
    lists.profile(1, 1).cmd(1, ALLOWED, TESK_CMD_NAME_TRUNK_ALLOWED, "", 0, tlv(26, two_ranges));
    lists.cmd(1, PVLAN_NATIVE, TESK_CMD_NAME_PVLAN_TRUNK_NATIVE, "", 0, tlv(25, {300}));
    lists.text("my list").text(TESK_CMD_NAME_TRUNK_ALLOWED_PCHN).text(TESK_CMD_NAME_TRUNK_ALLOWED);
    lists.text(std::string(128, 'n')).text(TESK_CMD_NAME_PVLAN_TRUNK_NATIVE);
    ok &= lists.write(dir, "caller-lists");

    // Store faults: each failable function, at its first call and always.
    for (uint8_t fn = 1; fn <= 8; ++fn) {
        for (uint8_t nth : {1, 0}) {
            Input faulted(LOG, 0, 0, fn, nth, fn % 2 == 0 ? CODE_NO_KEY : 0);
            // Profiles 1 and 2: the two rotations give them all four
            // quarters of the queries under libFuzzer.
            faulted.rotate(nth == 0 ? 2 : 0);
            faulted.profile(1, 1).profile(2, 1).intf(1, 1).intf_list(1, {1}, 1);
            faulted.cmd(1, MODE_ETH, TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, "", 0, tlv(25, {1}));
            faulted.cmd(1, ALLOWED_PCHN, TESK_CMD_NAME_TRUNK_ALLOWED_PCHN, "", 0, tlv(26, two_ranges));
            faulted.cmd(1, MTU, TESK_CMD_NAME_MTU, "", 0, tlv(25, {9216}));
            faulted.cmd(1, SHUT, TESK_CMD_NAME_SHUTDOWN, "shutdown", 0, {});
            faulted.cmd(1, ARBO, TESK_CMD_NAME_ARBO, "", 0, {});
            const std::string file = std::string("fault-") + FAILABLE[fn - 1] + (nth == 0 ? "-always" : "-first");
            ok &= faulted.write(dir, file.c_str());
        }
    }

    // tlv_array_find answering without values; texts no stored command has;
    // a name record too short for the identifier.
    Input no_values(LOG, 0, 0, 0, 0, 16);
    no_values.profile(1, 1).cmd(1, NATIVE, TESK_CMD_NAME_TRUNK_NATIVE, "", 0, tlv(25, {100}));
    no_values.cmd(1, MODE_ETH, TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, "", 0, tlv(25, {1}));
    ok &= no_values.write(dir, "find-without-values");
    Input odd(LOG);
    odd.profile(1, 1).cmd(1, SHUT, TESK_CMD_NAME_SHUTDOWN, "shutdown later", 0, {});
    const uint8_t half_id[2] = {0, 1};
    odd.record(NAME, 3, half_id, sizeof half_id);
    ok &= odd.write(dir, "odd-texts-and-short-name");

    if (argc == 3) {
        const std::string regress = argv[2];
        // A caller's command list of its terminator alone.
        Input null_list(LOG, 0, 0, 0, 0, 0);
        null_list.profile(1, 1).cmd(1, ALLOWED, TESK_CMD_NAME_TRUNK_ALLOWED, "", 0, tlv(26, two_ranges));
        ok &= null_list.write(regress, "command-list-of-its-terminator");
        // Caller names of 128 bytes without a NUL, logged.
        Input unterminated(LOG, 0, 0, 0, 0, PVLAN_LISTS);
        unterminated.profile(1, 1).cmd(1, ALLOWED, TESK_CMD_NAME_TRUNK_ALLOWED, "", 0, tlv(26, two_ranges));
        unterminated.text(std::string(128, 'L')).text(std::string(128, 'a'));
        ok &= unterminated.write(regress, "caller-texts-without-nul");
        // Profile records of 0 to 3 bytes.
        Input short_profiles(LOG);
        const uint8_t id_bytes[3] = {0, 0, 0};
        for (uint8_t len = 0; len < 4; ++len)
            short_profiles.raw_profile(static_cast<uint8_t>(len + 1), id_bytes, len);
        short_profiles.profile(9, 1);
        ok &= short_profiles.write(regress, "profile-records-too-short-for-the-id");
        // A fault with code 0, which the stand-in refuses.
        Input zero(LOG, 0, 0, 3, 1, CODE_ZERO);
        zero.profile(1, 1).cmd(1, MODE_ETH, TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET, "", 0, tlv(25, {1}));
        ok &= zero.write(regress, "fault-with-code-zero");
    }

    if (!ok) {
        std::fprintf(stderr, "could not write the seeds into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
