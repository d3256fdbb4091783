// SPDX-License-Identifier: Apache-2.0
/*
 * teskrova_records.h - the byte layouts of the records in the "tesk_rova"
 * state store, as a publisher writes them and libteskrova reads them.
 *
 * teskrova.h includes this header, so a consumer of the library needs no
 * include of its own; a publisher or a test that builds records includes
 * either. Consumers of the library never need these layouts: every query
 * hands out host-order records of its own (tesk_profile_info and the like).
 */
#ifndef TESKROVA_RECORDS_H
#define TESKROVA_RECORDS_H

#include "teskrova.h"

/** The name under which the library registers the store and asks the
 * platform for it (halm_rova_get_name()); a publisher stores under it. */
#define TESK_STORE_NAME "tesk_rova"

/* ------------------------------------------------------------------------
 * Stored command names: the name under which a publisher stores a setting's
 * command record (the 'g' key's name and the record's name field). A query
 * probes a family's names in the order given here; the command lists'
 * labels (entry 0 of tesk_rova_pvlan_trunk_*_vlan_cmdlist) name their
 * commands in messages and are no stored names.
 * ------------------------------------------------------------------------ */
/* tesk_get_switchport_mode() */
#define TESK_CMD_NAME_SWITCHPORT_MODE_ETHERNET "switchport_mode_ethernet"
#define TESK_CMD_NAME_SWITCHPORT_MODE_PORTCHANNEL "switchport_mode_portchannel"
/* tesk_get_trunk_allowed_vlans() */
#define TESK_CMD_NAME_TRUNK_ALLOWED "switchport_trunk_allowed"
#define TESK_CMD_NAME_TRUNK_ALLOWED_IF_RANGE "switchport_trunk_allowed_if_range"
#define TESK_CMD_NAME_TRUNK_ALLOWED_PCHN "switchport_trunk_allowed_pchn"
/* tesk_get_pvlan_trunk_allowed_vlans() */
#define TESK_CMD_NAME_PVLAN_TRUNK_ALLOWED "switchport_set_pvlan_trunk_allowed_vlan"
#define TESK_CMD_LABEL_PVLAN_TRUNK_ALLOWED "switchport private-vlan trunk allowed vlan"
/* tesk_get_trunk_native_vlans() */
#define TESK_CMD_NAME_TRUNK_NATIVE "switchport_trunk_native"
#define TESK_CMD_NAME_TRUNK_NATIVE_IF_RANGE "switchport_trunk_native_if_range"
#define TESK_CMD_NAME_TRUNK_NATIVE_PCHN "switchport_trunk_native_pchn"
/* tesk_get_switchport_access_vlan() */
#define TESK_CMD_NAME_ACCESS_VLAN "switchport_access_vlan"
#define TESK_CMD_NAME_ACCESS_VLAN_IF_RANGE "switchport_access_vlan_if_range"
#define TESK_CMD_NAME_ACCESS_VLAN_PCHN "switchport_access_vlan_pchn"
/* tesk_get_pvlan_trunk_native_vlan() */
#define TESK_CMD_NAME_PVLAN_TRUNK_NATIVE "switchport_set_pvlan_trunk_native_vlan"
#define TESK_CMD_LABEL_PVLAN_TRUNK_NATIVE "switchport private-vlan trunk native vlan"
/* tesk_get_config_if_mtu() */
#define TESK_CMD_NAME_MTU "config_if_mtu"
/* tesk_get_profile_shutdown_cmd() */
#define TESK_CMD_NAME_SHUTDOWN "config_if_shut"
/* tesk_get_arbo_config() */
#define TESK_CMD_NAME_ARBO "arbo_service_port_config"

/* ------------------------------------------------------------------------
 * Stored records: the publisher's byte layouts in the store. Numbers are in
 * network byte order, interface indexes in the platform's wire form.
 * ------------------------------------------------------------------------
 *
 * Profile record, under a 'e' key (304 bytes):
 *
 *   0        4             132           260      264  268   272 273 276      280     304
 *   +--------+-------------+-------------+--------+----+-----+---+---+--------+-------+
 *   | id     | name[128]   | descr[128]  |max_port| aux| type|st |pad|min_port| (24)  |
 *   +--------+-------------+-------------+--------+----+-----+---+---+--------+-------+
 */
/** Profile record, under a 'e' key (304 bytes; layout above). */
typedef struct tesk_rova_profile {
    uint32_t profile_id;              /**< identifier */
    char name[TESK_NAME_SIZE];        /**< name */
    char description[TESK_NAME_SIZE]; /**< description */
    uint32_t max_port;                /**< upper port limit */
    uint32_t aux;                     /**< auxiliary word */
    uint32_t type;                    /**< stored type */
    uint8_t state;                    /**< state byte */
    uint8_t pad_273[3];               /**< padding */
    uint32_t min_port;                /**< lower port limit */
    uint8_t reserved_280[24];         /**< reserved */
} tesk_rova_profile;
TESK_STATIC_ASSERT(sizeof(tesk_rova_profile) == 304, "profile record is 304 bytes");
TESK_STATIC_ASSERT(offsetof(tesk_rova_profile, name) == 4, "name at 4");
TESK_STATIC_ASSERT(offsetof(tesk_rova_profile, description) == 132, "description at 132");
TESK_STATIC_ASSERT(offsetof(tesk_rova_profile, max_port) == 260, "max_port at 260");
TESK_STATIC_ASSERT(offsetof(tesk_rova_profile, aux) == 264, "aux at 264");
TESK_STATIC_ASSERT(offsetof(tesk_rova_profile, type) == 268, "type at 268");
TESK_STATIC_ASSERT(offsetof(tesk_rova_profile, state) == 272, "state at 272");
TESK_STATIC_ASSERT(offsetof(tesk_rova_profile, min_port) == 276, "min_port at 276");

/** Name record, under a 'h' key (12 bytes): profile id, then 8 bytes. */
typedef struct tesk_rova_name_rec {
    uint32_t profile_id;   /**< the named profile's identifier */
    uint8_t reserved_4[8]; /**< reserved */
} tesk_rova_name_rec;
TESK_STATIC_ASSERT(sizeof(tesk_rova_name_rec) == 12, "name record is 12 bytes");

/** Interface record, under a 'f' key (36 bytes):
 *   0 if_index (wire) | 4 field_1 | 8 profile_id | 12 field_3 | 16 field_4 | 20 tail[16]
 */
typedef struct tesk_rova_intf {
    uint32_t if_index;   /**< interface index, wire form */
    uint32_t field_1;    /**< word 1 */
    uint32_t profile_id; /**< the bound profile */
    uint32_t field_3;    /**< word 3 */
    uint32_t field_4;    /**< word 4 */
    uint8_t tail[16];    /**< last 16 bytes */
} tesk_rova_intf;
TESK_STATIC_ASSERT(sizeof(tesk_rova_intf) == 36, "interface record is 36 bytes");
TESK_STATIC_ASSERT(offsetof(tesk_rova_intf, profile_id) == 8, "profile_id at 8");
TESK_STATIC_ASSERT(offsetof(tesk_rova_intf, tail) == 20, "tail at 20");

TESK_FLEX_BEGIN
/** Interface list, under a 'i' key: count, 16 bytes, then count wire-form
 * interface indexes of 4 bytes each. */
typedef struct tesk_rova_intf_list {
    uint32_t count;         /**< entries of if_index */
    uint8_t reserved_4[16]; /**< reserved */
    uint32_t if_index[];    /**< interface indexes, wire form */
} tesk_rova_intf_list;
TESK_FLEX_END
TESK_STATIC_ASSERT(sizeof(tesk_rova_intf_list) == 20, "interface list header is 20 bytes");

/** Command record, under a 'g' key: a 304-byte fixed part whose TLV area
 * begins at byte 272 and runs on to the record's end.
 *
 *   0          128        256    260    264      268    272
 *   +----------+----------+------+------+--------+------+---------------...
 *   | name[128]| cmd[128] | w256 | w260 | no_form| w268 | tlvs (TLV array)
 *   +----------+----------+------+------+--------+------+---------------...
 */
typedef struct tesk_rova_cmd {
    char name[TESK_NAME_SIZE]; /**< command name */
    char cmd[TESK_NAME_SIZE];  /**< command text */
    uint32_t word_256;         /**< word at 256 */
    uint32_t word_260;         /**< word at 260 */
    uint32_t no_form;          /**< non-zero: the command is stored in its NO form */
    uint32_t word_268;         /**< word at 268 */
    uint8_t tlvs[32];          /**< first bytes of the TLV area */
} tesk_rova_cmd;
TESK_STATIC_ASSERT(sizeof(tesk_rova_cmd) == 304, "command record fixed part is 304 bytes");
TESK_STATIC_ASSERT(offsetof(tesk_rova_cmd, cmd) == 128, "cmd at 128");
TESK_STATIC_ASSERT(offsetof(tesk_rova_cmd, no_form) == 264, "no_form at 264");
TESK_STATIC_ASSERT(offsetof(tesk_rova_cmd, tlvs) == 272, "tlvs at 272");

#endif /* TESKROVA_RECORDS_H */
