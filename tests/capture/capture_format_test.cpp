// SPDX-License-Identifier: Apache-2.0
// The capture file's reader and writer: what is written reads back as it
// was, and every packet header the reader refuses, with its message.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"

namespace {

using namespace teskrova_tools;
namespace fs = std::filesystem;

// The process id goes into the name, so test processes running at the same time don't overwrite
// each other's files. The call only builds the path. A test that creates the file removes it at
// its end.
fs::path scratch(const std::string &name) {
    return fs::temp_directory_path() / ("teskrova-capture-" + std::to_string(getpid()) + "-" + name);
}

// The result has CAPTURE_HEADER_SIZE bytes whatever `len` says, and no payload. A test can
// therefore state a length that disagrees with the packet, or append the payload itself. Fields
// not set here stay zero.
std::vector<unsigned char> header(uint8_t version, uint8_t len, uint32_t payload_len) {
    std::vector<unsigned char> h(CAPTURE_HEADER_SIZE, 0);
    h[0] = version;
    h[1] = len;
    // The payload length lies in the packet in network byte order. Copying the host's value on a
    // little-endian machine would make a length of 2 read as 33554432.
    const uint32_t n = htonl(payload_len);
    std::memcpy(h.data() + capture_field::PAYLOAD_LEN, &n, 4);
    return h;
}

TEST(CaptureFile, WhatIsWrittenReadsBack) {
    const fs::path path = scratch("roundtrip.pcap");
    // The sizes are the edges of what a record may hold: nothing, a few bytes, and 65536, the
    // largest payload the writer takes.
    const std::vector<std::vector<unsigned char>> payloads = {{}, {1, 2, 3}, std::vector<unsigned char>(65536, 0xab)};
    {
        CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.open(path, error)) << error;
        uint32_t n = 0;
        for (const auto &p : payloads) {
            // Time, uid and missed count all derive from `n`, so a swapped field or record shows.
            // The third record has 1700000002 s, 2000 us, uid 1002 and missed 2.
            const timeval t{1700000000 + n, static_cast<suseconds_t>(n * 1000)};
            ASSERT_TRUE(w.write(t, 1000 + n, n, p.data(), p.size(), error)) << error;
            ++n;
        }
        // One byte over the limit is refused. The refusal must leave no partial packet behind,
        // which the End after three records confirms below.
        const std::vector<unsigned char> too_big(65537);
        EXPECT_FALSE(w.write(timeval{}, 0, 0, too_big.data(), too_big.size(), error));
        ASSERT_TRUE(w.close(error)) << error;
    }
    CaptureReader r;
    std::string error;
    ASSERT_TRUE(r.open(path, error)) << error;
    CaptureRecord rec;
    for (uint32_t n = 0; n < payloads.size(); ++n) {
        ASSERT_EQ(r.next(rec, error), CaptureReader::Next::Record) << error;
        EXPECT_EQ(rec.payload, payloads[n]);
        EXPECT_EQ(rec.sender_uid, 1000 + n);
        EXPECT_EQ(rec.missed, n);
        // The flags are not an argument of `write`: the writer puts in the host's own, so the test
        // compares with the same function.
        EXPECT_EQ(rec.flags, capture_host_flags());
        EXPECT_EQ(rec.time.tv_sec, 1700000000 + n);
        EXPECT_EQ(rec.time.tv_usec, n * 1000);
    }
    EXPECT_EQ(r.next(rec, error), CaptureReader::Next::End);
    fs::remove(path);
}

TEST(CaptureFile, RefusedHeaders) {
    struct Case {
        const char *what;
        std::vector<unsigned char> packet;
        const char *message;
    };
    // The stated length of 20 covers the 16 bytes of `header` and four more, then two payload
    // bytes follow: 22 in all, so the packet fits its header.
    std::vector<unsigned char> longer = header(1, 20, 2);
    longer.insert(longer.end(), {0, 0, 0, 0, 7, 8});
    std::vector<unsigned char> ok = header(1, 16, 2);
    ok.insert(ok.end(), {7, 8});
    const Case cases[] = {
        {"one byte", {1}, "shorter than a capture header"},
        {"another version", header(2, 16, 0), "version 2 is not 1"},
        {"a short header", header(1, 15, 0), "length 15 does not fit"},
        {"a header past the packet", header(1, 17, 0), "length 17 does not fit"},
        {"a payload length that does not match", header(1, 16, 1), "says 1 payload bytes, the packet holds 0"},
    };
    // Only a part of each message is compared, so wording around it may change without breaking
    // the table.
    for (const Case &c : cases) {
        CaptureRecord rec;
        size_t len = 0;
        std::string error;
        EXPECT_FALSE(parse_capture_header(c.packet.data(), c.packet.size(), rec, len, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    // A longer header of a later writer: its length says where the payload is.
    CaptureRecord rec;
    size_t len = 0;
    std::string error;
    ASSERT_TRUE(parse_capture_header(longer.data(), longer.size(), rec, len, error)) << error;
    EXPECT_EQ(len, 20u);
    ASSERT_TRUE(parse_capture_header(ok.data(), ok.size(), rec, len, error)) << error;
    EXPECT_EQ(len, 16u);
}

TEST(CaptureFile, ReaderRefusesOtherFilesAndCutPackets) {
    // A capture of another link type.
    const fs::path eth = scratch("ethernet.pcap");
    // A dead handle needs no device and serves only to give the file its link type. No packet is
    // written, so the refusal must come from `open`, not from `next`.
    pcap_t *dead = pcap_open_dead(DLT_EN10MB, 100);
    pcap_dumper_t *d = pcap_dump_open(dead, eth.c_str());
    ASSERT_NE(d, nullptr);
    pcap_dump_close(d);
    pcap_close(dead);
    CaptureReader r;
    std::string error;
    EXPECT_FALSE(r.open(eth, error));
    EXPECT_NE(error.find("link type 1, not of notifications"), std::string::npos) << error;
    // The same reader is opened again after a refusal, so a failed `open` must leave it usable.
    EXPECT_FALSE(r.open(scratch("missing.pcap"), error));
    EXPECT_NE(error.find("cannot read the capture file"), std::string::npos) << error;
    fs::remove(eth);

    // A packet cut by a shorter snapshot, and one whose header is refused:
    // errors naming the packet.
    const fs::path cut = scratch("cut.pcap");
    // The snapshot length of 65552 is the 16-byte header plus the largest payload, 65536.
    dead = pcap_open_dead(DLT_USER0, 65552);
    d = pcap_dump_open(dead, cut.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<unsigned char> p = header(1, 16, 4);
    p.insert(p.end(), {1, 2, 3, 4});
    pcap_pkthdr ph{};
    // `caplen` is what pcap stores and `len` what the packet had. Storing 18 of 20 bytes loses the
    // last two of the payload.
    ph.caplen = 18;
    ph.len = 20;
    pcap_dump(reinterpret_cast<u_char *>(d), &ph, p.data());
    // The second packet is stored whole, so its version byte is the only reason left to refuse it.
    p[0] = 9;
    ph.caplen = ph.len = 20;
    pcap_dump(reinterpret_cast<u_char *>(d), &ph, p.data());
    pcap_dump_close(d);
    pcap_close(dead);
    ASSERT_TRUE(r.open(cut, error)) << error;
    CaptureRecord rec;
    EXPECT_EQ(r.next(rec, error), CaptureReader::Next::Error);
    EXPECT_EQ(error, "packet 1: cut to 18 of its 20 bytes");
    // An error does not end the reading: the next call goes on to the second packet, and the
    // packet number counts the refused one.
    EXPECT_EQ(r.next(rec, error), CaptureReader::Next::Error);
    EXPECT_EQ(error, "packet 2: capture header version 9 is not 1");
    fs::remove(cut);
}

} // namespace
