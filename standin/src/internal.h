// SPDX-License-Identifier: Apache-2.0
// Private state of the stand-in platform, shared by its source files.
//
// All state lives in one State object built on first use and never
// destroyed: libteskrova calls platform functions from its load-time
// constructor, possibly before this library's static constructors ran, and
// may call them again from destructors after ours would have run.
#ifndef TESKROVA_STANDIN_INTERNAL_H
#define TESKROVA_STANDIN_INTERNAL_H

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "standin.h"

// The helpers below are the library's own; only the C functions of the
// headers are exported.
#pragma GCC visibility push(hidden)

namespace standin {

// The platform functions, in the order of teskrova_platform.h, listed once:
// X(ID, name, can_fail) gives the enum member FN_<ID>, the function's name,
// and whether a fault can be injected into it (faults.cpp builds its table
// from this list).
#define STANDIN_PLATFORM_FNS(X)                                         \
    X(ROVA_READ, rova_read, true)                                       \
    X(ROVA_ITERATOR_INIT, rova_iterator_init, true)                     \
    X(ROVA_GETKEY, rova_getkey, true)                                   \
    X(ROVA_GETNEXT, rova_getnext, true)                                 \
    X(HALM_ROVA_GET_NAME, halm_rova_get_name, false)                    \
    X(HALM_ROVA_PUBLISHER_LIB_INIT, halm_rova_publisher_lib_init, true) \
    X(HALM_ROVA_SUBSCRIBER_INIT, halm_rova_subscriber_init, true)       \
    X(HALM_ROVA_MSG_PAYLOAD_GET, halm_rova_msg_payload_get, false)      \
    X(NUBO_PAYLOAD_SIZE, nubo_payload_size, false)                      \
    X(ERR_TO_STR, err_to_str, false)                                    \
    X(CONTEXT_ID_GET, context_id_get, false)                            \
    X(IFIDX_TO_WIRE, ifidx_to_wire, false)                              \
    X(IFIDX_FROM_WIRE, ifidx_from_wire, false)                          \
    X(IFIDX_FORMAT, ifidx_format, false)                                \
    X(TLV_ARRAY_COUNT, tlv_array_count, false)                          \
    X(TLV_ARRAY_SIZE, tlv_array_size, false)                            \
    X(TLV_ARRAY_GET_NEXT, tlv_array_get_next, true)                     \
    X(TLV_ARRAY_FIND, tlv_array_find, true)                             \
    X(TLV_ARRAY_ADD, tlv_array_add, true)                               \
    X(TLV_DATA_SIZE, tlv_data_size, false)

enum Fn : unsigned {
#define STANDIN_FN_ENUM(id, name, can_fail) FN_##id,
    STANDIN_PLATFORM_FNS(STANDIN_FN_ENUM)
#undef STANDIN_FN_ENUM
    FN_COUNT
};

// Keys compare as bytes: memcmp over the common length, then the shorter
// key first. Transparent, so that a lookup needs no string of its own.
struct KeyLess {
    using is_transparent = void;
    static bool less(std::string_view a, std::string_view b) noexcept {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        const int c = n != 0 ? std::memcmp(a.data(), b.data(), n) : 0;
        return c != 0 ? c < 0 : a.size() < b.size();
    }
    bool operator()(std::string_view a, std::string_view b) const noexcept { return less(a, b); }
};

// A key and its record as a backend hands them to the store calls: views
// into the backend's own memory, valid until its next call (or, with a
// read generation, for as long as that generation lasts).
struct StoreEntry {
    std::string_view key;
    std::string_view rec;
    uint64_t mark = 0; // the backend's cursor placement that found it (0: none)
};

// The iterator of one store. Its position is a key value, not a node:
// rova_getkey looks that key up as the store is now, and rova_getnext moves
// to the first key after it as the store is now. While the state the
// position was found in is still the one read (the backend's read
// generation `gen`, never 0), `entry` is what stands there.
//
// While that generation lasts the position is the entry's own key, in the
// backend's memory, not a copy; keep_positions() copies it into `key`
// before the backend lets go of that memory.
struct Iter {
    bool started = false; // rova_iterator_init succeeded once
    bool at_end = true;   // no position: past the last key
    std::string_view pos; // the position when !at_end: `key`, or the entry's key
    std::string key;      // the position's own copy, when it needs one
    uint64_t gen = 0;     // the read generation `entry` belongs to (0: none)
    StoreEntry entry;     // the entry at the position, in generation `gen`
};

// Where the records live: in this process (the default) or in an LMDB
// environment shared between processes. Reads (find, seek) see the
// committed state only; writes (put, erase) and count see the open batch.
// Results are 0 or a code of standin.h (ROVA_ERR_NO_KEY for a missing key,
// STANDIN_ERR_END for a seek past the last key).
class Backend {
  public:
    virtual ~Backend() = default;
    // Whether what find and seek hand out must be copied for the caller.
    virtual bool copies() const noexcept = 0;
    // Called at the start of every store call: `fresh` for rova_read and
    // rova_iterator_init, which read the newest committed state.
    virtual uint32_t snapshot(std::string_view store, bool fresh) = 0;
    virtual uint32_t find(std::string_view store, std::string_view key, std::string_view *rec) = 0;
    // The first entry with a key >= `key` (> when `after`).
    virtual uint32_t seek(std::string_view store, std::string_view key, bool after, StoreEntry *out) = 0;
    // seek(..., false, ...) for the key the last seek found (rova_getkey
    // at an iterator's position), which a backend may answer without a
    // search.
    virtual uint32_t seek_at(std::string_view store, std::string_view key, StoreEntry *out) {
        return seek(store, key, false, out);
    }
    // seek(..., true, ...) from `key`, which the seek of `mark` found in the
    // state read now: a backend whose cursor still stands there steps on
    // without a search.
    virtual uint32_t step(std::string_view store, std::string_view key, uint64_t mark, StoreEntry *out) {
        (void)mark;
        return seek(store, key, true, out);
    }
    // The state the reads see, while it lasts: what find and seek hand out
    // stays where it is, unchanged, until the generation changes (at the
    // start of a later call, never during one). 0 when what they hand out
    // lasts only until the next call.
    virtual uint64_t read_generation() const noexcept { return 0; }

    virtual uint32_t put(std::string_view store, std::string_view key, std::string_view rec) = 0;
    virtual uint32_t erase(std::string_view store, std::string_view key) = 0;
    virtual uint32_t count(std::string_view store, uint32_t *n) = 0;
    // Empties every store (an open batch is dropped).
    virtual uint32_t clear() = 0;

    virtual uint32_t batch_begin() = 0;
    virtual uint32_t batch_commit() = 0;
    virtual uint32_t batch_abort() = 0;
    virtual bool in_batch() const noexcept = 0;
    // Lets go of the state the last store call read (its data with it).
    virtual void release() noexcept {}
    // release(), and the reader slot too: for a process about to wait.
    virtual void idle() noexcept { release(); }
    // Holds the newest committed state for every read until release():
    // rova_read and rova_iterator_init read it too instead of the newest.
    virtual uint32_t hold() { return 0; }
    // Ends reading for good (at exit): nothing of the store stays pinned.
    virtual void exit_reader() noexcept {}
};

// One fault waiting for its call.
struct PendingFault {
    uint32_t remaining; // calls to go; fires when it reaches 0
    uint32_t code;
};

// A test's function waiting for its call (standin_on_call).
struct PendingHook {
    uint32_t remaining;
    void (*fn)(void *);
    void *ctx;
};

struct FnFaults {
    std::vector<PendingFault> once;
    std::vector<PendingHook> hooks;
    bool always = false;
    uint32_t always_code = 0;
};

struct State {
    // Texts returned by halm_rova_get_name(); kept across resets, so that
    // every text handed out stays valid for the life of the process.
    std::set<std::string, std::less<>> names;
    std::map<std::string, Iter, std::less<>> iters;
    // The entry of `iters` the last store call used (null after a clear).
    std::map<std::string, Iter, std::less<>>::iterator last_iter{};
    bool last_iter_set = false;
    // The text last_iter was found by, when it is an interned one (which
    // its address alone names); else null.
    const char *last_iter_text = nullptr;
    // The text intern_name() made last. Interned texts live as long as the
    // process and never change: a store call given this address needs
    // neither its length nor a comparison to know it.
    const char *known_text = nullptr;
    size_t known_len = 0;
    // Blocks handed out by the last store call: a call hands out at most
    // one block of datums and a copy of each datum's bytes.
    static constexpr unsigned HANDOUT_MAX = 3;
    void *handed_out[HANDOUT_MAX] = {};
    unsigned handed_count = 0;
    // Datums of a backend that hands out its own bytes (LMDB): two blocks
    // kept for good, used by turns, so that a call allocates nothing and
    // never hands out the block of the call before (the other one is
    // poisoned for AddressSanitizer while it is not handed out).
    struct alignas(16) DatumPair {
        rova_datum d[2];
    };
    DatumPair kept[2] = {};
    unsigned kept_next = 0;

    // Atomic: the message and TLV functions may be called on several threads
    // at once (see standin.h), and each counts its calls.
    std::atomic<uint32_t> calls[FN_COUNT] = {};
    FnFaults faults[FN_COUNT];
    // Whether any function has a pending fault, a standing one or a hook
    // (rearm() keeps it so): while not, no call looks at `faults`.
    std::atomic<bool> faults_armed{false};
    uint32_t getkey_omit = 0;
    bool tlv_find_no_value = false;
    bool tlv_get_next_no_value = false;
    uint32_t tlv_get_next_no_value_at = 0; // countdown of standin_tlv_get_next_no_value_at()
    uint32_t context = 0;

    // The store: the in-memory backend always exists; the LMDB one while a
    // store directory is open.
    Backend *memory = nullptr;
    Backend *lmdb = nullptr;
    bool env_checked = false; // TESKROVA_STORE looked at
    std::string store_dir;    // the open store directory ("" when none)
    uint32_t store_owner = 0; // uid owning store_dir (the caller's or root's)
    int store_fd = -1;        // store_dir, opened without following a link
    int subs_fd = -1;         // its subscribers/ directory
    uint64_t map_size = 0;    // settings for the next open (0: default)
    uint32_t max_readers = 0;
    uint64_t outbox_next = 0;       // the open batch's next outbox key, when known
    bool outbox_next_known = false;
    bool outbox_added = false; // the open batch recorded a notification
    uint32_t write_wait_ms = 0; // standin_store_set_write_wait (0: the environment's or default)
    uint32_t last_error = 0;
    std::string last_error_text;

    // Deques keep the address of every element on push_back.
    std::deque<standin_publisher_record> publishers;
    std::deque<standin_subscriber_record> subscribers;
};

State &state();

// The platform function named `name` (FN_COUNT when unknown).
Fn fn_by_name(const char *name) noexcept;
// Whether standin_fail() accepts `fn`.
bool fn_can_fail(Fn fn) noexcept;

// Counts one call of `fn`, then consumes its faults. Returns true, with the
// code in *code, when this call is to fail.
bool enter(Fn fn, uint32_t *code);
// Counts one call of a function that cannot fail.
void count(Fn fn) noexcept;
// Sets State::faults_armed from the faults and hooks pending.
void rearm() noexcept;

// count() with the state at hand.
inline void count_in(State &s, Fn fn) noexcept {
    // Held at UINT32_MAX; two threads at the bound may pass it by one.
    if (s.calls[fn].load(std::memory_order_relaxed) != UINT32_MAX)
        s.calls[fn].fetch_add(1, std::memory_order_relaxed);
}

// Clears the store part of the state (reset).
void reset_stores();
// The interned store text "<name>@<context>" (no call counted).
const char *intern_name(uint16_t context, const char *name);
// The iterator of the store named by `text`.
Iter &iter_by_text(std::string_view text);
// The text of a store call's `store` (not null).
std::string_view store_text(const char *store) noexcept;
// Whether `text` is the text intern_name() made last (see State::known_text).
bool known_text(std::string_view text) noexcept;
// Drops every iterator.
void clear_iters();
// Gives every iterator its own copy of its position: called by a backend
// before the memory its entries' keys live in goes.
void keep_positions() noexcept;

// The backend in use: the LMDB store when one is open (opened from
// TESKROVA_STORE on first use), else the in-memory one.
Backend &backend();
Backend *new_memory_backend();
// Opens the LMDB environment in `dir` (created when missing). Returns the
// backend, or null with the code in *code.
Backend *new_lmdb_backend(const std::string &dir, uint64_t map_size, uint32_t max_readers, uint32_t *code);
// What is wrong with a map size or a reader count, or null: the bounds of
// standin_store_set_limits(), which the environment's settings meet too.
const char *map_size_fault(uint64_t map_size) noexcept;
const char *readers_fault(uint64_t max_readers) noexcept;
// Records the code and text of the last failed control call.
void set_error(uint32_t code, const char *text = nullptr);

// The store directory's rules (guard.cpp). Each check that refuses sets
// the error (STANDIN_ERR_STORE, a text naming the path and its fault).
// Opens the store directory `dir` (made with mode 0700 when missing): a
// directory, not a link, of the caller or root, not writable by group or
// others. Gives its descriptor and owner.
uint32_t open_store_dir(const std::string &dir, int *fd, uint32_t *owner);
// The same for directory `name` inside it, which must be `owner`'s.
uint32_t open_store_subdir(int dir_fd, const char *name, const std::string &shown, uint32_t owner, int *fd);
// 0 when file `name` of the directory is absent or a regular file of
// `owner` with one link.
uint32_t check_store_file(int dir_fd, const char *name, const std::string &shown, uint32_t owner);
// Opens file `name` of the directory (openat with `flags`, never following
// a link; made 0600 with O_CREAT) and checks what it opened as
// check_store_file() does. 0 with *fd -1 when it is absent and not to be
// made.
uint32_t open_store_file(int dir_fd, const char *name, const std::string &shown, uint32_t owner, int flags, int *fd);
// Whether entry `name` of the directory is of `type` (S_IFSOCK, S_IFREG)
// and `owner`'s, not following a link; *out (when non-null) gets its status.
bool owned_entry(int dir_fd, const char *name, unsigned type, uint32_t owner, struct stat *out);
// Removes entry `name` only when owned_entry() holds for it.
bool remove_owned(int dir_fd, const char *name, unsigned type, uint32_t owner);
// A path that reaches `name` through the directory's descriptor
// (/proc/self/fd/<fd>/<name>), for calls that take only paths.
std::string fd_path(int dir_fd, std::string_view name);

// Every batch's end, and its start (committed false): the outbox forgets
// what it knew of the batch (outbox.cpp).
void outbox_batch_ended(bool committed);
// At a batch's start: removes in it the outbox entries already sent, so
// that the batch's own commit makes their removal durable.
uint32_t outbox_batch_begun();

// Notification delivery of an open store directory (notify.cpp).
uint32_t notify_subscribe();
void notify_close();
// At exit: the subscriber's socket and counter go (in the process that
// subscribed only, not in a child forked since).
void notify_at_exit();

// Plain helpers of the TLV format, no call counted.
uint32_t data_size(uint32_t len) noexcept;
uint32_t tlv_add(void *array, uint32_t room, uint16_t type, uint16_t len, const void *value) noexcept;

inline uint32_t load_u32(const void *p) noexcept {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_u32(void *p, uint32_t v) noexcept {
    std::memcpy(p, &v, sizeof v);
}
inline uint16_t load_u16(const void *p) noexcept {
    uint16_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_u16(void *p, uint16_t v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// Runs `body` and answers `failed` when it throws. The stand-in's own code
// raises nothing but failed allocations (std::bad_alloc, std::length_error);
// every C function whose work may allocate runs it through here, so that no
// exception crosses the C interface.
template <class R, class Body> R guarded(R failed, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// Runs the body of a store call. The only exceptions a body can raise are
// failed allocations (std::bad_alloc, std::length_error): they are answered
// with STANDIN_ERR_STORE, never thrown through the C interface.
template <class Body> uint32_t no_throw(Body body) noexcept {
    return guarded(uint32_t{STANDIN_ERR_STORE}, body);
}

// An interface index in its wire form (network byte order).
uint32_t to_wire(uint32_t if_index) noexcept;

} // namespace standin

#pragma GCC visibility pop

#endif // TESKROVA_STANDIN_INTERNAL_H
