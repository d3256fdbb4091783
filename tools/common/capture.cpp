// SPDX-License-Identifier: Apache-2.0
// Capture files through libpcap: a "dead" handle of link type DLT_USER0 and
// a dumper to write, an offline handle to read.
#include "capture.h"

#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <bit>
#include <cstring>

#include "standin.h"
#include "teskrova.h"

namespace teskrova_tools {

// Turns notifications into capture packets and back, and asks the library whether it accepts a
// payload. On the way out, a 16-byte header is built in front of the payload and the packet goes
// through a pcap dumper that hangs on a dead handle. On the way in, each packet from an offline
// handle has its header checked against the packet's real size before the payload is copied out.
// Both directions share the field offsets and the byte-order helpers. A writer or reader must be
// opened before use, and the payload check at the end needs neither.
static_assert(CAPTURE_LINKTYPE == DLT_USER0);

namespace {

// Stores in network order, so 16 becomes the bytes 00 10 on any host. memcpy is used because a
// pointer into a packet promises no alignment.
void put16(unsigned char *p, uint16_t v) noexcept {
    const uint16_t n = htons(v);
    std::memcpy(p, &n, sizeof n);
}

void put32(unsigned char *p, uint32_t v) noexcept {
    const uint32_t n = htonl(v);
    std::memcpy(p, &n, sizeof n);
}

uint16_t get16(const unsigned char *p) noexcept {
    uint16_t n = 0;
    std::memcpy(&n, p, sizeof n);
    return ntohs(n);
}

uint32_t get32(const unsigned char *p) noexcept {
    uint32_t n = 0;
    std::memcpy(&n, p, sizeof n);
    return ntohl(n);
}

} // namespace

// Describes the payload alone: the header's own fields are in network order whatever this flag
// says.
uint16_t capture_host_flags() noexcept {
    return std::endian::native == std::endian::little ? CAPTURE_FLAG_LITTLE_ENDIAN : 0;
}

// ---- writing ----------------------------------------------------------------

CaptureWriter::~CaptureWriter() {
    // A destructor cannot report a failure, so a caller who needs to know that the data was
    // written calls close() first.
    std::string ignored;
    (void)close(ignored);
}

bool CaptureWriter::open(const std::string &path, std::string &error) {
    // Opening again ends the previous file first; an error from that close is dropped, so it does
    // not reach `error`.
    std::string ignored;
    (void)close(ignored);
    dead_ = pcap_open_dead(DLT_USER0, static_cast<int>(CAPTURE_SNAPLEN));
    if (dead_ == nullptr) {
        error = "cannot make a capture handle";
        return false;
    }
    dumper_ = pcap_dump_open(dead_, path.c_str());
    if (dumper_ == nullptr) {
        // The message is stored inside dead_, so it must be copied before the handle is closed.
        error = std::string("cannot create the capture file: ") + pcap_geterr(dead_);
        pcap_close(dead_);
        dead_ = nullptr;
        return false;
    }
    path_ = path;
    return true;
}

bool CaptureWriter::write(const timeval &time, uint32_t sender_uid, uint32_t missed, const void *payload,
                          size_t size, std::string &error) {
    if (dumper_ == nullptr) {
        error = "no capture file is open";
        return false;
    }
    // The limit is 65552 - 16 = 65536 payload bytes. Subtracting from the constant, rather than
    // adding the header to `size`, keeps a huge `size` from wrapping past the check.
    if (size > CAPTURE_SNAPLEN - CAPTURE_HEADER_SIZE) {
        error = "a payload of " + std::to_string(size) + " bytes is larger than a capture packet holds";
        return false;
    }
    std::vector<unsigned char> packet(CAPTURE_HEADER_SIZE + size);
    unsigned char *h = packet.data();
    h[capture_field::VERSION] = CAPTURE_VERSION;
    h[capture_field::HEADER_LEN] = CAPTURE_HEADER_SIZE;
    put16(h + capture_field::FLAGS, capture_host_flags());
    put32(h + capture_field::SENDER_UID, sender_uid);
    put32(h + capture_field::MISSED, missed);
    put32(h + capture_field::PAYLOAD_LEN, static_cast<uint32_t>(size));
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
        std::memcpy(h + CAPTURE_HEADER_SIZE, payload, size);

    pcap_pkthdr ph;
    std::memset(&ph, 0, sizeof ph);
    ph.ts = time;
    ph.caplen = static_cast<bpf_u_int32>(packet.size());
    // Equal lengths mark the packet as whole; CaptureReader::next() refuses one where they differ.
    ph.len = ph.caplen;
    pcap_dump(reinterpret_cast<u_char *>(dumper_), &ph, packet.data());
    // pcap_dump() returns nothing, so the flush is where a write error is looked for.
    if (pcap_dump_flush(dumper_) != 0) {
        error = "cannot write the capture file " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CaptureWriter::close(std::string &error) {
    bool ok = true;
    if (dumper_ != nullptr) {
        if (pcap_dump_flush(dumper_) != 0) {
            error = "cannot write the capture file " + path_ + ": " + std::strerror(errno);
            ok = false;
        }
        // pcap_dump_close() gives no result: an error of the final fclose
        // shows in the flush above, which leaves nothing buffered.
        pcap_dump_close(dumper_);
        dumper_ = nullptr;
    }
    // The dumper goes before the handle it was opened from. Both pointers end up null, so a
    // repeated close() does nothing and returns true.
    if (dead_ != nullptr) {
        pcap_close(dead_);
        dead_ = nullptr;
    }
    return ok;
}

// ---- reading ----------------------------------------------------------------

bool parse_capture_header(const unsigned char *data, size_t size, CaptureRecord &out, size_t &header_len,
                          std::string &error) {
    // The fixed fields first: version and length, then the rest.
    if (size < 2) {
        error = "the packet of " + std::to_string(size) + " bytes is shorter than a capture header";
        return false;
    }
    if (data[capture_field::VERSION] != CAPTURE_VERSION) {
        error = "capture header version " + std::to_string(data[capture_field::VERSION]) + " is not " +
                std::to_string(CAPTURE_VERSION);
        return false;
    }
    header_len = data[capture_field::HEADER_LEN];
    // The lower bound puts every fixed field inside the packet, so the reads below stay in range.
    // The upper bound keeps size - header_len from wrapping. A longer header is accepted: length
    // 20 in a 50-byte packet leaves 30 payload bytes.
    if (header_len < CAPTURE_HEADER_SIZE || header_len > size) {
        error = "capture header length " + std::to_string(header_len) + " does not fit the packet of " +
                std::to_string(size) + " bytes (at least " + std::to_string(CAPTURE_HEADER_SIZE) + ")";
        return false;
    }
    const uint32_t payload_len = get32(data + capture_field::PAYLOAD_LEN);
    if (payload_len != size - header_len) {
        error = "capture header says " + std::to_string(payload_len) + " payload bytes, the packet holds " +
                std::to_string(size - header_len);
        return false;
    }
    // `out` is touched only once every check has passed, while header_len may already be set on a
    // refusal.
    out.flags = get16(data + capture_field::FLAGS);
    out.sender_uid = get32(data + capture_field::SENDER_UID);
    out.missed = get32(data + capture_field::MISSED);
    return true;
}

CaptureReader::~CaptureReader() {
    if (in_ != nullptr)
        pcap_close(in_);
}

bool CaptureReader::open(const std::string &path, std::string &error) {
    char err[PCAP_ERRBUF_SIZE] = "";
    in_ = pcap_open_offline(path.c_str(), err);
    if (in_ == nullptr) {
        error = "cannot read the capture file " + path + ": " + err;
        return false;
    }
    if (pcap_datalink(in_) != DLT_USER0) {
        error = path + " is a capture of link type " + std::to_string(pcap_datalink(in_)) +
                ", not of notifications (" + std::to_string(DLT_USER0) + ", USER0)";
        pcap_close(in_);
        in_ = nullptr;
        return false;
    }
    return true;
}

CaptureReader::Next CaptureReader::next(CaptureRecord &out, std::string &error) {
    if (in_ == nullptr) {
        error = "no capture file is open";
        return Next::Error;
    }
    pcap_pkthdr *ph = nullptr;
    const u_char *data = nullptr;
    const int rc = pcap_next_ex(in_, &ph, &data);
    // For a capture file this code means the end was reached, not a failure.
    if (rc == PCAP_ERROR_BREAK)
        return Next::End;
    if (rc != 1) {
        // The failed packet has not been counted yet, hence the + 1.
        error = std::string("cannot read packet ") + std::to_string(packets_ + 1) + ": " + pcap_geterr(in_);
        return Next::Error;
    }
    // Counted before the checks, so a refused packet keeps its place in the numbering: if packet 3
    // is refused, the next one is still packet 4.
    ++packets_;
    const std::string where = "packet " + std::to_string(packets_) + ": ";
    if (ph->caplen != ph->len) {
        error = where + "cut to " + std::to_string(ph->caplen) + " of its " + std::to_string(ph->len) + " bytes";
        return Next::Error;
    }
    size_t header_len = 0;
    if (!parse_capture_header(data, ph->caplen, out, header_len, error)) {
        error = where + error;
        return Next::Error;
    }
    out.time = ph->ts;
    // pcap's buffer is valid only until the next read, so the record takes its own copy. Starting
    // at header_len also skips header bytes beyond the known 16.
    out.payload.assign(data + header_len, data + ph->caplen);
    return Next::Record;
}

// ---- what the library makes of a payload -------------------------------------

namespace {

tesk_rc message_refusal(const nubo_msg *msg, uint32_t *kind) {
    tesk_rc rc = tesk_get_notif_kind(msg, kind);
    if (rc != 0)
        return rc;
    switch (*kind) {
    case TESK_NOTIF_KIND_PROFILE: {
        // The kind looks at the header only: the whole decode may still
        // refuse an attribute.
        tesk_profile_notification whole;
        return tesk_decode_profile_notification(msg, &whole);
    }
    case TESK_NOTIF_KIND_COMMAND: {
        // The header, then every further TLV: a failed step refuses it.
        tesk_notif_iter it;
        tesk_cmd_info cmd;
        rc = tesk_get_notif_iter(msg, &it);
        if (rc == 0)
            rc = tesk_iter_get_cmd_info(&it, &cmd);
        uint16_t type = 0;
        while (rc == 0)
            rc = tesk_iter_next(&it, &type);
        return rc == TESK_ITER_END ? 0 : rc;
    }
    case TESK_NOTIF_KIND_UPDATE_DELETE: {
        tesk_update_delete_notice notice;
        return tesk_decode_update_delete_notification(msg, &notice);
    }
    default:
        return TESK_ERR_BAD_MESSAGE;
    }
}

} // namespace

uint32_t notification_refusal(const void *payload, size_t size, uint32_t *kind) {
    uint32_t ignored = 0;
    if (kind == nullptr)
        kind = &ignored;
    *kind = TESK_NOTIF_KIND_UNKNOWN;
    // The message takes a 32-bit size. Without this check the cast would shorten the payload
    // silently: 4294967300 bytes would become 4.
    if (size > UINT32_MAX)
        return TESK_ERR_BAD_MESSAGE;
    nubo_msg *msg = standin_msg_new(payload, static_cast<uint32_t>(size));
    if (msg == nullptr)
        return TESK_ERR_NO_MEMORY;
    // The code is held in a local so that the message is freed on every outcome, refusals
    // included.
    const tesk_rc rc = message_refusal(msg, kind);
    standin_msg_free(msg);
    return rc;
}

} // namespace teskrova_tools
