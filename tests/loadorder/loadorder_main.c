// SPDX-License-Identifier: Apache-2.0
/* Which of the library's and the platform's load-time initialisation ran
 * first. The library registers as a publisher from its constructor; the
 * stand-in counts registrations that reach it before its own constructor.
 *   loadorder_main ready   exit 0 when the registration found the platform set up
 *   loadorder_main early   exit 0 when it arrived before (the hazard itself) */
#include <stdio.h>
#include <string.h>

#include "standin.h"
#include "teskrova.h"

int main(int argc, char **argv) {
    const int want_early = argc > 1 && strcmp(argv[1], "early") == 0;
    const unsigned before = standin_publishers_before_load();
    const unsigned count = standin_publisher_count();
    printf("registrations: %u, before the platform was set up: %u, init done: %d\n", count, before,
           (int)tesk_pblr_lib_init_done);
    if (count != 1 || tesk_pblr_lib_init_done == 0)
        return 1;
    return (before != 0) == want_early ? 0 : 1;
}
