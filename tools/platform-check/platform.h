// SPDX-License-Identifier: Apache-2.0
// The platform under test and libteskrova, loaded at run time: the program
// links neither. The platform's libraries are loaded first, into the global
// scope (RTLD_NOW | RTLD_GLOBAL), then the library, so that the library's
// platform symbols resolve to them as they do in a daemon on the device.
// The checks call the platform through `P` only.
#ifndef TESKROVA_PLATFORM_CHECK_PLATFORM_H
#define TESKROVA_PLATFORM_CHECK_PLATFORM_H

#include <cstddef>
#include <string>
#include <vector>

#include "teskrova.h"
#include "teskrova_platform.h"

namespace platform_check {

// Every function of teskrova_platform.h.
#define PLATFORM_CHECK_PLATFORM_FUNCTIONS(X)                                                                           \
    X(rova_read)                                                                                                       \
    X(rova_iterator_init)                                                                                              \
    X(rova_getkey)                                                                                                     \
    X(rova_getnext)                                                                                                    \
    X(halm_rova_get_name)                                                                                              \
    X(halm_rova_publisher_lib_init)                                                                                    \
    X(halm_rova_subscriber_init)                                                                                       \
    X(halm_rova_msg_payload_get)                                                                                       \
    X(nubo_payload_size)                                                                                               \
    X(err_to_str)                                                                                                      \
    X(context_id_get)                                                                                                  \
    X(ifidx_to_wire)                                                                                                   \
    X(ifidx_from_wire)                                                                                                 \
    X(ifidx_format)                                                                                                    \
    X(tlv_array_count)                                                                                                 \
    X(tlv_array_size)                                                                                                  \
    X(tlv_array_get_next)                                                                                              \
    X(tlv_array_find)                                                                                                  \
    X(tlv_array_add)                                                                                                   \
    X(tlv_data_size)

// The library calls the checks make: its size rule and its reader of a
// metadata buffer, so that a buffer is judged as the library reads it.
#define PLATFORM_CHECK_LIBRARY_FUNCTIONS(X)                                                                            \
    X(tesk_get_metadata_size_from_tlv_len)                                                                             \
    X(tesk_cmd_metadata_u32)                                                                                           \
    X(tesk_version)

#define PLATFORM_CHECK_ONE(name) +1
inline constexpr size_t PLATFORM_FUNCTION_COUNT = 0 PLATFORM_CHECK_PLATFORM_FUNCTIONS(PLATFORM_CHECK_ONE);
#undef PLATFORM_CHECK_ONE

struct Platform {
#define PLATFORM_CHECK_MEMBER(name) decltype(&::name) name = nullptr;
    PLATFORM_CHECK_PLATFORM_FUNCTIONS(PLATFORM_CHECK_MEMBER)
};
struct Library {
    PLATFORM_CHECK_LIBRARY_FUNCTIONS(PLATFORM_CHECK_MEMBER)
    int32_t *publisher_registered = nullptr; // tesk_pblr_lib_init_done
#undef PLATFORM_CHECK_MEMBER
};

extern Platform P;
extern Library L;

struct Target {
    std::vector<std::string> platform; // libraries, loaded in this order
    std::string library;               // libteskrova
    bool named = true;                 // false: the default, no --platform given
};

// The stand-in, when no platform is named.
inline constexpr const char *DEFAULT_PLATFORM = "libteskrova_standin.so.1";
inline constexpr const char *DEFAULT_LIBRARY = "libteskrova.so.1";

// Loads the target and fills P and L: "" or what failed (a library that
// does not load, the platform functions it lacks).
std::string load(const Target &target);

} // namespace platform_check

#endif
