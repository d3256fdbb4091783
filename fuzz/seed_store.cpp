// Writes the seed corpus of fuzz_store: one file per seed, in the input
// format of fuzz_store.cpp (a flags byte, then kind | selector | length |
// bytes records), with records built as the publisher stores them.
//   seed_store <directory>
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "standin.h"
#include "standin_seed.h"

namespace {

enum Kind : uint8_t { PROFILE = 0, NAME = 1, INTF = 2, INTF_LIST = 3, CMD = 4 };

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    Input profiles(1);
    profiles.profile(0, 1).profile(1, 9).profile(2, 12).profile(3, 14);
    profiles.intf(1, 1).intf(2, 1).intf(5, 3).intf_list(1, {1, 2}, 2).intf_list(3, {5}, 9);
    ok &= profiles.write(dir, "profiles");

    Input commands(1);
    commands.profile(1, 1);
    commands.cmd(1, MODE_PCHN, "switchport_mode_portchannel", "", 0, tlv(25, {2}));
    commands.cmd(1, ALLOWED_PCHN, "switchport_trunk_allowed_pchn", "", 0, tlv(26, {16, 2, 1, 10, 20, 30}));
    commands.cmd(1, PVLAN_ALLOWED, "switchport_set_pvlan_trunk_allowed_vlan", "", 0, tlv(26, {0, 1, 100, 200}));
    commands.cmd(1, NATIVE, "switchport_trunk_native", "", 0, tlv(25, {100}));
    commands.cmd(1, ACCESS, "switchport_access_vlan", "", 0, tlv(25, {10}));
    commands.cmd(1, PVLAN_NATIVE, "switchport_set_pvlan_trunk_native_vlan", "", 0, tlv(25, {300}));
    commands.cmd(1, MTU, "config_if_mtu", "", 0, tlv(25, {9216}));
    commands.cmd(1, SHUT, "config_if_shut", "no shutdown", 0, {});
    commands.cmd(1, ARBO, "arbo_service_port_config", "", 1, {});
    ok &= commands.write(dir, "commands");

    Input quiet(0);
    quiet.profile(2, 1).cmd(2, MODE_ETH, "switchport_mode_ethernet", "", 0, tlv(25, {1}));
    quiet.cmd(2, SHUT, "config_if_shut", "shutdown", 0, {}).cmd(2, ARBO, "arbo_service_port_config", "", 0, {});
    ok &= quiet.write(dir, "commands-quiet");

    Input shortened(1);
    shortened.profile(0, 1, 40).cmd(0, ALLOWED, "switchport_trunk_allowed", "", 0, tlv(26, {16, 9, 1, 2}), 4);
    shortened.cmd(0, MTU, "config_if_mtu", "", 0, tlv(25, {1500}), 20).intf_list(0, {1, 2, 3}, 0xffffffffu);
    ok &= shortened.write(dir, "short-records");

    Input omitted(1 | 2 | (1 << 2));
    omitted.profile(1, 1).cmd(1, MODE_ETH, "switchport_mode_ethernet", "", 0, tlv(25, {1}));
    ok &= omitted.write(dir, "getkey-omits-key");

    if (!ok) {
        std::fprintf(stderr, "could not write the seeds into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
