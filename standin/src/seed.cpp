// SPDX-License-Identifier: Apache-2.0
// The publisher's side: store keys and records in the publishing daemon's
// byte format, put into "tesk_rova" of the current context. Built here from
// the layouts alone, independently of libteskrova's key builders.
#include <arpa/inet.h>

#include "internal.h"
#include "standin_seed.h"

using namespace standin;

namespace {

// Every key is a fixed block of 200 bytes: the kind letter in byte 0, the payload from byte 8 and
// zeros elsewhere. The full block is handed to the store, so a byte left uncleared would make a
// different key.
constexpr size_t KEY_SIZE = 200;
constexpr size_t KEY_PAYLOAD = 8;
constexpr size_t TEXT_SIZE = 128;
constexpr size_t CMD_HEAD = 272;   // the TLV area of a command record starts here
// A command with no TLVs ends at 272 and is padded to 304 bytes. The area outgrows that minimum
// only past 32 bytes, so 40 bytes of TLVs give a record of 312.
constexpr size_t CMD_RECORD = 304; // shortest command record

void put_be32(void *p, uint32_t v) {
    store_u32(p, htonl(v));
}

// At most 127 characters of `text` (null: empty), NUL and zero fill, into a
// 128-byte field.
void put_text(void *field, const char *text) {
    char *dst = static_cast<char *>(field);
    // The fill also supplies the terminator: the loop below stops after index 126, so byte 127
    // stays zero even for longer text.
    std::memset(dst, 0, TEXT_SIZE);
    if (text != nullptr)
        for (size_t i = 0; i + 1 < TEXT_SIZE && text[i] != '\0'; ++i)
            dst[i] = text[i];
}

// Clears the whole key before setting the kind, so a buffer that held another key can be reused
// without leftovers.
void key_start(uint8_t key[200], char kind) {
    std::memset(key, 0, KEY_SIZE);
    key[0] = static_cast<uint8_t>(kind);
}

// Zero means the record was put. The lengths are narrowed to 32 bits, which loses nothing here
// because they come from fixed sizes or from 32-bit record sizes.
int put(const void *key, size_t key_len, const void *rec, size_t rec_len) {
    return standin_put(key, static_cast<uint32_t>(key_len), rec, static_cast<uint32_t>(rec_len));
}

// A TLV area holding one TLV of `len` value bytes; snprintf-style size.
uint32_t one_tlv_area(void *buf, uint32_t size, uint16_t type, const void *value, uint16_t len) {
    // `room` is what the TLV itself takes, with its 4-byte header and the length data_size gives
    // its value. The array's own 4 leading bytes are counted only in `total`, while tlv_add is
    // given `room`.
    const uint32_t room = 4 + data_size(len);
    const uint32_t total = 4 + room;
    if (buf == nullptr || size < total)
        return total;
    // The area must start as an empty, zero-filled array before tlv_add puts the entry in. If that
    // fails the result is 0, which put_cmd_area turns into -1.
    std::memset(buf, 0, total);
    return tlv_add(buf, room, type, len, value) == 0 ? total : 0;
}

// Puts a command whose TLV area is `area` (built by an encoder that gave
// `n`, 0 for none possible).
int put_cmd_area(uint32_t profile_id, const char *name, const std::vector<uint8_t> &area, uint32_t n) {
    if (n == 0)
        return -1;
    return standin_seed_cmd(profile_id, name, "", 0, area.data(), n);
}

} // namespace

extern "C" {

void standin_key_profile(uint8_t key[200], uint32_t profile_id) {
    key_start(key, 'e');
    put_be32(key + KEY_PAYLOAD, profile_id);
}

void standin_key_intf(uint8_t key[200], uint32_t if_index) {
    key_start(key, 'f');
    // The interface index goes through to_wire, not put_be32, here and in the records, so that key
    // and record hold it in the same form.
    store_u32(key + KEY_PAYLOAD, to_wire(if_index));
}

void standin_key_profile_name(uint8_t key[200], const char *name) {
    key_start(key, 'h');
    put_text(key + KEY_PAYLOAD, name);
}

void standin_key_profile_intfs(uint8_t key[200], uint32_t profile_id) {
    key_start(key, 'i');
    put_be32(key + KEY_PAYLOAD, profile_id);
}

void standin_key_cmd(uint8_t key[200], const char *name, uint32_t profile_id) {
    key_start(key, 'g');
    // The name field fills bytes 8 to 135, which is why the two numbers follow at 136 and 140. The
    // same name under two profiles gives two keys.
    put_text(key + KEY_PAYLOAD, name);
    put_be32(key + 136, 1);
    put_be32(key + 140, profile_id);
}

void standin_profile_record(tesk_rova_profile *rec, const standin_profile *p) {
    if (rec == nullptr || p == nullptr)
        return;
    unsigned char *r = reinterpret_cast<unsigned char *>(rec);
    // Clearing the record first gives the bytes between and after the fields a fixed value. The
    // state is a single byte, so it is stored without any byte order conversion.
    std::memset(r, 0, sizeof *rec);
    put_be32(r + offsetof(tesk_rova_profile, profile_id), p->profile_id);
    put_text(r + offsetof(tesk_rova_profile, name), p->name);
    put_text(r + offsetof(tesk_rova_profile, description), p->description);
    put_be32(r + offsetof(tesk_rova_profile, max_port), p->max_port);
    put_be32(r + offsetof(tesk_rova_profile, aux), p->aux);
    put_be32(r + offsetof(tesk_rova_profile, type), p->type);
    r[offsetof(tesk_rova_profile, state)] = p->state;
    put_be32(r + offsetof(tesk_rova_profile, min_port), p->min_port);
}

void standin_name_record(uint8_t rec[12], uint32_t profile_id) {
    std::memset(rec, 0, sizeof(tesk_rova_name_rec));
    put_be32(rec + offsetof(tesk_rova_name_rec, profile_id), profile_id);
}

void standin_intf_record(uint8_t rec[36], uint32_t if_index, uint32_t profile_id) {
    std::memset(rec, 0, sizeof(tesk_rova_intf));
    store_u32(rec + offsetof(tesk_rova_intf, if_index), to_wire(if_index));
    put_be32(rec + offsetof(tesk_rova_intf, profile_id), profile_id);
}

uint32_t standin_intf_list_record(void *buf, uint32_t size, const uint32_t *if_index, uint32_t count) {
    if (if_index == nullptr && count != 0)
        return 0;
    // Computed in 64 bits because 0x40000000 entries of 4 bytes would wrap a 32-bit size to zero.
    // A count of 0 is valid and gives the head alone, even with a null `if_index`.
    const uint64_t total = sizeof(tesk_rova_intf_list) + uint64_t{count} * 4;
    if (total > UINT32_MAX)
        return 0;
    // Without a large enough buffer nothing is written and the needed size is returned, so callers
    // ask once with null and then again with a buffer of that size.
    if (buf == nullptr || size < total)
        return static_cast<uint32_t>(total);
    uint8_t *rec = static_cast<uint8_t *>(buf);
    // Only the head needs clearing, as the loop writes all the bytes after it.
    std::memset(rec, 0, sizeof(tesk_rova_intf_list));
    put_be32(rec + offsetof(tesk_rova_intf_list, count), count);
    for (uint32_t i = 0; i < count; ++i)
        store_u32(rec + sizeof(tesk_rova_intf_list) + size_t{i} * 4, to_wire(if_index[i]));
    return static_cast<uint32_t>(total);
}

uint32_t standin_cmd_record(void *buf, uint32_t size, const char *name, const char *cmd, uint32_t no_form,
                            const void *tlvs, uint32_t tlvs_size) {
    // The size depends on `tlvs_size` alone, since both texts have fixed fields. The sum is 64-bit
    // so that a huge area is refused below and cannot wrap.
    const uint64_t want = CMD_HEAD + uint64_t{tlvs_size};
    const uint64_t total = want < CMD_RECORD ? CMD_RECORD : want;
    if (total > UINT32_MAX)
        return 0;
    if (buf == nullptr || size < total)
        return static_cast<uint32_t>(total);
    uint8_t *rec = static_cast<uint8_t *>(buf);
    std::memset(rec, 0, static_cast<size_t>(total));
    put_text(rec + offsetof(tesk_rova_cmd, name), name);
    put_text(rec + offsetof(tesk_rova_cmd, cmd), cmd);
    put_be32(rec + offsetof(tesk_rova_cmd, no_form), no_form);
    // A null `tlvs` leaves the area zero-filled: an empty TLV array.
    if (tlvs != nullptr && tlvs_size != 0)
        std::memcpy(rec + CMD_HEAD, tlvs, tlvs_size);
    return static_cast<uint32_t>(total);
}

uint32_t standin_cmd_tlvs_u32(void *buf, uint32_t size, uint32_t value) {
    uint8_t v[4];
    put_be32(v, value);
    return one_tlv_area(buf, size, TESK_TLV_CMD_U32, v, sizeof v);
}

uint32_t standin_cmd_tlvs_vlan_ranges(void *buf, uint32_t size, uint32_t value_size, const tesk_vlan_range *ranges,
                                      uint32_t count) {
    if (ranges == nullptr && count != 0)
        return 0;
    // The value must fit a TLV's 16-bit length.
    const uint64_t len = sizeof(tesk_vlan_range_value) + uint64_t{count} * sizeof(tesk_vlan_range);
    // With the 8-byte head and 8-byte pairs written below, 8190 ranges make 65528 bytes and pass,
    // while 8191 make 65536 and are refused.
    if (len > UINT16_MAX)
        return 0;
    return guarded(0u, [&] {
        std::vector<uint8_t> v(static_cast<size_t>(len));
        // `value_size` is stored as the caller gives it and is not checked against the real
        // length, so a test can pass a value that disagrees with it.
        put_be32(v.data(), value_size);
        put_be32(v.data() + 4, count);
        for (uint32_t i = 0; i < count; ++i) {
            put_be32(v.data() + 8 + size_t{i} * 8, ranges[i].lower);
            put_be32(v.data() + 12 + size_t{i} * 8, ranges[i].upper);
        }
        return one_tlv_area(buf, size, TESK_TLV_CMD_VLAN_RANGES, v.data(), static_cast<uint16_t>(len));
    });
}

int standin_seed_profile(const standin_profile *p) {
    if (p == nullptr)
        return -1;
    uint8_t key[KEY_SIZE];
    tesk_rova_profile rec;
    standin_profile_record(&rec, p);
    standin_key_profile(key, p->profile_id);
    if (put(key, sizeof key, &rec, sizeof rec) != 0)
        return -1;
    // A profile without a name gets its own record but no name record.
    if (p->name == nullptr || p->name[0] == '\0')
        return 0;
    uint8_t name_rec[sizeof(tesk_rova_name_rec)];
    standin_name_record(name_rec, p->profile_id);
    // The key buffer is reused for the name record, which leads from the name back to the
    // profile's id. If this second put fails, the error is returned and the profile record already
    // put is not taken back here.
    standin_key_profile_name(key, p->name);
    return put(key, sizeof key, name_rec, sizeof name_rec);
}

int standin_seed_intf(uint32_t if_index, uint32_t profile_id) {
    uint8_t key[KEY_SIZE];
    uint8_t rec[sizeof(tesk_rova_intf)];
    standin_intf_record(rec, if_index, profile_id);
    standin_key_intf(key, if_index);
    return put(key, sizeof key, rec, sizeof rec);
}

int standin_seed_profile_intfs(uint32_t profile_id, const uint32_t *if_index, uint32_t count) {
    // The first call only measures. Its 0, for a null list with a count or for a size past 32
    // bits, ends the work before anything is allocated.
    const uint32_t n = standin_intf_list_record(nullptr, 0, if_index, count);
    if (n == 0)
        return -1;
    return guarded(-1, [&] {
        std::vector<uint8_t> rec(n);
        standin_intf_list_record(rec.data(), n, if_index, count);
        uint8_t key[KEY_SIZE];
        standin_key_profile_intfs(key, profile_id);
        return put(key, sizeof key, rec.data(), rec.size());
    });
}

int standin_seed_cmd(uint32_t profile_id, const char *name, const char *cmd, uint32_t no_form, const void *tlvs,
                     uint32_t tlvs_size) {
    const uint32_t n = standin_cmd_record(nullptr, 0, name, cmd, no_form, tlvs, tlvs_size);
    if (n == 0)
        return -1;
    return guarded(-1, [&] {
        std::vector<uint8_t> rec(n);
        standin_cmd_record(rec.data(), n, name, cmd, no_form, tlvs, tlvs_size);
        uint8_t key[KEY_SIZE];
        // The key takes the same name as the record and cuts it the same way, at 127 characters,
        // so the two agree for long names too.
        standin_key_cmd(key, name, profile_id);
        return put(key, sizeof key, rec.data(), rec.size());
    });
}

int standin_seed_cmd_u32(uint32_t profile_id, const char *name, uint32_t value) {
    return guarded(-1, [&] {
        std::vector<uint8_t> area(standin_cmd_tlvs_u32(nullptr, 0, value));
        // The encoder runs while the arguments are evaluated, so `area` is filled before
        // put_cmd_area reads it through its reference.
        return put_cmd_area(profile_id, name, area,
                            standin_cmd_tlvs_u32(area.data(), static_cast<uint32_t>(area.size()), value));
    });
}

int standin_seed_cmd_vlan_ranges(uint32_t profile_id, const char *name, uint32_t size, const tesk_vlan_range *ranges,
                                 uint32_t count) {
    // `size` is not a buffer size here: it is the number stored at the start of the value. The
    // buffer's size is `n`.
    const uint32_t n = standin_cmd_tlvs_vlan_ranges(nullptr, 0, size, ranges, count);
    if (n == 0)
        return -1;
    return guarded(-1, [&] {
        std::vector<uint8_t> area(n);
        return put_cmd_area(profile_id, name, area,
                            standin_cmd_tlvs_vlan_ranges(area.data(), n, size, ranges, count));
    });
}

} // extern "C"
