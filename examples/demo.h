// SPDX-License-Identifier: Apache-2.0
/* Parts of the example program, one per area of the library. */
#ifndef TESK_EXAMPLE_DEMO_H
#define TESK_EXAMPLE_DEMO_H

#include <stdint.h>

/* The profiles the example seeds, by identifier. */
extern const uint32_t demo_profile_ids[];
extern const unsigned demo_profile_count;

/* Seeds interfaces and lists, then prints profile lists, a lookup by name
 * and a profile's interfaces. */
void demo_queries(void);
/* Seeds commands, then prints each profile's commands. */
void demo_commands(void);
/* Builds notifications as the publisher sends them and prints what the
 * decoders read. */
void demo_notifications(void);

#endif
