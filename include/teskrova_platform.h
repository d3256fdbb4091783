// SPDX-License-Identifier: Apache-2.0
/** @file
 * teskrova_platform.h - the switch platform's C interface as libteskrova calls it.
 *
 * The library contains no platform code: every function below is resolved at
 * link or load time against the platform libraries of the device (or any
 * other implementation of this interface, such as the stand-in platform used
 * on development hosts). All results are 0 for success unless stated; `mode`
 * is always passed as 1.
 */
#ifndef TESKROVA_PLATFORM_H
#define TESKROVA_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- state store client ------------------------------------------------ */

/** A key or record as the store sees it. Data handed out by the store stays
 *  valid until the caller's next store call. */
typedef struct rova_datum {
    void *data;   /**< the bytes */
    uint32_t len; /**< their count */
} rova_datum;

/** Nothing is stored under the key. */
#ifndef ROVA_ERR_NO_KEY
#define ROVA_ERR_NO_KEY 0x40480003u
#endif

/** Reads one record. On *err_p == 0 the returned datum describes the record;
 *  a null datum or null data means there is none. */
rova_datum *rova_read(const char *store, rova_datum *key, uint32_t *err_p);
/** Positions the store's one iterator at the first key equal to or after
 *  `key`. */
uint32_t rova_iterator_init(const char *store, rova_datum *key);
/** Key and record at the iterator's position, or null where there is none. */
uint32_t rova_getkey(const char *store, rova_datum **key_pp, rova_datum **rec_pp);
/** Advances the iterator one key and writes as rova_getkey(). */
uint32_t rova_getnext(const char *store, rova_datum **key_pp, rova_datum **rec_pp);

/* ---- publish/subscribe client ----------------------------------------- */

/** The store a publisher registers (words 0-7 of the platform's record; the
 *  words that hold addresses are pointer-sized fields, in the same order). */
typedef struct halm_rova_store_desc {
    const char *name;     /**< "tesk_rova" */
    uint32_t id_count;    /**< entries in `ids` */
    uint32_t base_id;     /**< the store's base identifier */
    const uint32_t *ids;  /**< the identifier list */
    uint32_t reserved[4]; /**< 0 */
} halm_rova_store_desc;

/** A publisher's registration record. */
typedef struct halm_rova_publisher_reg {
    uint32_t version;                  /**< 1 */
    uint32_t reserved[3];              /**< 0 */
    const halm_rova_store_desc *store; /**< the store registered */
} halm_rova_publisher_reg;

/** A subscriber's registration record. */
typedef struct halm_rova_subscriber_reg {
    uint32_t flags;      /**< 3, or 7 when ident is 0 */
    const char *name;    /**< the subscriber's name */
    int32_t uuid;        /**< the daemon's identifier */
    uint32_t id_count;   /**< entries in `ids`: 1, or 0 */
    const uint32_t *ids; /**< one-entry list, or NULL */
    uint32_t ident;      /**< identifier subscribed with */
    uint32_t reserved;   /**< 0 */
} halm_rova_subscriber_reg;

/** Opaque message of the platform's message transport. */
typedef struct nubo_msg nubo_msg;

/** The store value for system context `context` and store name `name`. */
const char *halm_rova_get_name(uint16_t context, const char *name);
/** Registers a publisher of the store `reg` names. */
uint32_t halm_rova_publisher_lib_init(const halm_rova_publisher_reg *reg);
/** Registers a subscriber. The record is valid during the call only; the
 *  platform copies it. */
uint32_t halm_rova_subscriber_init(const halm_rova_subscriber_reg *reg);
/** Address of a received message's payload. */
void *halm_rova_msg_payload_get(const nubo_msg *msg);

/* ---- message transport ------------------------------------------------ */

/** Payload size of a received message in bytes. */
uint32_t nubo_payload_size(const nubo_msg *msg);

/* ---- system services -------------------------------------------------- */

/** Constant text for any result code. */
const char *err_to_str(uint32_t code);
/** Current system-context number. */
uint32_t context_id_get(void);

/* ---- interface indexes ------------------------------------------------ */

/** An interface index in the wire form that keys, records and notifications
 *  carry. */
uint32_t ifidx_to_wire(uint32_t if_index);
/** The host form of a wire-form interface index. */
uint32_t ifidx_from_wire(uint32_t wire);
/** Writes the interface's name, NUL-terminated, at most `size` bytes. */
void ifidx_format(char *buf, uint32_t size, uint32_t if_index);

/* ---- TLV arrays ------------------------------------------------------- */

/** Number of TLVs in `array` (a count, not a code). */
uint32_t tlv_array_count(const void *array, int mode);
/** Size of `array` in bytes (a size, not a code). */
uint32_t tlv_array_size(const void *array, int mode);
/** Next TLV after the caller's `*cursor_p` (0 before the first). */
uint32_t tlv_array_get_next(const void *array, uint16_t *type_p, uint16_t *len_p, void **value_pp, int mode,
                            uint32_t *cursor_p);
/** The first TLV of type `type`: its length and value. */
uint32_t tlv_array_find(const void *array, uint16_t type, uint16_t *len_p, void **value_pp, int mode);
/** Appends one TLV of `type` with `len` bytes copied from `value`. `room` is
 *  the space reserved for this TLV by the metadata buffer's size rule: the
 *  library adds one TLV into a zeroed block of `total` bytes with `tlv_size`
 *  as the room (tesk_get_metadata_size_from_tlv_len()). */
uint32_t tlv_array_add(void *array, uint32_t room, uint16_t type, uint16_t len, const void *value, int mode);
/** Space a value of `len` bytes takes once aligned (a size, not a code). */
uint32_t tlv_data_size(uint32_t len);

#ifdef __cplusplus
}
#endif

#endif /* TESKROVA_PLATFORM_H */
