// SPDX-License-Identifier: Apache-2.0
/*
 * standin_seed.h - the publisher's side, for tests, tools and examples:
 * build store keys and records in the publishing daemon's byte format and put
 * them into the stand-in store "tesk_rova" of the current context.
 *
 * Written independently of libteskrova's own key builders, so that a test
 * that seeds with these functions and reads with the library checks the
 * layouts byte for byte.
 *
 * Keys: 200 bytes, all zero but the kind letter at byte 0 and the payload
 * from byte 8; numbers in network byte order, interface indexes in wire form
 * (ifidx_to_wire), texts at most 127 characters, NUL, zero-filled.
 */
#ifndef TESKROVA_STANDIN_SEED_H
#define TESKROVA_STANDIN_SEED_H

#include <stdint.h>

#include "standin.h"
#include "teskrova.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- keys (each clears all 200 bytes first) ---------------------------- */
void standin_key_profile(uint8_t key[200], uint32_t profile_id);       /* 'e' */
void standin_key_intf(uint8_t key[200], uint32_t if_index);            /* 'f' */
void standin_key_profile_name(uint8_t key[200], const char *name);     /* 'h' */
void standin_key_profile_intfs(uint8_t key[200], uint32_t profile_id); /* 'i' */
/** 'g': name at 8, 1 at 136, profile_id at 140, zero from 144. */
void standin_key_cmd(uint8_t key[200], const char *name, uint32_t profile_id);

/* ---- records ----------------------------------------------------------- */

/** A profile in host order, as the publisher knows it. */
typedef struct standin_profile {
    uint32_t profile_id;
    const char *name;        /* null: empty */
    const char *description; /* null: empty */
    uint32_t type;           /* stored type */
    uint8_t state;
    uint32_t max_port;
    uint32_t min_port;
    uint32_t aux;
} standin_profile;

/** Fills a 304-byte stored profile record (network order). */
void standin_profile_record(tesk_rova_profile *rec, const standin_profile *p);

/** Puts the 'e' profile record and, when the name is not empty, its 'h' name
 *  record (12 bytes). Returns 0 or -1. */
int standin_seed_profile(const standin_profile *p);
/** Puts the 36-byte 'f' interface record binding `if_index` to `profile_id`. */
int standin_seed_intf(uint32_t if_index, uint32_t profile_id);
/** Puts the 'i' interface list of a profile: 20-byte header and `count`
 *  wire-form indexes. */
int standin_seed_profile_intfs(uint32_t profile_id, const uint32_t *if_index, uint32_t count);

/** Puts a 'g' command record: the 272-byte head (name, cmd, no_form as
 *  given, other words 0) followed by `tlvs_size` bytes of TLV area copied
 *  from `tlvs` (a TLV array, header included); the record is at least 304
 *  bytes long, zero-padded. A null `tlvs` gives an empty TLV area. */
int standin_seed_cmd(uint32_t profile_id, const char *name, const char *cmd, uint32_t no_form, const void *tlvs,
                     uint32_t tlvs_size);
/** A command whose TLV area holds one type-25 TLV with `value` in network
 *  order. */
int standin_seed_cmd_u32(uint32_t profile_id, const char *name, uint32_t value);
/** A command whose TLV area holds one type-26 TLV: size, count and the
 *  ranges, all in network order. */
int standin_seed_cmd_vlan_ranges(uint32_t profile_id, const char *name, uint32_t size,
                                 const tesk_vlan_range *ranges, uint32_t count);

/* ---- record encoders ---------------------------------------------------
 * The bytes the seed calls above put, for a publisher that writes them
 * itself (in a batch, or only where they changed). Calls that return a
 * size follow snprintf: they return the record's full size and write it
 * only when it fits in `size` bytes (`buf` may be null with `size` 0); 0
 * means no such record can exist (a value too long for a TLV's 16-bit
 * length, a size beyond 32 bits, a null list with a non-zero count). */

/** The 12-byte name record ('h') of a profile. */
void standin_name_record(uint8_t rec[12], uint32_t profile_id);
/** The 36-byte interface record ('f') binding `if_index` to `profile_id`. */
void standin_intf_record(uint8_t rec[36], uint32_t if_index, uint32_t profile_id);
/** The interface list record ('i'): 20-byte header, `count` wire-form
 *  indexes. */
uint32_t standin_intf_list_record(void *buf, uint32_t size, const uint32_t *if_index, uint32_t count);
/** A command record ('g'): the 272-byte head, then `tlvs_size` bytes of TLV
 *  area (null `tlvs`: an empty area), zero-padded to at least 304 bytes. */
uint32_t standin_cmd_record(void *buf, uint32_t size, const char *name, const char *cmd, uint32_t no_form,
                            const void *tlvs, uint32_t tlvs_size);
/** A command's TLV area holding one type-25 TLV, `value` in network order. */
uint32_t standin_cmd_tlvs_u32(void *buf, uint32_t size, uint32_t value);
/** A command's TLV area holding one type-26 TLV: `value_size`, `count` and
 *  the ranges, all in network order. */
uint32_t standin_cmd_tlvs_vlan_ranges(void *buf, uint32_t size, uint32_t value_size, const tesk_vlan_range *ranges,
                                      uint32_t count);

/* ---- notification payloads ----------------------------------------------
 * What the configuration daemon publishes, as one TLV array each (the
 * stand-in's TLV format, numbers in network order, interface indexes in
 * wire form, texts cut to 127 characters and sent with their NUL). Each
 * call returns the payload's size and writes it only when it fits in `size`
 * bytes, as the record encoders do; 0 when no such payload can exist. The
 * payload goes to standin_msg_new() in a process, or to the subscribers. */

/* Attribute TLV types of a profile notification, as this publisher numbers
 * them. */
#define STANDIN_NOTIF_DESCRIPTION 7u   /* text */
#define STANDIN_NOTIF_MAX_PORTS 8u     /* 32-bit */
#define STANDIN_NOTIF_MIN_PORTS 9u     /* 32-bit */
#define STANDIN_NOTIF_SUPER_PROFILE 10u /* 32-bit profile identifier */
#define STANDIN_NOTIF_STATE 11u        /* one byte */
#define STANDIN_NOTIF_IF_INDEX 12u     /* 32-bit interface index, wire form */

/** A profile notification: identifier (5), name (4), stored type (6), then
 *  description, max ports, min ports, the super profile when
 *  `super_profile` is not 0, state, and one interface-index TLV for each of
 *  the `if_count` bound interfaces, in that order. */
uint32_t standin_notif_profile(void *buf, uint32_t size, const standin_profile *p, uint32_t super_profile,
                               const uint32_t *if_index, uint32_t if_count);
/** A command notification: name (14), command text (15), number (16). */
uint32_t standin_notif_command(void *buf, uint32_t size, const char *name, const char *cmd, uint32_t number);
/** An update/delete notice: profile identifier (5), command text (15). */
uint32_t standin_notif_update_delete(void *buf, uint32_t size, uint32_t profile_id, const char *cmd);

#ifdef __cplusplus
}
#endif

#endif /* TESKROVA_STANDIN_SEED_H */
