// SPDX-License-Identifier: Apache-2.0
#include "host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stored_bytes.h"
#include "standin.h"
#include "teskrova.h"

namespace teskrova_tools {

// Words result codes and missed subscribers for people, and opens the store the tools work on.
// store_text() builds on code_text(), and open_store() uses it to explain a failed open. A library
// text "NAME: meaning" is turned round to "meaning (NAME 0x...)"; one without a colon just gets
// the number after it.
std::string code_text(uint32_t rc) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", rc);
    // The library's texts read "NAME: what it means".
    const std::string text = tesk_strerror(rc);
    const size_t colon = text.find(": ");
    if (colon == std::string::npos)
        return text + " (" + hex + ")";
    return text.substr(colon + 2) + " (" + text.substr(0, colon) + " " + hex + ")";
}

// The reason is fetched before code_text() runs and is added only if the last store error is this
// same code.
std::string store_text(uint32_t rc) {
    // The stand-in's text belongs to its last failure only.
    const char *reason = standin_store_error() == rc ? standin_store_error_text() : nullptr;
    std::string out = code_text(rc);
    if (reason != nullptr && *reason != '\0')
        out += ": " + printable(reason);
    return out;
}

std::string missed_text(const standin_publish_result &r) {
    const bool one = r.missed == 1;
    std::string out =
        std::to_string(r.missed) + (one ? " subscriber" : " subscribers") + " did not take it (pid" + (one ? "" : "s");
    // Only the first STANDIN_PUBLISH_NAMED pids are listed; the ending ", ...)" shows that more
    // were missed.
    for (uint32_t i = 0; i < r.missed && i < STANDIN_PUBLISH_NAMED; ++i)
        out += (i == 0 ? " " : ", ") + std::to_string(r.missed_pids[i]);
    return out + (r.missed > STANDIN_PUBLISH_NAMED ? ", ...)" : ")");
}

int open_store(const std::string &dir, bool create, std::string &error) {
    std::string where = dir;
    if (where.empty()) {
        const char *env = std::getenv("TESKROVA_STORE");
        where = env != nullptr ? env : "";
    }
    if (where.empty()) {
        error = "no store: give --store DIR or set TESKROVA_STORE";
        return EXIT_USAGE;
    }
    struct stat st;
    // Only a directory that does not exist is refused here. Other stat() failures go on to
    // standin_store_open(), whose error carries the reason.
    if (!create && stat(where.c_str(), &st) != 0 && errno == ENOENT) {
        error = "no store at " + printable(where) + "; teskrova-load creates one";
        return EXIT_PLATFORM;
    }
    if (standin_store_open(where.c_str()) != 0) {
        error = "cannot open the store in " + printable(where) + ": " + store_text(standin_store_error());
        return EXIT_PLATFORM;
    }
    return EXIT_FOUND;
}

} // namespace teskrova_tools
