// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the input is the contents of the store, and what a careless
// caller hands the library. The queries, checks and advances then run
// against it (all of them, or under libFuzzer a part the input chooses: see
// the end of this comment), with the stand-in platform's store and TLV
// array library underneath.
//
// Input:
//   byte 0    flags: bit 0 logging; bit 1 with bits 2-5: what rova_getkey
//             leaves out; bit 6: the four bytes of the extended header
//             follow; bit 7: under libFuzzer, also the calls that read
//             nothing of the input, and the fixed profiles and
//             interfaces (see below)
//   [ext 0]   bits 0-1: the context the records are stored in; bits 2-3:
//             the context the queries run in; bits 4-5: under libFuzzer,
//             added to a profile's id to choose its quarter of the queries
//   [ext 1]   a platform function to fail (0 none, else 1.. of FAILABLE)
//   [ext 2]   which call of it fails (1 = the first), 0 every call
//   [ext 3]   bit 0: the fault's code is ROVA_ERR_NO_KEY (else a plain
//             store failure); bit 1: code 0, which the stand-in refuses;
//             bit 2: not used (the log callback never calls the library,
//             which it must not); bit 3:
//             the caller's texts also replace the private-VLAN command
//             lists' stored names; bit 4: tlv_array_find answers without
//             values
//   then records, each
//     kind (1) | selector (1) | length (2, little end first) | bytes
//   kind % 8:
//     0 profile record of profile `selector`
//     1 name record of the name "p<selector>"
//     2 interface record of interface `selector`
//     3 interface list of profile `selector`
//     4 command record: profile selector % 4, name (selector / 4) % 16
//     5 command record: bytes[0] the profile, bytes[1] the name, the rest
//       the record
//     6 command record with a value near the 16-bit limit: bytes[0] the
//       profile, bytes[1] the name, bytes[2] bit 0 the value type (25, 26),
//       bytes[3] the length's distance from 65535; the rest starts the value
//     7 a caller text (a heap block of exactly its length; no NUL needed
//       from 128 bytes on): looked up as a profile name, offered to every
//       advance, and listed, in order, in a caller's command list (the
//       first is the list's label; with none the list is {NULL})
// The record bytes are taken as they come: short, long or malformed.
//
// Replayed without libFuzzer (tests/regress, fuzz/coverage.sh) an input
// runs every query, check and advance. Under libFuzzer each input runs a
// part, chosen by its own bytes so that every call stays reachable: a
// profile's queries by its id (plus ext 0 bits 4-5) % 4, an interface's by
// its index's parity,
// the profile list's type by the number of profiles, logging of a
// profile's queries and checks by its id (see log_calls_on), and the calls on
// built-in names and null arguments (a profile's queries without a result
// pointer among them) and on the fixed profiles and interfaces only with
// flag bit 7.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz_support.h"
#include "standin.h"
#include "standin_seed.h"
#include "teskrova.h"

namespace {

const char *const command_names[] = {
    TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET,
    TESK_CMD_NAME_SWITCHPORT_MODE_PORTCHANNEL,
    TESK_CMD_NAME_TRUNK_ALLOWED,
    TESK_CMD_NAME_TRUNK_ALLOWED_IF_RANGE,
    TESK_CMD_NAME_TRUNK_ALLOWED_PCHN,
    TESK_CMD_NAME_PVLAN_TRUNK_ALLOWED,
    TESK_CMD_NAME_TRUNK_NATIVE,
    TESK_CMD_NAME_TRUNK_NATIVE_IF_RANGE,
    TESK_CMD_NAME_TRUNK_NATIVE_PCHN,
    TESK_CMD_NAME_ACCESS_VLAN,
    TESK_CMD_NAME_ACCESS_VLAN_IF_RANGE,
    TESK_CMD_NAME_ACCESS_VLAN_PCHN,
    TESK_CMD_NAME_PVLAN_TRUNK_NATIVE,
    TESK_CMD_NAME_MTU,
    TESK_CMD_NAME_SHUTDOWN,
    TESK_CMD_NAME_ARBO,
};
constexpr size_t command_count = sizeof command_names / sizeof command_names[0];

const char *const FAILABLE[] = {"rova_read",          "rova_iterator_init", "rova_getkey",   "rova_getnext",
                                "tlv_array_get_next", "tlv_array_find",     "tlv_array_add", "halm_rova_subscriber_init"};
constexpr size_t failable_count = sizeof FAILABLE / sizeof FAILABLE[0];

using tesk_fuzz::require;

int quiet_log(uint32_t, const char *text) {
    // Touch the text so a bad terminator shows up: one pass over it.
    const size_t n = strnlen(text, sizeof tesk_rova_print_buf);
    require(n < sizeof tesk_rova_print_buf);
    return static_cast<int>(n & 1u);
}

// A heap block of exactly `n` bytes, so that ASan sees any read past it.
struct Block {
    unsigned char *p = nullptr;
    size_t n = 0;
    Block(const void *src, size_t len) : p(static_cast<unsigned char *>(std::malloc(len == 0 ? 1 : len))), n(len) {
        if (len != 0)
            std::memcpy(p, src, len);
    }
    Block(Block &&o) noexcept : p(o.p), n(o.n) { o.p = nullptr; }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    Block &operator=(Block &&) = delete;
    ~Block() { std::free(p); }
};

// A caller text: its bytes, NUL-terminated below 128 bytes, in a block of
// exactly that size.
struct Text {
    char *p;
    explicit Text(const uint8_t *bytes, size_t len) {
        const size_t n = len < TESK_NAME_SIZE ? len + 1 : len;
        p = static_cast<char *>(std::malloc(n));
        std::memcpy(p, bytes, len);
        if (n > len)
            p[len] = '\0';
    }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() { std::free(p); }
};

// A stored command as the checks get it: its key and record, each in a
// block of exactly its size, made once when it is stored.
struct Command {
    Block key;
    Block rec;
    uint32_t profile;
};

// The profiles and interfaces queried whether or not the input stores
// anything for them: six profiles that cover the four quarters of the
// queries, and eight interfaces.
const uint32_t fixed_profiles[] = {0, 1, 2, 3, 4, 255};
const uint32_t fixed_intfs[] = {0, 1, 2, 3, 4, 5, 6, 7};

struct World {
    std::set<uint32_t> profiles;
    std::set<uint32_t> intfs;
    std::vector<Command> commands;
    std::vector<Text *> texts;
    ~World() {
        for (Text *t : texts)
            delete t;
    }
};

// The name record's name of profile `id`: "p<id>".
struct ProfileName {
    char text[16];
    explicit ProfileName(uint32_t id) { std::snprintf(text, sizeof text, "p%u", static_cast<unsigned>(id)); }
};

void put(uint16_t context, const uint8_t key[200], const void *rec, uint32_t len) {
    standin_store_put(context, "tesk_rova", key, 200, rec, len);
}

void put_command(World &w, uint16_t context, uint32_t profile, size_t name, const void *rec, uint32_t len) {
    uint8_t key[200];
    standin_key_cmd(key, command_names[name % command_count], profile);
    put(context, key, rec, len);
    w.profiles.insert(profile);
    if (w.commands.size() < 32)
        w.commands.push_back(Command{Block(key, sizeof key), Block(rec, len), profile});
}

// A command record whose TLV area holds one value of 65535 - `distance`
// bytes, starting with `head`.
void put_big_command(World &w, uint16_t context, const uint8_t *b, uint32_t len) {
    if (len < 4)
        return;
    const uint32_t profile = b[0];
    const uint16_t type = (b[2] & 1) != 0 ? TESK_TLV_CMD_VLAN_RANGES : TESK_TLV_CMD_U32;
    const uint16_t value_len = static_cast<uint16_t>(0xffffu - b[3]);
    // The value and the record are built in buffers kept between inputs: a
    // fresh 64 KiB block (fresh pages under AddressSanitizer) costs more
    // than the queries of the record.
    static std::vector<uint8_t> value(0xffff);
    static std::vector<uint8_t> rec(272 + 4 + 4 + 0xffff + 4);
    const size_t head = std::min<size_t>(len - 4, value_len);
    std::memcpy(value.data(), b + 4, head);
    std::memset(value.data() + head, 0, value_len - head);
    const size_t rec_len = 272 + 4 + 4 + size_t{value_len} + 4;
    std::memset(rec.data(), 0, rec_len);
    std::strncpy(reinterpret_cast<char *>(rec.data()), command_names[b[1] % command_count], 127);
    const uint32_t room = static_cast<uint32_t>(rec_len - 272 - 4);
    tlv_array_add(rec.data() + 272, room, type, value_len, value.data(), 1);
    put_command(w, context, profile, b[1], rec.data(), static_cast<uint32_t>(rec_len));
}

void put_record(World &w, uint16_t context, uint8_t kind, uint8_t selector, const uint8_t *rec, uint32_t len) {
    uint8_t key[200];
    switch (kind % 8) {
    case 0:
        standin_key_profile(key, selector);
        w.profiles.insert(selector);
        break;
    case 1:
        standin_key_profile_name(key, ProfileName(selector).text);
        w.profiles.insert(selector);
        break;
    case 2:
        standin_key_intf(key, selector);
        w.intfs.insert(selector);
        break;
    case 3:
        standin_key_profile_intfs(key, selector);
        w.profiles.insert(selector);
        break;
    case 4:
        put_command(w, context, selector % 4u, (selector / 4u) % command_count, rec, len);
        return;
    case 5:
        if (len >= 2)
            put_command(w, context, rec[0], rec[1], rec + 2, len - 2);
        return;
    case 6:
        put_big_command(w, context, rec, len);
        return;
    default:
        if (w.texts.size() < 8)
            w.texts.push_back(new Text(rec, len));
        return;
    }
    put(context, key, rec, len);
}

// With logging on (flag bit 0), a formatted message costs more than most of
// the call that logs it; under libFuzzer the calls on a profile (its
// queries, the checks of its stored commands) therefore log only in one half
// of the ids, alternating every four ((id + rotation) / 4 even), so that
// each quarter of the queries runs logged and unlogged. The lists, the
// advances and the other calls log whenever the input asks.
bool g_every_query = true;
uint32_t g_rotation = 0;
tesk_rova_log_fn g_log = nullptr;

void log_calls_on(uint32_t id) {
    tesk_rova_log_cb = g_every_query || (id + g_rotation) / 4 % 2 == 0 ? g_log : nullptr;
}

using Check = tesk_rc (*)(rova_datum *, rova_datum *, uint32_t);
using Advance = void (*)(char *);

// Every exported check on a stored command's position, held in blocks of
// exactly its size; every advance on each stored name and the caller texts.
void run_checks(const World &w, const char **cmdlist, bool fixed_calls) {
    const Check checks[] = {tesk_check_swport_md_metadata_cmd,          tesk_check_swport_trunk_alwd_vlan_metadata_cmd,
                            tesk_check_swport_trunk_nat_vlan_metadata_cmd, tesk_check_swport_access_vlan_metadata_cmd,
                            tesk_check_config_if_mtu_metadata_cmd,      tesk_check_arbo_metadata_cmd};
    for (const Command &c : w.commands) {
        log_calls_on(c.profile);
        const Block &key = c.key;
        rova_datum kd{key.p, static_cast<uint32_t>(key.n)};
        rova_datum rd{c.rec.p, static_cast<uint32_t>(c.rec.n)};
        for (uint32_t pid : {c.profile, c.profile + 1}) {
            for (Check check : checks)
                check(&kd, &rd, pid);
            tesk_check_swport_vlan_metadata_cmd(&kd, &rd, pid, cmdlist);
        }
        rova_datum short_key{key.p, 199};
        tesk_check_swport_md_metadata_cmd(&short_key, &rd, c.profile);
        tesk_check_swport_vlan_metadata_cmd(&kd, nullptr, c.profile, cmdlist);
        tesk_check_swport_vlan_metadata_cmd(&kd, &rd, c.profile, nullptr);
    }
    tesk_rova_log_cb = g_log;
    const Advance advances[] = {tesk_get_next_swport_md_metadata_cmd, tesk_get_next_swport_trunk_alwd_vlan_metadata_cmd,
                                tesk_get_next_swport_trunk_nat_vlan_metadata_cmd,
                                tesk_get_next_swport_access_vlan_metadata_cmd};
    std::vector<const char *> names;
    if (fixed_calls)
        names.assign(command_names, command_names + command_count);
    for (const Text *t : w.texts)
        names.push_back(t->p);
    // The advances' buffer: 128 bytes, as the caller's text fills it.
    char *const buf = static_cast<char *>(std::malloc(TESK_NAME_SIZE));
    for (const char *n : names) {
        std::memset(buf, 0, TESK_NAME_SIZE);
        std::memcpy(buf, n, strnlen(n, TESK_NAME_SIZE));
        for (Advance advance : advances) {
            advance(buf);
            require(std::memchr(buf, '\0', TESK_NAME_SIZE) != nullptr || std::strncmp(buf, n, TESK_NAME_SIZE) == 0);
        }
        tesk_get_next_swport_vlan_metadata_cmd(buf, cmdlist);
        tesk_get_next_swport_vlan_metadata_cmd(buf, nullptr);
    }
    std::free(buf);
    if (!fixed_calls)
        return;
    for (Advance advance : advances)
        advance(nullptr);
    tesk_get_next_swport_vlan_metadata_cmd(nullptr, cmdlist);
    for (Check check : checks)
        check(nullptr, nullptr, 0);
    uint32_t tlv_size = 0;
    uint32_t total = 0;
    for (uint16_t len : {0, 4, 65531, 65532, 65535})
        tesk_get_metadata_size_from_tlv_len(len, &tlv_size, &total);
    tesk_get_metadata_size_from_tlv_len(0, nullptr, &total);
}

// A delivered metadata buffer through both readers, and its ranges as text
// into buffers of several sizes.
void read_metadata(const void *md) {
    uint32_t value = 0;
    tesk_cmd_metadata_u32(md, &value);
    const tesk_vlan_range_value *ranges = nullptr;
    size_t len = 0;
    if (tesk_cmd_metadata_vlan_ranges(md, &ranges, &len) != 0)
        return;
    require(len >= 8 + size_t{8} * ranges->range_count);
    char text[64];
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, sizeof text}) {
        const size_t n = tesk_vlan_ranges_format(ranges, size != 0 ? text : nullptr, size);
        if (size != 0)
            require(std::strlen(text) == std::min(n, size - 1));
    }
}

// A command list keeps within its block: every entry, descriptor and value
// lies inside `size`, every text is terminated, every value 4-byte aligned.
void check_cmd_list(const tesk_cmd_list *l) {
    const uint64_t entries_end = sizeof(tesk_cmd_list) + uint64_t{sizeof(tesk_cmd_entry)} * l->count;
    require(l->reserved == 0 && entries_end <= l->size);
    for (uint32_t i = 0; i < l->count; ++i) {
        const tesk_cmd_entry &e = l->entries[i];
        require(std::memchr(e.name, '\0', TESK_NAME_SIZE) != nullptr);
        require(std::memchr(e.cmd, '\0', TESK_NAME_SIZE) != nullptr);
        require(e.no_form <= 1);
        require(e.values >= entries_end && e.values % 4 == 0 &&
                e.values + uint64_t{sizeof(tesk_cmd_value)} * e.value_count <= l->size);
        const tesk_cmd_value *v = TESK_CMD_ENTRY_VALUES(l, &e);
        for (uint32_t j = 0; j < e.value_count; ++j) {
            require(v[j].offset % 4 == 0 && v[j].offset >= entries_end && uint64_t{v[j].offset} + v[j].len <= l->size);
            if (v[j].type == TESK_TLV_CMD_VLAN_RANGES) {
                const auto *r = static_cast<const tesk_vlan_range_value *>(TESK_CMD_VALUE_DATA(l, &v[j]));
                require(v[j].len >= 8 && 8 + 8 * uint64_t{r->range_count} <= v[j].len);
            }
            if (v[j].type == TESK_TLV_CMD_U32)
                require(v[j].len >= 4);
        }
    }
}

// Under libFuzzer each profile gets a quarter of the profile queries, the
// quarter its id plus the input's rotation names; replayed without libFuzzer
// (tests/regress, fuzz/coverage.sh) every profile gets every query. The six
// fixed profiles (queried with the fixed calls) cover the four quarters, and
// one byte of the input turns every stored profile to another quarter, so
// every query still sees every kind of record.
bool queried(uint32_t id, uint32_t quarter) {
    return g_every_query || (id + g_rotation) % 4 == quarter;
}

void run_queries(const World &w, bool fixed_calls) {
    for (uint32_t id : w.profiles) {
        log_calls_on(id);
        tesk_profile_info info;
        if (queried(id, 0)) {
            tesk_get_profile(static_cast<int32_t>(id), &info);
            uint8_t state = 0;
            uint32_t value = 0;
            char description[128];
            tesk_get_profile_state(static_cast<int32_t>(id), &state);
            tesk_get_profile_max_port(static_cast<int32_t>(id), &value);
            tesk_get_profile_min_port(static_cast<int32_t>(id), &value);
            tesk_get_profile_description(static_cast<int32_t>(id), description);
        }

        tesk_rc (*const queries[])(uint32_t, void **) = {
            tesk_get_switchport_mode,        tesk_get_trunk_allowed_vlans,    tesk_get_pvlan_trunk_allowed_vlans,
            tesk_get_trunk_native_vlans,     tesk_get_switchport_access_vlan, tesk_get_pvlan_trunk_native_vlan,
            tesk_get_config_if_mtu,
        };
        for (size_t q = 0; q < sizeof queries / sizeof queries[0]; ++q) {
            if (!queried(id, q < 4 ? 1 : 2))
                continue;
            void *metadata = nullptr;
            if (queries[q](id, &metadata) == 0 && metadata != nullptr)
                read_metadata(metadata);
            tesk_free_cmd_metadata(metadata);
            if (fixed_calls)
                queries[q](id, nullptr);
        }
        if (queried(id, 2)) {
            uint32_t flag = 0;
            tesk_get_arbo_config(id, 0, &flag);
            uint32_t shutdown = 0;
            tesk_get_profile_shutdown_cmd(id, &shutdown);
        }

        if (queried(id, 3)) {
            tesk_ifindex_list *intfs = nullptr;
            if (tesk_get_profile_ifindexlist(static_cast<int32_t>(id), &intfs) == 0)
                tesk_free_profile_ifindexlist(intfs);

            tesk_cmd_list *cmds = nullptr;
            if (tesk_get_profile_cmds(id, &cmds) == 0) {
                check_cmd_list(cmds);
                for (uint32_t i = 0; i < cmds->count; ++i)
                    require(cmds->entries[i].profile_id == id);
                tesk_free_cmd_list(cmds);
            }
        }

        if (queried(id, 0)) {
            uint32_t pid = 0;
            const ProfileName name(id);
            tesk_get_profile_id(name.text, &pid);
            tesk_get_profile_by_name(name.text, &info);
        }
    }
    tesk_rova_log_cb = g_log;
    for (const Text *t : w.texts) {
        uint32_t pid = 0;
        tesk_get_profile_id(t->p, &pid);
        tesk_profile_info info;
        tesk_get_profile_by_name(t->p, &info);
    }
    // Likewise an interface gets one of the two interface queries under
    // libFuzzer (by its index's parity).
    for (uint32_t if_index : w.intfs) {
        if (g_every_query || if_index % 2 == 0) {
            tesk_intf_info *intf = nullptr;
            tesk_get_intf(if_index, &intf);
        }
        if (g_every_query || if_index % 2 == 1) {
            uint32_t profile = 0;
            tesk_get_if_profile(if_index, &profile);
        }
    }
    // Each list walks every profile: under libFuzzer one type of the five
    // per input, the one the number of profiles names.
    const uint32_t types[] = {0u, 1u, 3u, 9u, 12u};
    for (size_t k = 0; k < sizeof types / sizeof types[0]; ++k) {
        if (!g_every_query && k != w.profiles.size() % 5)
            continue;
        const uint32_t type = types[k];
        tesk_profile_list *list = nullptr;
        if (tesk_get_profilelist(1, type, &list) == 0) {
            for (uint32_t i = 0; i < list->count; ++i)
                require(std::memchr(list->members[i].name, '\0', TESK_NAME_SIZE) != nullptr);
        }
        tesk_free_profilelist(list);
    }
    tesk_cmd_list *cmds = nullptr;
    if (tesk_get_all_cmds(&cmds) == 0) {
        check_cmd_list(cmds);
        tesk_free_cmd_list(cmds);
    }
    tesk_profile_list *list = nullptr;
    tesk_get_profilelist(0, 0, &list);
    tesk_rova_subscriber_init(1, static_cast<uint32_t>(w.profiles.size() & 1), "fuzz", tesk_rova_log_cb);
    tesk_rova_lib_init(); // registered at load time already: does nothing
}

// Every query with each of its required pointers null.
void run_null_arguments() {
    tesk_profile_info info;
    uint32_t id = 0;
    tesk_get_profile(1, nullptr);
    tesk_get_profile_id(nullptr, &id);
    tesk_get_profile_id("p1", nullptr);
    tesk_get_profile_by_name(nullptr, &info);
    tesk_get_profile_by_name("p1", nullptr);
    tesk_get_profile_state(1, nullptr);
    tesk_get_profile_max_port(1, nullptr);
    tesk_get_profile_min_port(1, nullptr);
    tesk_get_profile_description(1, nullptr);
    tesk_get_intf(1, nullptr);
    tesk_get_if_profile(1, nullptr);
    tesk_get_profile_ifindexlist(1, nullptr);
    tesk_get_profilelist(1, 0, nullptr);
    tesk_get_profile_cmds(1, nullptr);
    tesk_get_all_cmds(nullptr);
    tesk_free_cmd_list(nullptr);
    tesk_get_arbo_config(1, 0, nullptr);
    tesk_get_profile_shutdown_cmd(1, nullptr);
    tesk_rova_subscriber_init(1, 0, nullptr, tesk_rova_log_cb);
    tesk_free_profilelist(nullptr);
    tesk_free_profile_ifindexlist(nullptr);
    tesk_free_cmd_metadata(nullptr);
    uint32_t value = 0;
    const tesk_vlan_range_value *ranges = nullptr;
    size_t len = 0;
    char text[8];
    tesk_cmd_metadata_u32(nullptr, &value);
    tesk_cmd_metadata_u32(&value, nullptr);
    tesk_cmd_metadata_vlan_ranges(nullptr, &ranges, &len);
    tesk_cmd_metadata_vlan_ranges(&value, nullptr, &len);
    tesk_cmd_metadata_vlan_ranges(&value, &ranges, nullptr);
    tesk_vlan_ranges_format(nullptr, text, sizeof text);
    // Texts of the library's codes, of platform codes and of unknown ones.
    for (tesk_rc rc : {0u, TESK_ERR_NO_MEMORY_LIST, TESK_ERR_INVALID_ARG, TESK_ERR_NO_MEMORY, TESK_ERR_BAD_MESSAGE,
                       TESK_ERR_TLV, TESK_ERR_BAD_FILTER, TESK_ERR_CMD_NOT_FOUND, TESK_ERR_ARBO_SET, ROVA_ERR_NO_KEY,
                       0x12345678u})
        require(tesk_strerror(rc) != nullptr);
    require(tesk_version() != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_every_query = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    standin_reset();
    tesk_rova_log_cb = nullptr;
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    size_t at = 1;
    uint8_t ext[4] = {0, 0, 0, 0};
    if ((flags & 0x40u) != 0) {
        if (size < 5)
            return 0;
        std::memcpy(ext, data + 1, 4);
        at = 5;
    }
    const auto store_context = static_cast<uint16_t>(ext[0] & 3u);
    const auto query_context = static_cast<uint32_t>((ext[0] >> 2) & 3u);
    g_rotation = (ext[0] >> 4) & 3u;

    // The calls that read nothing of the input but a profile's id (the
    // advances over the built-in names, every null argument, the queries of
    // the fixed profiles and interfaces when the input stores nothing for
    // them) run under libFuzzer only with flag bit 7; without libFuzzer
    // always. Most inputs then pay for what they store, not for a fixed set
    // of misses that answer alike in every run.
    const bool fixed_calls = g_every_query || (flags & 0x80u) != 0;
    World w;
    if (fixed_calls) {
        w.profiles.insert(std::begin(fixed_profiles), std::end(fixed_profiles));
        w.intfs.insert(std::begin(fixed_intfs), std::end(fixed_intfs));
    }
    while (at + 4 <= size) {
        const uint8_t kind = data[at];
        const uint8_t selector = data[at + 1];
        uint32_t len = static_cast<uint32_t>(data[at + 2]) | (static_cast<uint32_t>(data[at + 3]) << 8);
        at += 4;
        if (len > size - at)
            len = static_cast<uint32_t>(size - at);
        put_record(w, store_context, kind, selector, data + at, len);
        at += len;
    }

    // The caller's command list: label and names from the caller texts.
    std::vector<const char *> cmdlist;
    for (const Text *t : w.texts)
        cmdlist.push_back(t->p);
    cmdlist.push_back(nullptr);
    const char *saved_allowed[3];
    const char *saved_native[3];
    std::memcpy(saved_allowed, tesk_rova_pvlan_trunk_allowed_vlan_cmdlist, sizeof saved_allowed);
    std::memcpy(saved_native, tesk_rova_pvlan_trunk_native_vlan_cmdlist, sizeof saved_native);
    if ((ext[3] & 8u) != 0 && !w.texts.empty()) {
        tesk_rova_pvlan_trunk_allowed_vlan_cmdlist[1] = w.texts.back()->p;
        tesk_rova_pvlan_trunk_native_vlan_cmdlist[1] = w.texts.front()->p;
    }

    standin_set_context(query_context);
    g_log = (flags & 1u) != 0 ? quiet_log : nullptr;
    tesk_rova_log_cb = g_log;
    if ((flags & 2u) != 0)
        standin_getkey_omit((flags >> 2) & 0xfu);
    if (ext[1] != 0) {
        const char *fn = FAILABLE[(ext[1] - 1u) % failable_count];
        const uint32_t code = (ext[3] & 2u) != 0 ? 0u : (ext[3] & 1u) != 0 ? ROVA_ERR_NO_KEY : 0x40480077u;
        const int set = ext[2] == 0 ? standin_fail_always(fn, code) : standin_fail(fn, code, ext[2]);
        require((set == 0) == (code != 0));
    }
    standin_tlv_find_no_value((ext[3] & 16u) != 0);
    run_queries(w, fixed_calls);
    run_checks(w, cmdlist.data(), fixed_calls);
    if (fixed_calls)
        run_null_arguments();

    std::memcpy(tesk_rova_pvlan_trunk_allowed_vlan_cmdlist, saved_allowed, sizeof saved_allowed);
    std::memcpy(tesk_rova_pvlan_trunk_native_vlan_cmdlist, saved_native, sizeof saved_native);
    tesk_rova_log_cb = nullptr;
    // The store is freed in the run that filled it: libFuzzer takes a run
    // with more allocations than frees for a leak and runs it again.
    standin_reset();
    return 0;
}
