// SPDX-License-Identifier: Apache-2.0
// What the programs that replace malloc() and its kin share (failalloc,
// alloccount): the C library's own allocator beneath the replacements, and
// telling the library's calls from every other caller's by the caller's
// address.
#ifndef TESK_TEST_LIBRARY_CALLER_H
#define TESK_TEST_LIBRARY_CALLER_H

#include <dlfcn.h>

#include <cstddef>
#include <cstring>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);
extern "C" void __libc_free(void *p);

namespace tesk_test {

// True when `return_address` lies in libteskrova.
inline bool called_from_library(const void *return_address) {
    Dl_info info;
    if (dladdr(return_address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    return std::strstr(info.dli_fname, "libteskrova.so") != nullptr;
}

} // namespace tesk_test

#endif // TESK_TEST_LIBRARY_CALLER_H
