// SPDX-License-Identifier: Apache-2.0
/* A daemon that calls only the library, as most do: the stand-in provides
 * the platform functions the library calls, and must be linked although the
 * program calls none of its own. */
#include <stdio.h>
#include <string.h>

#include "teskrova.h"

int main(void) {
    tesk_profile_info info;
    tesk_rc rc = tesk_get_profile(4, &info);
    if (rc != ROVA_ERR_NO_KEY || strncmp(tesk_strerror(rc), "ROVA_ERR_NO_KEY: ", 17) != 0) {
        fprintf(stderr, "unknown profile: 0x%x %s\n", (unsigned)rc, tesk_strerror(rc));
        return 1;
    }
    printf("daemon on libteskrova %s: %s\n", tesk_version(), tesk_strerror(rc));
    return 0;
}
