// SPDX-License-Identifier: Apache-2.0
/* A host test built against the unpacked packages: seeds the stand-in's
 * store and reads it back through the library. */
#include <stdio.h>
#include <string.h>

#include "standin_seed.h"
#include "teskrova.h"

int main(void) {
    const standin_profile p = {3, "packaged", "", 1, 1, 2, 1, 0};
    tesk_profile_info info;
    char built[32];
    tesk_rc rc;

    snprintf(built, sizeof built, "%d.%d.%d", TESK_VERSION_MAJOR, TESK_VERSION_MINOR, TESK_VERSION_PATCH);
    if (strcmp(built, tesk_version()) != 0) {
        fprintf(stderr, "header says %s, library %s\n", built, tesk_version());
        return 1;
    }
    if (standin_seed_profile(&p) != 0 || (rc = tesk_get_profile(3, &info)) != 0) {
        fprintf(stderr, "packaged library does not read the profile: 0x%x %s\n", (unsigned)rc, tesk_strerror(rc));
        return 1;
    }
    printf("read \"%s\" through libteskrova %s\n", info.name, tesk_version());
    return 0;
}
