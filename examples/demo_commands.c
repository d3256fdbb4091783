// SPDX-License-Identifier: Apache-2.0
/*
 * Commands of the example's profiles: seeds them as the configuration daemon
 * stores them, then prints each profile's switchport mode, VLANs, MTU,
 * shutdown state and arbo service port setting as libteskrova reads them.
 *
 * A command query hands back a metadata buffer, a TLV array with one TLV,
 * which the caller reads with the platform's TLV array functions and
 * releases with tesk_free_cmd_metadata().
 */
#include <stdio.h>
#include <string.h>

#include "demo.h"
#include "teskrova_platform.h"
#include "standin_seed.h"
#include "teskrova.h"

// The results are ORed, so a failed call does not stop the later ones, and the return value tells
// only zero from non-zero, not which call failed. The identifiers used here have to be in
// demo_profile_ids, or demo_commands() does not print them.
static int seed_commands(void) {
    static const tesk_vlan_range uplink_allowed[] = {{1, 10}, {100, 200}};
    static const tesk_vlan_range pvlan_allowed[] = {{300, 310}};
    int failed = 0;

    /* 10: a trunk to the distribution layer. */
    failed |= standin_seed_cmd_u32(10, "switchport_mode_ethernet", 2);
    // The last argument has to match the length of the range table: 2 for uplink_allowed, 1 for
    // pvlan_allowed below.
    failed |= standin_seed_cmd_vlan_ranges(10, "switchport_trunk_allowed", 16, uplink_allowed, 2);
    failed |= standin_seed_cmd_u32(10, "switchport_trunk_native", 1);
    failed |= standin_seed_cmd(10, "config_if_shut", "no shutdown", 0, NULL, 0);
    failed |= standin_seed_cmd(10, "arbo_service_port_config", "no arbo service-port", 1, NULL, 0);
    /* 11: user access ports on a port-channel. */
    failed |= standin_seed_cmd_u32(11, "switchport_mode_portchannel", 1);
    failed |= standin_seed_cmd_u32(11, "switchport_access_vlan_if_range", 100);
    failed |= standin_seed_cmd_u32(11, "config_if_mtu", 1500);
    failed |= standin_seed_cmd(11, "config_if_shut", "shutdown", 0, NULL, 0);
    /* 12: servers with jumbo frames. */
    failed |= standin_seed_cmd_u32(12, "config_if_mtu", 9216);
    failed |= standin_seed_cmd(12, "arbo_service_port_config", "arbo service-port", 0, NULL, 0);
    /* 13: a private-VLAN host trunk. */
    failed |= standin_seed_cmd_vlan_ranges(13, "switchport_set_pvlan_trunk_allowed_vlan", 8, pvlan_allowed, 1);
    failed |= standin_seed_cmd_u32(13, "switchport_set_pvlan_trunk_native_vlan", 300);
    return failed;
}

/* The one TLV of a metadata buffer, or NULL. */
static const void *buffer_value(const void *metadata, uint16_t type, uint16_t *len_p) {
    // The value is looked up inside the metadata buffer, so callers finish reading it before they
    // call tesk_free_cmd_metadata().
    void *value = NULL;
    if (tlv_array_find(metadata, type, len_p, &value, 1) != 0)
        return NULL;
    return value;
}

// The signature shared by the getters that print_commands() passes on, which lets one printer
// serve several commands. A zero result that leaves the metadata NULL means the command is not
// configured.
typedef tesk_rc (*query_fn)(uint32_t profile_id, void **metadata_p);

static void print_word(uint32_t id, const char *what, query_fn query) {
    void *metadata = NULL;
    uint16_t len = 0;
    const void *value;
    uint32_t word;
    tesk_rc rc = query(id, &metadata);

    if (rc != 0) {
        printf("  %-26s error 0x%x %s\n", what, (unsigned)rc, tesk_strerror(rc));
        return;
    }
    if (metadata == NULL)
        return; /* not configured */
    value = buffer_value(metadata, TESK_TLV_CMD_U32, &len);
    // A shorter value is not printed, since the copy below would read past its end; of a longer
    // one the first 4 bytes count. memcpy is used because a TLV value need not be aligned for a
    // uint32_t.
    if (value != NULL && len >= sizeof word) {
        memcpy(&word, value, sizeof word);
        printf("  %-26s %u\n", what, (unsigned)word);
    }
    // Also reached when the value was absent or too short, so the buffer is released on those
    // paths too.
    tesk_free_cmd_metadata(metadata);
}

static void print_ranges(uint32_t id, const char *what, query_fn query) {
    void *metadata = NULL;
    uint16_t len = 0;
    // A byte pointer, so that the offsets added to it below count bytes.
    const unsigned char *value;
    uint32_t count, i;
    tesk_rc rc = query(id, &metadata);

    if (rc != 0) {
        printf("  %-26s error 0x%x %s\n", what, (unsigned)rc, tesk_strerror(rc));
        return;
    }
    if (metadata == NULL)
        return;
    value = buffer_value(metadata, TESK_TLV_CMD_VLAN_RANGES, &len);
    // The fixed part has to be there in full before range_count can be read from it.
    if (value != NULL && len >= sizeof(tesk_vlan_range_value)) {
        memcpy(&count, value + offsetof(tesk_vlan_range_value, range_count), sizeof count);
        printf("  %-26s", what);
        // The stored count is not enough on its own: range i is read only if it ends within len.
        // With a count of 3 but room for two ranges, i = 2 fails the second test and two are
        // printed.
        for (i = 0; i < count && sizeof(tesk_vlan_range_value) + (i + 1) * sizeof(tesk_vlan_range) <= len; ++i) {
            tesk_vlan_range r;
            memcpy(&r, value + sizeof(tesk_vlan_range_value) + i * sizeof r, sizeof r);
            printf(" %u-%u", (unsigned)r.lower, (unsigned)r.upper);
        }
        printf("\n");
    }
    tesk_free_cmd_metadata(metadata);
}

static void print_commands(uint32_t id) {
    // Indexed by the state that tesk_get_profile_shutdown_cmd() reports, so the order has to
    // follow the TESK_SHUT_ constants.
    static const char *const shut_text[] = {"not configured", "shutdown", "no shutdown"};
    uint32_t shutdown = TESK_SHUT_NONE;
    // Starts at 1, which prints as "not configured"; only 0 prints as the NO form.
    uint32_t arbo_flag = 1;
    tesk_rc rc;

    printf("profile %u:\n", (unsigned)id);
    print_word(id, "switchport mode", tesk_get_switchport_mode);
    print_ranges(id, "trunk allowed vlans", tesk_get_trunk_allowed_vlans);
    print_word(id, "trunk native vlan", tesk_get_trunk_native_vlans);
    print_word(id, "access vlan", tesk_get_switchport_access_vlan);
    print_ranges(id, "pvlan trunk allowed vlans", tesk_get_pvlan_trunk_allowed_vlans);
    print_word(id, "pvlan trunk native vlan", tesk_get_pvlan_trunk_native_vlan);
    print_word(id, "mtu", tesk_get_config_if_mtu);

    rc = tesk_get_profile_shutdown_cmd(id, &shutdown);
    // The upper bound keeps the index inside shut_text. A failed query prints no line here, unlike
    // the other queries.
    if (rc == 0 && shutdown <= TESK_SHUT_NO_SHUTDOWN)
        printf("  %-26s %s\n", "shutdown", shut_text[shutdown]);

    rc = tesk_get_arbo_config(id, 0, &arbo_flag);
    // "Set" arrives as a return code rather than through arbo_flag, so it has to be tested before
    // the last branch, which would report it as an error.
    if (rc == TESK_ERR_ARBO_SET)
        printf("  %-26s %s\n", "arbo service port", "set");
    else if (rc == 0)
        printf("  %-26s %s\n", "arbo service port", arbo_flag == 0 ? "set in its NO form" : "not configured");
    else
        printf("  %-26s error 0x%x %s\n", "arbo service port", (unsigned)rc, tesk_strerror(rc));
}

void demo_commands(void) {
    unsigned i;

    if (seed_commands() != 0) {
        fprintf(stderr, "could not seed the commands\n");
        return;
    }
    printf("== commands\n");
    for (i = 0; i < demo_profile_count; ++i)
        print_commands(demo_profile_ids[i]);
}
