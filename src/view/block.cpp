// SPDX-License-Identifier: Apache-2.0
#include "view/block.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tesk::view {

namespace {

// Rounds up to a multiple of 8: 13 gives 16, while 16 stays 16.
constexpr size_t align8(size_t n) noexcept {
    return (n + 7) & ~size_t{7};
}

// The name is left out because differing_parts() reports it under its own bit. Descriptions
// compare only up to their NUL, so stray bytes after it do not count as a change.
bool same_attributes(const tesk_view_entry &a, const tesk_view_entry &b) noexcept {
    const tesk_profile_info &x = a.info;
    const tesk_profile_info &y = b.info;
    return x.profile_id == y.profile_id && x.type == y.type && x.max_port == y.max_port &&
           x.min_port == y.min_port && x.aux == y.aux && x.state == y.state &&
           std::strncmp(x.description, y.description, TESK_NAME_SIZE) == 0 && a.stored_type == b.stored_type;
}

} // namespace

Block *make_block(const Parts &p) noexcept {
    const size_t ifs_at = align8(sizeof(Block));
    // With three indexes the array takes 12 bytes, so the command list starts 16 bytes after
    // ifs_at, aligned for its own fields.
    const size_t cmds_at = align8(ifs_at + sizeof(uint32_t) * size_t{p.if_count});
    // The list states its own length, so p.cmds must point to a list even for a profile without
    // commands.
    const size_t cmds_size = p.cmds->size;
    void *raw = std::malloc(cmds_at + cmds_size);
    if (raw == nullptr)
        return nullptr;
    auto *bytes = static_cast<unsigned char *>(raw);
    auto *b = new (raw) Block{};
    b->refs.store(1, std::memory_order_relaxed);
    b->key_id = p.key_id;
    b->entry.info = *p.info;
    b->entry.stored_type = p.stored_type;
    b->entry.if_count = p.if_count;
    auto *ifs = reinterpret_cast<uint32_t *>(bytes + ifs_at);
    // if_indexes may be null when the count is 0, and memcpy() must not be given a null pointer.
    if (p.if_count != 0)
        std::memcpy(ifs, p.if_indexes, sizeof(uint32_t) * size_t{p.if_count});
    b->entry.if_indexes = ifs;
    std::memcpy(bytes + cmds_at, p.cmds, cmds_size);
    b->entry.cmds = reinterpret_cast<const tesk_cmd_list *>(bytes + cmds_at);
    return b;
}

void release(Block *b) noexcept {
    // fetch_sub() returns the count before the decrement, so exactly one caller sees 1 and frees.
    // Acquire-release ordering makes the other holders' accesses finish before the block is
    // destroyed.
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        b->~Block();
        std::free(b);
    }
}

uint32_t differing_parts(const tesk_view_entry &a, const tesk_view_entry &b) noexcept {
    uint32_t parts = 0;
    if (std::strncmp(a.info.name, b.info.name, TESK_NAME_SIZE) != 0)
        parts |= TESK_VIEW_PART_NAME;
    if (!same_attributes(a, b))
        parts |= TESK_VIEW_PART_ATTRIBUTES;
    // Order matters: the same indexes in another sequence count as a difference.
    if (a.if_count != b.if_count ||
        (a.if_count != 0 && std::memcmp(a.if_indexes, b.if_indexes, sizeof(uint32_t) * a.if_count) != 0))
        parts |= TESK_VIEW_PART_INTERFACES;
    if (a.cmds->size != b.cmds->size || std::memcmp(a.cmds, b.cmds, a.cmds->size) != 0)
        parts |= TESK_VIEW_PART_COMMANDS;
    return parts;
}

} // namespace tesk::view
