// SPDX-License-Identifier: Apache-2.0
/*
 * show_profiles - seeds the stand-in state store with a few port profiles,
 * stored as the publishing daemon stores them, and prints them through
 * libteskrova.
 *
 * On a switch the store is filled by the configuration daemon; here the
 * stand-in platform plays its part.
 */
#include <stdio.h>
#include <string.h>

#include "demo.h"
#include "standin_seed.h"
#include "teskrova.h"

static const standin_profile profiles[] = {
    {10, "uplink-trunk", "Trunk to the distribution layer", 1, 1, 48, 1, 0},
    {11, "access-users", "User access ports, VLAN 100", 9, 1, 24, 2, 0},
    {12, "server-mtu9k", "Servers with jumbo frames", 12, 0, 8, 1, 7},
    {13, "pvlan-hosts", "Private-VLAN host trunk", 14, 1, 16, 1, 0},
};

const uint32_t demo_profile_ids[] = {10, 11, 12, 13};
const unsigned demo_profile_count = sizeof demo_profile_ids / sizeof demo_profile_ids[0];

static void print_profile(uint32_t id) {
    tesk_profile_info info;
    tesk_rc rc = tesk_get_profile((int32_t)id, &info);
    if (rc != 0) {
        printf("profile %u: not readable (0x%x %s)\n", (unsigned)id, (unsigned)rc, tesk_strerror(rc));
        return;
    }
    printf("profile %u \"%s\": type %u, state %u, ports %u..%u, aux %u\n  %s\n", (unsigned)info.profile_id,
           info.name, (unsigned)info.type, (unsigned)info.state, (unsigned)info.min_port, (unsigned)info.max_port,
           (unsigned)info.aux, info.description);
}

int main(void) {
    unsigned i;
    tesk_profile_info missing;

    for (i = 0; i < sizeof profiles / sizeof profiles[0]; ++i) {
        if (standin_seed_profile(&profiles[i]) != 0) {
            fprintf(stderr, "could not seed profile %u\n", (unsigned)profiles[i].profile_id);
            return 1;
        }
    }

    printf("== profiles\n");
    for (i = 0; i < demo_profile_count; ++i)
        print_profile(demo_profile_ids[i]);
    memset(&missing, 0, sizeof missing);
    printf("profile 99: %s\n", tesk_get_profile(99, &missing) == 0 ? "found" : "not stored");

    demo_queries();
    demo_commands();
    demo_notifications();
    return 0;
}
