// SPDX-License-Identifier: Apache-2.0
/** @file
 * teskrova.h - read the switch's port-profile configuration from the
 * "tesk_rova" state store and decode its change notifications.
 *
 * One header for the whole C API, longer than a source file may be: a
 * consumer includes one file, and its sections follow what a caller does
 * (set-up and logging, profiles, interfaces, lists, commands,
 * notifications, versions and errors, the live view).
 *
 * Conventions
 * -----------
 * - Every function that reports an outcome returns a tesk_rc: 0 on success,
 *   a TESK_ERR_* code produced by the library, or any other non-zero value,
 *   which is a platform code passed through unchanged (store, publish/
 *   subscribe, TLV array library). tesk_strerror() gives a code's text.
 * - Out-parameters are written only on success, except where the table of
 *   exceptions below says otherwise. A null required pointer gives
 *   TESK_ERR_INVALID_ARG.
 * - Blocks handed to the caller come from malloc() and are released with the
 *   matching free function: tesk_free_cmd_metadata(), tesk_free_profilelist(),
 *   tesk_free_profile_ifindexlist(), tesk_free_cmd_list(). No call frees one
 *   of its arguments.
 * - Numbers in the store and in notifications are in network byte order; the
 *   library converts on every read and callers see host order only.
 *   Interface indexes are the exception: store and notifications carry them
 *   in the platform's wire form (ifidx_to_wire()), which is not network
 *   byte order; the library converts them with ifidx_from_wire() and callers
 *   see the host form that the platform's ifidx calls take.
 * - Profile identifiers are 32 bits. Some functions take them as int32_t,
 *   others as uint32_t; the bits are the same (the int32_t ones reinterpret
 *   their argument as uint32_t), so an identifier from a list, an interface
 *   record or a notification can be passed to either, cast as needed.
 * - Texts live in 128-byte fields: at most 127 characters and a NUL.
 * - Messages (level 1 traces, level 3 errors) go to the hook of
 *   tesk_set_log() when one is set, formatted in a buffer of the calling
 *   thread; otherwise to tesk_rova_log_cb, formatted in the shared
 *   tesk_rova_print_buf. While neither is set nothing is formatted. Level 3
 *   does not always mean failure: some calls log at level 3 on success, as
 *   their descriptions say (each refused probe of a command query,
 *   tesk_get_arbo_config()'s "Found ARBO key" lines,
 *   tesk_get_profile_ifindexlist()'s read and count). Judge an outcome by
 *   the returned code, never by the log.
 * - A call made from inside the log callback, on the thread whose call is
 *   logging, is refused: it returns TESK_ERR_BUSY (a function without a
 *   result returns) having done and logged nothing, and the call that logs
 *   carries on. Only the calls that read constants, or touch a live view's
 *   held entries alone, answer there as anywhere: tesk_strerror(),
 *   tesk_version(), tesk_version_number(), tesk_vlan_ranges_format(),
 *   tesk_view_hold(), tesk_view_release(), tesk_view_free_entries(),
 *   tesk_view_count(). A callback that wants to act on a message copies it
 *   and acts after the call has returned.
 * - Threads. The library takes no lock and starts no thread; each
 *   iterator, record and list belongs to one thread at a time. While
 *   logging goes through tesk_set_log() or is off:
 *
 *   calls                                   on several threads at once
 *   --------------------------------------  ------------------------------
 *   notification decoders: tesk_get_notif_  yes, where the platform's
 *     iter(), tesk_iter_*(), tesk_decode_*  message and TLV calls may run
 *     (), tesk_parse_update_delete_rova_    so (the stand-in's may)
 *     notification(), tesk_get_notif_kind()
 *   metadata readers, VLAN text, the free   yes
 *     functions, versions, tesk_strerror()
 *   store queries: profiles, interfaces     yes, where the platform's
 *     (tesk_get_intf_r(), tesk_get_if_      store calls may run so (the
 *     profile()), lists, command queries,   stand-in's may not) and no one
 *     checks and lists                      writes the exported cmdlists
 *   tesk_get_intf()                         no: one record for the process
 *   tesk_set_log(), tesk_rova_subscriber_   no: set-up, while no other
 *     init(), assigning tesk_rova_log_cb    call runs
 *     or an exported cmdlist
 *   the live view                           its lookups yes (see its
 *                                           section)
 *
 *   While tesk_rova_log_cb is the channel, every call that logs formats
 *   into the shared tesk_rova_print_buf: calls must not overlap at all.
 *
 * - Out-parameters written on failure (the exceptions to the rule above):
 *
 *   call                                written on failure
 *   ----------------------------------  ----------------------------------
 *   tesk_rova_subscriber_init()         installs log_cb before any check
 *   tesk_get_intf()                     the library's record: cleared by
 *                                       every call past the argument check
 *   tesk_get_profilelist()              *list_p null after a failed
 *                                       allocation or second walk
 *   metadata queries (tesk_get_<x>())   *metadata_p null when the buffer
 *                                       cannot be made or filled
 *   tesk_get_arbo_config()              *flag_p set to 1 first
 *   tesk_iter_get_next_type(),          a failed step is used up: index
 *   tesk_iter_next()                    and cursor move on
 *   tesk_iter_get_profile_info(),       the record, zeroed first, holds
 *   tesk_iter_get_cmd_info(),           what was decoded before the
 *   tesk_decode_profile_notification(), failing TLV
 *   tesk_decode_update_delete_notification()
 *   tesk_parse_update_delete_rova_      not cleared: the fields met
 *   notification()                      before the failing TLV stay written
 *
 * - The store gives no end code distinct from a failure. Where a query
 *   treats a failing store step as the end of the data, "not stored" / "not
 *   configured", an empty list or a list cut short can also mean that the
 *   store failed at that moment; each such query says so below. The
 *   command lists of 1.2 tell the two apart and report a failure.
 * - No C++ exception ever leaves a function of this header.
 * - Every call added after 1.0 says since when, with its version node
 *   (@since 1.2 (node TESKROVA_1.2)); a call without the note is of 1.0
 *   (node TESKROVA_1.0). The live view's calls are of 1.3, as its section
 *   says.
 */
#ifndef TESKROVA_H
#define TESKROVA_H

#include <stddef.h>
#include <stdint.h>

/** @cond INTERNAL */
#if defined(_WIN32)
#define TESK_API
#else
#define TESK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define TESK_NOEXCEPT noexcept
#define TESK_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define TESK_NOEXCEPT
#define TESK_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Flexible array members are C99; C++ compilers accept them as an extension.
 * The diagnostic is silenced for the few declarations that use one. */
#if defined(__cplusplus) && defined(__GNUC__)
#define TESK_FLEX_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpedantic\"")
#define TESK_FLEX_END _Pragma("GCC diagnostic pop")
#else
#define TESK_FLEX_BEGIN
#define TESK_FLEX_END
#endif
/** @endcond */

/* ========================================================================
 * Types every part uses: the platform's, the result code, text fields, store keys
 * ======================================================================== */

/* ------------------------------------------------------------------------
 * Platform types the API mentions. The platform's own header defines them
 * completely; here they are incomplete so that this header stands alone.
 * ------------------------------------------------------------------------ */
typedef struct rova_datum rova_datum; /**< {void *data; uint32_t len;} of the store */
typedef struct nubo_msg nubo_msg;     /**< a received notification message */

typedef uint32_t tesk_rc; /**< a result code: 0, a TESK_ERR_* code or a platform code */

/** Store key kinds: byte 0 of a 200-byte store key. @{ */
#define TESK_KEY_SIZE 200u         /**< bytes of a store key */
#define TESK_KEY_PROFILE 'e'       /**< bytes 8-11: profile id */
#define TESK_KEY_INTF 'f'          /**< bytes 8-11: interface index, wire form */
#define TESK_KEY_CMD 'g'           /**< command name, numbers, container id */
#define TESK_KEY_PROFILE_NAME 'h'  /**< bytes 8-135: profile name */
#define TESK_KEY_PROFILE_INTFS 'i' /**< bytes 8-11: profile id */
/** @} */

#define TESK_NAME_SIZE 128u /**< bytes of a text field: 127 characters and a NUL */

/* The publisher's byte layouts of the stored records (tesk_rova_*), which
 * the library reads and a publisher writes: in their own header. */
#include "teskrova_records.h"

/* ========================================================================
 * Set-up and logging
 * ======================================================================== */

/** Log levels. */
#define TESK_LOG_TRACE 1u /**< traces: entries, steps */
#define TESK_LOG_ERROR 3u /**< errors, and the lines some calls log at this level */

/** Log callback: level (1 trace, 3 error) and NUL-terminated text. The text
 *  lives in the shared tesk_rova_print_buf: copy it before returning. The
 *  result is ignored. Not called while a tesk_set_log() hook is set. */
typedef int (*tesk_rova_log_fn)(uint32_t level, const char *text);

/** The log channel; null (the default) for none. Set by
 *  tesk_rova_subscriber_init() or assigned directly. A hook set with
 *  tesk_set_log() takes precedence: while it is set, this callback is not
 *  called and tesk_rova_print_buf is not written. */
extern TESK_API tesk_rova_log_fn tesk_rova_log_cb;
/** The buffer every message for tesk_rova_log_cb is formatted into before
 *  the callback sees it (the tesk_set_log() hook's messages are not). */
extern TESK_API char tesk_rova_print_buf[512];
/** Non-zero once the load-time registration has run. */
extern TESK_API int32_t tesk_pblr_lib_init_done;

/** Registers the library with the publish/subscribe service. Runs by itself
 *  when the library is loaded; a later call does nothing while
 *  tesk_pblr_lib_init_done is set. If the platform refuses, prints one line
 *  on standard output and aborts the process. */
TESK_API void tesk_rova_lib_init(void) TESK_NOEXCEPT;

/** Installs `log_cb` (null removes the callback; installed before any check)
 *  and registers the caller as a subscriber of the store.
 *  @param uuid   the daemon's identifier, passed to the platform
 *  @param ident  identifier to subscribe with, 0 for none
 *  @param name   the subscriber's name (required)
 *  @param log_cb the log callback, or null
 *  @return 0, TESK_ERR_INVALID_ARG (null name), or the platform's code */
TESK_API tesk_rc tesk_rova_subscriber_init(int32_t uuid, uint32_t ident, const char *name,
                                           tesk_rova_log_fn log_cb) TESK_NOEXCEPT;

/** Log hook of tesk_set_log(): level (1 trace, 3 error), the NUL-terminated
 *  text and the context given with the hook. The text lives in a buffer of
 *  the calling thread, valid until the callback returns: copy it to keep
 *  it. Called on the thread whose call logs. */
typedef void (*tesk_log_fn)(uint32_t level, const char *text, void *ctx);

/** Sends every message to `fn` with `ctx` (null `fn` removes the hook).
 *  Each message is formatted into a buffer of the thread that logs it and
 *  handed to `fn` on that thread, whole; tesk_rova_print_buf is not used.
 *  While a hook is set it alone receives the messages: tesk_rova_log_cb,
 *  installed or not, is not called. Removing the hook gives the messages
 *  back to tesk_rova_log_cb (when one is installed), as before. A set-up
 *  call: make it while no other thread is in the library.
 *  @return 0; TESK_ERR_BUSY from inside a log callback (nothing changed)
 *  @since 1.3 (node TESKROVA_1.3) */
TESK_API tesk_rc tesk_set_log(tesk_log_fn fn, void *ctx) TESK_NOEXCEPT;

/* ========================================================================
 * Profiles
 * ======================================================================== */

/** A whole profile, filled by tesk_get_profile() and
 *  tesk_get_profile_by_name(). */
typedef struct tesk_profile_info {
    uint32_t profile_id;              /**< the profile's identifier */
    uint32_t type;                    /**< caller-visible type: stored 12 -> 10, 14 -> 11, 9 -> 1 */
    char name[TESK_NAME_SIZE];        /**< the profile's name, terminated */
    char description[TESK_NAME_SIZE]; /**< its description, terminated */
    uint32_t max_port;                /**< upper port limit */
    uint32_t min_port;                /**< lower port limit */
    uint32_t aux;                     /**< the stored auxiliary word, as stored */
    uint8_t state;                    /**< the state byte */
} tesk_profile_info;

/** Identifier, name and type of a profile: the element of a profile list and
 *  the header of a profile notification. In a list, `type` is the stored type
 *  unchanged (a stored 9 is listed as 9); in a notification it is the type
 *  the notification carries. */
typedef struct tesk_profile_summary {
    uint32_t profile_id;       /**< the profile's identifier */
    char name[TESK_NAME_SIZE]; /**< its name, terminated */
    uint32_t type;             /**< its type (see above) */
} tesk_profile_summary;

TESK_STATIC_ASSERT(sizeof(tesk_profile_summary) == 136, "tesk_profile_summary is 136 bytes");

/** Reads profile `profile_id` into the caller's record. Only a successful
 *  read writes the record: it is cleared and then filled. A failed read
 *  (logged at level 3) leaves the record untouched. A stored record too
 *  short to hold its identifier (under 4 bytes) counts as none; so it does
 *  for every profile-based query and the profile list.
 *  @return 0, TESK_ERR_INVALID_ARG, or the store's code (ROVA_ERR_NO_KEY for
 *          no such profile, or a record too short) */
TESK_API tesk_rc tesk_get_profile(int32_t profile_id, tesk_profile_info *profile_info_p) TESK_NOEXCEPT;

/** Resolves a profile name to its identifier through the store's name
 *  index. Only the first 127 characters of `name` are looked up.
 *  @param name         the profile name (required)
 *  @param profile_id_p receives the identifier, only on success
 *  @return 0; TESK_ERR_INVALID_ARG for a null argument; the store's code
 *          when the read fails (ROVA_ERR_NO_KEY for an unknown name);
 *          ROVA_ERR_NO_KEY also when the read succeeds but hands out no
 *          record, or a name record shorter than the 4 bytes of the
 *          identifier. Every failure is logged at level 3. */
TESK_API tesk_rc tesk_get_profile_id(const char *name, uint32_t *profile_id_p) TESK_NOEXCEPT;

/** Reads a whole profile by name: tesk_get_profile_id(), then the profile.
 *  The record is not cleared first: bytes after the texts' terminators keep
 *  what the caller had there. A failed name lookup is logged twice (by the
 *  lookup and by this function); a failed profile read is not logged.
 *  @return 0, TESK_ERR_INVALID_ARG, or the code of tesk_get_profile_id() or
 *          of the profile read; on failure the record is untouched */
TESK_API tesk_rc tesk_get_profile_by_name(const char *name, tesk_profile_info *profile_info_p) TESK_NOEXCEPT;

/** Single attributes of profile `profile_id`: its state byte, its port
 *  limits (host order), its description. `description` is a 128-byte
 *  buffer: all of it is cleared, then the stored text (at most 127
 *  characters) is copied in. Each traces its entry before it looks at its
 *  argument, and returns 0, TESK_ERR_INVALID_ARG (null out-parameter,
 *  nothing read), or the profile read's code, unlogged, with the
 *  out-parameter untouched. */
/**@{*/
TESK_API tesk_rc tesk_get_profile_state(int32_t profile_id, uint8_t *state_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_get_profile_max_port(int32_t profile_id, uint32_t *max_port_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_get_profile_min_port(int32_t profile_id, uint32_t *min_port_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_get_profile_description(int32_t profile_id, char *description) TESK_NOEXCEPT;
/**@}*/

/* ========================================================================
 * Interfaces
 * ======================================================================== */

TESK_FLEX_BEGIN
/** A list of interface indexes (host form): (count + 1) * 4 bytes. */
typedef struct tesk_ifindex_list {
    uint32_t count;      /**< entries of if_index */
    uint32_t if_index[]; /**< the interface indexes */
} tesk_ifindex_list;
TESK_FLEX_END

TESK_STATIC_ASSERT(sizeof(tesk_ifindex_list) == 4, "list header is the count");

/** An interface record in host form (36 bytes). */
typedef struct tesk_intf_info {
    uint32_t if_index;   /**< the interface index, host form */
    uint32_t field_1;    /**< stored word 1, host order */
    uint32_t profile_id; /**< the profile bound to the interface */
    uint32_t field_3;    /**< stored word 3, host order */
    uint32_t field_4;    /**< stored word 4, host order */
    uint8_t tail[16];    /**< as stored */
} tesk_intf_info;

TESK_STATIC_ASSERT(sizeof(tesk_intf_info) == 36, "tesk_intf_info is 36 bytes");

/** Reads the record of interface `if_index`, converted to host form (a
 *  stored record shorter than 36 bytes reads its missing bytes as zero).
 *  On success `*intf_pp` is the address of a record owned by the library,
 *  valid until the next call of tesk_get_intf() by anyone; do not free it
 *  (tesk_get_intf_r() reads into the caller's record instead). Every call past the argument check clears that
 *  record first, so after a failed read it is all zero.
 *  @return 0; TESK_ERR_INVALID_ARG for a null `intf_pp` (logged, nothing
 *          read or cleared); the store's code, unlogged (ROVA_ERR_NO_KEY
 *          also when the read hands out no record); `*intf_pp` is written
 *          only on success */
TESK_API tesk_rc tesk_get_intf(uint32_t if_index, tesk_intf_info **intf_pp) TESK_NOEXCEPT;

/** The profile bound to interface `if_index`, read as tesk_get_intf() reads
 *  it (with its messages) into a record of the call's own: the library's
 *  interface record is left alone.
 *  @return 0; TESK_ERR_INVALID_ARG for a null `profile_id_out` (not
 *          logged); the code of the read, as tesk_get_intf() gives it,
 *          traced at level 1 */
TESK_API tesk_rc tesk_get_if_profile(uint32_t if_index, uint32_t *profile_id_out) TESK_NOEXCEPT;

/** The interfaces bound to a profile, in stored order and host form, as a
 *  new list owned by the caller (release with
 *  tesk_free_profile_ifindexlist()). A profile with no stored list (or a
 *  read that hands out no record) gives an empty list and 0. The list holds
 *  the stored count of entries, cut to the entries the stored record
 *  actually carries. The read's outcome and the count are logged at
 *  level 3 even on success.
 *  @return 0, TESK_ERR_INVALID_ARG, TESK_ERR_NO_MEMORY_LIST, or the store's
 *          code; `*if_index_list_pp` is written only on success */
TESK_API tesk_rc tesk_get_profile_ifindexlist(int32_t profile_id, tesk_ifindex_list **if_index_list_pp) TESK_NOEXCEPT;

/** Releases an interface list; null is accepted. Always 0. */
TESK_API tesk_rc tesk_free_profile_ifindexlist(tesk_ifindex_list *list) TESK_NOEXCEPT;

/** Reads the record of interface `if_index`, converted to host form as
 *  tesk_get_intf() converts it, into the caller's record. Shares nothing
 *  with tesk_get_intf()'s record and leaves it alone.
 *  @param if_index  the interface index (host form)
 *  @param intf_p    receives the record, only on success
 *  @return 0; TESK_ERR_INVALID_ARG for a null `intf_p` (logged, nothing
 *          read); the store's code, unlogged (ROVA_ERR_NO_KEY also when the
 *          read hands out no record)
 *  @since 1.3 (node TESKROVA_1.3) */
TESK_API tesk_rc tesk_get_intf_r(uint32_t if_index, tesk_intf_info *intf_p) TESK_NOEXCEPT;

/* ========================================================================
 * Lists of profiles
 * ======================================================================== */

TESK_FLEX_BEGIN
/** A list of profiles: 4 + count * sizeof(tesk_profile_summary) bytes. */
typedef struct tesk_profile_list {
    uint32_t count;                 /**< entries of members */
    tesk_profile_summary members[]; /**< the profiles */
} tesk_profile_list;
TESK_FLEX_END

TESK_STATIC_ASSERT(sizeof(tesk_profile_list) == 4, "list header is the count");

/** Lists the stored profiles of one type as a new block owned by the caller
 *  (release with tesk_free_profilelist(), also when it is empty). Members
 *  come in the store's key order (by identifier) and carry the identifier,
 *  the name (at most 127 characters) and the stored type unchanged: a
 *  stored type 9 is listed as 9, unlike tesk_get_profile(). The store is
 *  walked twice, to count and to fill; if it changes in between, the list
 *  holds no more members than were counted, and `count` is lowered to the
 *  members found when the second walk finds fewer. A store step (rova_getkey,
 *  rova_getnext) that fails ends a walk as the end of the data would: the
 *  list is what was gathered until then, with result 0, so a short or empty
 *  list can also mean the store failed during the walk.
 *  @param valid_flags  bit 0 must be set; the other bits are ignored
 *  @param profile_type 0 for every profile but the hidden stored types 12
 *                      and 14; otherwise the stored type (1 also selects 9;
 *                      12 and 14 give an empty list)
 *  @param list_p       receives the list on success
 *  @return 0; TESK_ERR_BAD_FILTER (bit 0 clear, `*list_p` untouched);
 *          TESK_ERR_INVALID_ARG (null `list_p`); TESK_ERR_NO_MEMORY_LIST
 *          (`*list_p` null); the store's code when an iterator cannot
 *          start (`*list_p` untouched for the first walk, null for the
 *          second, the block already released) */
TESK_API tesk_rc tesk_get_profilelist(uint32_t valid_flags, uint32_t profile_type,
                                      tesk_profile_list **list_p) TESK_NOEXCEPT;

/** Releases a profile list; null is accepted. Always 0. */
TESK_API tesk_rc tesk_free_profilelist(tesk_profile_list *list_p) TESK_NOEXCEPT;

/** Every stored profile, the hidden stored types 12 and 14 included, as a
 *  list like tesk_get_profilelist()'s: in key order, each member with its
 *  stored type unchanged. Unlike tesk_get_profilelist(), a failed store
 *  step is a failure, never the end of the list (told apart as the command
 *  lists tell it, by a look just after the key stepped from, which the walk
 *  finds again by the key's first 16 bytes: exact for the keys the
 *  publisher writes, which differ there). One walk over the profile keys,
 *  the block grown as it goes: a profile stored for the whole call is
 *  always listed. Records too
 *  short for a profile are passed over; a key the store hands out without
 *  its record is a failure (ROVA_ERR_NO_KEY), so that no stored profile is
 *  left out unsaid.
 *  @param list_p  receives the new list on success (possibly empty);
 *                 release it with tesk_free_profilelist()
 *  @return 0; TESK_ERR_INVALID_ARG (null list_p); TESK_ERR_NO_MEMORY_LIST;
 *          ROVA_ERR_NO_KEY (a key without its record); the store's code of
 *          a failed walk. *list_p is written only on
 *          success; on failure nothing stays allocated.
 *  @since 1.2 (node TESKROVA_1.2) */
TESK_API tesk_rc tesk_get_all_profiles(tesk_profile_list **list_p) TESK_NOEXCEPT;

/* ------------------------------------------------------------------------
 * Profile commands
 *
 * Queries. Every tesk_get_<setting>(profile_id, metadata_p) reads the
 * profile, then probes the store once for each stored name of the setting,
 * in order, until the family's check accepts the record at the probe's
 * position. On a hit it sets *metadata_p to a new metadata buffer: a TLV
 * array (read it with tlv_array_get_next / tlv_array_find) holding exactly
 * one TLV with the stored type and length and the value's numbers in host
 * order. The buffer belongs to the caller until tesk_free_cmd_metadata().
 * Set *metadata_p to null before the call: it is written only as follows.
 *
 *   0                        found: *metadata_p is the new buffer
 *   0                        not stored, or the record holds no usable value
 *                            TLV (none, none inside the record, or a value
 *                            too short for its numbers): *metadata_p not
 *                            written. tesk_get_trunk_native_vlans() answers a
 *                            TLV found without a value with a zeroed buffer
 *                            holding no TLV (release it as any other).
 *   TESK_ERR_INVALID_ARG     metadata_p is null; nothing is read
 *   TESK_ERR_NO_MEMORY       the buffer cannot be allocated, or the TLV added
 *                            to it cannot be found there again (*metadata_p
 *                            null); or the value is too large for the 16-bit
 *                            sizes of tesk_get_metadata_size_from_tlv_len()
 *                            (*metadata_p not written)
 *   the profile read's code  no such profile (ROVA_ERR_NO_KEY) or a store
 *                            failure; nothing probed, *metadata_p not written
 *   the store's code         an iterator could not be started; and for
 *                            tesk_get_config_if_mtu() a failed rova_getkey
 *   the TLV library's code   the value TLV is missing (*metadata_p not
 *                            written) or could not be placed in the buffer
 *                            (*metadata_p null, nothing to release)
 *
 * Checks. tesk_check_<family>_metadata_cmd(key_p, rec_p, profile_id) judges
 * an iterator position as rova_getkey handed it out: 0 when the key is a
 * command key of `profile_id` and the record's stored name is one of the
 * family's stored names (whole text), else TESK_ERR_CMD_NOT_FOUND. Null
 * datums, a key shorter than 200 bytes and a record shorter than the
 * command record's 304-byte fixed part are refused.
 *
 * Advances. tesk_get_next_<family>_metadata_cmd(cmd_name) replaces the name
 * in the 128-byte buffer `cmd_name` by the family's next stored name, or by
 * the empty name after the last; a name outside the family, or a null
 * buffer, is left as it is (with a level-3 message).
 *
 * Command lists. A cmdlist is a null-ended array of texts: entry 0 a label
 * naming the command in messages, entries 1.. the stored names in probe
 * order. A list of its terminator alone ({NULL}) is an empty list. The
 * exported lists below are writable; what a caller writes there is what
 * later calls probe. Scans over a list make at most one probe per listed
 * name. Caller texts are read no further than their 128-byte fields (a
 * label no further than 127 characters), in messages too.
 *
 * Store failures. In the metadata queries that probe several names, a
 * probe whose rova_getkey fails (the store hands out no position) ends the
 * scan as "not stored": 0 with *metadata_p not written, whatever a later
 * name would have found. So for them "not configured" can also mean that
 * the store failed at that moment. tesk_get_config_if_mtu(),
 * tesk_get_arbo_config() and tesk_get_profile_shutdown_cmd() return
 * rova_getkey's code instead.
 * ------------------------------------------------------------------------ */

/** Shutdown states of tesk_get_profile_shutdown_cmd(). */
#define TESK_SHUT_NONE 0u        /**< no shutdown command stored */
#define TESK_SHUT_SHUTDOWN 1u    /**< "shutdown" */
#define TESK_SHUT_NO_SHUTDOWN 2u /**< "no shutdown" */

/** One VLAN range, first and last VLAN. */
typedef struct tesk_vlan_range {
    uint32_t lower; /**< first VLAN */
    uint32_t upper; /**< last VLAN */
} tesk_vlan_range;

TESK_FLEX_BEGIN
/** Value of a TESK_TLV_CMD_VLAN_RANGES TLV. */
typedef struct tesk_vlan_range_value {
    uint32_t size;            /**< carried and converted; no meaning to the library */
    uint32_t range_count;     /**< entries of ranges */
    tesk_vlan_range ranges[]; /**< the ranges, in stored order */
} tesk_vlan_range_value;
TESK_FLEX_END

TESK_STATIC_ASSERT(sizeof(tesk_vlan_range_value) == 8, "range value header is 8 bytes");

/** Command list probed by tesk_get_pvlan_trunk_allowed_vlans(): entry 0 is
 *  a label for messages, then stored names, then NULL. Writable: a caller
 *  that changes it changes what later calls probe. */
extern TESK_API const char *tesk_rova_pvlan_trunk_allowed_vlan_cmdlist[3];
/** Command list probed by tesk_get_pvlan_trunk_native_vlan(); as above. */
extern TESK_API const char *tesk_rova_pvlan_trunk_native_vlan_cmdlist[3];

/** Releases a metadata buffer; null is accepted. Always 0. */
TESK_API tesk_rc tesk_free_cmd_metadata(void *metadata) TESK_NOEXCEPT;
/** The sizes a metadata buffer has for a value of `len` bytes, kept to 16
 *  bits: *tlv_size_p = 4 + (uint16_t)tlv_data_size((uint16_t)(len + 1)),
 *  *total_p = 4 + *tlv_size_p. For len 65535 the 16-bit len + 1 wraps to 0.
 *  Null pointers: nothing is written. */
TESK_API void tesk_get_metadata_size_from_tlv_len(uint16_t len, uint32_t *tlv_size_p, uint32_t *total_p) TESK_NOEXCEPT;

/** Switchport mode (type 25): "switchport_mode_ethernet",
 *  "switchport_mode_portchannel". */
/**@{*/
TESK_API tesk_rc tesk_get_switchport_mode(uint32_t profile_id, void **metadata_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_check_swport_md_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                   uint32_t profile_id) TESK_NOEXCEPT;
TESK_API void tesk_get_next_swport_md_metadata_cmd(char *cmd_name) TESK_NOEXCEPT;
/**@}*/

/** Trunk allowed VLAN ranges (type 26, a tesk_vlan_range_value):
 *  "switchport_trunk_allowed", "..._if_range", "..._pchn". */
/**@{*/
TESK_API tesk_rc tesk_get_trunk_allowed_vlans(uint32_t profile_id, void **metadata_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_check_swport_trunk_alwd_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                                uint32_t profile_id) TESK_NOEXCEPT;
TESK_API void tesk_get_next_swport_trunk_alwd_vlan_metadata_cmd(char *cmd_name) TESK_NOEXCEPT;
/**@}*/

/** Private-VLAN trunk allowed VLAN ranges (type 26): the names of
 *  tesk_rova_pvlan_trunk_allowed_vlan_cmdlist. */
TESK_API tesk_rc tesk_get_pvlan_trunk_allowed_vlans(uint32_t profile_id, void **metadata_p) TESK_NOEXCEPT;
/** The command-list check and advance: as the family ones, over the stored
 *  names of `cmdlist` (a null list: refused / left as it is). */
/**@{*/
TESK_API tesk_rc tesk_check_swport_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id,
                                                     const char **cmdlist) TESK_NOEXCEPT;
TESK_API void tesk_get_next_swport_vlan_metadata_cmd(char *cmd_name, const char **cmdlist) TESK_NOEXCEPT;
/**@}*/

/** Trunk native VLAN (type 25; one VLAN despite the name):
 *  "switchport_trunk_native", "..._if_range", "..._pchn". */
/**@{*/
TESK_API tesk_rc tesk_get_trunk_native_vlans(uint32_t profile_id, void **metadata_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_check_swport_trunk_nat_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                               uint32_t profile_id) TESK_NOEXCEPT;
TESK_API void tesk_get_next_swport_trunk_nat_vlan_metadata_cmd(char *cmd_name) TESK_NOEXCEPT;
/**@}*/

/** Access VLAN (type 25): "switchport_access_vlan", "..._if_range",
 *  "..._pchn". */
/**@{*/
TESK_API tesk_rc tesk_get_switchport_access_vlan(uint32_t profile_id, void **metadata_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_check_swport_access_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                            uint32_t profile_id) TESK_NOEXCEPT;
TESK_API void tesk_get_next_swport_access_vlan_metadata_cmd(char *cmd_name) TESK_NOEXCEPT;
/**@}*/

/** Private-VLAN trunk native VLAN (type 25): the names of
 *  tesk_rova_pvlan_trunk_native_vlan_cmdlist. */
TESK_API tesk_rc tesk_get_pvlan_trunk_native_vlan(uint32_t profile_id, void **metadata_p) TESK_NOEXCEPT;

/** MTU (type 25): "config_if_mtu", one probe. A refused check ends the
 *  query (0, not written); a failed rova_getkey returns its code. */
/**@{*/
TESK_API tesk_rc tesk_get_config_if_mtu(uint32_t profile_id, void **metadata_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_check_config_if_mtu_metadata_cmd(rova_datum *key_p, rova_datum *rec_p,
                                                       uint32_t profile_id) TESK_NOEXCEPT;
/**@}*/

/** Arbo service port setting ("arbo_service_port_config", one probe).
 *  @param profile_id the profile
 *  @param unused  not looked at
 *  @param flag_p  set to 1 first, then as the outcome says
 *  @return 0 with *flag_p 1: not stored; 0 with *flag_p 0: stored in its NO
 *          form; TESK_ERR_ARBO_SET with *flag_p 1: stored in its positive
 *          form; the profile read's or the store's code with *flag_p 1;
 *          TESK_ERR_INVALID_ARG for a null flag_p (nothing written) */
TESK_API tesk_rc tesk_get_arbo_config(uint32_t profile_id, uint32_t unused, uint32_t *flag_p) TESK_NOEXCEPT;
/** The check of the arbo command's position, as the family checks above. */
TESK_API tesk_rc tesk_check_arbo_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id) TESK_NOEXCEPT;

/** Shutdown state of a profile ("config_if_shut", one probe): the stored
 *  command text "shutdown" gives TESK_SHUT_SHUTDOWN, "no shutdown"
 *  TESK_SHUT_NO_SHUTDOWN, anything else or no such command TESK_SHUT_NONE.
 *  @return 0 with *shutdown_p written whenever the store could be probed;
 *          the profile read's or the store's code (rova_iterator_init,
 *          rova_getkey) with *shutdown_p not written; TESK_ERR_INVALID_ARG
 *          for a null shutdown_p */
TESK_API tesk_rc tesk_get_profile_shutdown_cmd(uint32_t profile_id, uint32_t *shutdown_p) TESK_NOEXCEPT;

/** The one-word value of a metadata buffer (switchport mode, trunk native
 *  VLAN, access VLAN, private-VLAN trunk native VLAN, MTU), in host order.
 *  @param md       a buffer from a command query, or any TLV array
 *  @param value_p  receives the value, only on success
 *  @return 0; TESK_ERR_INVALID_ARG (null argument); TESK_ERR_TLV (the buffer
 *          holds no TLV: tesk_get_trunk_native_vlans()'s zeroed buffer for a
 *          command stored without a value); TESK_ERR_BAD_MESSAGE (the TLV is
 *          not of type TESK_TLV_CMD_U32, or shorter than 4 bytes); or the TLV
 *          array library's code. Refusals are logged at level 3.
 *  @since 1.1 (node TESKROVA_1.1) */
TESK_API tesk_rc tesk_cmd_metadata_u32(const void *md, uint32_t *value_p) TESK_NOEXCEPT;

/** The VLAN ranges of a metadata buffer (trunk allowed VLANs, private-VLAN
 *  trunk allowed VLANs), in host order, as a pointer into the buffer: valid
 *  while the buffer is, released with it.
 *  @param md        a buffer from a command query
 *  @param ranges_p  receives the value, only on success; it holds
 *                   `range_count` ranges
 *  @param len_p     receives the value's length in bytes, at least
 *                   8 + 8 * range_count (bytes past the last range are
 *                   carried as stored)
 *  @return as tesk_cmd_metadata_u32(), for type TESK_TLV_CMD_VLAN_RANGES;
 *          TESK_ERR_BAD_MESSAGE also when the value is shorter than its
 *          header or than the ranges its count names
 *  @since 1.1 (node TESKROVA_1.1) */
TESK_API tesk_rc tesk_cmd_metadata_vlan_ranges(const void *md, const tesk_vlan_range_value **ranges_p,
                                               size_t *len_p) TESK_NOEXCEPT;

/** Writes VLAN ranges as text, snprintf-style: ranges in their order,
 *  separated by ",", each as "lower-upper", or as the one number when lower
 *  and upper are equal ("1-10,20,100-200"). No spaces, no sorting or
 *  merging; an empty list (or a null `v`) is the empty text.
 *  @param v     ranges holding `range_count` entries, or null
 *  @param buf   receives at most size - 1 characters and a NUL; null is
 *               taken as size 0
 *  @param size  bytes at `buf`; when it is not 0 the text is always
 *               terminated, cut if it does not fit
 *  @return the text's length without its NUL, whether it fitted or not: a
 *          result >= size means it was cut (call again with result + 1)
 *  @since 1.1 (node TESKROVA_1.1) */
TESK_API size_t tesk_vlan_ranges_format(const tesk_vlan_range_value *v, char *buf, size_t size) TESK_NOEXCEPT;

/* ------------------------------------------------------------------------
 * A profile's commands in one walk (1.2)
 *
 * tesk_get_profile_cmds() lists every command stored for one profile,
 * tesk_get_all_cmds() every command of every profile, each as one block
 * owned by the caller and released with tesk_free_cmd_list(). A caller
 * needs no knowledge of the stored command record: the block carries each
 * command's stored name, its command text, its NO form and its value TLVs.
 *
 * Block layout (one malloc() block; offsets count from the block's start,
 * every part 4-byte aligned):
 *
 *   0        16                     16 + 272 * count
 *   +--------+----------------------+-----------------------------------...
 *   | header | entries[count]       | value descriptors and value bytes
 *   +--------+----------------------+-----------------------------------...
 *
 *   header   count, skipped, size (bytes of the parts above), reserved 0
 *   entry    profile_id, no_form, name[128], cmd[128], value_count, values:
 *            `values` is the offset of the entry's value_count descriptors
 *   value    type and len as stored, offset of the len value bytes (padded
 *            to 4 bytes); numbers of TESK_TLV_CMD_U32 and
 *            TESK_TLV_CMD_VLAN_RANGES values in host order, as a metadata
 *            buffer holds them; values of other types as stored
 *
 * TESK_CMD_ENTRY_VALUES() and TESK_CMD_VALUE_DATA() turn the offsets into
 * addresses. Entries come in the store's key order of the command keys: by
 * stored name, then by profile.
 *
 * Records are judged as the command queries judge them: a record shorter
 * than the command record's 304-byte fixed part, a TLV area running past
 * the record's end, a value TLV that cannot be read or lies outside the
 * record, or a type-25 or type-26 value too short for its numbers makes
 * the command one the queries would not answer with a value: it is not
 * listed and is counted in `skipped`. Keys shorter than 200 bytes are
 * passed over. Texts are read within their 128-byte fields and always come
 * out terminated.
 *
 * Cost. The command keys are ordered by name first (then by the number
 * after the name, then by profile), so the commands of one profile are
 * spread over the whole run of command keys, one run of them in each
 * "group" of keys that share a name and that number. tesk_get_all_cmds()
 * makes one walk over every command key (one rova_iterator_init and
 * rova_getkey, then one rova_getnext per command key, and one more
 * rova_iterator_init and rova_getkey where no key follows the last command
 * key), O(number of stored commands of all profiles).
 * tesk_get_profile_cmds() seeks instead: from the first command key, for
 * each group it starts an iterator at the profile's place in the group,
 * takes the profile's keys there with rova_getnext, and starts one more
 * iterator past the group to find the next one: at most two seeks per
 * group and one step per command of the profile, each O(log N) in a store
 * of N keys: O((groups + its commands) log N), whatever the number of other
 * profiles' commands. The block grows by doubling; a grown block is copied once into
 * its successor, so the bytes copied stay below twice the block's final
 * size. Reading the commands of every profile costs one
 * tesk_get_all_cmds(), not one call per profile.
 *
 * Store failures are failures. The walk ends at the first key of a later
 * kind, or where the store has no key after the last one read. A
 * rova_getnext that hands out no key is told apart from the end of the
 * data by starting an iterator just after the last key read: if a key is
 * still found there, the walk returns rova_getnext's code (never a list cut
 * short); a rova_getnext that reports success without a key is resumed
 * from there. A failing rova_iterator_init or rova_getkey returns its code.
 * ------------------------------------------------------------------------ */
/** A value TLV of a listed command. */
typedef struct tesk_cmd_value {
    uint16_t type;   /**< TLV type as stored (TESK_TLV_CMD_U32, TESK_TLV_CMD_VLAN_RANGES, ...) */
    uint16_t len;    /**< value length in bytes, as stored */
    uint32_t offset; /**< the value's bytes, from the list's start */
} tesk_cmd_value;

TESK_STATIC_ASSERT(sizeof(tesk_cmd_value) == 8, "command value descriptor is 8 bytes");

/** A listed command. */
typedef struct tesk_cmd_entry {
    uint32_t profile_id;       /**< the profile holding it (its key's container) */
    uint32_t no_form;          /**< 1: stored in its NO form; 0: positive */
    char name[TESK_NAME_SIZE]; /**< the stored name ("config_if_mtu", ...), terminated */
    char cmd[TESK_NAME_SIZE];  /**< the command text, terminated */
    uint32_t value_count;      /**< value TLVs, in their stored order */
    uint32_t values;           /**< offset of value_count tesk_cmd_value, from the list's start */
} tesk_cmd_entry;

TESK_STATIC_ASSERT(sizeof(tesk_cmd_entry) == 272, "command entry is 272 bytes");
TESK_STATIC_ASSERT(offsetof(tesk_cmd_entry, name) == 8, "name at 8");
TESK_STATIC_ASSERT(offsetof(tesk_cmd_entry, cmd) == 136, "cmd at 136");
TESK_STATIC_ASSERT(offsetof(tesk_cmd_entry, value_count) == 264, "value_count at 264");

TESK_FLEX_BEGIN
/** A list of commands: 16 bytes of header, `count` entries, then the value
 *  descriptors and bytes the entries point to. */
typedef struct tesk_cmd_list {
    uint32_t count;           /**< entries */
    uint32_t skipped;         /**< command records not listed: too short or garbled */
    uint32_t size;            /**< bytes of the block in use */
    uint32_t reserved;        /**< 0 */
    tesk_cmd_entry entries[]; /**< the listed commands, in key order */
} tesk_cmd_list;
TESK_FLEX_END

TESK_STATIC_ASSERT(sizeof(tesk_cmd_list) == 16, "command list header is 16 bytes");

/** The value descriptors of entry `e` of list `l` (a const tesk_cmd_value *
 *  to e->value_count of them). */
#define TESK_CMD_ENTRY_VALUES(l, e) ((const tesk_cmd_value *)(const void *)((const unsigned char *)(l) + (e)->values))
/** The bytes of value `v` of `list` (a const void * to v->len of them). A
 *  TESK_TLV_CMD_U32 value starts with its uint32_t, a
 *  TESK_TLV_CMD_VLAN_RANGES value is a tesk_vlan_range_value (both host
 *  order, 4-byte aligned). */
#define TESK_CMD_VALUE_DATA(list, v) ((const void *)((const unsigned char *)(list) + (v)->offset))

/** Every command stored for profile `profile_id`, found by seeking to the
 *  profile's keys in each group of command keys (see above for the block
 *  and the cost). Reads the profile first, as every query of a profile
 *  does.
 *  @param profile_id  the profile
 *  @param list_pp     receives the new list on success (possibly of no
 *                     entries); release it with tesk_free_cmd_list()
 *  @return 0; TESK_ERR_INVALID_ARG (null list_pp); the profile read's code
 *          (ROVA_ERR_NO_KEY: no such profile; nothing walked);
 *          TESK_ERR_NO_MEMORY_LIST (the block cannot be allocated, or would
 *          pass 4 GiB); the store's code of a failed walk. *list_pp is
 *          written only on success; on failure nothing stays allocated.
 *          Failures are logged at level 3, the outcome traced.
 *  @since 1.2 (node TESKROVA_1.2) */
TESK_API tesk_rc tesk_get_profile_cmds(uint32_t profile_id, tesk_cmd_list **list_pp) TESK_NOEXCEPT;

/** Every command of every profile, in one walk over the command keys, as
 *  tesk_get_profile_cmds() lists one profile's (entries of all profiles, in
 *  key order; entry.profile_id tells them apart). Reads no profile record:
 *  a command whose profile is not stored is listed too.
 *  @return as tesk_get_profile_cmds(), without the profile read's code
 *  @since 1.2 (node TESKROVA_1.2) */
TESK_API tesk_rc tesk_get_all_cmds(tesk_cmd_list **list_pp) TESK_NOEXCEPT;

/** The commands of every profile from `first_id` to `last_id` (both
 *  included), stored or not, in one block as tesk_get_all_cmds() lists
 *  every command (key order; a command whose profile is not stored is
 *  listed too). It seeks as tesk_get_profile_cmds() does, to `first_id` in
 *  each group and past the group after `last_id`: O((groups + the range's
 *  commands) log N). A caller that reads every command in bounded memory
 *  takes consecutive ranges (a few thousand profiles each) that together
 *  cover 0 to UINT32_MAX: each command comes in exactly one of them, and
 *  their `skipped` counts add up to tesk_get_all_cmds()'.
 *  @param first_id  the lowest profile id listed
 *  @param last_id   the highest profile id listed, at least `first_id`
 *  @param list_pp   receives the new list on success (possibly of no
 *                   entries); release it with tesk_free_cmd_list()
 *  @return as tesk_get_all_cmds(); TESK_ERR_INVALID_ARG also when
 *          `first_id` is above `last_id`
 *  @since 1.4 (node TESKROVA_1.4) */
TESK_API tesk_rc tesk_get_range_cmds(uint32_t first_id, uint32_t last_id, tesk_cmd_list **list_pp) TESK_NOEXCEPT;

/** Releases a command list; null is accepted. Always 0.
 *  @since 1.2 (node TESKROVA_1.2) */
TESK_API tesk_rc tesk_free_cmd_list(tesk_cmd_list *list) TESK_NOEXCEPT;

/* ------------------------------------------------------------------------
 * Notifications
 *
 * Open a received message with tesk_get_notif_iter(), decode the header with
 * tesk_iter_get_profile_info() or tesk_iter_get_cmd_info(), then call
 * tesk_iter_next() until it returns TESK_ITER_END (any other non-zero code
 * is a failed step), decoding each attribute with the parser that belongs
 * to its type. tesk_iter_get_next_type() steps alike but answers the end
 * with TESK_ERR_TLV, the code of a step without a value too. An update/delete
 * notice is decoded in one call by tesk_parse_update_delete_rova_notification().
 *
 * The message stays the caller's: nothing here frees or keeps it, and the
 * iterator points into it, so the iterator is valid only while the message
 * is. Nothing is allocated. Every value is read within its TLV's length:
 * numbers need their full width, and texts (at most 127 characters and a
 * NUL in 128 bytes) are cut at the value's end when they hold no NUL. A
 * message is refused with TESK_ERR_BAD_MESSAGE when its payload is shorter
 * than 4 bytes or its TLV array is larger than the payload.
 * ------------------------------------------------------------------------ */

/** TLV types of notifications: earlier names of the TESK_NOTIF_TLV_* types
 *  (with the attribute parsers, below), kept as aliases of them. @{ */
#define TESK_TLV_PROFILE_NAME TESK_NOTIF_TLV_PROFILE_NAME
#define TESK_TLV_PROFILE_ID TESK_NOTIF_TLV_PROFILE_ID
#define TESK_TLV_PROFILE_TYPE TESK_NOTIF_TLV_PROFILE_TYPE
#define TESK_TLV_CMD_INFO_NAME TESK_NOTIF_TLV_CMD_INFO_NAME
#define TESK_TLV_CMD TESK_NOTIF_TLV_CMD
#define TESK_TLV_CMD_INFO_NUMBER TESK_NOTIF_TLV_CMD_INFO_NUMBER
/** @} */
/* Value TLV types of stored commands and metadata buffers. */
#define TESK_TLV_CMD_U32 25u         /**< one 32-bit number */
#define TESK_TLV_CMD_VLAN_RANGES 26u /**< a tesk_vlan_range_value */

/** The three leading TLVs of a command notification. */
typedef struct tesk_cmd_info {
    char name[TESK_NAME_SIZE]; /**< the command's name, terminated */
    char cmd[TESK_NAME_SIZE];  /**< its text, terminated */
    uint32_t number;           /**< its number */
} tesk_cmd_info;

/** What an update/delete notice names. */
typedef struct tesk_update_delete_info {
    uint32_t profile_id;      /**< the profile the notice is about */
    char cmd[TESK_NAME_SIZE]; /**< the command text, terminated */
} tesk_update_delete_info;

/** A walk over a received notification. Owned by the caller; it points into
 *  the caller's message and is valid only while the message is. */
typedef struct tesk_notif_iter {
    void *payload;      /**< the message's TLV array */
    uint32_t cursor;    /**< position for the TLV array library; 0 = start */
    void *value;        /**< value of the TLV last returned by
                           tesk_iter_get_next_type() */
    uint16_t count;     /**< TLVs in the array */
    uint16_t index;     /**< TLVs consumed so far, never above count */
    uint16_t value_len; /**< length of the TLV at `value` */
} tesk_notif_iter;

/** Opens a received message at its first TLV: sets payload, cursor 0, count,
 *  index 0 and value_len 0 (no current value); `value` is not written.
 *  @return 0, TESK_ERR_INVALID_ARG (null msg or iter_p),
 *          TESK_ERR_BAD_MESSAGE (iterator untouched; also for a message of
 *          more than 65535 TLVs, which the 16-bit count cannot hold) */
TESK_API tesk_rc tesk_get_notif_iter(const nubo_msg *msg, tesk_notif_iter *iter_p) TESK_NOEXCEPT;

/** Steps to the next TLV: writes its type, makes its value and length the
 *  current ones. A failed step still uses up one of the `count` steps and
 *  keeps the previous value; a step the TLV array library answers without a
 *  value is a failed step (TESK_ERR_TLV).
 *  @return 0, TESK_ERR_TLV at the end of the walk (iterator untouched),
 *          TESK_ERR_INVALID_ARG, or the TLV array library's code */
TESK_API tesk_rc tesk_iter_get_next_type(tesk_notif_iter *iter_p, uint16_t *type_p) TESK_NOEXCEPT;

/** Decodes TLVs 1-3 of a profile notification (identifier, name, type),
 *  the kind TESK_NOTIF_KIND_PROFILE of tesk_get_notif_kind(), wherever the
 *  iterator stands, and leaves the iterator after them (index
 *  3). A TLV is taken by its type (5, 4, 6) or, of another type, by its
 *  length (5, 129, 5). The record is zeroed first: after a failure it holds
 *  the fields decoded before the failing TLV; the iterator changes only on
 *  success.
 *  @return 0, TESK_ERR_INVALID_ARG, TESK_ERR_BAD_MESSAGE (fewer than 3 TLVs,
 *          a TLV refused or too short), TESK_ERR_TLV (a step answered
 *          without a value), or the TLV array library's code */
TESK_API tesk_rc tesk_iter_get_profile_info(tesk_notif_iter *iter_p,
                                            tesk_profile_summary *profile_info_p) TESK_NOEXCEPT;

/** The same for a command notification (TESK_NOTIF_KIND_COMMAND of
 *  tesk_get_notif_kind()): TLVs of types 14 (name), 15 (cmd) and 16
 *  (number, 4 bytes), taken by type only. */
TESK_API tesk_rc tesk_iter_get_cmd_info(tesk_notif_iter *iter_p, tesk_cmd_info *cmd_info_p) TESK_NOEXCEPT;

/** Attribute parsers: decode the current value (the TLV the last successful
 *  tesk_iter_get_next_type() handed out) into the caller's variable. The
 *  TLV's type is not looked at; the iterator is not changed. `desc_p` is a
 *  128-byte buffer and always receives a terminated text; the numbers are
 *  converted to host order, the state byte is taken as it is, the interface
 *  index from its wire form.
 *  @return 0, TESK_ERR_INVALID_ARG, TESK_ERR_BAD_MESSAGE when the value is
 *          shorter than 4 bytes (1 for the state; never for the
 *          description), as before the first step; nothing is written
 *          unless 0 is returned */
/**@{*/
TESK_API tesk_rc tesk_iter_parse_profile_desc(tesk_notif_iter *iter_p, char *desc_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_iter_parse_profile_max_ports(tesk_notif_iter *iter_p, int32_t *max_port_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_iter_parse_profile_min_ports(tesk_notif_iter *iter_p, int32_t *min_port_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_iter_parse_profile_super_profile(tesk_notif_iter *iter_p, uint32_t *super_pid_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_iter_parse_profile_state(tesk_notif_iter *iter_p, uint8_t *state_p) TESK_NOEXCEPT;
TESK_API tesk_rc tesk_iter_parse_profile_if_index(tesk_notif_iter *iter_p, uint32_t *if_index_p) TESK_NOEXCEPT;
/**@}*/

/** Decodes an update/delete notice (TESK_NOTIF_KIND_UPDATE_DELETE of
 *  tesk_get_notif_kind()); tesk_decode_update_delete_notification() does
 *  the same and also says which fields the notice carried. Every type-5
 *  TLV sets profile_id, every type-15 TLV sets cmd, in TLV order; other
 *  TLVs are passed over. The record is not cleared: a field whose TLV is
 *  absent keeps its content, and after a failure the fields met before it
 *  stay written.
 *  @return 0, TESK_ERR_INVALID_ARG (null msg or update_p),
 *          TESK_ERR_BAD_MESSAGE (payload refused, more than 65535 TLVs with
 *          the record untouched, a type-5 value shorter than 4 bytes),
 *          TESK_ERR_TLV (a TLV could not be read, or came without a value).
 *          The TLVs are counted once: the decode is linear in the message.
 *  It takes a profile or a command notification too (both carry such
 *  TLVs) without failing: ask tesk_get_notif_kind() which decoder a message
 *  is for rather than trying decoders in turn. */
TESK_API tesk_rc tesk_parse_update_delete_rova_notification(const nubo_msg *msg,
                                                            tesk_update_delete_info *update_p) TESK_NOEXCEPT;

/** Notification TLV types, as the decoders and the attribute parsers expect
 * them. Header TLVs (fixed by the decoders):
 *   profile notification: 1 PROFILE_ID, 2 PROFILE_NAME, 3 PROFILE_TYPE, then
 *                         attributes (tesk_iter_get_profile_info())
 *   command notification: 1 CMD_INFO_NAME, 2 CMD, 3 CMD_INFO_NUMBER, then
 *                         further TLVs (tesk_iter_get_cmd_info())
 *   update/delete notice: PROFILE_ID and CMD, in any order
 *                         (tesk_parse_update_delete_rova_notification())
 * Attribute TLVs of a profile notification, each with its parser. The
 * parsers do not look at the type: a caller picks the parser by the type
 * tesk_iter_get_next_type() returned, and a parser handed the value of
 * another attribute decodes it all the same. These are the numbers the
 * publisher gives them. */
#define TESK_NOTIF_TLV_PROFILE_NAME 4u     /**< text, <= 127 chars and NUL */
#define TESK_NOTIF_TLV_PROFILE_ID 5u       /**< 32-bit, network order */
#define TESK_NOTIF_TLV_PROFILE_TYPE 6u     /**< 32-bit, network order */
#define TESK_NOTIF_TLV_DESCRIPTION 7u      /**< text: tesk_iter_parse_profile_desc() */
#define TESK_NOTIF_TLV_MAX_PORTS 8u        /**< 32-bit: tesk_iter_parse_profile_max_ports() */
#define TESK_NOTIF_TLV_MIN_PORTS 9u        /**< 32-bit: tesk_iter_parse_profile_min_ports() */
#define TESK_NOTIF_TLV_SUPER_PROFILE 10u   /**< 32-bit: tesk_iter_parse_profile_super_profile() */
#define TESK_NOTIF_TLV_STATE 11u           /**< 1 byte: tesk_iter_parse_profile_state() */
#define TESK_NOTIF_TLV_IF_INDEX 12u        /**< 32-bit wire form: tesk_iter_parse_profile_if_index() */
#define TESK_NOTIF_TLV_CMD_INFO_NAME 14u   /**< text */
#define TESK_NOTIF_TLV_CMD 15u             /**< text */
#define TESK_NOTIF_TLV_CMD_INFO_NUMBER 16u /**< 32-bit, network order */

/** Lengths by which tesk_iter_get_profile_info() also takes a header TLV of
 * another type: the value's field width plus one (4 + 1 for the 32-bit
 * identifier and type, 128 + 1 for the 128-byte name field), as publishers
 * that count a closing byte send them. A TLV of the right type is taken
 * whatever its length, as long as it holds its value. @{ */
#define TESK_NOTIF_LEN_PROFILE_ID 5u
#define TESK_NOTIF_LEN_PROFILE_NAME 129u
#define TESK_NOTIF_LEN_PROFILE_TYPE 5u
/** @} */

/** Interface indexes a tesk_profile_notification holds; further interface
 *  TLVs are counted in `if_index_cut`. */
#define TESK_NOTIF_MAX_IF_INDEXES 64u

/** Bits of tesk_profile_notification.present: which attributes were met. @{ */
#define TESK_NOTIF_HAS_DESCRIPTION 0x01u
#define TESK_NOTIF_HAS_MAX_PORTS 0x02u
#define TESK_NOTIF_HAS_MIN_PORTS 0x04u
#define TESK_NOTIF_HAS_SUPER_PROFILE 0x08u
#define TESK_NOTIF_HAS_STATE 0x10u
/** @} */

/** A whole profile notification, as tesk_decode_profile_notification()
 *  fills it (host order throughout). */
typedef struct tesk_profile_notification {
    tesk_profile_summary header;                  /**< as tesk_iter_get_profile_info() decodes it */
    uint32_t present;                             /**< TESK_NOTIF_HAS_* of the attributes met */
    char description[TESK_NAME_SIZE];             /**< TESK_NOTIF_TLV_DESCRIPTION, terminated */
    int32_t max_ports;                            /**< TESK_NOTIF_TLV_MAX_PORTS */
    int32_t min_ports;                            /**< TESK_NOTIF_TLV_MIN_PORTS */
    uint32_t super_profile;                       /**< TESK_NOTIF_TLV_SUPER_PROFILE */
    uint8_t state;                                /**< TESK_NOTIF_TLV_STATE */
    uint32_t if_index_count;                      /**< entries of if_index in use */
    uint32_t if_index_cut;                        /**< interface TLVs beyond TESK_NOTIF_MAX_IF_INDEXES */
    uint32_t passed_over;                         /**< attribute TLVs of other types, not decoded */
    uint32_t if_index[TESK_NOTIF_MAX_IF_INDEXES]; /**< TESK_NOTIF_TLV_IF_INDEX, host form, in order */
} tesk_profile_notification;

/** Decodes a profile notification (TESK_NOTIF_KIND_PROFILE) in one walk:
 *  the three header TLVs as tesk_iter_get_profile_info() takes them, then every further TLV by its
 *  type, each value read as its attribute parser reads it. A later TLV of
 *  the same attribute overwrites an earlier one; interface indexes are kept
 *  in order up to the bound. The message stays the caller's; nothing is
 *  allocated. The record is cleared first; after a failure it holds what was
 *  decoded before the failing TLV.
 *  @return 0; TESK_ERR_INVALID_ARG (null argument); TESK_ERR_BAD_MESSAGE
 *          (payload refused as by tesk_get_notif_iter(), more than 65535
 *          TLVs, fewer than 3, a header TLV refused, or an attribute value
 *          shorter than its parser needs); TESK_ERR_TLV (a header step
 *          answered without a value, as tesk_iter_get_profile_info()); or
 *          the TLV array library's code
 *  @since 1.1 (node TESKROVA_1.1) */
TESK_API tesk_rc tesk_decode_profile_notification(const nubo_msg *msg, tesk_profile_notification *out) TESK_NOEXCEPT;

/** Kinds of tesk_get_notif_kind(): which decoder a message is for. @{ */
#define TESK_NOTIF_KIND_UNKNOWN 0u       /**< none of them takes it */
#define TESK_NOTIF_KIND_PROFILE 1u       /**< tesk_iter_get_profile_info(), tesk_decode_profile_notification() */
#define TESK_NOTIF_KIND_COMMAND 2u       /**< tesk_iter_get_cmd_info() */
#define TESK_NOTIF_KIND_UPDATE_DELETE 3u /**< tesk_parse_update_delete_rova_notification() */
/** @} */

/** Tells what a received message is, by the rules the decoders apply, asked
 *  in this order: a profile notification when its three leading TLVs are
 *  accepted as tesk_iter_get_profile_info() accepts them; a command
 *  notification when they are TLVs of types 14, 15 and 16 (the last of 4
 *  bytes or more) as tesk_iter_get_cmd_info() wants them; an update/delete
 *  notice when every TLV can be read, every type-5 value holds its 4 bytes
 *  and at least one TLV is of type 5 or 15; otherwise unknown, which is
 *  also the answer for a payload the decoders refuse (too short, a TLV
 *  array larger than the payload, more than 65535 TLVs). The header of a
 *  message of a kind is one its header decoder takes (an update/delete
 *  notice: one tesk_parse_update_delete_rova_notification() decodes),
 *  unless the TLV array library fails in between; the kind looks at no
 *  attribute, so tesk_decode_profile_notification() may still refuse one
 *  too short for its parser. Reads the message only; nothing is allocated. A refused payload
 *  is logged at level 3 as the decoders log it; the kind is traced.
 *  @param msg     the received message (required); it stays the caller's
 *  @param kind_p  receives a TESK_NOTIF_KIND_* (required)
 *  @return 0 with *kind_p written; TESK_ERR_INVALID_ARG for a null argument
 *          (nothing written)
 *  @since 1.2 (node TESKROVA_1.2) */
TESK_API tesk_rc tesk_get_notif_kind(const nubo_msg *msg, uint32_t *kind_p) TESK_NOEXCEPT;

/** Steps to the next TLV of a notification walk, as tesk_iter_get_next_type()
 *  does, but with an end of its own: TESK_ITER_END once every TLV has been
 *  handed out (iterator untouched, nothing logged), never a failure. Every
 *  other non-zero code is a failed step, the walk's failure: TESK_ERR_TLV for
 *  a step answered without a value, or the TLV array library's code (the step
 *  is used up and the previous value kept, as tesk_iter_get_next_type()).
 *  @param iter_p  an opened iterator
 *  @param type_p  receives the type of the TLV handed out, on 0
 *  @return 0; TESK_ITER_END; TESK_ERR_INVALID_ARG; TESK_ERR_TLV or the TLV
 *          array library's code (a failure)
 *  @since 1.3 (node TESKROVA_1.3) */
TESK_API tesk_rc tesk_iter_next(tesk_notif_iter *iter_p, uint16_t *type_p) TESK_NOEXCEPT;

/** Bits of tesk_update_delete_notice.present: what a notice carried. @{ */
#define TESK_NOTICE_HAS_PROFILE_ID 0x1u /**< a type-5 TLV: profile_id */
#define TESK_NOTICE_HAS_CMD 0x2u        /**< a type-15 TLV: cmd */
/** @} */

/** An update/delete notice as tesk_decode_update_delete_notification()
 *  fills it (host order). */
typedef struct tesk_update_delete_notice {
    uint32_t present;         /**< TESK_NOTICE_HAS_* of the fields the notice carried */
    uint32_t profile_id;      /**< the last type-5 TLV's identifier; 0 without one */
    char cmd[TESK_NAME_SIZE]; /**< the last type-15 TLV's text, terminated; empty without one */
} tesk_update_delete_notice;

/** Decodes an update/delete notice as
 *  tesk_parse_update_delete_rova_notification() does (same TLVs, same
 *  order, same refusals), and says in `present` which fields the notice
 *  carried. The record is cleared first; after a failure it holds what was
 *  decoded before the failing TLV.
 *  @return as tesk_parse_update_delete_rova_notification()
 *  @since 1.3 (node TESKROVA_1.3) */
TESK_API tesk_rc tesk_decode_update_delete_notification(const nubo_msg *msg,
                                                        tesk_update_delete_notice *out) TESK_NOEXCEPT;

/* ========================================================================
 * Versions and errors
 * ======================================================================== */

/* ------------------------------------------------------------------------
 * Version of this header; tesk_version() and tesk_version_number() give the
 * library's at run time.
 * ------------------------------------------------------------------------ */
/** Major, minor and patch version of this header. @{ */
#define TESK_VERSION_MAJOR 1
#define TESK_VERSION_MINOR 4
#define TESK_VERSION_PATCH 0
/** @} */
/** The version as one number, major * 10000 + minor * 100 + patch (1.2.0 is
 *  10200), so that "at least 1.2" is TESK_VERSION_NUMBER >= 10200 (or
 *  TESK_VERSION_AT_LEAST(1, 2, 0)). Minor and patch stay below 100. @{ */
#define TESK_VERSION_MAKE(major, minor, patch) ((major) * 10000 + (minor) * 100 + (patch))
#define TESK_VERSION_NUMBER TESK_VERSION_MAKE(TESK_VERSION_MAJOR, TESK_VERSION_MINOR, TESK_VERSION_PATCH)
#define TESK_VERSION_AT_LEAST(major, minor, patch) (TESK_VERSION_NUMBER >= TESK_VERSION_MAKE(major, minor, patch))
/** @} */

/* tesk_strerror() gives each code's text: a code added here gets its text
 * in the library's table of texts too. */

/** A list block for the caller cannot be allocated. */
#define TESK_ERR_NO_MEMORY_LIST 0x420c0002u
/** A required pointer argument is null. */
#define TESK_ERR_INVALID_ARG 0x420c0003u
/** The metadata buffer of a command query cannot be made: the allocation
 *  failed, or the value is too large for the buffer's 16-bit sizes. */
#define TESK_ERR_NO_MEMORY 0x420c000au
/** A notification is too short, has too few TLVs, or a TLV has the wrong
 *  type or size; also a metadata buffer whose TLV has the wrong type or
 *  size for the reader asked (tesk_cmd_metadata_u32() and the like). */
#define TESK_ERR_BAD_MESSAGE 0x420c0091u
/** No further TLV in a tesk_iter_get_next_type() walk (its normal end), a
 *  step answered without a value, or a TLV read failed while decoding an
 *  update/delete notice; also a metadata buffer that holds no TLV.
 *  tesk_iter_next() ends a walk with TESK_ITER_END instead, so that this
 *  code is a failure there. */
#define TESK_ERR_TLV 0x420c009cu
/** A profile-list filter whose valid bit (bit 0) is clear. */
#define TESK_ERR_BAD_FILTER 0x420c009eu
/** The key and record at the store iterator are not the command sought. */
#define TESK_ERR_CMD_NOT_FOUND 0x420c009fu
/** The arbo service port command is stored in its positive form. */
#define TESK_ERR_ARBO_SET 0x420c00c7u
/** A call made from inside the log callback, on the thread whose call is
 *  logging: refused, nothing done and nothing logged (1.3). */
#define TESK_ERR_BUSY 0x420c00d0u
/** The normal end of a notification walk (tesk_iter_next(), 1.3): never a
 *  failure. */
#define TESK_ITER_END 0x420c00d1u
/** The live view cannot allocate what a call needs; the view is left as it
 *  was (1.3). */
#define TESK_ERR_NO_MEMORY_VIEW 0x420c00d2u

/** Platform code: nothing is stored under the key. The library also returns
 *  it itself where a read succeeds but hands out no record (every profile
 *  read, tesk_get_intf()) or a name record too short for its identifier
 *  (tesk_get_profile_id()), so a caller may take it as "not stored" whoever
 *  produced it. */
#ifndef ROVA_ERR_NO_KEY
#define ROVA_ERR_NO_KEY 0x40480003u
#endif

/** The library's own version, "MAJOR.MINOR.PATCH", as it was built (compare
 *  with the TESK_VERSION_* macros a caller was compiled with). A static
 *  text, valid for the life of the process.
 *  @since 1.1 (node TESKROVA_1.1) */
TESK_API const char *tesk_version(void) TESK_NOEXCEPT;

/** The text of a result code: a fixed text for 0, for every TESK_ERR_* code
 *  and for ROVA_ERR_NO_KEY, each beginning with the code's name; for any
 *  other code the platform's text (err_to_str()), or a fixed text when the
 *  platform has none. Never null; the text belongs to the library or the
 *  platform and must not be freed or changed.
 *  @since 1.1 (node TESKROVA_1.1) */
TESK_API const char *tesk_strerror(tesk_rc rc) TESK_NOEXCEPT;

/** The library's own version as one number, TESK_VERSION_MAKE(major, minor,
 *  patch) of the library as it was built: 10200 for 1.2.0. A daemon checks
 *  "at least 1.2" with tesk_version_number() >= TESK_VERSION_MAKE(1, 2, 0),
 *  without parsing tesk_version()'s text. Never fails.
 *  @return the number (from 1.2 on, so never below 10200)
 *  @since 1.2 (node TESKROVA_1.2) */
TESK_API uint32_t tesk_version_number(void) TESK_NOEXCEPT;

/* ------------------------------------------------------------------------
 * The live view (1.3)
 *
 * A daemon's copy of every stored profile (its attributes, interfaces and
 * commands), kept in step with the store by the notifications the daemon
 * receives, and looked up from memory by any number of threads.
 *
 * Start a daemon in this order: subscribe first, then open the view, then
 * apply every notification received from then on. A change committed before
 * the subscription is in what the open reads; a change committed after it is
 * announced to the daemon; one committed during the open is both, and
 * applying it again does no harm, because applying re-reads what the
 * notification names instead of trusting its contents. Open first and
 * subscribe afterwards, and a change committed between the two is lost.
 *
 * Applying is idempotent and order-free: tesk_view_apply() re-reads from the
 * store the profile a notification names (the profile record, its interface
 * list, its commands) and replaces the held entry with what it read, or
 * removes the entry when the profile is no longer stored. A notification
 * that names no profile (a command notification, an update/delete notice
 * without a profile id) is answered with a resync. When the transport
 * reports a gap (missed notifications), call tesk_view_resync(): it reads
 * everything again and reports the differences.
 *
 * Entries are immutable and reference-counted. A lookup hands out a held
 * entry that stays valid and whole until tesk_view_release(), whatever is
 * applied meanwhile and even after tesk_view_close(); an apply replaces whole
 * entries, so a reader never sees half of a change.
 *
 * Indexes. The view finds an entry by the identifier of its profile key
 * (the identifier tesk_get_profile() is called with; entry.info.profile_id
 * is the record's own field, as tesk_get_profile() reports it), by
 * info.name, and by each interface index of its entry's interface list:
 * the by-interface index follows the entries' interface lists, not the
 * interface records ('f' keys). An interface that moved from profile A to
 * profile B is found under B once B's entry is applied, and no longer under
 * A once A's is (the loader announces both). Where two held entries carry
 * one name or one interface at once, the lookup finds the one applied
 * last.
 *
 * Threads: tesk_view_open(), tesk_view_apply(), tesk_view_resync() and
 * tesk_view_close() are library calls like the others and keep the rule
 * above that calls must not overlap: they read the store, and they share
 * the message buffer tesk_rova_print_buf with every call while a log
 * callback is installed (they do not touch the interface record of
 * tesk_get_intf()). Serialise them with the daemon's other calls into the
 * library, as any call. The lookups (tesk_view_get*(),
 * tesk_view_entries(), tesk_view_count(), tesk_view_hold(),
 * tesk_view_release(), tesk_view_free_entries()) read memory only, log
 * nothing, take no part in the one-caller rule, and may run on any number
 * of threads at once, also while another thread applies, opens another
 * view or makes any other library call.
 *
 * Cost. An entry is one block: the profile record's fields, its interface
 * indexes and a copy of its command list, about 310 bytes plus 4 per
 * interface and the command list's bytes (16, then 272 per command and its
 * values), and 16 to 32 bytes per index slot (one slot each by id and name,
 * one per interface). A lookup takes one shard's lock shared (64 shards per
 * index), one atomic increment of the entry's count, and the release one
 * atomic decrement: no lock or counter is shared by every lookup. Open and
 * resync read the store in three walks (profile keys, interface lists,
 * command keys); an apply reads one profile (its record, its interface
 * list, its commands by seeking), whatever the number of profiles.
 * ------------------------------------------------------------------------ */
/** A live view; opaque. */
typedef struct tesk_view tesk_view;

/** One profile as a view holds it (host order). Immutable while held. */
typedef struct tesk_view_entry {
    tesk_profile_info info;     /**< as tesk_get_profile() reads it (type as the profile reads report it) */
    uint32_t stored_type;       /**< the type as stored (12, 14 and 9 unchanged) */
    uint32_t if_count;          /**< entries of if_indexes */
    const uint32_t *if_indexes; /**< the bound interfaces (host form), as tesk_get_profile_ifindexlist() lists them */
    const tesk_cmd_list *cmds;  /**< the profile's commands, as tesk_get_profile_cmds() lists them */
} tesk_view_entry;

TESK_FLEX_BEGIN
/** Every entry of a view, each held, by ascending profile id. */
typedef struct tesk_view_entry_list {
    uint32_t count;                     /**< entries of entries */
    uint32_t reserved;                  /**< 0 */
    const tesk_view_entry *entries[];   /**< the held entries */
} tesk_view_entry_list;
TESK_FLEX_END

/** Kinds of a view change. @{ */
#define TESK_VIEW_ADDED 1u   /**< a profile not held before */
#define TESK_VIEW_CHANGED 2u /**< a held profile, with other contents */
#define TESK_VIEW_REMOVED 3u /**< a held profile no longer stored */
/** @} */
/** Parts of an entry a change touched (bits of tesk_view_change.parts;
 *  every bit for an added or removed profile). @{ */
#define TESK_VIEW_PART_NAME 0x1u       /**< info.name */
#define TESK_VIEW_PART_ATTRIBUTES 0x2u /**< any other field of info, or stored_type */
#define TESK_VIEW_PART_INTERFACES 0x4u /**< if_indexes */
#define TESK_VIEW_PART_COMMANDS 0x8u   /**< cmds */
#define TESK_VIEW_PART_ALL 0xfu        /**< all of them */
/** @} */

/** One change of a view, as apply and resync report it. */
typedef struct tesk_view_change {
    uint32_t kind;                    /**< TESK_VIEW_ADDED, _CHANGED or _REMOVED */
    uint32_t parts;                   /**< TESK_VIEW_PART_* bits */
    uint32_t profile_id;              /**< the profile */
    uint32_t reserved;                /**< 0 */
    const tesk_view_entry *old_entry; /**< the entry before (null when added) */
    const tesk_view_entry *new_entry; /**< the entry after (null when removed) */
} tesk_view_change;

/** Receives each change of an apply or a resync, after the view holds it.
 *  Both entries are valid during the call; tesk_view_hold() keeps one for
 *  longer. The callback may look up the view; it must not apply to, resync
 *  or close it. */
typedef void (*tesk_view_change_fn)(void *ctx, const tesk_view_change *change);

/** Opens a view: reads every stored profile (the hidden types too), its
 *  interfaces and its commands into memory. Subscribe first (see above).
 *  @param view_pp  receives the view; close it with tesk_view_close()
 *  @return 0; TESK_ERR_INVALID_ARG; TESK_ERR_NO_MEMORY_VIEW; the store's
 *          code of a failed read. *view_pp is written only on success. */
TESK_API tesk_rc tesk_view_open(tesk_view **view_pp) TESK_NOEXCEPT;

/** Applies one received notification of any kind by re-reading what it
 *  names, and reports each change to `on_change` (null: none reported). A
 *  profile notification and an update/delete notice name a profile by its
 *  identifier: that profile is read again (record, interface list,
 *  commands) and its entry added, replaced or removed. Any other kind (a
 *  command notification, a notice without a profile identifier) is
 *  answered with tesk_view_resync().
 *  @return 0 (also when nothing changed); TESK_ERR_INVALID_ARG;
 *          TESK_ERR_BAD_MESSAGE (not a notification the decoders accept:
 *          the view is unchanged); TESK_ERR_NO_MEMORY_VIEW or the store's
 *          code of a failed read (the view is unchanged; resync later) */
TESK_API tesk_rc tesk_view_apply(tesk_view *view, const nubo_msg *msg, tesk_view_change_fn on_change,
                                 void *ctx) TESK_NOEXCEPT;

/** Reads everything again, as tesk_view_open() does, and reports the
 *  differences as changes (by ascending profile id). Call it when the
 *  transport reports a gap.
 *  @return as tesk_view_apply(); on failure the view is unchanged */
TESK_API tesk_rc tesk_view_resync(tesk_view *view, tesk_view_change_fn on_change, void *ctx) TESK_NOEXCEPT;

/** The held entry of profile `profile_id`, from memory.
 *  @return 0; TESK_ERR_INVALID_ARG; ROVA_ERR_NO_KEY (not in the view).
 *          *entry_pp is written only on success; release it with
 *          tesk_view_release(). */
TESK_API tesk_rc tesk_view_get(const tesk_view *view, uint32_t profile_id,
                               const tesk_view_entry **entry_pp) TESK_NOEXCEPT;
/** The same by profile name (compared over at most 127 characters). */
TESK_API tesk_rc tesk_view_get_by_name(const tesk_view *view, const char *name,
                                       const tesk_view_entry **entry_pp) TESK_NOEXCEPT;
/** The same by interface index (host form): the profile whose interface
 *  list holds it. */
TESK_API tesk_rc tesk_view_get_by_if_index(const tesk_view *view, uint32_t if_index,
                                           const tesk_view_entry **entry_pp) TESK_NOEXCEPT;
/** Takes one more hold of an entry (one handed out by a lookup or a change);
 *  null is accepted. */
TESK_API void tesk_view_hold(const tesk_view_entry *entry) TESK_NOEXCEPT;
/** Lets go of one hold; the last release frees the entry. Null is accepted. */
TESK_API void tesk_view_release(const tesk_view_entry *entry) TESK_NOEXCEPT;
/** Every entry of the view at one moment, each held, by ascending profile id.
 *  @param view     the view
 *  @param list_pp  receives the list; release it (and its holds) with
 *                  tesk_view_free_entries()
 *  @return 0; TESK_ERR_INVALID_ARG; TESK_ERR_NO_MEMORY_VIEW */
TESK_API tesk_rc tesk_view_entries(const tesk_view *view, tesk_view_entry_list **list_pp) TESK_NOEXCEPT;
/** Releases a list of tesk_view_entries() and its holds; null is accepted. */
TESK_API void tesk_view_free_entries(tesk_view_entry_list *list) TESK_NOEXCEPT;
/** How many profiles the view holds (0 for null). */
TESK_API uint32_t tesk_view_count(const tesk_view *view) TESK_NOEXCEPT;
/** Closes a view (null is accepted); entries still held stay valid until
 *  released. No lookup may run on the view during or after the call. */
TESK_API void tesk_view_close(tesk_view *view) TESK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TESKROVA_H */
