// SPDX-License-Identifier: Apache-2.0
/*
 * Notifications: builds a profile notification and an update/delete notice
 * as the publishing daemon sends them (TLV arrays, numbers in network
 * order), hands them over as received messages of the stand-in transport
 * and prints what libteskrova's decoders read.
 */
#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include "demo.h"
#include "standin.h"
#include "teskrova.h"

/* Attribute TLV types of profile notifications. Their numbers are the
 * publisher's choice; a subscriber learns them from the publisher's side. */
enum {
    ATTR_DESCRIPTION = 7,
    ATTR_MAX_PORTS = 8,
    ATTR_MIN_PORTS = 9,
    ATTR_SUPER_PROFILE = 10,
    ATTR_STATE = 11,
    ATTR_IF_INDEX = 12
};

#define ARRAY_ROOM 1024u

/* A TLV array in a zero-filled block, as the publisher builds it: a 4-byte
 * room for the array's own header, then the entries. */
typedef struct notice_buf {
    unsigned char bytes[4 + ARRAY_ROOM];
    int failed;
} notice_buf;

static void add(notice_buf *b, uint16_t type, const void *value, uint16_t len) {
    if (tlv_array_add(b->bytes, ARRAY_ROOM, type, len, value, 1) != 0)
        b->failed = 1;
}

static void add_u32(notice_buf *b, uint16_t type, uint32_t host) {
    const uint32_t net = htonl(host);
    add(b, type, &net, sizeof net);
}

static void add_text(notice_buf *b, uint16_t type, const char *text) {
    add(b, type, text, (uint16_t)(strlen(text) + 1));
}

/* The received message carrying the array: exactly its bytes. */
static nubo_msg *to_message(const notice_buf *b) {
    return b->failed ? NULL : standin_msg_new(b->bytes, tlv_array_size(b->bytes, 1));
}

static void print_attribute(tesk_notif_iter *it, uint16_t type) {
    char desc[TESK_NAME_SIZE];
    int32_t ports;
    uint32_t number;
    uint8_t state;

    switch (type) {
    case ATTR_DESCRIPTION:
        if (tesk_iter_parse_profile_desc(it, desc) == 0)
            printf("  description    \"%s\"\n", desc);
        return;
    case ATTR_MAX_PORTS:
        if (tesk_iter_parse_profile_max_ports(it, &ports) == 0)
            printf("  max ports      %d\n", (int)ports);
        return;
    case ATTR_MIN_PORTS:
        if (tesk_iter_parse_profile_min_ports(it, &ports) == 0)
            printf("  min ports      %d\n", (int)ports);
        return;
    case ATTR_SUPER_PROFILE:
        if (tesk_iter_parse_profile_super_profile(it, &number) == 0)
            printf("  super profile  %u\n", (unsigned)number);
        return;
    case ATTR_STATE:
        if (tesk_iter_parse_profile_state(it, &state) == 0)
            printf("  state          %u\n", (unsigned)state);
        return;
    case ATTR_IF_INDEX:
        if (tesk_iter_parse_profile_if_index(it, &number) == 0)
            printf("  interface      0x%x\n", (unsigned)number);
        return;
    default:
        printf("  (TLV type %u passed over)\n", (unsigned)type);
        return;
    }
}

static void profile_notification(void) {
    static notice_buf b;
    const uint8_t state = 1;
    const uint32_t if_index = ifidx_to_wire(0x30005); /* eth3/5, in wire form as it is */
    tesk_notif_iter it;
    tesk_profile_summary profile;
    uint16_t type;
    tesk_rc rc;
    nubo_msg *msg;

    /* The header: identifier, name, type; then the changed attributes. */
    memset(&b, 0, sizeof b);
    add_u32(&b, TESK_TLV_PROFILE_ID, demo_profile_ids[0]);
    add_text(&b, TESK_TLV_PROFILE_NAME, "uplink-trunk");
    add_u32(&b, TESK_TLV_PROFILE_TYPE, 1);
    add_text(&b, ATTR_DESCRIPTION, "Trunk to the distribution layer, 2 x 100G");
    add_u32(&b, ATTR_MAX_PORTS, 64);
    add_u32(&b, ATTR_MIN_PORTS, 2);
    add_u32(&b, ATTR_SUPER_PROFILE, demo_profile_ids[1]);
    add(&b, ATTR_STATE, &state, 1);
    add(&b, ATTR_IF_INDEX, &if_index, sizeof if_index);
    add_u32(&b, 99, 0); /* a type this subscriber does not know */

    msg = to_message(&b);
    if (msg == NULL) {
        printf("could not build the profile notification\n");
        return;
    }
    rc = tesk_get_notif_iter(msg, &it);
    if (rc == 0)
        rc = tesk_iter_get_profile_info(&it, &profile);
    if (rc != 0) {
        printf("profile notification: not decoded (0x%x %s)\n", (unsigned)rc, tesk_strerror(rc));
    } else {
        printf("profile notification: %u TLVs\n  profile        %u \"%s\", type %u\n", (unsigned)it.count,
               (unsigned)profile.profile_id, profile.name, (unsigned)profile.type);
        /* tesk_iter_next() ends the walk with TESK_ITER_END; any other
         * code is a step that failed. */
        while ((rc = tesk_iter_next(&it, &type)) == 0)
            print_attribute(&it, type);
        if (rc != TESK_ITER_END)
            printf("  walk failed (0x%x %s)\n", (unsigned)rc, tesk_strerror(rc));
    }
    standin_msg_free(msg);
}

static void update_delete_notice(void) {
    static notice_buf b;
    tesk_update_delete_notice notice;
    tesk_rc rc;
    nubo_msg *msg;

    memset(&b, 0, sizeof b);
    add_text(&b, TESK_TLV_CMD, "switchport trunk native vlan 20");
    add_u32(&b, TESK_TLV_PROFILE_ID, demo_profile_ids[0]);

    msg = to_message(&b);
    if (msg == NULL) {
        printf("could not build the update/delete notice\n");
        return;
    }
    /* `present` says which of the two fields the notice carried. */
    rc = tesk_decode_update_delete_notification(msg, &notice);
    if (rc != 0)
        printf("update/delete notice: not decoded (0x%x %s)\n", (unsigned)rc, tesk_strerror(rc));
    else if (notice.present != (TESK_NOTICE_HAS_PROFILE_ID | TESK_NOTICE_HAS_CMD))
        printf("update/delete notice: incomplete (present 0x%x)\n", (unsigned)notice.present);
    else
        printf("update/delete notice: profile %u, command \"%s\"\n", (unsigned)notice.profile_id, notice.cmd);
    standin_msg_free(msg);
}

void demo_notifications(void) {
    printf("== notifications\n");
    profile_notification();
    update_delete_notice();
}
