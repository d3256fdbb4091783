// SPDX-License-Identifier: Apache-2.0
// The same through the installed C++ header, with exceptions off.
#include <cstdio>

#include "standin_seed.h"
#include "teskrova.hpp"

int main() {
    const standin_profile p = {4, "installed-cpp", "", 1, 1, 2, 1, 0};
    if (standin_seed_profile(&p) != 0)
        return 1;
    const auto info = teskrova::profile("installed-cpp");
    if (!info) {
        std::fprintf(stderr, "installed library does not read the profile through teskrova.hpp\n");
        return 1;
    }
    std::printf("read profile %u through teskrova.hpp\n", static_cast<unsigned>(info->profile_id));
    return 0;
}
