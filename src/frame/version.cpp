// SPDX-License-Identifier: Apache-2.0
// The library's version text.
#include <cstdint>

#include "teskrova.h"

namespace {

// Offers the library's version as a static text and as a number.
#define TESK_STR_(x) #x
// The extra level expands the argument first; TESK_STR_ alone would give the macro's name as text.
#define TESK_STR(x) TESK_STR_(x)
constexpr const char VERSION_TEXT[] =
    TESK_STR(TESK_VERSION_MAJOR) "." TESK_STR(TESK_VERSION_MINOR) "." TESK_STR(TESK_VERSION_PATCH);
#undef TESK_STR
#undef TESK_STR_

} // namespace

extern "C" TESK_API const char *tesk_version(void) noexcept {
    return VERSION_TEXT;
}

extern "C" TESK_API uint32_t tesk_version_number(void) noexcept {
    return TESK_VERSION_NUMBER;
}
