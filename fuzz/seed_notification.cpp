// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus of fuzz_notification: one file per seed, a control
// byte (and the extension byte, see fuzz_notification.cpp) and a payload
// built as the publisher builds it, with the TLV array library. With a
// second directory, also writes there the regression inputs of the faults
// found so far.
//   seed_notification <corpus directory> [<regression directory>]
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "standin.h"

namespace {

constexpr uint8_t LOG = 1;
constexpr uint8_t fail_at(unsigned n) {
    return static_cast<uint8_t>(n << 1);
}

// Attribute types as a publisher might number them.
enum : uint16_t { DESC = 7, MAX_PORTS = 8, MIN_PORTS = 9, SUPER = 10, STATE = 11, IF_INDEX = 12 };

class Array {
  public:
    Array() : buf_(1024, 0) {}
    Array &bytes(uint16_t type, const void *value, uint16_t len) {
        if (tlv_array_add(buf_.data(), static_cast<uint32_t>(buf_.size() - 4), type, len, value, 1) != 0)
            std::fprintf(stderr, "tlv_array_add failed\n");
        return *this;
    }
    Array &u32(uint16_t type, uint32_t host) {
        const uint32_t net = htonl(host);
        return bytes(type, &net, 4);
    }
    Array &text(uint16_t type, const std::string &s) {
        return bytes(type, s.c_str(), static_cast<uint16_t>(s.size() + 1));
    }
    Array &chars(uint16_t type, const std::string &s) { return bytes(type, s.data(), static_cast<uint16_t>(s.size())); }
    // The array's bytes, `cut` short of its end.
    std::vector<unsigned char> payload(uint32_t cut = 0) const {
        return {buf_.begin(), buf_.begin() + tlv_array_size(buf_.data(), 1) - cut};
    }

  private:
    std::vector<unsigned char> buf_;
};

Array profile() {
    Array a;
    const uint8_t state = 1;
    const uint32_t port = ifidx_to_wire(0x30005);
    a.u32(5, 10).text(4, "uplink-trunk").u32(6, 1);
    a.text(DESC, "Trunk to the distribution layer").u32(MAX_PORTS, 48).u32(MIN_PORTS, 1).u32(SUPER, 3);
    a.bytes(STATE, &state, 1).bytes(IF_INDEX, &port, 4);
    return a;
}

// Extension byte (control bit 5).
constexpr uint8_t EXT = 0x20;
constexpr uint8_t NO_VALUE = 1, BIG = 0x20;
constexpr uint8_t fillers(unsigned index) {
    return static_cast<uint8_t>(index << 2);
}

bool write(const std::string &dir, const char *name, uint8_t control, const std::vector<unsigned char> &payload,
           int ext = -1) {
    const std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    if (ext >= 0)
        control |= EXT;
    bool ok = std::fwrite(&control, 1, 1, f) == 1;
    const auto ext_byte = static_cast<uint8_t>(ext);
    if (ext >= 0)
        ok = ok && std::fwrite(&ext_byte, 1, 1, f) == 1;
    ok = ok && std::fwrite(payload.data(), 1, payload.size(), f) == payload.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus directory> [<regression directory>]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const uint8_t two[2] = {0, 7};
    bool ok = true;

    ok &= write(dir, "profile", 0, profile().payload());
    ok &= write(dir, "profile-logged", LOG, profile().payload());
    ok &= write(dir, "profile-cut", LOG, profile().payload(3));
    ok &= write(dir, "profile-step-fails", LOG | fail_at(5), profile().payload());
    ok &= write(
        dir, "profile-by-length", LOG,
        Array().bytes(7, "\0\0\0\x09\xee", 5).chars(9, std::string(129, 'n')).bytes(8, "\0\0\0\1\0", 5).payload());
    ok &=
        write(dir, "profile-short-values", LOG,
              Array().bytes(5, two, 2).text(4, "x").u32(6, 1).bytes(MAX_PORTS, two, 2).bytes(STATE, two, 0).payload());
    ok &=
        write(dir, "profile-long-texts", LOG,
              Array().u32(5, 1).text(4, std::string(200, 'q')).u32(6, 1).chars(DESC, std::string(300, 'd')).payload());
    Array many = profile();
    for (uint32_t i = 0; i < 70; ++i) // past the one-call decoder's bound of interfaces
        many.u32(IF_INDEX, 0x10000 + i);
    ok &= write(dir, "profile-many-interfaces", 0, many.payload());
    ok &= write(dir, "command", LOG,
                Array().text(14, "switchport").chars(15, "switchport mode trunk").u32(16, 42).u32(40, 1).payload());
    ok &= write(dir, "command-swapped", LOG, Array().text(15, "c").text(14, "n").u32(16, 1).payload());
    ok &= write(dir, "notice", LOG, Array().text(15, "shutdown").u32(5, 9).u32(40, 1).payload());
    ok &= write(dir, "notice-short-id", LOG, Array().chars(15, "mtu 9000").bytes(5, two, 2).payload());
    ok &=
        write(dir, "notice-step-fails", LOG | fail_at(2), Array().u32(5, 9).text(15, "shutdown").u32(5, 10).payload());
    ok &= write(dir, "empty", LOG, Array().payload());
    ok &= write(dir, "too-short", LOG, {0, 0, 0});
    // Thousands of TLVs after a profile header; a value at the 16-bit limit.
    ok &= write(dir, "profile-1000-tlvs", 0, profile().payload(), fillers(2));
    ok &= write(dir, "notice-near-limit-value", LOG, Array().u32(5, 9).payload(), BIG | (1 << 6));
    ok &= write(dir, "command-no-values", LOG,
                Array().text(14, "n").text(15, "c").u32(16, 1).u32(40, 1).payload(), NO_VALUE);

    // Each header TLV failing or refused in turn. The walk before each
    // decoder uses up one tlv_array_get_next call per TLV: the profile
    // header's calls are the 10th to 12th, the command header's the 6th to
    // 8th (after a refused profile header).
    for (unsigned n : {10u, 11u, 12u})
        ok &= write(dir, ("profile-header-step-" + std::to_string(n) + "-fails").c_str(), LOG | fail_at(n),
                    profile().payload());
    for (unsigned n : {6u, 7u, 8u})
        ok &= write(dir, ("command-header-step-" + std::to_string(n) + "-fails").c_str(), LOG | fail_at(n),
                    Array().text(14, "n").text(15, "c").u32(16, 1).u32(40, 1).payload());
    ok &= write(dir, "profile-type-too-short", LOG, Array().u32(5, 1).text(4, "p").bytes(6, two, 2).payload());
    ok &= write(dir, "command-second-not-cmd", LOG, Array().text(14, "n").text(16, "c").u32(16, 1).payload());
    ok &= write(dir, "command-third-not-number", LOG, Array().text(14, "n").text(15, "c").u32(17, 1).payload());

    if (argc == 3) {
        const std::string regress = argv[2];
        // Update/delete decode of tens of thousands of TLVs: linear.
        ok &= write(regress, "notice-65533-tlvs", 0, Array().u32(5, 9).text(15, "shutdown").payload(), fillers(4));
        ok &= write(regress, "notice-30000-tlvs-logged", LOG, Array().u32(5, 9).payload(), fillers(3));
        // Counts the iterator's 16 bits cannot hold, and the largest one.
        ok &= write(regress, "tlvs-65535", LOG, profile().payload(), fillers(5));
        ok &= write(regress, "tlvs-65536", LOG, profile().payload(), fillers(6));
        ok &= write(regress, "tlvs-65538", LOG, profile().payload(), fillers(7));
        // Steps answered without a value.
        ok &= write(regress, "steps-without-values", LOG, profile().payload(), NO_VALUE);
        ok &= write(regress, "notice-steps-without-values", LOG, Array().u32(5, 9).text(15, "x").payload(),
                    NO_VALUE);
        ok &= write(regress, "value-of-65535-bytes", LOG, profile().payload(), BIG);
    }
    if (!ok) {
        std::fprintf(stderr, "could not write the seeds into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
