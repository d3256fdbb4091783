/*
 * standin.h - control interface of the stand-in platform.
 *
 * The stand-in platform (libteskrova_standin.so) implements every function
 * of rova_platform.h in memory, so that libteskrova and the daemons that
 * link it can be run and tested on a development host. This header is for
 * tests and tools: it seeds the store, injects faults, counts calls and shows
 * what was registered. Nothing in libteskrova includes it.
 *
 * All state is process-wide and not thread-safe, like the library.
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
 *   - Every datum, key and record handed out by rova_read, rova_getkey and
 *     rova_getnext is a fresh heap copy, freed at the start of the next store
 *     call (rova_read, rova_iterator_init, rova_getkey, rova_getnext): a
 *     stale pointer is a use-after-free that AddressSanitizer reports.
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

#include "rova_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of the stand-in platform. */
#define STANDIN_ERR_END 0x40480004u           /* rova_getnext past the last key */
#define STANDIN_ERR_NO_ITER 0x40480005u       /* iterator never started */
#define STANDIN_ERR_BAD_ARG 0x40480006u       /* null argument */
#define STANDIN_ERR_TLV_END 0x40490001u       /* no further TLV */
#define STANDIN_ERR_TLV_NOT_FOUND 0x40490002u /* no TLV of that type */
#define STANDIN_ERR_TLV_NO_ROOM 0x40490003u   /* TLV does not fit its room */

/** Empties every store and clears faults, counters, getkey omissions,
 *  subscriber registrations, and sets the context back to 0. Publisher
 *  registrations are kept (they happen once, at load). */
void standin_reset(void);

/* ---- store contents ---------------------------------------------------- */

/** Puts (or replaces) a record in the store of (`context`, `name`). Returns 0,
 *  or -1 for a null key. A null `rec` with `rec_len` 0 stores an empty
 *  record. */
int standin_store_put(uint16_t context, const char *name, const void *key, uint32_t key_len, const void *rec,
                      uint32_t rec_len);
/** Removes a record; 0 when it was there, -1 otherwise. */
int standin_store_delete(uint16_t context, const char *name, const void *key, uint32_t key_len);
/** Number of records in the store of (`context`, `name`). */
uint32_t standin_store_count(uint16_t context, const char *name);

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
/** Drops every pending fault. */
void standin_fail_clear(void);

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

#ifdef __cplusplus
}
#endif

#endif /* TESKROVA_STANDIN_H */
