// SPDX-License-Identifier: Apache-2.0
// The load of the platform and the library, and the services the library
// calls besides the store and the TLV arrays: interface indexes, the texts
// of codes, the store name.
#include <cstring>

#include "guard.h"
#include "util.h"

namespace platform_check {

namespace {

// The load itself happens in every check's process before its check (see
// runner.cpp): a platform that does not load fails there with its reason.
Result platform_load_check(Run &run) {
    // The separator goes in only once libs has content, so two names a and b give "a, b".
    std::string libs;
    for (const std::string &lib : run.options.target.platform)
        libs += (libs.empty() ? "" : ", ") + lib;
    const char *version = L.tesk_version();
    // This check has no failing path of its own. A null version is shown as "?", and a refused
    // publisher registration is only mentioned in the text of an ok result.
    return ok(libs + format(": %zu functions; ", PLATFORM_FUNCTION_COUNT) + run.options.target.library + " " +
              (version != nullptr ? version : "?") + " bound to it" +
              (*L.publisher_registered != 0 ? "" : " (its publisher registration was refused)"));
}

// Shared by both index checks. The values include zero, all ones and both sides of the sign bit.
// In 0x12345678 all four bytes differ, so a lost or misplaced byte changes the result.
constexpr uint32_t IF_INDEXES[] = {0u,          1u,          2u,          0x10001u,   0x00010002u, 0x00ff00ffu,
                                   0x12345678u, 0x7fffffffu, 0x80000000u, 0x80000001u, 0xfffe0001u, 0xffffffffu};

Result ifidx_round_trip_check(Run &) {
    for (uint32_t i : IF_INDEXES) {
        // Only the round trip is judged, not the wire form: a byte swap (0x12345678 to 0x78563412
        // and back) passes, and so does a conversion that changes nothing.
        const uint32_t wire = P.ifidx_to_wire(i);
        const uint32_t back = P.ifidx_from_wire(wire);
        if (back != i)
            return fail(format("ifidx_from_wire(ifidx_to_wire(0x%08x) = 0x%08x) is 0x%08x, expected 0x%08x", i, wire,
                               back, i));
    }
    return ok(format("%zu indexes", sizeof IF_INDEXES / sizeof IF_INDEXES[0]));
}

Result ifidx_format_check(Run &) {
    for (uint32_t i : IF_INDEXES)
        for (uint32_t size : {1u, 2u, 3u, 8u, 16u, 32u, 64u}) {
            // A fresh buffer for each call, filled with 0x5a so that a NUL found afterwards must
            // have been written by ifidx_format. In a zeroed buffer, a call that wrote nothing
            // would pass.
            Guarded buf(size, 0x5a);
            // The text itself is not compared, so shortening it to fit is accepted. With size 1
            // the only passing result is a lone NUL.
            P.ifidx_format(reinterpret_cast<char *>(buf.data()), size, i);
            if (std::string o = buf.overrun(); !o.empty())
                return fail(format("ifidx_format(0x%08x) into %u bytes wrote outside them: ", i, size) + o);
            // memchr stops at size, whereas strlen on an unterminated text would run on past the
            // buffer.
            if (std::memchr(buf.data(), 0, size) == nullptr)
                return fail(format("ifidx_format(0x%08x) into %u bytes left no NUL in them", i, size));
        }
    return ok();
}

Result err_to_str_check(Run &) {
    // Success, the codes the library names and arbitrary values up to all ones, because a text is
    // expected even for a code the platform does not know.
    constexpr uint32_t CODES[] = {0u,
                                  1u,
                                  ROVA_ERR_NO_KEY,
                                  TESK_ERR_NO_MEMORY_LIST,
                                  TESK_ERR_INVALID_ARG,
                                  TESK_ERR_NO_MEMORY,
                                  TESK_ERR_BAD_MESSAGE,
                                  TESK_ERR_TLV,
                                  TESK_ERR_BAD_FILTER,
                                  TESK_ERR_CMD_NOT_FOUND,
                                  TESK_ERR_ARBO_SET,
                                  0x40480004u,
                                  0x40490001u,
                                  0x12345678u,
                                  0x7fffffffu,
                                  0x80000000u,
                                  0xffffffffu};
    for (uint32_t c : CODES) {
        // Beyond the null test, the text is read up to its NUL, so a bad address or a missing
        // terminator can show up here. The wording is not judged.
        const char *t = P.err_to_str(c);
        if (t == nullptr)
            return fail(format("err_to_str(0x%08x) is null, expected a text", c));
        (void)std::strlen(t);
    }
    return ok(format("%zu codes", sizeof CODES / sizeof CODES[0]));
}

Result store_name_check(Run &) {
    // The name is asked for under the current context, the same context and store pair that
    // between_store_calls uses in the store checks.
    const uint16_t ctx = context();
    const char *name = P.halm_rova_get_name(ctx, STORE);
    // Has to come before the success text, since appending a null char pointer to a std::string is
    // undefined.
    if (name == nullptr)
        return fail(format("halm_rova_get_name(%u, \"tesk_rova\") is null, expected the store value", ctx));
    return ok(format("context %u: \"", ctx) + name + "\"");
}

} // namespace

void add_load_checks(std::vector<Check> &out) {
    out.push_back({"platform-load",
                   "every function of teskrova_platform.h is defined, and libteskrova binds all of them at load",
                   "every daemon that links libteskrova", platform_load_check, true});
}

void add_service_checks(std::vector<Check> &out) {
    // In each entry the third text lists the library functions or messages that rely on the
    // property, so it has to be kept in step with the check it describes.
    out.push_back({"ifidx-round-trip", "ifidx_from_wire(ifidx_to_wire(i)) == i over a table of indexes",
                   "tesk_get_intf, tesk_get_profile_ifindexlist, tesk_iter_parse_profile_if_index (keys and records)",
                   ifidx_round_trip_check});
    out.push_back({"ifidx-format", "ifidx_format leaves a NUL within its size and writes nothing past it",
                   "the traces that name an interface", ifidx_format_check});
    out.push_back({"err-to-str", "err_to_str gives a text, never null, for any code",
                   "every level-3 message with a code", err_to_str_check});
    out.push_back({"store-name", "halm_rova_get_name gives a non-null store value for the current context",
                   "every store call of every query", store_name_check});
}

} // namespace platform_check
