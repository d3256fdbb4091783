// SPDX-License-Identifier: Apache-2.0
// A second platform for the tests of teskrova-platform-check, written from
// teskrova_platform.h and the library's contract alone, apart from the
// stand-in: the store is one sorted vector of key and record copies,
// seeded at load with a few keys of every kind (unless
// SORTED_PLATFORM_STORE=empty); a TLV array is a 32-bit count of used bytes
// followed by the TLVs, each a 16-bit type, a 16-bit length and the value
// padded to 4 bytes; tlv_array_add reads `room` as the space for the one
// TLV it adds. Nothing is published: it has no publisher side.
//
// SORTED_PLATFORM_FAULT plants one fault:
//   count-off-by-one   tlv_array_count of a non-empty array answers one more
//   walk-out-of-order  rova_getnext swaps each pair of keys after the start
//   datum-freed-early  halm_rova_get_name overwrites what the last store
//                      call handed out
//   add-ignores-room   tlv_array_add never looks at `room` and writes an
//                      end mark after the TLV it adds
//   crash              tlv_array_find of an absent type dereferences null
//   hang               rova_read of an absent key never returns
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "teskrova_platform.h"
#include "teskrova_records.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t ERR_END = 0x40480101u;  // a step past the last key
constexpr uint32_t ERR_FULL = 0x40480102u; // the TLV does not fit its room
constexpr uint32_t ERR_NONE = 0x40480103u; // no such TLV

std::string fault() {
    static const std::string f = [] {
        const char *e = std::getenv("SORTED_PLATFORM_FAULT");
        return std::string(e != nullptr ? e : "");
    }();
    return f;
}

// ---- TLV arrays -------------------------------------------------------------

uint32_t pad4(uint32_t n) {
    return (n + 3u) & ~3u;
}

uint32_t used_of(const void *array) {
    uint32_t used = 0;
    std::memcpy(&used, array, sizeof used);
    return used;
}

// The TLV at offset `at` of the TLV area: its type, length and value.
const unsigned char *tlv_at(const void *array, uint32_t at, uint16_t *type, uint16_t *len) {
    const auto *p = static_cast<const unsigned char *>(array) + 4 + at;
    std::memcpy(type, p, 2);
    std::memcpy(len, p + 2, 2);
    return p + 4;
}

void add_tlv(unsigned char *array, uint16_t type, uint16_t len, const void *value) {
    const uint32_t used = used_of(array);
    unsigned char *p = array + 4 + used;
    std::memcpy(p, &type, 2);
    std::memcpy(p + 2, &len, 2);
    if (len != 0)
        std::memcpy(p + 4, value, len);
    const uint32_t now = used + 4 + pad4(len);
    std::memcpy(array, &now, sizeof now);
}

// ---- the store ----------------------------------------------------------------

struct Record {
    Bytes key;
    Bytes rec;
};

bool key_less(const Bytes &a, const Bytes &b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

Bytes key_of(char kind, const void *at8, size_t n) {
    Bytes k(TESK_KEY_SIZE, 0);
    k[0] = static_cast<unsigned char>(kind);
    std::memcpy(&k[8], at8, n);
    return k;
}

template <class T> Bytes bytes_of(const T &r) {
    const auto *p = reinterpret_cast<const unsigned char *>(&r);
    return Bytes(p, p + sizeof r);
}

void seed_profile(std::vector<Record> &s, uint32_t id, const char *name, uint32_t if_index) {
    const uint32_t wire_id = htonl(id);
    tesk_rova_profile p{};
    p.profile_id = wire_id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    s.push_back({key_of(TESK_KEY_PROFILE, &wire_id, 4), bytes_of(p)});
    tesk_rova_name_rec n{};
    n.profile_id = wire_id;
    s.push_back({key_of(TESK_KEY_PROFILE_NAME, name, std::strlen(name)), bytes_of(n)});
    Bytes list(20 + 4, 0);
    const uint32_t one = htonl(1), port = ifidx_to_wire(if_index);
    std::memcpy(&list[0], &one, 4);
    std::memcpy(&list[20], &port, 4);
    s.push_back({key_of(TESK_KEY_PROFILE_INTFS, &wire_id, 4), list});
    tesk_rova_intf i{};
    i.if_index = port;
    i.profile_id = wire_id;
    s.push_back({key_of(TESK_KEY_INTF, &port, 4), bytes_of(i)});
}

void seed_cmd(std::vector<Record> &s, const char *name, uint32_t container, uint32_t value) {
    Bytes key = key_of(TESK_KEY_CMD, name, std::strlen(name));
    const uint32_t one = htonl(1), owner = htonl(container), v = htonl(value);
    std::memcpy(&key[136], &one, 4);
    std::memcpy(&key[140], &owner, 4);
    Bytes rec(272 + 64, 0);
    std::memcpy(&rec[0], name, std::strlen(name));
    add_tlv(&rec[272], TESK_TLV_CMD_U32, 4, &v);
    s.push_back({key, rec});
}

std::vector<Record> &store_records() {
    static std::vector<Record> s = [] {
        std::vector<Record> r;
        const char *e = std::getenv("SORTED_PLATFORM_STORE");
        if (e != nullptr && std::string(e) == "empty")
            return r;
        seed_profile(r, 0x0100000au, "uplinks", 0x10001u);
        seed_profile(r, 0x02000001u, "access", 0x10002u);
        seed_profile(r, 0xff000001u, "servers", 0x20001u);
        seed_cmd(r, "switchport_mode_ethernet", 0x0100000au, 2);
        seed_cmd(r, "switchport_mode_portchannel", 0x02000001u, 1);
        seed_cmd(r, "switchport_access_vlan", 0x02000001u, 10);
        std::sort(r.begin(), r.end(), [](const Record &a, const Record &b) { return key_less(a.key, b.key); });
        return r;
    }();
    return s;
}

// The one iterator: where it started and how many steps it took.
size_t it_start = 0, it_step = 0;

// What the last store call handed out: copies, valid until the next one.
Bytes held_key, held_rec;
rova_datum out_key, out_rec;

size_t position() {
    size_t k = it_step;
    // walk-out-of-order: steps 1 and 2 swapped, 3 and 4, ..., while both exist.
    if (fault() == "walk-out-of-order" && k != 0) {
        const size_t n = store_records().size();
        if (k % 2 == 1 && it_start + k + 1 < n)
            ++k;
        else if (k % 2 == 0 && it_start + k < n)
            --k;
    }
    return it_start + k;
}

uint32_t hand_out(rova_datum **key_pp, rova_datum **rec_pp) {
    const std::vector<Record> &s = store_records();
    const size_t at = position();
    if (at >= s.size()) {
        *key_pp = nullptr;
        *rec_pp = nullptr;
        return ERR_END;
    }
    held_key = s[at].key;
    held_rec = s[at].rec;
    out_key = {held_key.data(), static_cast<uint32_t>(held_key.size())};
    out_rec = {held_rec.data(), static_cast<uint32_t>(held_rec.size())};
    *key_pp = &out_key;
    *rec_pp = &out_rec;
    return 0;
}

Bytes key_bytes(const rova_datum *key) {
    const auto *p = static_cast<const unsigned char *>(key->data);
    return Bytes(p, p + key->len);
}

} // namespace

extern "C" {

rova_datum *rova_read(const char *, rova_datum *key, uint32_t *err_p) {
    const std::vector<Record> &s = store_records();
    const Bytes k = key_bytes(key);
    auto it = std::lower_bound(s.begin(), s.end(), k, [](const Record &r, const Bytes &b) { return key_less(r.key, b); });
    if (it == s.end() || it->key != k) {
        while (fault() == "hang")
            pause();
        *err_p = ROVA_ERR_NO_KEY;
        return nullptr;
    }
    held_rec = it->rec;
    out_rec = {held_rec.data(), static_cast<uint32_t>(held_rec.size())};
    *err_p = 0;
    return &out_rec;
}

uint32_t rova_iterator_init(const char *, rova_datum *key) {
    const std::vector<Record> &s = store_records();
    const Bytes k = key_bytes(key);
    it_start = static_cast<size_t>(
        std::lower_bound(s.begin(), s.end(), k, [](const Record &r, const Bytes &b) { return key_less(r.key, b); }) -
        s.begin());
    it_step = 0;
    return 0;
}

uint32_t rova_getkey(const char *, rova_datum **key_pp, rova_datum **rec_pp) {
    return hand_out(key_pp, rec_pp);
}

uint32_t rova_getnext(const char *, rova_datum **key_pp, rova_datum **rec_pp) {
    ++it_step;
    return hand_out(key_pp, rec_pp);
}

const char *halm_rova_get_name(uint16_t, const char *name) {
    if (fault() == "datum-freed-early") {
        std::fill(held_key.begin(), held_key.end(), 0xdd);
        std::fill(held_rec.begin(), held_rec.end(), 0xdd);
    }
    return name;
}

uint32_t halm_rova_publisher_lib_init(const halm_rova_publisher_reg *reg) {
    return reg != nullptr ? 0 : ERR_NONE;
}

uint32_t halm_rova_subscriber_init(const halm_rova_subscriber_reg *reg) {
    return reg != nullptr ? 0 : ERR_NONE;
}

struct nubo_msg {
    unsigned char *payload;
    uint32_t size;
};

void *halm_rova_msg_payload_get(const nubo_msg *msg) {
    return msg->payload;
}

uint32_t nubo_payload_size(const nubo_msg *msg) {
    return msg->size;
}

const char *err_to_str(uint32_t code) {
    switch (code) {
    case 0:
        return "success";
    case ROVA_ERR_NO_KEY:
        return "no such key";
    case ERR_END:
        return "past the last key";
    case ERR_FULL:
        return "no room for the TLV";
    case ERR_NONE:
        return "no such TLV";
    default:
        return "unknown code";
    }
}

uint32_t context_id_get(void) {
    return 1;
}

uint32_t ifidx_to_wire(uint32_t if_index) {
    return htonl(if_index);
}

uint32_t ifidx_from_wire(uint32_t wire) {
    return ntohl(wire);
}

void ifidx_format(char *buf, uint32_t size, uint32_t if_index) {
    if (size != 0)
        std::snprintf(buf, size, "port%u/%u", if_index >> 16, if_index & 0xffffu);
}

uint32_t tlv_array_count(const void *array, int) {
    const uint32_t used = used_of(array);
    uint32_t n = 0;
    for (uint32_t at = 0; at < used; ++n) {
        uint16_t t = 0, l = 0;
        (void)tlv_at(array, at, &t, &l);
        at += 4 + pad4(l);
    }
    return fault() == "count-off-by-one" && n != 0 ? n + 1 : n;
}

uint32_t tlv_array_size(const void *array, int) {
    return 4 + used_of(array);
}

uint32_t tlv_array_get_next(const void *array, uint16_t *type_p, uint16_t *len_p, void **value_pp, int,
                            uint32_t *cursor_p) {
    if (*cursor_p >= used_of(array))
        return ERR_NONE;
    const unsigned char *v = tlv_at(array, *cursor_p, type_p, len_p);
    *value_pp = const_cast<unsigned char *>(v);
    *cursor_p += 4 + pad4(*len_p);
    return 0;
}

uint32_t tlv_array_find(const void *array, uint16_t type, uint16_t *len_p, void **value_pp, int) {
    uint32_t cursor = 0;
    uint16_t t = 0;
    while (tlv_array_get_next(array, &t, len_p, value_pp, 1, &cursor) == 0)
        if (t == type)
            return 0;
    if (fault() == "crash" && type == 0x7777) {
        volatile int *nothing = nullptr;
        *nothing = 1;
    }
    *value_pp = nullptr;
    return ERR_NONE;
}

uint32_t tlv_array_add(void *array, uint32_t room, uint16_t type, uint16_t len, const void *value, int) {
    auto *a = static_cast<unsigned char *>(array);
    if (fault() == "add-ignores-room") {
        add_tlv(a, type, len, value);
        std::memset(a + 4 + used_of(a), 0, 4); // the end mark
        return 0;
    }
    if (4 + pad4(len) > room)
        return ERR_FULL;
    add_tlv(a, type, len, value);
    return 0;
}

uint32_t tlv_data_size(uint32_t len) {
    return pad4(len);
}

} // extern "C"
