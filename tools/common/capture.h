// SPDX-License-Identifier: Apache-2.0
// Capture files of notifications: libpcap files of link type DLT_USER0, one
// packet per notification, its receive time as the packet's time.
//
// Each packet is a capture header and the payload exactly as received. The
// header (all fields in network byte order; docs/capture-format.md):
//
//     0       1       2               4               8               12              16
//     +-------+-------+---------------+---------------+---------------+---------------+
//     |version|hdr len| flags         | sender uid    | missed        | payload len   |
//     +-------+-------+---------------+---------------+---------------+---------------+
//
//   version      CAPTURE_VERSION (1)
//   hdr len      bytes of header before the payload (16; a reader skips
//                what it does not know of a longer one)
//   flags        CAPTURE_FLAG_* (bit 0: the payload's TLV array fields are
//                little-endian, as on the capturing host)
//   sender uid   the sending process's user, CAPTURE_UID_UNKNOWN when not known
//   missed       notifications the transport says this subscriber missed
//                just before this one
//   payload len  bytes of payload after the header
#ifndef TESKROVA_TOOLS_CAPTURE_H
#define TESKROVA_TOOLS_CAPTURE_H

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pcap;
struct pcap_dumper;

namespace teskrova_tools {

constexpr int CAPTURE_LINKTYPE = 147; // DLT_USER0 (checked against pcap's in capture.cpp)
constexpr uint8_t CAPTURE_VERSION = 1;
constexpr uint8_t CAPTURE_HEADER_SIZE = 16;
constexpr uint16_t CAPTURE_FLAG_LITTLE_ENDIAN = 0x0001;
constexpr uint32_t CAPTURE_UID_UNKNOWN = 0xffffffffu;
// Room for the largest notification the transport carries, and its header.
constexpr uint32_t CAPTURE_SNAPLEN = 65536 + CAPTURE_HEADER_SIZE;

// Field offsets in the capture header.
namespace capture_field {
constexpr size_t VERSION = 0;
constexpr size_t HEADER_LEN = 1;
constexpr size_t FLAGS = 2;
constexpr size_t SENDER_UID = 4;
constexpr size_t MISSED = 8;
constexpr size_t PAYLOAD_LEN = 12;
} // namespace capture_field
static_assert(capture_field::HEADER_LEN == capture_field::VERSION + 1);
static_assert(capture_field::FLAGS == capture_field::HEADER_LEN + 1);
static_assert(capture_field::SENDER_UID == capture_field::FLAGS + 2);
static_assert(capture_field::MISSED == capture_field::SENDER_UID + 4);
static_assert(capture_field::PAYLOAD_LEN == capture_field::MISSED + 4);
static_assert(CAPTURE_HEADER_SIZE == capture_field::PAYLOAD_LEN + 4);

// One captured notification.
struct CaptureRecord {
    timeval time{};                           // receive time
    uint32_t sender_uid = CAPTURE_UID_UNKNOWN; // as the header says
    uint32_t missed = 0;
    uint16_t flags = 0;
    std::vector<unsigned char> payload;
};

// The flags a capture made on this host carries.
uint16_t capture_host_flags() noexcept;

// Writes a capture file. Every packet is flushed as it is written, so the
// file is complete after each; close() (or the destructor) closes it.
class CaptureWriter {
  public:
    CaptureWriter() = default;
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;
    ~CaptureWriter();

    // Creates (or truncates) `path`. False with a message in `error`.
    bool open(const std::string &path, std::string &error);
    // One packet: the header and `size` payload bytes (at most
    // CAPTURE_SNAPLEN - CAPTURE_HEADER_SIZE). False with a message.
    bool write(const timeval &time, uint32_t sender_uid, uint32_t missed, const void *payload, size_t size,
               std::string &error);
    // Flushes and closes; false with a message when the data did not reach
    // the file.
    bool close(std::string &error);
    bool is_open() const noexcept { return dumper_ != nullptr; }

  private:
    pcap *dead_ = nullptr;
    pcap_dumper *dumper_ = nullptr;
    std::string path_;
};

// Reads a capture file, packet by packet.
class CaptureReader {
  public:
    enum class Next { Record, End, Error };

    CaptureReader() = default;
    CaptureReader(const CaptureReader &) = delete;
    CaptureReader &operator=(const CaptureReader &) = delete;
    ~CaptureReader();

    // Opens `path`; refuses a file of another link type. False with a message.
    bool open(const std::string &path, std::string &error);
    // The next packet into `out`. A packet whose header is refused (too
    // short, another version, a header or payload length that does not match
    // the packet, a cut packet) is an Error with a message naming it.
    Next next(CaptureRecord &out, std::string &error);
    uint64_t packets() const noexcept { return packets_; }

  private:
    pcap *in_ = nullptr;
    uint64_t packets_ = 0;
};

// Decodes the capture header at the start of `data` (`size` bytes) into
// `out` (payload excluded) and sets `header_len`; false with a message when
// it is refused as CaptureReader::next() refuses it.
bool parse_capture_header(const unsigned char *data, size_t size, CaptureRecord &out, size_t &header_len,
                          std::string &error);

// What the library makes of a payload: 0 when the decoder of its kind
// (tesk_get_notif_kind) takes it (a profile notification decoded whole),
// else the code of the refusal (TESK_ERR_BAD_MESSAGE for a payload of
// unknown kind). The kind goes to *kind when `kind` is not null.
uint32_t notification_refusal(const void *payload, size_t size, uint32_t *kind = nullptr);

} // namespace teskrova_tools

#endif
