// SPDX-License-Identifier: Apache-2.0
/*
 * standin.h - control interface of the stand-in platform.
 *
 * The stand-in platform (libteskrova_standin.so) implements every function
 * of teskrova_platform.h in memory, so that libteskrova and the daemons that
 * link it can be run and tested on a development host. This header is for
 * tests and tools: it seeds the store, injects faults, counts calls and shows
 * what was registered. Nothing in libteskrova includes it.
 *
 * All state is process-wide and not thread-safe, with one exception: the
 * functions that only read a message the caller holds (nubo_payload_size,
 * halm_rova_msg_payload_get, tlv_array_count, tlv_array_size,
 * tlv_array_get_next, tlv_array_find) and ifidx_from_wire / ifidx_to_wire
 * may run on several threads at once, as long as no fault or TLV setting
 * below is changed meanwhile. The store, the message transport and these
 * controls are one caller at a time.
 *
 * Results of the control calls: a call added to this header returns a
 * uint32_t code, 0 on success and otherwise a STANDIN_ERR_* code or the
 * platform's code that stopped it (as the batch calls and the platform
 * functions do), with any further text in standin_store_error_text(). The
 * older calls that return int (0, or -1 with the reason in
 * standin_store_error()) keep that form.
 *
 * Two stores
 * ----------
 * By default the store lives in this process's memory. With a store
 * directory (the environment variable TESKROVA_STORE=<dir>, looked at on the
 * first call that touches the store, or standin_store_open()) it is an LMDB
 * environment in that directory, shared by every process that opens it: one
 * writer at a time, any number of readers (LMDB's own locking). A
 * TESKROVA_STORE that cannot be opened is reported in one line on stderr,
 * and the in-memory store is used. The
 * platform functions behave the same on both, except where said below.
 *
 * Store directory
 * ---------------
 *   - The directory is the owner's and nothing in it is followed. It must
 *     be a directory, not a symbolic link, owned by the calling user or by
 *     root, and writable by neither group nor others; it is opened once
 *     (O_NOFOLLOW) and everything in it is reached through that descriptor.
 *     Its owner is "the store owner" below.
 *   - data.mdb, lock.mdb and write.lock, when present, must be regular
 *     files of the store owner with one link; subscribers/ must be a
 *     directory of the store owner writable by neither group nor others
 *     (it is made with mode 0700, and the store directory too when
 *     missing). LMDB opens its files through the checked descriptor.
 *   - Anything else refuses the open: STANDIN_ERR_STORE, with
 *     standin_store_error_text() "<path>: <fault>", the fault one of "is a
 *     symbolic link", "is not a directory", "is not a regular file", "is
 *     owned by another user", "is writable by group or others", "has other
 *     hard links", "changed while it was opened", or the system's text.
 *     Nothing is created, written or removed on a refused open.
 *   - In subscribers/, only sockets of the store owner named by a pid (and
 *     their counter files <pid>.seq) are used: a publish sends to nothing
 *     else, and removes a socket only when it is such a socket with nobody
 *     bound to it. Links, other users' files and anything else are left
 *     alone.
 *   - A received notification is kept only when its sender's uid is the
 *     store owner's.
 *   - Settings (each refused, with its name and value in the error text,
 *     when the store opens): TESKROVA_STORE_MAP_SIZE (bytes, with an
 *     optional k, m or g; at least STANDIN_STORE_MAP_SIZE_MIN),
 *     TESKROVA_STORE_READERS (STANDIN_STORE_READERS_MIN to _MAX),
 *     TESKROVA_STORE_WRITE_WAIT_MS (1 to STANDIN_STORE_WRITE_WAIT_MAX_MS).
 *     standin_store_set_limits() and standin_store_set_write_wait() take
 *     the same bounds.
 *
 * Readers and writers (LMDB)
 * --------------------------
 *   - How long a reader holds a snapshot: from its first store call until
 *     its next write, standin_msg_recv(), standin_store_release(), a store
 *     call that reads the newest state (rova_read, rova_iterator_init; not
 *     while standin_read_begin() holds one), or the process's exit,
 *     whichever comes first. An idle process that calls none of these
 *     holds it for as long as it is idle: writers' old pages stay in the
 *     map meanwhile.
 *   - Reader slots: a process holds one while it reads. standin_msg_recv()
 *     and standin_store_release() give it back, so that waiting
 *     subscribers hold none. A read that finds the table full waits up to
 *     a second for a slot, then fails STANDIN_ERR_READERS_FULL with the
 *     text "all <n> reader slots are held (by <k> processes, pids ...);
 *     TESKROVA_STORE_READERS sets how many there are".
 *   - Full disks: LMDB's reader table (lock.mdb) has its pages allocated
 *     when the store opens, and subscribers' counters when they are made,
 *     so that no write through a mapping can end a process with SIGBUS; a
 *     file system that cannot back them refuses the open or the
 *     subscription ("<path>: No space left on device"). A commit the disk
 *     cannot take fails with the text "<dir>/data.mdb: No space left on
 *     device" (or "File too large" at the file size limit) and stores
 *     nothing.
 *   - Write transactions through the map: a process's first batch
 *     (standin_batch_begin) opens the environment again with a writable
 *     map of data.mdb (MDB_WRITEMAP), so that a batch's pages are the
 *     file's pages, not heap copies; processes that make no batch never
 *     map it writable. The
 *     map is writable only in the process's write turn (read-only again
 *     after it, so a datum handed out outside a batch stays read-only
 *     memory). Each page a put or delete may write past the state it
 *     began from is allocated in the file first (posix_fallocate): a full
 *     disk fails that write as above, never with SIGBUS. After each write
 *     turn data.mdb is cut back near its last page (at most 96 pages or a
 *     64th of the file past it stay, the next batch's room). The commit syncs the map (msync) where a heap
 *     transaction calls fdatasync: one data sync per batch either way.
 *     TESKROVA_STORE_WRITEMAP=0, or a file size limit under the map size,
 *     keeps the pages on the heap.
 *   - At exit (atexit) a process gives back its reader slot. A reader
 *     killed with its snapshot is found dead by the next write: the slots
 *     of dead processes are cleared before every write transaction, and
 *     once more before a full map (STANDIN_ERR_MAP_FULL) is reported; a
 *     write outside a batch is then tried once more.
 *   - One writer at a time: a write waits for another process's batch at
 *     most the write wait (TESKROVA_STORE_WRITE_WAIT_MS, default
 *     STANDIN_STORE_WRITE_WAIT_DEFAULT_MS), then fails STANDIN_ERR_BUSY
 *     with the text "another process (pid <pid>) holds the store: its
 *     batch did not end within <ms> ms". The turn is a lock on write.lock
 *     (fcntl), which a process that dies gives up.
 *
 * Behaviour of the platform functions
 * -----------------------------------
 * Store
 *   - One ordered store per (system context, store name). Keys compare as
 *     bytes (memcmp order; on a tie the shorter key comes first).
 *   - halm_rova_get_name(context, name) returns an interned text naming the
 *     pair ("tesk_rova@3"), valid for the life of the process; null when
 *     `name` is null. Store calls look the store up by that text; a store
 *     never written to is empty.
 *   - Every datum handed out by rova_read, rova_getkey and rova_getnext
 *     (a step's key and record datums share one block) lives until the
 *     next store call (rova_read, rova_iterator_init, rova_getkey,
 *     rova_getnext), which may take it as its argument. In memory the key
 *     and record bytes are copies, the caller's to write to. Under
 *     AddressSanitizer the datums and the copies are in blocks the stand-in
 *     keeps, used by turns, with only the copied bytes addressable and all
 *     of it poisoned at the end of that next call; otherwise they are fresh
 *     heap blocks of exactly their size, freed at the end of that next
 *     call. Either way a stale pointer's use, or a read past the bytes, is
 *     reported (by AddressSanitizer or valgrind). With LMDB the datums
 *     are in one of two blocks the stand-in keeps, used by turns (no call
 *     allocates), and the other one is poisoned for AddressSanitizer at the
 *     end of each call, so a stale datum's use is reported there too; the
 *     bytes point into the map, without a copy: read-only memory (a write
 *     through them is a SIGSEGV), valid until the next store call.
 *   - LMDB: reads see committed batches only, each whole or not at all.
 *     rova_read and rova_iterator_init read the newest committed state;
 *     rova_getkey and rova_getnext read the state their rova_iterator_init
 *     read, so that one walk never mixes two batches of another process;
 *     after a write of this process, standin_msg_recv() or
 *     standin_store_release() they read the newest (a process always sees
 *     its own writes).
 *   - LMDB: the state a process read stays in the map, and so do older
 *     versions of what was written since, until the process lets go of it:
 *     at its next store call, its next write (put, delete, batch),
 *     standin_msg_recv() or standin_store_release(). Each of these also
 *     ends the lifetime of what the last store call handed out. A process
 *     that reads once and then waits otherwise makes the store grow with
 *     every later write.
 *   - LMDB: one named database per store text ("tesk_rova@3"), with LMDB's
 *     default key order, which is the order above: memcmp over the shorter
 *     length, then the shorter key first. LMDB stores keys of 1 to 511
 *     bytes: standin_store_put refuses others, and reading one finds
 *     nothing.
 *   - rova_read: *err_p 0 and a datum on a hit; ROVA_ERR_NO_KEY and null on a
 *     miss.
 *   - One iterator per store. rova_iterator_init positions it at the first
 *     key >= the given one (0). rova_getkey writes the key and record at the
 *     position, or nulls past the last key, and returns 0 (STANDIN_ERR_NO_ITER
 *     before any rova_iterator_init of that store). rova_getnext moves to the
 *     first key after the current one as the store is now, writes as
 *     rova_getkey, and returns STANDIN_ERR_END (with nulls) past the last.
 * Publish/subscribe, transport
 *   - Registrations are copied during the call (see standin_publisher_at and
 *     standin_subscriber_at) and answered with 0.
 *   - With a store directory, halm_rova_subscriber_init also makes this
 *     process a subscriber (once; later calls keep the socket): a Unix
 *     datagram socket <dir>/subscribers/<pid>, in a directory of mode 0700,
 *     mode 0600 itself, beside its counter <pid>.seq (8 bytes: how many
 *     notifications publishers tried to give it; its page is allocated
 *     when it is made, so that a full file system refuses the subscription
 *     with an error rather than a publisher's write). Both are removed at
 *     standin_store_close(), standin_reset() and exit. Its failure is
 *     answered with STANDIN_ERR_NOTIFY (the text in
 *     standin_store_error_text()) and nothing recorded.
 *   - Each datagram is a 16-byte envelope (magic, 0, the subscriber's
 *     sequence number, host order) and the payload; standin_msg_recv()
 *     hands out the payload only.
 *   - Messages are made with standin_msg_new(); the payload is a heap block
 *     of exactly the message's size.
 * Services
 *   - err_to_str: a text for every TESK_ERR_* code, every code of this
 *     header and ROVA_ERR_NO_KEY, "Success" for 0, "Unknown error" otherwise.
 *   - context_id_get: the value set by standin_set_context (default 0).
 *   - ifidx_to_wire / ifidx_from_wire: network byte order (htonl / ntohl).
 *   - ifidx_format: "eth<slot>/<port>" with slot = index >> 16 and
 *     port = index & 0xffff, cut to the given size.
 *
 * TLV array format
 * ----------------
 *     0        4                   4+used
 *     +--------+--------------------+
 *     | used   | entries ...        |
 *     +--------+--------------------+
 *   - bytes 0-3: `used`, the number of bytes of entries after this header,
 *     host order (memcpy). A zero-filled block is an empty array.
 *   - each entry: type (16 bits, host order), len (16 bits, host order), then
 *     `len` value bytes and zero padding up to tlv_data_size(len), which
 *     rounds up to a multiple of 4 (computed in 32 bits).
 *   - tlv_array_size = 4 + used. tlv_array_count = number of whole entries
 *     that fit within `used`, stopping at the first that does not.
 *   - The cursor of tlv_array_get_next is the byte offset of the next entry
 *     after the header (0 before the first). Neither tlv_array_get_next nor
 *     tlv_array_find ever reads past 4 + used bytes, whatever the entries say:
 *     an entry whose header or padded value runs past `used` ends the array
 *     (STANDIN_ERR_TLV_END from get_next, STANDIN_ERR_TLV_NOT_FOUND from find).
 *   - tlv_array_add(array, room, ...) appends when used + 4 +
 *     tlv_data_size(len) <= room, else returns STANDIN_ERR_TLV_NO_ROOM and
 *     leaves the array as it was. `room` counts the bytes for entries, after
 *     the 4-byte header.
 *   - Null arrays and null out-pointers give STANDIN_ERR_BAD_ARG; `mode` is
 *     not looked at.
 */
#ifndef TESKROVA_STANDIN_H
#define TESKROVA_STANDIN_H

#include <stddef.h>
#include <stdint.h>

#include "teskrova_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of the stand-in platform. */
#define STANDIN_ERR_END 0x40480004u           /* rova_getnext past the last key */
#define STANDIN_ERR_NO_ITER 0x40480005u       /* iterator never started */
#define STANDIN_ERR_BAD_ARG 0x40480006u       /* null argument */
#define STANDIN_ERR_STORE 0x40480007u        /* the store's files or LMDB failed */
#define STANDIN_ERR_MAP_FULL 0x40480008u     /* the LMDB map is full */
#define STANDIN_ERR_READERS_FULL 0x40480009u /* the LMDB reader table is full */
#define STANDIN_ERR_BATCH 0x4048000au        /* no batch open, or one open already */
#define STANDIN_ERR_MSG_SIZE 0x4048000bu     /* payload over STANDIN_MSG_MAX */
#define STANDIN_ERR_NO_STORE 0x4048000cu     /* needs a store directory */
#define STANDIN_ERR_NOTIFY 0x4048000du       /* a notification socket failed */
#define STANDIN_ERR_BUSY 0x4048000eu         /* another process's batch did not end within the write wait */
#define STANDIN_ERR_TLV_END 0x40490001u       /* no further TLV */
#define STANDIN_ERR_TLV_NOT_FOUND 0x40490002u /* no TLV of that type */
#define STANDIN_ERR_TLV_NO_ROOM 0x40490003u   /* TLV does not fit its room */

/** Empties every store (with a store directory: the shared stores, as one
 *  write), drops an open batch, clears faults, counters, getkey omissions,
 *  subscriber registrations (closing the subscriber socket), and sets the
 *  context back to 0. Publisher registrations are kept (they happen once,
 *  at load), and so is the choice of store. */
void standin_reset(void);

/* ---- store contents ---------------------------------------------------- */

/** Puts (or replaces) a record in the store of (`context`, `name`). Returns 0,
 *  or -1 for a null key. A null `rec` with `rec_len` 0 stores an empty
 *  record. */
int standin_store_put(uint16_t context, const char *name, const void *key, uint32_t key_len, const void *rec,
                      uint32_t rec_len);
/** Removes a record; 0 when it was there, -1 otherwise. */
int standin_store_delete(uint16_t context, const char *name, const void *key, uint32_t key_len);
/** Number of records in the store of (`context`, `name`), as the open batch
 *  sees it (0 on a failure). */
uint32_t standin_store_count(uint16_t context, const char *name);
/** Why the last control call (put, delete, store open) answered -1:
 *  STANDIN_ERR_BAD_ARG, ROVA_ERR_NO_KEY (delete of a missing key),
 *  STANDIN_ERR_MAP_FULL, STANDIN_ERR_READERS_FULL, STANDIN_ERR_BATCH,
 *  STANDIN_ERR_BUSY or STANDIN_ERR_STORE; 0 before any failure. The calls
 *  added since (standin_batch_*, standin_publish_counted, standin_outbox_*,
 *  standin_store_set_write_wait) answer a uint32_t code themselves, 0 or
 *  one of this header's, and set this too when the store gave a text. */
uint32_t standin_store_error(void);
/** A text on the last failure (LMDB's or the system's), "" when none. */
const char *standin_store_error_text(void);

/* ---- the shared store -------------------------------------------------- */

#define STANDIN_STORE_MAP_SIZE_DEFAULT (1ull << 30) /* bytes */
#define STANDIN_STORE_READERS_DEFAULT 126u          /* LMDB reader slots */
/* Bounds of every size setting. The smallest map holds a small
 * configuration (the project's example of 13 profiles) and an edit of it,
 * with room to spare for the old pages an edit leaves until it commits. */
#define STANDIN_STORE_MAP_SIZE_MIN 131072ull
#define STANDIN_STORE_READERS_MIN 4u
#define STANDIN_STORE_READERS_MAX (1u << 20)

/** Opens the LMDB store in `dir` (created with mode 0700 when missing; its
 *  files are 0600) and uses it from now on, after closing any open one.
 *  The directory and its files must pass the rules of "Store directory"
 *  above. Settings, each the first of: the last standin_store_set_limits()
 *  value, the environment (TESKROVA_STORE_MAP_SIZE in bytes, with an
 *  optional k, m or g suffix; TESKROVA_STORE_READERS), the default above;
 *  a value outside the bounds refuses the open. Stale reader slots of dead
 *  processes are cleared. Returns 0, or -1 (see standin_store_error() and
 *  standin_store_error_text()) with the in-memory store in use. A process
 *  uses at most two reader slots. */
int standin_store_open(const char *dir);
/** Drops an open batch, closes the LMDB store and the notification socket,
 *  and goes back to the in-memory store (whose contents were kept). */
void standin_store_close(void);
/** Lets go of the state the last store call read, ending the lifetime of
 *  what it handed out (see above), and of the reader slot; for a process
 *  that stops reading for a while. Nothing to do for the in-memory store. */
void standin_store_release(void);
/** One state for many store calls: from here until standin_read_end() (or
 *  this process's next write, batch, standin_msg_recv() or
 *  standin_store_release()), every read of this process, rova_read and
 *  rova_iterator_init included, reads the newest state committed when this
 *  was called, so that what several walks and reads find together was
 *  stored together. A second call takes the newest state again.
 *  Cost to writers: none in time (they never wait for readers), but the
 *  pages of the held state, and those writers replace meanwhile, stay in
 *  the map until the end: hold it for one dump or one resync, not while
 *  waiting. It takes a reader slot. Returns 0; STANDIN_ERR_BATCH with a
 *  batch open (its reads already see one state); or a store code
 *  (STANDIN_ERR_READERS_FULL among them). With the in-memory store, 0 and
 *  nothing to do: only this process writes it. */
uint32_t standin_read_begin(void);
/** Ends standin_read_begin()'s state: the next read takes the newest. */
void standin_read_end(void);
/** The open store directory, or null. */
const char *standin_store_dir(void);
/** Settings for the next standin_store_open(); 0 keeps the environment's or
 *  default value. Returns 0, or -1 for a map size under
 *  STANDIN_STORE_MAP_SIZE_MIN or a reader count outside
 *  STANDIN_STORE_READERS_MIN to _MAX. */
int standin_store_set_limits(uint64_t map_size, uint32_t max_readers);

/** The longest a write waits for another process's batch to end, in
 *  milliseconds: TESKROVA_STORE_WRITE_WAIT_MS (1 to the maximum below),
 *  else the default. */
#define STANDIN_STORE_WRITE_WAIT_DEFAULT_MS 10000u
#define STANDIN_STORE_WRITE_WAIT_MAX_MS 86400000u
/** Sets the write wait from now on, for the open store and later ones (0:
 *  back to the environment's or default value). Returns 0, or
 *  STANDIN_ERR_BAD_ARG over STANDIN_STORE_WRITE_WAIT_MAX_MS. */
uint32_t standin_store_set_write_wait(uint32_t ms);

/* ---- batches ----------------------------------------------------------- */

/** Starts a batch: until standin_batch_commit() every put and delete (the
 *  seed helpers' too) is one write transaction, which readers see whole or
 *  not at all; outside a batch each put or delete is its own. While a batch
 *  is open, other writers of the same LMDB store wait. The platform reads of
 *  this process see the batch once committed; until then they read the
 *  state the batch began from, which no other writer changes while it is
 *  open (with LMDB too, whether or not the process read before). Returns 0,
 *  STANDIN_ERR_BATCH when one is open, or a store code. */
uint32_t standin_batch_begin(void);
/** Commits the open batch. A put or delete that failed in it (-1) fails the
 *  batch: nothing of it is stored and its code is returned. Returns 0,
 *  STANDIN_ERR_BATCH without an open batch, or a store code. */
uint32_t standin_batch_commit(void);
/** Drops the open batch: nothing of it is stored. 0, or STANDIN_ERR_BATCH. */
uint32_t standin_batch_abort(void);

/** The same for the store "tesk_rova" of the current context. */
int standin_put(const void *key, uint32_t key_len, const void *rec, uint32_t rec_len);
int standin_delete(const void *key, uint32_t key_len);

/** Sets what context_id_get() returns. */
void standin_set_context(uint32_t context);

/* ---- faults ------------------------------------------------------------ */

/** Makes the `nth` call from now (1 = the next) of platform function
 *  `function` fail with `code`, once. Functions that can fail: rova_read
 *  (*err_p = code, null datum), rova_iterator_init, rova_getkey and
 *  rova_getnext (null key and record), halm_rova_publisher_lib_init,
 *  halm_rova_subscriber_init, tlv_array_get_next, tlv_array_find,
 *  tlv_array_add (nothing written). Several faults may be pending at once.
 *  Returns -1 for a function that cannot fail, `nth` 0 or `code` 0 (which
 *  would be success). */
int standin_fail(const char *function, uint32_t code, uint32_t nth);
/** Makes every call of `function` fail with `code` until standin_reset() or
 *  standin_fail_clear(). Returns -1 as standin_fail() does. */
int standin_fail_always(const char *function, uint32_t code);
/** Drops every pending fault (and every standin_on_call() hook). */
void standin_fail_clear(void);
/** Runs fn(ctx) once, at the start of the `nth` call from now (1 = the
 *  next) of `function` (one standin_fail() accepts), before the call does
 *  its work: a test's way to change the store in the middle of a walk.
 *  Returns -1 for a function standin_fail() refuses, `nth` 0 or a null
 *  `fn`. */
int standin_on_call(const char *function, uint32_t nth, void (*fn)(void *), void *ctx);

/* What rova_getkey leaves out of the position it hands out (bits). */
#define STANDIN_OMIT_KEY 1u      /* *key_pp = NULL */
#define STANDIN_OMIT_REC 2u      /* *rec_pp = NULL */
#define STANDIN_OMIT_KEY_DATA 4u /* a key datum with null data */
#define STANDIN_OMIT_REC_DATA 8u /* a record datum with null data */
/** Sets what rova_getkey leaves out from now on (0: nothing). Its result
 *  stays 0. */
void standin_getkey_omit(uint32_t what);

/** While on, a tlv_array_find that finds its TLV still answers 0 but writes
 *  a null value address (the length is written as found). */
void standin_tlv_find_no_value(int on);
/** While on, a tlv_array_get_next that steps to a TLV still answers 0 and
 *  writes type, length and cursor, but writes a null value address. */
void standin_tlv_get_next_no_value(int on);
/** The `nth` tlv_array_get_next from now (1: the next) that steps to a TLV
 *  hands it out as above, without a value, once; 0 cancels. */
void standin_tlv_get_next_no_value_at(uint32_t nth);

/* ---- counters ---------------------------------------------------------- */

/** Calls of platform function `function` since the last reset (or since the
 *  process started). Unknown names give 0. */
uint32_t standin_calls(const char *function);
/** Sets every call counter to 0. */
void standin_calls_reset(void);

/* ---- registrations ----------------------------------------------------- */

/** A publisher registration as it was passed. */
typedef struct standin_publisher_record {
    halm_rova_publisher_reg reg; /* the record, pointers as passed */
    int has_store;               /* reg.store was non-null */
    halm_rova_store_desc store;  /* *reg.store */
    char store_name[64];         /* store.name, cut to 63 characters ("" when null) */
    uint32_t ids[32];            /* store.ids[0 .. min(id_count, 32)) */
} standin_publisher_record;

/** A subscriber registration as it was passed. */
typedef struct standin_subscriber_record {
    halm_rova_subscriber_reg reg; /* the record, pointers as passed */
    char name[128];               /* reg.name, cut to 127 characters ("" when null) */
    uint32_t ids[8];              /* reg.ids[0 .. min(id_count, 8)) when non-null */
} standin_subscriber_record;

uint32_t standin_publisher_count(void);
/** Publisher registrations that arrived before the stand-in's own load-time
 *  initialisation had run (a registration from a library whose constructors
 *  ran first); kept across resets. */
uint32_t standin_publishers_before_load(void);
/** The i-th publisher registration, or null. */
const standin_publisher_record *standin_publisher_at(uint32_t i);
uint32_t standin_subscriber_count(void);
/** The i-th subscriber registration since the last reset, or null. */
const standin_subscriber_record *standin_subscriber_at(uint32_t i);

/* ---- messages ---------------------------------------------------------- */

/** A received message whose payload is a copy of `size` bytes at `payload`
 *  (null with size 0 allowed). Release with standin_msg_free(). */
nubo_msg *standin_msg_new(const void *payload, uint32_t size);
void standin_msg_free(nubo_msg *msg);

/* ---- notifications between processes (with a store directory) --------- */

/** Largest payload of one notification, in bytes. */
#define STANDIN_MSG_MAX 65536u
/** The one wait of a publish, in milliseconds: for all the subscribers
 *  whose queue was full, together. */
#define STANDIN_PUBLISH_WAIT_MS 100
/** What a subscriber's queue may hold, in bytes: each publisher's socket
 *  to a subscriber is given this send buffer (SO_SNDBUF, which is what a
 *  Unix datagram queue is charged to; the kernel caps it at
 *  net.core.wmem_max), room for sixteen of the largest notifications. The
 *  number of datagrams a queue holds is the kernel's
 *  net.unix.max_dgram_qlen (10 by default; a subscriber's socket takes the
 *  value set when it is made): raise it with sysctl for loaders whose
 *  bursts outrun their subscribers. A subscriber that reads keeps up
 *  anyway, as each publish waits up to STANDIN_PUBLISH_WAIT_MS for a full
 *  queue. */
#define STANDIN_MSG_QUEUE_BYTES (16 * (65536 + 1024))
/** How many missed subscribers a publish result names. */
#define STANDIN_PUBLISH_NAMED 8u

/** What one publish did. */
typedef struct standin_publish_result {
    uint32_t reached; /* live subscribers that were given the payload */
    uint32_t missed;  /* live subscribers that could not take it */
    uint32_t missed_pids[STANDIN_PUBLISH_NAMED]; /* the first of those, by pid */
} standin_publish_result;

/** Sends one notification to every live subscriber of the store directory:
 *  each receives the payloads in publish order, byte for byte. Sockets of
 *  dead subscribers are removed; nothing else in subscribers/ is sent to or
 *  removed (see "Store directory" above). Sends never block: a subscriber
 *  whose queue is full is waited for once, all of them together, at most
 *  STANDIN_PUBLISH_WAIT_MS; one that missed the previous notification and
 *  has taken none since is not waited for at all. A subscriber that could
 *  not take it is missed: the next notification it receives says how many
 *  it missed (standin_msg_missed). The list of subscribers is read again
 *  only when subscribers/ changed (inotify).
 *  Returns 0; STANDIN_ERR_NO_STORE without a store directory;
 *  STANDIN_ERR_BAD_ARG for a null payload of non-zero size;
 *  STANDIN_ERR_MSG_SIZE for a payload over STANDIN_MSG_MAX (nothing sent);
 *  STANDIN_ERR_NOTIFY when a live subscriber missed it (the others have it)
 *  or subscribers/ cannot be read; STANDIN_ERR_STORE when a subscriber's
 *  counter file cannot be backed (a full file system: the text is
 *  "<dir>/subscribers/<pid>.seq: No space left on device"), which that
 *  subscriber is not sent (the others are) and the outbox keeps the
 *  notification for. No publish is ended by a signal. */
uint32_t standin_publish(const void *payload, uint32_t size);
/** standin_publish(), with what it did in *result (when non-null; zeros on
 *  a failure before any send). The same codes. */
uint32_t standin_publish_counted(const void *payload, uint32_t size, standin_publish_result *result);
/** The subscriber socket, for poll(): readable when a notification waits;
 *  -1 when this process is not a subscriber. */
int standin_msg_fd(void);
/** The next notification as a message the library decodes (release with
 *  standin_msg_free), waiting at most `timeout_ms` (< 0: without limit);
 *  null on timeout or when not a subscriber. A datagram whose sender's uid
 *  (SCM_CREDENTIALS) is not the store directory owner's, that comes without
 *  credentials or envelope, or whose payload is over STANDIN_MSG_MAX bytes,
 *  is dropped and counted. With LMDB, first lets go of the state the last
 *  store call read (see standin_store_release). */
nubo_msg *standin_msg_recv(int timeout_ms);
/** Datagrams dropped by standin_msg_recv() since the process subscribed. */
uint32_t standin_msg_rejected(void);
/** How many notifications this subscriber missed just before the one
 *  standin_msg_recv() last returned (0 when none, and before any). Every
 *  publisher numbers what it tries to give a subscriber in one sequence of
 *  that subscriber's, so the count covers every publisher. When two
 *  processes publish at the same moment a notification may arrive just
 *  after the one that counted it missed: the count is then one too high. */
uint32_t standin_msg_missed(void);
/** How many notifications publishers numbered for this subscriber beyond
 *  the last one standin_msg_recv() returned (or beyond the mark of
 *  standin_msg_catch_up(), when later), without waiting for a message: the
 *  ones still queued and the ones lost. Asked when the queue has run dry
 *  (standin_msg_recv() timed out), a non-zero answer is a gap: resync. A
 *  publisher numbers a notification just before it sends it, so an answer
 *  can count one still on its way (a resync too many, never one too few).
 *  0 when this process is not a subscriber. */
uint32_t standin_msg_behind(void);
/** Takes every notification numbered for this subscriber so far as seen:
 *  call it just before a resync reads the store, so that what the resync
 *  read is not counted again by standin_msg_behind() or
 *  standin_msg_missed(). */
void standin_msg_catch_up(void);

/* ---- the outbox (with a store directory) ------------------------------- */

/* Notifications recorded in the batch of the change they announce, in a
 * database of the store directory apart from every store ("standin.outbox",
 * which no daemon reads): a publisher killed between its commit and its
 * publishes leaves them for the next standin_outbox_send() of any process.
 * A send commits nothing: it records the last notification it published in
 * the sent mark (the file outbox.sent of the store directory, written but
 * not synced), and the next batch removes what the mark covers inside its
 * own durable commit, so a change costs one sync. Sent at least once: a
 * sender killed while it publishes, or a mark lost with the machine (a torn
 * or unreadable mark counts as nothing sent), sends those notifications
 * again. A subscriber that re-reads what a notification names is unharmed
 * by a duplicate. */

/** Records a notification in the open batch, after those recorded before.
 *  The payload is copied into the batch at once (into the file's pages
 *  when the batch writes through the map): a caller may add each
 *  notification as it makes it, between its puts, and keep none of them
 *  until the commit.
 *  Returns 0; STANDIN_ERR_BATCH without an open batch; STANDIN_ERR_NO_STORE
 *  without a store directory; STANDIN_ERR_MSG_SIZE over STANDIN_MSG_MAX;
 *  STANDIN_ERR_BAD_ARG for a null payload of non-zero size; or a store code
 *  (which fails the batch, as a failed put does). */
uint32_t standin_outbox_add(const void *payload, uint32_t size);
/** The notifications waiting in the outbox, past the sent mark (as the open
 *  batch sees them). */
uint32_t standin_outbox_count(uint32_t *n);
/** Told of each notification standin_outbox_send() published: its payload,
 *  standin_publish_counted's code (0 or STANDIN_ERR_NOTIFY) and result. */
typedef void (*standin_outbox_fn)(void *ctx, const void *payload, uint32_t size, uint32_t rc,
                                  const standin_publish_result *result);
/** Publishes every notification of the outbox past the sent mark, oldest
 *  first, and moves the mark over each once every live subscriber was tried
 *  (whether or not it took it), all in one write turn (other writers wait
 *  meanwhile, as for a batch) that commits nothing. `fn` (may be null) is told of each; *sent (may be null)
 *  gets how many were published. Returns 0; STANDIN_ERR_NOTIFY when a
 *  subscriber missed one; STANDIN_ERR_BATCH with a batch open in this
 *  process; STANDIN_ERR_NO_STORE; a store code (STANDIN_ERR_BUSY among
 *  them); or the code of a publish that could not be made (what is left
 *  stays for the next send). */
uint32_t standin_outbox_send(standin_outbox_fn fn, void *ctx, uint32_t *sent);
/** Test hooks: with TESKROVA_STANDIN_EXIT_AFTER_COMMIT set, a process whose
 *  committed batch recorded a notification exits at once with this status,
 *  as one killed between its commit and its publishes; with
 *  TESKROVA_STANDIN_EXIT_AFTER_PUBLISH set, a send that published something
 *  exits with it before it writes the sent mark. */
#define STANDIN_EXIT_AFTER_COMMIT_STATUS 99

#ifdef __cplusplus
}
#endif

#endif /* TESKROVA_STANDIN_H */
