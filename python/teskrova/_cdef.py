# SPDX-License-Identifier: Apache-2.0
"""C declarations of the libraries the binding loads, for cffi's ABI mode.

TESKROVA is include/teskrova.h as cffi reads it: the same constants, records
and prototypes, with the export and noexcept markers left out and the key
kinds written as numbers ('e' is 101). The test suite compares it with the
header, declaration by declaration, and the record sizes with the sizes the
header asserts.

PLATFORM holds the few platform functions the binding calls itself (texts of
interface indexes, the TLV array library, received messages); STANDIN the
stand-in platform's control and seed interface.
"""

TESKROVA = r"""
typedef struct rova_datum rova_datum;
typedef struct nubo_msg nubo_msg;

typedef uint32_t tesk_rc;

#define TESK_ERR_NO_MEMORY_LIST 0x420c0002u
#define TESK_ERR_INVALID_ARG 0x420c0003u
#define TESK_ERR_NO_MEMORY 0x420c000au
#define TESK_ERR_BAD_MESSAGE 0x420c0091u
#define TESK_ERR_TLV 0x420c009cu
#define TESK_ERR_BAD_FILTER 0x420c009eu
#define TESK_ERR_CMD_NOT_FOUND 0x420c009fu
#define TESK_ERR_ARBO_SET 0x420c00c7u
#define TESK_ERR_BUSY 0x420c00d0u
#define TESK_ITER_END 0x420c00d1u
#define TESK_ERR_NO_MEMORY_VIEW 0x420c00d2u
#define ROVA_ERR_NO_KEY 0x40480003u

#define TESK_LOG_TRACE 1u
#define TESK_LOG_ERROR 3u

#define TESK_KEY_SIZE 200u
#define TESK_KEY_PROFILE 101
#define TESK_KEY_INTF 102
#define TESK_KEY_CMD 103
#define TESK_KEY_PROFILE_NAME 104
#define TESK_KEY_PROFILE_INTFS 105

#define TESK_TLV_PROFILE_NAME 4u
#define TESK_TLV_PROFILE_ID 5u
#define TESK_TLV_PROFILE_TYPE 6u
#define TESK_TLV_CMD_INFO_NAME 14u
#define TESK_TLV_CMD 15u
#define TESK_TLV_CMD_INFO_NUMBER 16u
#define TESK_TLV_CMD_U32 25u
#define TESK_TLV_CMD_VLAN_RANGES 26u

#define TESK_SHUT_NONE 0u
#define TESK_SHUT_SHUTDOWN 1u
#define TESK_SHUT_NO_SHUTDOWN 2u

#define TESK_NAME_SIZE 128u

typedef int (*tesk_rova_log_fn)(uint32_t level, const char *text);

typedef struct tesk_profile_info {
    uint32_t profile_id;
    uint32_t type;
    char name[128];
    char description[128];
    uint32_t max_port;
    uint32_t min_port;
    uint32_t aux;
    uint8_t state;
} tesk_profile_info;

typedef struct tesk_profile_summary {
    uint32_t profile_id;
    char name[128];
    uint32_t type;
} tesk_profile_summary;

typedef struct tesk_profile_list {
    uint32_t count;
    tesk_profile_summary members[];
} tesk_profile_list;

typedef struct tesk_ifindex_list {
    uint32_t count;
    uint32_t if_index[];
} tesk_ifindex_list;

typedef struct tesk_intf_info {
    uint32_t if_index;
    uint32_t field_1;
    uint32_t profile_id;
    uint32_t field_3;
    uint32_t field_4;
    uint8_t tail[16];
} tesk_intf_info;

typedef struct tesk_cmd_info {
    char name[128];
    char cmd[128];
    uint32_t number;
} tesk_cmd_info;

typedef struct tesk_update_delete_info {
    uint32_t profile_id;
    char cmd[128];
} tesk_update_delete_info;

typedef struct tesk_notif_iter {
    void *payload;
    uint32_t cursor;
    void *value;
    uint16_t count;
    uint16_t index;
    uint16_t value_len;
} tesk_notif_iter;

typedef struct tesk_vlan_range {
    uint32_t lower;
    uint32_t upper;
} tesk_vlan_range;

typedef struct tesk_vlan_range_value {
    uint32_t size;
    uint32_t range_count;
    tesk_vlan_range ranges[];
} tesk_vlan_range_value;

typedef struct tesk_rova_profile {
    uint32_t profile_id;
    char name[128];
    char description[128];
    uint32_t max_port;
    uint32_t aux;
    uint32_t type;
    uint8_t state;
    uint8_t pad_273[3];
    uint32_t min_port;
    uint8_t reserved_280[24];
} tesk_rova_profile;

typedef struct tesk_rova_name_rec {
    uint32_t profile_id;
    uint8_t reserved_4[8];
} tesk_rova_name_rec;

typedef struct tesk_rova_intf {
    uint32_t if_index;
    uint32_t field_1;
    uint32_t profile_id;
    uint32_t field_3;
    uint32_t field_4;
    uint8_t tail[16];
} tesk_rova_intf;

typedef struct tesk_rova_intf_list {
    uint32_t count;
    uint8_t reserved_4[16];
    uint32_t if_index[];
} tesk_rova_intf_list;

typedef struct tesk_rova_cmd {
    char name[128];
    char cmd[128];
    uint32_t word_256;
    uint32_t word_260;
    uint32_t no_form;
    uint32_t word_268;
    uint8_t tlvs[32];
} tesk_rova_cmd;

extern tesk_rova_log_fn tesk_rova_log_cb;
extern char tesk_rova_print_buf[512];
extern int32_t tesk_pblr_lib_init_done;
extern const char *tesk_rova_pvlan_trunk_allowed_vlan_cmdlist[3];
extern const char *tesk_rova_pvlan_trunk_native_vlan_cmdlist[3];

void tesk_rova_lib_init(void);
tesk_rc tesk_rova_subscriber_init(int32_t uuid, uint32_t ident, const char *name, tesk_rova_log_fn log_cb);

tesk_rc tesk_get_profile(int32_t profile_id, tesk_profile_info *profile_info_p);
tesk_rc tesk_get_profile_id(const char *name, uint32_t *profile_id_p);
tesk_rc tesk_get_profile_by_name(const char *name, tesk_profile_info *profile_info_p);
tesk_rc tesk_get_profile_state(int32_t profile_id, uint8_t *state_p);
tesk_rc tesk_get_profile_max_port(int32_t profile_id, uint32_t *max_port_p);
tesk_rc tesk_get_profile_min_port(int32_t profile_id, uint32_t *min_port_p);
tesk_rc tesk_get_profile_description(int32_t profile_id, char *description);

tesk_rc tesk_get_intf(uint32_t if_index, tesk_intf_info **intf_pp);
tesk_rc tesk_get_if_profile(uint32_t if_index, uint32_t *profile_id_out);
tesk_rc tesk_get_profile_ifindexlist(int32_t profile_id, tesk_ifindex_list **if_index_list_pp);
tesk_rc tesk_free_profile_ifindexlist(tesk_ifindex_list *list);

tesk_rc tesk_get_profilelist(uint32_t valid_flags, uint32_t profile_type, tesk_profile_list **list_p);
tesk_rc tesk_free_profilelist(tesk_profile_list *list_p);

tesk_rc tesk_free_cmd_metadata(void *metadata);
void tesk_get_metadata_size_from_tlv_len(uint16_t len, uint32_t *tlv_size_p, uint32_t *total_p);
tesk_rc tesk_get_switchport_mode(uint32_t profile_id, void **metadata_p);
tesk_rc tesk_check_swport_md_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id);
void tesk_get_next_swport_md_metadata_cmd(char *cmd_name);
tesk_rc tesk_get_trunk_allowed_vlans(uint32_t profile_id, void **metadata_p);
tesk_rc tesk_check_swport_trunk_alwd_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id);
void tesk_get_next_swport_trunk_alwd_vlan_metadata_cmd(char *cmd_name);
tesk_rc tesk_get_pvlan_trunk_allowed_vlans(uint32_t profile_id, void **metadata_p);
tesk_rc tesk_check_swport_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id,
                                            const char **cmdlist);
void tesk_get_next_swport_vlan_metadata_cmd(char *cmd_name, const char **cmdlist);
tesk_rc tesk_get_trunk_native_vlans(uint32_t profile_id, void **metadata_p);
tesk_rc tesk_check_swport_trunk_nat_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id);
void tesk_get_next_swport_trunk_nat_vlan_metadata_cmd(char *cmd_name);
tesk_rc tesk_get_switchport_access_vlan(uint32_t profile_id, void **metadata_p);
tesk_rc tesk_check_swport_access_vlan_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id);
void tesk_get_next_swport_access_vlan_metadata_cmd(char *cmd_name);
tesk_rc tesk_get_pvlan_trunk_native_vlan(uint32_t profile_id, void **metadata_p);
tesk_rc tesk_get_config_if_mtu(uint32_t profile_id, void **metadata_p);
tesk_rc tesk_check_config_if_mtu_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id);
tesk_rc tesk_get_arbo_config(uint32_t profile_id, uint32_t unused, uint32_t *flag_p);
tesk_rc tesk_check_arbo_metadata_cmd(rova_datum *key_p, rova_datum *rec_p, uint32_t profile_id);
tesk_rc tesk_get_profile_shutdown_cmd(uint32_t profile_id, uint32_t *shutdown_p);

tesk_rc tesk_get_notif_iter(const nubo_msg *msg, tesk_notif_iter *iter_p);
tesk_rc tesk_iter_get_next_type(tesk_notif_iter *iter_p, uint16_t *type_p);
tesk_rc tesk_iter_get_profile_info(tesk_notif_iter *iter_p, tesk_profile_summary *profile_info_p);
tesk_rc tesk_iter_get_cmd_info(tesk_notif_iter *iter_p, tesk_cmd_info *cmd_info_p);
tesk_rc tesk_iter_parse_profile_desc(tesk_notif_iter *iter_p, char *desc_p);
tesk_rc tesk_iter_parse_profile_max_ports(tesk_notif_iter *iter_p, int32_t *max_port_p);
tesk_rc tesk_iter_parse_profile_min_ports(tesk_notif_iter *iter_p, int32_t *min_port_p);
tesk_rc tesk_iter_parse_profile_super_profile(tesk_notif_iter *iter_p, uint32_t *super_pid_p);
tesk_rc tesk_iter_parse_profile_state(tesk_notif_iter *iter_p, uint8_t *state_p);
tesk_rc tesk_iter_parse_profile_if_index(tesk_notif_iter *iter_p, uint32_t *if_index_p);
tesk_rc tesk_parse_update_delete_rova_notification(const nubo_msg *msg, tesk_update_delete_info *update_p);

#define TESK_NOTIF_TLV_PROFILE_NAME 4u
#define TESK_NOTIF_TLV_PROFILE_ID 5u
#define TESK_NOTIF_TLV_PROFILE_TYPE 6u
#define TESK_NOTIF_TLV_DESCRIPTION 7u
#define TESK_NOTIF_TLV_MAX_PORTS 8u
#define TESK_NOTIF_TLV_MIN_PORTS 9u
#define TESK_NOTIF_TLV_SUPER_PROFILE 10u
#define TESK_NOTIF_TLV_STATE 11u
#define TESK_NOTIF_TLV_IF_INDEX 12u
#define TESK_NOTIF_TLV_CMD_INFO_NAME 14u
#define TESK_NOTIF_TLV_CMD 15u
#define TESK_NOTIF_TLV_CMD_INFO_NUMBER 16u

#define TESK_NOTIF_LEN_PROFILE_ID 5u
#define TESK_NOTIF_LEN_PROFILE_NAME 129u
#define TESK_NOTIF_LEN_PROFILE_TYPE 5u

tesk_rc tesk_cmd_metadata_u32(const void *md, uint32_t *value_p);
tesk_rc tesk_cmd_metadata_vlan_ranges(const void *md, const tesk_vlan_range_value **ranges_p, size_t *len_p);
size_t tesk_vlan_ranges_format(const tesk_vlan_range_value *v, char *buf, size_t size);

#define TESK_VERSION_MAJOR 1
#define TESK_VERSION_MINOR 2
#define TESK_VERSION_PATCH 0

const char *tesk_version(void);
const char *tesk_strerror(tesk_rc rc);

#define TESK_NOTIF_MAX_IF_INDEXES 64u

#define TESK_NOTIF_HAS_DESCRIPTION 0x01u
#define TESK_NOTIF_HAS_MAX_PORTS 0x02u
#define TESK_NOTIF_HAS_MIN_PORTS 0x04u
#define TESK_NOTIF_HAS_SUPER_PROFILE 0x08u
#define TESK_NOTIF_HAS_STATE 0x10u

typedef struct tesk_profile_notification {
    tesk_profile_summary header;
    uint32_t present;
    char description[128];
    int32_t max_ports;
    int32_t min_ports;
    uint32_t super_profile;
    uint8_t state;
    uint32_t if_index_count;
    uint32_t if_index_cut;
    uint32_t passed_over;
    uint32_t if_index[TESK_NOTIF_MAX_IF_INDEXES];
} tesk_profile_notification;

tesk_rc tesk_decode_profile_notification(const nubo_msg *msg, tesk_profile_notification *out);

uint32_t tesk_version_number(void);

#define TESK_NOTIF_KIND_UNKNOWN 0u
#define TESK_NOTIF_KIND_PROFILE 1u
#define TESK_NOTIF_KIND_COMMAND 2u
#define TESK_NOTIF_KIND_UPDATE_DELETE 3u

tesk_rc tesk_get_notif_kind(const nubo_msg *msg, uint32_t *kind_p);

typedef struct tesk_cmd_value {
    uint16_t type;
    uint16_t len;
    uint32_t offset;
} tesk_cmd_value;

typedef struct tesk_cmd_entry {
    uint32_t profile_id;
    uint32_t no_form;
    char name[128];
    char cmd[128];
    uint32_t value_count;
    uint32_t values;
} tesk_cmd_entry;

typedef struct tesk_cmd_list {
    uint32_t count;
    uint32_t skipped;
    uint32_t size;
    uint32_t reserved;
    tesk_cmd_entry entries[];
} tesk_cmd_list;

tesk_rc tesk_get_profile_cmds(uint32_t profile_id, tesk_cmd_list **list_pp);
tesk_rc tesk_get_all_cmds(tesk_cmd_list **list_pp);
tesk_rc tesk_free_cmd_list(tesk_cmd_list *list);
tesk_rc tesk_get_all_profiles(tesk_profile_list **list_p);

typedef void (*tesk_log_fn)(uint32_t level, const char *text, void *ctx);
tesk_rc tesk_set_log(tesk_log_fn fn, void *ctx);
tesk_rc tesk_iter_next(tesk_notif_iter *iter_p, uint16_t *type_p);
tesk_rc tesk_get_intf_r(uint32_t if_index, tesk_intf_info *intf_p);

#define TESK_NOTICE_HAS_PROFILE_ID 0x1u
#define TESK_NOTICE_HAS_CMD 0x2u

typedef struct tesk_update_delete_notice {
    uint32_t present;
    uint32_t profile_id;
    char cmd[128];
} tesk_update_delete_notice;

tesk_rc tesk_decode_update_delete_notification(const nubo_msg *msg, tesk_update_delete_notice *out);

typedef struct tesk_view tesk_view;
typedef struct tesk_view_entry {
    tesk_profile_info info;
    uint32_t stored_type;
    uint32_t if_count;
    const uint32_t *if_indexes;
    const tesk_cmd_list *cmds;
} tesk_view_entry;
typedef struct tesk_view_entry_list {
    uint32_t count;
    uint32_t reserved;
    const tesk_view_entry *entries[];
} tesk_view_entry_list;
#define TESK_VIEW_ADDED 1u
#define TESK_VIEW_CHANGED 2u
#define TESK_VIEW_REMOVED 3u
#define TESK_VIEW_PART_NAME 0x1u
#define TESK_VIEW_PART_ATTRIBUTES 0x2u
#define TESK_VIEW_PART_INTERFACES 0x4u
#define TESK_VIEW_PART_COMMANDS 0x8u
#define TESK_VIEW_PART_ALL 0xfu
typedef struct tesk_view_change {
    uint32_t kind;
    uint32_t parts;
    uint32_t profile_id;
    uint32_t reserved;
    const tesk_view_entry *old_entry;
    const tesk_view_entry *new_entry;
} tesk_view_change;
typedef void (*tesk_view_change_fn)(void *ctx, const tesk_view_change *change);
tesk_rc tesk_view_open(tesk_view **view_pp);
tesk_rc tesk_view_apply(tesk_view *view, const nubo_msg *msg, tesk_view_change_fn on_change, void *ctx);
tesk_rc tesk_view_resync(tesk_view *view, tesk_view_change_fn on_change, void *ctx);
tesk_rc tesk_view_get(const tesk_view *view, uint32_t profile_id, const tesk_view_entry **entry_pp);
tesk_rc tesk_view_get_by_name(const tesk_view *view, const char *name, const tesk_view_entry **entry_pp);
tesk_rc tesk_view_get_by_if_index(const tesk_view *view, uint32_t if_index, const tesk_view_entry **entry_pp);
void tesk_view_hold(const tesk_view_entry *entry);
void tesk_view_release(const tesk_view_entry *entry);
tesk_rc tesk_view_entries(const tesk_view *view, tesk_view_entry_list **list_pp);
void tesk_view_free_entries(tesk_view_entry_list *list);
uint32_t tesk_view_count(const tesk_view *view);
void tesk_view_close(tesk_view *view);
"""

PLATFORM = r"""
void ifidx_format(char *buf, uint32_t size, uint32_t if_index);
uint32_t nubo_payload_size(const nubo_msg *msg);
void *halm_rova_msg_payload_get(const nubo_msg *msg);
uint32_t tlv_array_count(const void *array, int mode);
uint32_t tlv_array_size(const void *array, int mode);
uint32_t tlv_array_add(void *array, uint32_t room, uint16_t type, uint16_t len, const void *value, int mode);
uint32_t tlv_data_size(uint32_t len);
"""

STANDIN = r"""
#define STANDIN_ERR_END 0x40480004u
#define STANDIN_ERR_NO_ITER 0x40480005u
#define STANDIN_ERR_BAD_ARG 0x40480006u
#define STANDIN_ERR_STORE 0x40480007u
#define STANDIN_ERR_MAP_FULL 0x40480008u
#define STANDIN_ERR_READERS_FULL 0x40480009u
#define STANDIN_ERR_BATCH 0x4048000au
#define STANDIN_ERR_MSG_SIZE 0x4048000bu
#define STANDIN_ERR_NO_STORE 0x4048000cu
#define STANDIN_ERR_NOTIFY 0x4048000du
#define STANDIN_ERR_TLV_END 0x40490001u
#define STANDIN_ERR_TLV_NOT_FOUND 0x40490002u
#define STANDIN_ERR_TLV_NO_ROOM 0x40490003u

#define STANDIN_OMIT_KEY 1u
#define STANDIN_OMIT_REC 2u
#define STANDIN_OMIT_KEY_DATA 4u
#define STANDIN_OMIT_REC_DATA 8u

void standin_reset(void);
int standin_store_put(uint16_t context, const char *name, const void *key, uint32_t key_len, const void *rec,
                      uint32_t rec_len);
int standin_store_delete(uint16_t context, const char *name, const void *key, uint32_t key_len);
uint32_t standin_store_count(uint16_t context, const char *name);
int standin_put(const void *key, uint32_t key_len, const void *rec, uint32_t rec_len);
int standin_delete(const void *key, uint32_t key_len);
void standin_set_context(uint32_t context);

int standin_fail(const char *function, uint32_t code, uint32_t nth);
int standin_fail_always(const char *function, uint32_t code);
void standin_fail_clear(void);
void standin_getkey_omit(uint32_t what);
void standin_tlv_find_no_value(int on);
void standin_tlv_get_next_no_value_at(uint32_t nth);

uint32_t standin_calls(const char *function);
void standin_calls_reset(void);

uint32_t standin_publisher_count(void);
uint32_t standin_subscriber_count(void);

nubo_msg *standin_msg_new(const void *payload, uint32_t size);
void standin_msg_free(nubo_msg *msg);

uint32_t standin_store_error(void);
const char *standin_store_error_text(void);
int standin_store_open(const char *dir);
void standin_store_close(void);
uint32_t standin_read_begin(void);
void standin_read_end(void);
const char *standin_store_dir(void);
uint32_t standin_batch_begin(void);
uint32_t standin_batch_commit(void);
uint32_t standin_batch_abort(void);

#define STANDIN_MSG_MAX 65536u
uint32_t standin_publish(const void *payload, uint32_t size);
int standin_msg_fd(void);
nubo_msg *standin_msg_recv(int timeout_ms);
uint32_t standin_msg_rejected(void);
uint32_t standin_msg_missed(void);
uint32_t standin_msg_behind(void);
void standin_msg_catch_up(void);

typedef struct standin_profile {
    uint32_t profile_id;
    const char *name;
    const char *description;
    uint32_t type;
    uint8_t state;
    uint32_t max_port;
    uint32_t min_port;
    uint32_t aux;
} standin_profile;

void standin_key_profile(uint8_t key[200], uint32_t profile_id);
void standin_key_intf(uint8_t key[200], uint32_t if_index);
void standin_key_profile_name(uint8_t key[200], const char *name);
void standin_key_profile_intfs(uint8_t key[200], uint32_t profile_id);
void standin_key_cmd(uint8_t key[200], const char *name, uint32_t profile_id);
void standin_profile_record(tesk_rova_profile *rec, const standin_profile *p);
int standin_seed_profile(const standin_profile *p);
int standin_seed_intf(uint32_t if_index, uint32_t profile_id);
int standin_seed_profile_intfs(uint32_t profile_id, const uint32_t *if_index, uint32_t count);
int standin_seed_cmd(uint32_t profile_id, const char *name, const char *cmd, uint32_t no_form, const void *tlvs,
                     uint32_t tlvs_size);
int standin_seed_cmd_u32(uint32_t profile_id, const char *name, uint32_t value);
int standin_seed_cmd_vlan_ranges(uint32_t profile_id, const char *name, uint32_t size,
                                 const tesk_vlan_range *ranges, uint32_t count);

void standin_name_record(uint8_t rec[12], uint32_t profile_id);
void standin_intf_record(uint8_t rec[36], uint32_t if_index, uint32_t profile_id);
uint32_t standin_intf_list_record(void *buf, uint32_t size, const uint32_t *if_index, uint32_t count);
uint32_t standin_cmd_record(void *buf, uint32_t size, const char *name, const char *cmd, uint32_t no_form,
                            const void *tlvs, uint32_t tlvs_size);
uint32_t standin_cmd_tlvs_u32(void *buf, uint32_t size, uint32_t value);
uint32_t standin_cmd_tlvs_vlan_ranges(void *buf, uint32_t size, uint32_t value_size, const tesk_vlan_range *ranges,
                                      uint32_t count);

#define STANDIN_NOTIF_DESCRIPTION 7u
#define STANDIN_NOTIF_MAX_PORTS 8u
#define STANDIN_NOTIF_MIN_PORTS 9u
#define STANDIN_NOTIF_SUPER_PROFILE 10u
#define STANDIN_NOTIF_STATE 11u
#define STANDIN_NOTIF_IF_INDEX 12u

uint32_t standin_notif_profile(void *buf, uint32_t size, const standin_profile *p, uint32_t super_profile,
                               const uint32_t *if_index, uint32_t if_count);
uint32_t standin_notif_command(void *buf, uint32_t size, const char *name, const char *cmd, uint32_t number);
uint32_t standin_notif_update_delete(void *buf, uint32_t size, uint32_t profile_id, const char *cmd);
"""
