// SPDX-License-Identifier: Apache-2.0
#include "platform.h"

#include <dlfcn.h>

#include <cstring>

namespace platform_check {

// Fills two tables of pointers by symbol name at run time: P from the platform, L from the
// library. load goes in stages, each needing the one before: open the platform libraries in order,
// resolve P, open the library, resolve L. The first stage that fails ends it with a message, and
// the tables may then be only partly filled. The handles are not closed here, so the pointers stay
// usable.
Platform P;
Library L;

namespace {

// Leaves *out as it was when the symbol is missing, so a table entry stays nullptr.
template <class Fn> bool resolve(void *handle, const char *name, Fn *out) {
    void *p = dlsym(handle, name);
    if (p == nullptr)
        return false;
    std::memcpy(out, &p, sizeof *out); // a data pointer to a function pointer, as dlsym needs
    return true;
}

// dlerror gives the latest error and clears it, so this has to be called right after the dlopen
// that failed.
std::string dl_error(const std::string &what) {
    const char *e = dlerror();
    return what + ": " + (e != nullptr ? e : "cannot be loaded");
}

} // namespace

std::string load(const Target &target) {
    for (const std::string &lib : target.platform)
        if (dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr)
            return dl_error("the platform " + lib);
    // Looked up as the library's own references are bound: in the global
    // scope, where the platform's libraries now are.
    std::string missing;
// Goes on after a missing name, so one run lists them all: "the platform defines no rova_read,
// err_to_str".
#define PLATFORM_CHECK_RESOLVE(name)                                                                                   \
    if (!resolve(RTLD_DEFAULT, #name, &P.name))                                                                        \
        missing += std::string(missing.empty() ? "" : ", ") + #name;
    PLATFORM_CHECK_PLATFORM_FUNCTIONS(PLATFORM_CHECK_RESOLVE)
#undef PLATFORM_CHECK_RESOLVE
    if (!missing.empty())
        return "the platform defines no " + missing;
    // RTLD_LOCAL keeps the library's symbols out of the global scope, hence the lookups through
    // its handle.
    void *lib = dlopen(target.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
        return dl_error("the library " + target.library);
#define PLATFORM_CHECK_RESOLVE(name)                                                                                   \
    if (!resolve(lib, #name, &L.name))                                                                                 \
        missing += std::string(missing.empty() ? "" : ", ") + #name;
    PLATFORM_CHECK_LIBRARY_FUNCTIONS(PLATFORM_CHECK_RESOLVE)
#undef PLATFORM_CHECK_RESOLVE
    L.publisher_registered = static_cast<int32_t *>(dlsym(lib, "tesk_pblr_lib_init_done"));
    // The variable is named only if no function is missing; otherwise the message lists the
    // functions.
    if (!missing.empty() || L.publisher_registered == nullptr)
        return "the library " + target.library + " defines no " + (missing.empty() ? "tesk_pblr_lib_init_done" : missing);
    return {};
}

} // namespace platform_check
