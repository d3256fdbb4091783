// SPDX-License-Identifier: Apache-2.0
// The profiles of one type, as a list block for the caller.
//
// Two walks over the profile keys, both started at the smallest 'e' key
// (kind letter, all else zero): the first counts the selected profiles, the
// second fills one member per selected profile into a block sized for the
// count. Keys are ordered by their bytes, so every profile key comes before
// any key of a later kind; a walk ends at the first key that is not a
// profile key, or when the store's iterator stops.
//
// List for the caller: one malloc() block, a 32-bit count and then `count`
// tesk_profile_summary members in the store's key order. Members carry the
// stored type unchanged.
//
// The store may change between the walks. The filling walk never writes more
// members than were counted; when it finds fewer, the count is lowered to the
// members filled.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/keys.h"
#include "frame/log.h"
#include "frame/profile.h"
#include "frame/store.h"
#include "frame/walk.h"

namespace {

constexpr const char *FN = "tesk_get_profilelist";

constexpr size_t TYPE_AT = offsetof(tesk_rova_profile, type);

bool profile_types_match(uint32_t profile_type, uint32_t temp_profile_type) noexcept {
    static constexpr const char *MATCH_FN = "tesk_profile_types_match";
    TESK_TRACE(MATCH_FN, "In tesk_profile_types_match. profile_type: %u; temp_profile_type: %u\n", profile_type,
               temp_profile_type);
    // A filter of a shown type also selects the stored type shown as it.
    const tesk::StoredProfileType *t = tesk::stored_profile_type_of(temp_profile_type);
    const bool match = profile_type == temp_profile_type || (t != nullptr && !t->hidden && t->shown == profile_type);
    if (match)
        TESK_TRACE(MATCH_FN, "Returning true\n");
    return match;
}

bool profile_selected(uint32_t profile_type, uint32_t stored_type) noexcept {
    const tesk::StoredProfileType *t = tesk::stored_profile_type_of(stored_type);
    if (t != nullptr && t->hidden)
        return false;
    return profile_type == 0 || profile_types_match(profile_type, stored_type);
}

// The member of a selected profile, every byte of it written (the name's
// padding zero). A record is at least 4 bytes (profile_record_usable());
// its name is read up to its NUL, at most 127 bytes, never past its end.
// Inline: tesk_get_all_profiles() fills one for every stored profile.
inline void fill_member(const tesk::ProfileRec &record, uint32_t type, tesk_profile_summary *member) noexcept {
    static_assert(sizeof *member == sizeof member->profile_id + sizeof member->name + sizeof member->type,
                  "a member has no padding to clear");
    member->profile_id = record.u32(offsetof(tesk_rova_profile, profile_id));
    record.text_padded(offsetof(tesk_rova_profile, name), member->name);
    member->type = type;
}

void populate_member(const tesk::ProfileRec &record, uint32_t type, tesk_profile_summary *member) noexcept {
    fill_member(record, type, member);
    TESK_TRACE("tesk_rova_populate_profile_list_member", "Successfully populated profile list member\n");
}

// Bytes of a list of `count` members; false when they do not fit a size_t.
bool list_size(uint32_t count, size_t *size) noexcept {
    const uint64_t bytes = sizeof(tesk_profile_list) + uint64_t{count} * sizeof(tesk_profile_summary);
    if (bytes != static_cast<size_t>(bytes))
        return false;
    *size = static_cast<size_t>(bytes);
    return true;
}

inline bool has_bytes(const rova_datum *d) noexcept {
    return tesk::has_data(d) && d->len > 0;
}

// One walk over the profile keys. For every selected profile it calls
// `visit` with the record and its stored type. The walk itself reads
// nothing of a record but its type. Returns 0, or the code of
// rova_iterator_init() when the walk cannot start (logged here). A position
// whose key has no bytes, or whose record is too short to hold a profile
// identifier, is passed over; a failing store step ends the walk
// unreported.
template <class Visit> tesk_rc walk_profiles(uint32_t profile_type, Visit visit) noexcept {
    tesk::Key start;
    tesk::key_profile(0, &start);
    rova_datum start_datum = tesk::key_datum(&start);
    const uint32_t rc = rova_iterator_init(tesk::store_name(), &start_datum);
    if (rc != 0) {
        TESK_ERROR(FN, "Could not initialise rova iterator\n");
        return rc;
    }
    rova_datum *key = nullptr;
    rova_datum *rec = nullptr;
    (void)rova_getkey(tesk::store_name(), &key, &rec);
    uint32_t step = 0;
    while (step == 0 && key != nullptr && rec != nullptr) {
        if (has_bytes(key)) {
            if (static_cast<const uint8_t *>(key->data)[0] != TESK_KEY_PROFILE) {
                TESK_TRACE(FN, "Keys of next type retrieved\n");
                break;
            }
            if (tesk::profile_record_usable(rec)) {
                const tesk::ProfileRec record{static_cast<const unsigned char *>(rec->data), rec->len};
                const uint32_t type = record.u32(TYPE_AT);
                TESK_TRACE(FN, "Type of profile in the db: %u\n", type);
                if (profile_selected(profile_type, type))
                    visit(record, type);
            }
        }
        step = rova_getnext(tesk::store_name(), &key, &rec);
    }
    return 0;
}

} // namespace

extern "C" TESK_API tesk_rc tesk_get_profilelist(uint32_t valid_flags, uint32_t profile_type,
                                                 tesk_profile_list **list_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    TESK_TRACE(FN, "In tesk_get_profilelist. Filter valid flags: 0x%x\n", valid_flags);
    if ((valid_flags & 1u) == 0) {
        TESK_ERROR(FN, "Invalid profile filter param.\n");
        return TESK_ERR_BAD_FILTER;
    }
    if (list_p == nullptr) {
        TESK_ERROR(FN, "NULL pointer passed for list_p");
        return TESK_ERR_INVALID_ARG;
    }
    TESK_TRACE(FN, "Profile type: %u\n", profile_type);

    uint32_t count = 0;
    tesk_rc rc = walk_profiles(profile_type, [&count](const tesk::ProfileRec &, uint32_t) { ++count; });
    if (rc != 0)
        return rc;
    TESK_TRACE(FN, "Number of profiles: %u\n", count);

    tesk_profile_list *list = nullptr;
    size_t size = 0;
    if (list_size(count, &size))
        list = static_cast<tesk_profile_list *>(std::malloc(size));
    *list_p = list;
    if (list == nullptr) {
        TESK_ERROR(FN, "Could not allocate memory for profile list\n");
        return TESK_ERR_NO_MEMORY_LIST;
    }
    // Cleared, so that no byte of a member (name padding included) is left
    // undefined.
    std::memset(list, 0, size);
    list->count = count;
    if (count == 0) {
        TESK_TRACE(FN, "No profiles of the given type\n");
        return 0;
    }

    uint32_t filled = 0;
    rc = walk_profiles(profile_type, [list, count, &filled](const tesk::ProfileRec &record, uint32_t type) {
        if (filled < count)
            populate_member(record, type, &list->members[filled++]);
    });
    if (rc != 0) {
        std::free(list);
        *list_p = nullptr;
        return rc;
    }
    list->count = filled;
    TESK_TRACE(FN, "Done");
    return 0;
}

namespace {

// The number of members of the last list made, of any thread: the first
// room of the next one, so that a store listed again fills one block
// without growing it.
std::atomic<uint32_t> last_listed{0};

// The list of tesk_get_all_profiles(), built in one walk. Its first room
// is a little more than the last list's members (at least FIRST_ROOM);
// when it is full, the block is grown to twice the room by realloc(), so
// that a large block may grow in place or be moved by its pages instead of
// being copied. A block left much larger than its list is shrunk at the
// end.
class AllProfiles {
  public:
    AllProfiles() noexcept = default;
    AllProfiles(const AllProfiles &) = delete;
    AllProfiles &operator=(const AllProfiles &) = delete;
    ~AllProfiles() { std::free(list_); }

    // The first block; false when it cannot be had.
    bool start() noexcept { return first_block() || grow(); }
    // Adds the member of the stored profile `rec` (at least 4 bytes); false
    // when there is no room for it (the block so far is kept, and freed
    // with the list).
    bool add(const rova_datum *rec) noexcept {
        if (next_ == end_ && !grow())
            return false;
        tesk_profile_summary *m = next_++;
        const tesk::ProfileRec record{static_cast<const unsigned char *>(rec->data), rec->len};
        if (record.len >= sizeof(tesk_rova_profile)) { // the common record: no field cut short
            m->profile_id = tesk::load_be32(record.data + offsetof(tesk_rova_profile, profile_id));
            m->type = tesk::load_be32(record.data + TYPE_AT);
            tesk::ProfileRec::copy_text_field(record.data + offsetof(tesk_rova_profile, name), m->name);
        } else {
            fill_member(record, record.u32(TYPE_AT), m);
        }
        return true;
    }
    // The finished list, now the caller's.
    tesk_profile_list *take() noexcept {
        const uint32_t count = this->count();
        if (room_ - count > slack(count) + FIRST_ROOM)
            (void)grow_to(count + 1); // a smaller block, or the same one when it cannot be had
        list_->count = count;
        last_listed.store(count, std::memory_order_relaxed);
        tesk_profile_list *done = list_;
        list_ = nullptr;
        return done;
    }

  private:
    static uint32_t slack(uint32_t n) noexcept { return n / 16; }
    uint32_t count() const noexcept { return list_ != nullptr ? static_cast<uint32_t>(next_ - list_->members) : 0; }
    // Room for one more member: twice the room (FIRST_ROOM at first).
    bool grow() noexcept {
        const uint32_t room = room_ == 0 ? FIRST_ROOM : room_ > UINT32_MAX / 2 ? UINT32_MAX : room_ * 2;
        return room > count() && grow_to(room);
    }
    // The block for room `room` (larger or smaller): false, the block kept,
    // when it cannot be had.
    bool grow_to(uint32_t room) noexcept {
        size_t size = 0;
        if (!list_size(room, &size))
            return false;
        const uint32_t count = this->count();
        auto *block = static_cast<tesk_profile_list *>(std::realloc(list_, size));
        if (block == nullptr)
            return false;
        list_ = block;
        room_ = room;
        next_ = block->members + count;
        end_ = block->members + room;
        return true;
    }
    // The first block, sized by the last list (false when that room
    // cannot be had: the doubling from FIRST_ROOM starts then).
    bool first_block() noexcept {
        const uint64_t last = last_listed.load(std::memory_order_relaxed);
        const uint64_t room = last + slack(static_cast<uint32_t>(last)) + FIRST_ROOM;
        return room <= UINT32_MAX && grow_to(static_cast<uint32_t>(room));
    }

    static constexpr uint32_t FIRST_ROOM = 16;
    tesk_profile_list *list_ = nullptr;
    uint32_t room_ = 0;
    tesk_profile_summary *next_ = nullptr; // the next member to fill
    tesk_profile_summary *end_ = nullptr;  // past the room
};

} // namespace

// Every stored profile, the hidden types included, in a list block as
// tesk_get_profilelist() makes it, from one strict walk over the profile
// keys (a failed store step is a failure), so that a profile stored for
// the whole call is always listed. A key handed out without its record is
// a failure too (ROVA_ERR_NO_KEY): a dump must not lose a profile unsaid.
extern "C" TESK_API tesk_rc tesk_get_all_profiles(tesk_profile_list **list_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    static constexpr const char *ALL_FN = "tesk_get_all_profiles";
    if (list_p == nullptr) {
        TESK_ERROR(ALL_FN, "NULL pointer passed for list_p");
        return TESK_ERR_INVALID_ARG;
    }
    AllProfiles all;
    bool no_memory = false;
    const auto visit = [&](const rova_datum *, const rova_datum *rec) {
        if (!tesk::has_data(rec)) {
            TESK_ERROR(ALL_FN, "A profile key was handed out without its record\n");
            return tesk_rc{ROVA_ERR_NO_KEY};
        }
        if (rec->len < sizeof(uint32_t)) // no profile identifier: no profile (profile_record_usable())
            return tesk_rc{0};
        if (!all.add(rec)) {
            no_memory = true;
            return tesk_rc{TESK_ERR_NO_MEMORY_LIST};
        }
        return tesk_rc{0};
    };
    uint32_t walked = 0;
    // The block is there before the walk: an empty list needs one too.
    no_memory = !all.start();
    const tesk_rc rc = no_memory ? tesk_rc{TESK_ERR_NO_MEMORY_LIST}
                                 : tesk::walk_kind<tesk::NUMBER_KEY_HEAD>(ALL_FN, TESK_KEY_PROFILE, "profile keys",
                                                                          &walked, visit);
    if (no_memory)
        TESK_ERROR(ALL_FN, "Could not allocate memory for profile list\n");
    if (rc != 0)
        return rc;
    tesk_profile_list *list = all.take();
    *list_p = list;
    TESK_TRACE(ALL_FN, "Listed %u profiles\n", list->count);
    return 0;
}

extern "C" TESK_API tesk_rc tesk_free_profilelist(tesk_profile_list *list_p) noexcept {
    TESK_REFUSE_REENTRY(TESK_ERR_BUSY);
    std::free(list_p);
    return 0;
}
