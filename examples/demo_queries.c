// SPDX-License-Identifier: Apache-2.0
/*
 * demo_queries - profile and interface queries: binds interfaces to the
 * seeded profiles as the publishing daemon does, then lists the profiles,
 * resolves one by name and shows the interfaces bound to each profile.
 */
#include <stdio.h>

#include "demo.h"
#include "standin_seed.h"
#include "teskrova.h"

/* Interfaces are numbered <slot> << 16 | <port>: profile demo_profile_ids[i]
 * gets demo_ports[i] ports on slot i + 1. The last profile gets none, so it
 * has no stored interface list at all. */
static const uint32_t demo_ports[] = {2, 3, 1, 0};
// Size of the ifs block in seed_interfaces(), which is filled with demo_ports[i] entries. It must
// not be below the largest number in demo_ports, or the fill runs past the block.
#define DEMO_MAX_PORTS 3u

// Both parts count from 1: profile index 1 and port 2 give 2 << 16 | 3 = 0x20003. The port plus 1
// has to fit in 16 bits, or it changes the slot.
static uint32_t demo_if_index(unsigned profile, uint32_t port) {
    return (uint32_t)(profile + 1) << 16 | (port + 1);
}

// Stores the binding in both directions: interface to profile for each port, then the profile's
// whole list. print_interfaces() reads the list and looks up each entry the other way, so the two
// have to agree.
static int seed_interfaces(void) {
    unsigned i;
    // Stops at the shorter table, so a profile added without a demo_ports entry is left without
    // interfaces instead of reading past the end.
    for (i = 0; i < demo_profile_count && i < sizeof demo_ports / sizeof demo_ports[0]; ++i) {
        uint32_t ifs[DEMO_MAX_PORTS];
        uint32_t p;
        if (demo_ports[i] == 0)
            continue;
        for (p = 0; p < demo_ports[i]; ++p) {
            ifs[p] = demo_if_index(i, p);
            if (standin_seed_intf(ifs[p], demo_profile_ids[i]) != 0)
                return -1;
        }
        if (standin_seed_profile_intfs(demo_profile_ids[i], ifs, demo_ports[i]) != 0)
            return -1;
    }
    return 0;
}

static void print_list(const char *title, uint32_t profile_type) {
    tesk_profile_list *list = NULL;
    uint32_t i;
    tesk_rc rc = tesk_get_profilelist(1, profile_type, &list);
    if (rc != 0) {
        printf("%s: failed (0x%x %s)\n", title, (unsigned)rc, tesk_strerror(rc));
        return;
    }
    printf("%s: %u profile(s)\n", title, (unsigned)list->count);
    for (i = 0; i < list->count; ++i)
        printf("  %u \"%s\" stored type %u\n", (unsigned)list->members[i].profile_id, list->members[i].name,
               (unsigned)list->members[i].type);
    // The list belongs to the caller after a successful query; the names printed above are read
    // from it, so it is released last.
    tesk_free_profilelist(list);
}

static void print_interfaces(uint32_t profile_id) {
    tesk_ifindex_list *list = NULL;
    uint32_t i;
    tesk_rc rc = tesk_get_profile_ifindexlist((int32_t)profile_id, &list);
    if (rc != 0) {
        printf("  profile %u: interfaces not readable (0x%x %s)\n", (unsigned)profile_id, (unsigned)rc,
               tesk_strerror(rc));
        return;
    }
    printf("  profile %u: %u interface(s)", (unsigned)profile_id, (unsigned)list->count);
    for (i = 0; i < list->count; ++i) {
        char text[32];
        uint32_t bound = 0;
        ifidx_format(text, sizeof text, list->if_index[i]);
        // The reverse lookup: for the seeded data the profile shown after the arrow is the one
        // being listed. A failed lookup of whatever kind prints as unbound.
        if (tesk_get_if_profile(list->if_index[i], &bound) == 0)
            printf(" %s(->%u)", text, (unsigned)bound);
        else
            printf(" %s(unbound)", text);
    }
    printf("\n");
    tesk_free_profile_ifindexlist(list);
}

// Turns the name into an identifier first, then reads the record by name and the state and port
// limits by identifier, which exercises both kinds of lookup.
static void resolve(const char *name) {
    uint32_t id = 0;
    tesk_profile_info info;
    uint32_t max_port = 0;
    uint32_t min_port = 0;
    uint8_t state = 0;
    tesk_rc rc = tesk_get_profile_id(name, &id);
    if (rc != 0) {
        printf("\"%s\": not stored (0x%x %s)\n", name, (unsigned)rc, tesk_strerror(rc));
        return;
    }
    // The chain stops at the first failure, so the line below is printed only when all four reads
    // have filled their variables.
    if (tesk_get_profile_by_name(name, &info) != 0 || tesk_get_profile_state((int32_t)id, &state) != 0 ||
        tesk_get_profile_max_port((int32_t)id, &max_port) != 0 ||
        tesk_get_profile_min_port((int32_t)id, &min_port) != 0) {
        printf("\"%s\": profile %u not readable\n", name, (unsigned)id);
        return;
    }
    printf("\"%s\" is profile %u: type %u, state %u, ports %u..%u\n  %s\n", name, (unsigned)id, (unsigned)info.type,
           (unsigned)state, (unsigned)min_port, (unsigned)max_port, info.description);
}

// Seeds interfaces only. The profiles themselves have to be in the store already, which main()
// sees to before it calls this.
void demo_queries(void) {
    unsigned i;
    if (seed_interfaces() != 0) {
        fprintf(stderr, "could not seed interfaces\n");
        return;
    }

    printf("\n== profile lists\n");
    print_list("all profiles", 0);
    print_list("profiles of type 1 (stored 1 and 9)", 1);
    print_list("profiles of stored type 9", 9);

    printf("\n== lookup by name\n");
    resolve("access-users");
    // Takes the failure path of resolve() on purpose, as no seeded profile has this name.
    resolve("no-such-profile");

    printf("\n== interfaces\n");
    for (i = 0; i < demo_profile_count; ++i)
        print_interfaces(demo_profile_ids[i]);
}
