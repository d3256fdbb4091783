// SPDX-License-Identifier: Apache-2.0
#include "host.h"

#include <cstdio>
#include <cstdlib>

#include "standin.h"
#include "teskrova.h"

namespace teskrova_tools {

std::string code_text(uint32_t rc) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", rc);
    return std::string(hex) + " " + tesk_strerror(rc);
}

std::string store_failure(uint32_t rc) {
    const std::string why = standin_store_error() == rc ? standin_store_error_text() : "";
    return code_text(rc) + (why.empty() ? "" : " (" + why + ")");
}

int open_store(const std::string &dir, std::string &error) {
    std::string where = dir;
    if (where.empty()) {
        const char *env = std::getenv("TESKROVA_STORE");
        where = env != nullptr ? env : "";
    }
    if (where.empty()) {
        error = "no store: give --store DIR or set TESKROVA_STORE";
        return EXIT_USAGE;
    }
    if (standin_store_open(where.c_str()) != 0) {
        error = "cannot open the store in " + where + ": " + store_failure(standin_store_error());
        return EXIT_PLATFORM;
    }
    return EXIT_FOUND;
}

} // namespace teskrova_tools
