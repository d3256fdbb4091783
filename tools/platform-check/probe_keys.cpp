// SPDX-License-Identifier: Apache-2.0
// --scratch: the probe keys put before the store checks and removed after
// them, through the publisher adapter of scratch.h.
#include "probe_keys.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "runner.h"
#include "scratch.h"

namespace platform_check {

namespace {

// Builds a fixed list of probe keys with a record for each, and holds the checks that write them
// to the store and take them out again. A key is known by its index in probe_keys():
// scratch_put_check returns the indexes it put as a string, put_of turns that back into numbers,
// and scratch_remove_check and restore_probe_keys touch only those keys. probe_record makes the
// same bytes from the same key and index each time, so records can be compared or put again
// without being kept. Plain numbers go into a key high byte first.
void put_u32(Bytes &k, size_t at, uint32_t v) {
    k[at] = static_cast<unsigned char>(v >> 24);
    k[at + 1] = static_cast<unsigned char>(v >> 16);
    k[at + 2] = static_cast<unsigned char>(v >> 8);
    k[at + 3] = static_cast<unsigned char>(v);
}

// The number sits at offset 8: 0xff000100 is stored as ff 00 01 00, so comparing bytes gives the
// numeric order.
Bytes number_key(char kind, uint32_t n) {
    Bytes k = kind_start(kind);
    put_u32(k, 8, n);
    return k;
}

// The platform's own conversion decides the bytes, which are copied unchanged. P must have been
// filled by load before this is called.
Bytes wire_key(char kind, uint32_t if_index) {
    Bytes k = kind_start(kind);
    const uint32_t wire = P.ifidx_to_wire(if_index);
    std::memcpy(&k[8], &wire, sizeof wire);
    return k;
}

Bytes name_key(char kind, const char *name) {
    Bytes k = kind_start(kind);
    // At most 127 bytes, so offsets 8 to 134; byte 135 stays as kind_start made it, and the
    // numbers of a command key begin at 136.
    std::memcpy(&k[8], name, std::min<size_t>(std::strlen(name), 127));
    return k;
}

Bytes cmd_key(const char *name, uint32_t container) {
    Bytes k = name_key(TESK_KEY_CMD, name);
    put_u32(k, 136, 1);
    put_u32(k, 140, container);
    return k;
}

// Copies the object's memory as it stands, so Record must be a plain struct that holds its data
// itself.
template <class Record> Bytes record_bytes(const Record &r) {
    const auto *p = reinterpret_cast<const unsigned char *>(&r);
    return Bytes(p, p + sizeof r);
}

uint32_t put_probe(size_t i) {
    const Bytes &key = probe_keys()[i];
    const Bytes rec = probe_record(key, i);
    return scratch_put(context(), STORE, key.data(), static_cast<uint32_t>(key.size()), rec.data(),
                       static_cast<uint32_t>(rec.size()));
}

// The carry of scratch-put: the indexes of the keys it put, one per byte.
std::string carry_of(const std::vector<size_t> &put) {
    // One byte is enough for the 17 keys, indexes 0 to 16. Index 0 becomes a zero byte, so the
    // string must be handled by its length and not as a C string.
    std::string s;
    for (size_t i : put)
        s += static_cast<char>(i);
    return s;
}

Result scratch_put_check(Run &run) {
    if (!run.options.scratch)
        return skip("writes to the store: run with --scratch");
    if (const char *why = scratch_unavailable())
        return fail(std::string("--scratch cannot write: ") + why);
    const std::vector<Bytes> &keys = probe_keys();
    std::vector<size_t> put;
    size_t left_alone = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        // A read that returns 0 means that the key is taken. It is not added to `put`, so
        // scratch-remove will not delete it either.
        if (read_key(keys[i], nullptr) == 0) {
            ++left_alone; // someone else's record: never overwritten
            continue;
        }
        if (const uint32_t rc = put_probe(i); rc != 0) {
            Result r = fail("put of key " + show(keys[i]) + " returned " + code(rc) + ", expected 0");
            // If the put at index 5 fails and none was skipped, the carry holds 0 to 4.
            r.carry = carry_of(put); // removed again by scratch-remove
            return r;
        }
        put.push_back(i);
    }
    Result r = ok(format("%zu keys of kinds e-i", put.size()) +
                  (left_alone != 0 ? format("; %zu already stored, left alone", left_alone) : std::string()));
    // Set before the read-back, so a mismatch found below still hands over the keys to remove.
    r.carry = carry_of(put);
    // A second pass, after all the puts, so it also notices a key whose record was changed by a
    // later put. It stops at the first mismatch.
    for (size_t i : put) {
        Bytes got;
        const uint32_t rc = read_key(keys[i], &got);
        const Bytes want = probe_record(keys[i], i);
        if (rc != 0 || got != want) {
            r.status = Status::fail;
            r.detail = "rova_read of the key just put " + show(keys[i]) +
                       (rc != 0 ? " returned " + code(rc) + ", expected 0" : " gave " + show(got) + ", expected " + show(want));
            break;
        }
    }
    return r;
}

Result scratch_remove_check(Run &run) {
    if (run.put.empty())
        return skip(run.options.scratch ? "nothing was put" : "writes to the store: run with --scratch");
    // Only the first failure is kept for the report, but the loop goes on, so that one key that
    // cannot be removed does not leave the rest in the store.
    std::string failure;
    size_t removed = 0;
    for (size_t i : run.put) {
        const Bytes &key = probe_keys()[i];
        const uint32_t rc = scratch_remove(context(), STORE, key.data(), static_cast<uint32_t>(key.size()));
        if (rc != 0) {
            if (failure.empty())
                failure = "remove of key " + show(key) + " returned " + code(rc) + ", expected 0";
            continue;
        }
        ++removed;
        const uint32_t read_rc = read_key(key, nullptr);
        // Any other answer is a failure, 0 included: that would mean the key can still be read.
        if (read_rc != ROVA_ERR_NO_KEY && failure.empty())
            failure = "rova_read of the removed key " + show(key) + " returned " + code(read_rc) +
                      ", expected ROVA_ERR_NO_KEY";
    }
    if (!failure.empty())
        return fail(failure);
    return ok(format("%zu keys", removed));
}

} // namespace

// Numbers whose bytes sort otherwise than their little-endian value, the
// last key of one kind and the first of the next, names that share
// prefixes, one name under two containers.
const std::vector<Bytes> &probe_keys() {
    // Built on the first call, which needs a filled P because wire_key calls the platform. The
    // position of a key is its identity in carries and records. The first two show the order at
    // work: ff 00 00 01 sorts before ff 00 01 00 by bytes, but read as little-endian they are
    // 0x010000ff and 0x000100ff, the other way round.
    static const std::vector<Bytes> keys = {number_key(TESK_KEY_PROFILE, 0xff000001u),
                                            number_key(TESK_KEY_PROFILE, 0xff000100u),
                                            number_key(TESK_KEY_PROFILE, 0xff010000u),
                                            number_key(TESK_KEY_PROFILE, 0x80000000u),
                                            number_key(TESK_KEY_PROFILE, 0xffffffffu),
                                            wire_key(TESK_KEY_INTF, 0u),
                                            wire_key(TESK_KEY_INTF, 0xfffe0001u),
                                            cmd_key("~platform-check", 0xff000001u),
                                            cmd_key("~platform-check", 0x80000000u),
                                            cmd_key("~platform-check-a", 0xff000001u),
                                            cmd_key("~platform-check-ab", 0xff000001u),
                                            name_key(TESK_KEY_PROFILE_NAME, "~platform-check"),
                                            name_key(TESK_KEY_PROFILE_NAME, "~platform-check-"),
                                            name_key(TESK_KEY_PROFILE_NAME, "~platform-check-a"),
                                            name_key(TESK_KEY_PROFILE_NAME, "~platform-checka"),
                                            number_key(TESK_KEY_PROFILE_INTFS, 0xff000001u),
                                            number_key(TESK_KEY_PROFILE_INTFS, 0xffffffffu)};
    return keys;
}

// A daemon on the same store that meets a probe key while --scratch runs
// reads a record of the size and form it expects (a command with an empty
// TLV area, an empty interface list). Each differs from the others by its
// numbers or texts.
Bytes probe_record(const Bytes &key, size_t i) {
    const uint32_t owner = htonl(0xff000001u);
    const std::string text = format("~platform-check %zu", i);
    switch (key[0]) {
    case TESK_KEY_PROFILE: {
        tesk_rova_profile r{};
        // The key already holds the number high byte first, so its four bytes are copied without
        // htonl.
        std::memcpy(&r.profile_id, &key[8], 4);
        std::memcpy(r.name, text.data(), text.size());
        // 34 is the length of the text without its terminating zero; r{} has zeroed the record
        // beforehand.
        std::memcpy(r.description, "a probe of teskrova-platform-check", 34);
        return record_bytes(r);
    }
    case TESK_KEY_INTF: {
        tesk_rova_intf r{};
        std::memcpy(&r.if_index, &key[8], 4);
        r.profile_id = owner;
        return record_bytes(r);
    }
    case TESK_KEY_CMD: {
        tesk_rova_cmd r{}; // a zero-filled TLV area is an empty array
        // The same 127 bytes that name_key may fill, so the name in the record matches the one in
        // the key.
        std::memcpy(r.name, &key[8], 127);
        std::memcpy(r.cmd, text.data(), text.size());
        return record_bytes(r);
    }
    case TESK_KEY_PROFILE_NAME: {
        tesk_rova_name_rec r{};
        // The index makes the number differ: the first key of this kind has index 11 and gets
        // 0xff00000c.
        r.profile_id = htonl(0xff000001u + static_cast<uint32_t>(i));
        return record_bytes(r);
    }
    default: {
        tesk_rova_intf_list r{};
        // The list stays empty, so the index in a reserved byte is what tells these records apart.
        r.reserved_4[0] = static_cast<unsigned char>(i);
        return record_bytes(r);
    }
    }
}

// Makes sure that the keys scratch-put stored can be read in the calling process, and puts back
// those that cannot, with the same record. Returns "" when all are there, or at once when none was
// put; otherwise it stops at the first put that fails.
std::string restore_probe_keys(const Run &run) {
    for (size_t i : run.put) {
        if (read_key(probe_keys()[i], nullptr) == 0)
            continue;
        if (const uint32_t rc = put_probe(i); rc != 0)
            return "the probe key " + show(probe_keys()[i]) + " could not be put in this check's process: " + code(rc);
    }
    return {};
}

std::vector<size_t> put_of(const std::string &carry) {
    std::vector<size_t> put;
    for (char c : carry)
        put.push_back(static_cast<unsigned char>(c));
    return put;
}

void add_scratch_put_check(std::vector<Check> &out) {
    // run_checks compares this name to find the carry, so the two must change together.
    out.push_back({"scratch-put", "(--scratch) puts keys that probe the order; each reads back as put",
                   "the set-up of the store checks", scratch_put_check, true});
}

void add_scratch_remove_check(std::vector<Check> &out) {
    // Has to come after scratch-put and the checks that use its keys: run.put is filled only once
    // scratch-put has ended, and before that this check would find nothing to remove.
    out.push_back({"scratch-remove", "(--scratch) removes what scratch-put put; reads of it answer ROVA_ERR_NO_KEY",
                   "the clean-up", scratch_remove_check, true, true});
}

} // namespace platform_check
