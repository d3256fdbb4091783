// SPDX-License-Identifier: Apache-2.0
// Notification payloads as the publisher sends them: a TLV array built with
// the TLV array library (numbers in network order), wrapped in a received
// message of the stand-in transport.
#ifndef TESK_TEST_NOTIF_BUILDER_H
#define TESK_TEST_NOTIF_BUILDER_H

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "standin.h"

namespace tesk_test {

using MsgPtr = std::unique_ptr<nubo_msg, decltype(&standin_msg_free)>;

class Payload {
  public:
    Payload() : buf_(4096, 0) {}

    Payload &bytes(uint16_t type, const void *value, uint16_t len) {
        EXPECT_EQ(tlv_array_add(buf_.data(), static_cast<uint32_t>(buf_.size() - 4), type, len, value, 1), 0u);
        return *this;
    }
    Payload &u32(uint16_t type, uint32_t host) {
        const uint32_t net = htonl(host);
        return bytes(type, &net, sizeof net);
    }
    Payload &byte(uint16_t type, uint8_t v) { return bytes(type, &v, 1); }
    // The text and its NUL.
    Payload &text(uint16_t type, const std::string &s) {
        return bytes(type, s.c_str(), static_cast<uint16_t>(s.size() + 1));
    }
    // The text without a NUL.
    Payload &chars(uint16_t type, const std::string &s) {
        return bytes(type, s.data(), static_cast<uint16_t>(s.size()));
    }

    const unsigned char *data() const { return buf_.data(); }
    // Size of the whole array.
    uint32_t size() const { return tlv_array_size(buf_.data(), 1); }

    // A message whose payload is the array, `cut` bytes short of its end.
    MsgPtr msg(uint32_t cut = 0) const { return raw_msg(buf_.data(), size() - cut); }

    static MsgPtr raw_msg(const void *payload, uint32_t size) {
        return MsgPtr(standin_msg_new(payload, size), &standin_msg_free);
    }

  private:
    std::vector<unsigned char> buf_;
};

// The network-order bytes of a number, as a value to compare with.
inline std::vector<unsigned char> be32_bytes(uint32_t host) {
    const uint32_t net = htonl(host);
    std::vector<unsigned char> v(4);
    std::memcpy(v.data(), &net, 4);
    return v;
}

} // namespace tesk_test

#endif // TESK_TEST_NOTIF_BUILDER_H
