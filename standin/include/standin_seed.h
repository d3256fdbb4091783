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

#ifdef __cplusplus
}
#endif

#endif /* TESKROVA_STANDIN_SEED_H */
