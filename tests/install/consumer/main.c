// SPDX-License-Identifier: Apache-2.0
#include <stdio.h>

#include "standin_seed.h"
#include "teskrova.h"

// Seeds one profile, then reads it back by id 3; exits 0 only if both steps succeed.
int main(void) {
    const standin_profile p = {3, "installed", "", 1, 1, 2, 1, 0};
    tesk_profile_info info;
    // Seeding must come first; if it fails, || skips the lookup.
    if (standin_seed_profile(&p) != 0 || tesk_get_profile(3, &info) != 0) {
        fprintf(stderr, "installed library does not read the profile\n");
        return 1;
    }
    printf("read \"%s\" through the installed library\n", info.name);
    return 0;
}
