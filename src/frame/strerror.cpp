// SPDX-License-Identifier: Apache-2.0
// The texts of result codes: the library's own table for the codes it gives
// or recognises, the platform's text for any other.
#include "teskrova_platform.h"
#include "teskrova.h"

namespace {

// One text per code the library gives itself or recognises, in the order of
// the code table in teskrova.h; each text begins with the code's name.
struct CodeText {
    tesk_rc code;
    const char *text;
};
constexpr CodeText CODE_TEXTS[] = {
    {0, "0: success"},
    {TESK_ERR_NO_MEMORY_LIST, "TESK_ERR_NO_MEMORY_LIST: a list block for the caller cannot be allocated"},
    {TESK_ERR_INVALID_ARG, "TESK_ERR_INVALID_ARG: a required pointer argument is null"},
    {TESK_ERR_NO_MEMORY, "TESK_ERR_NO_MEMORY: the metadata buffer of a command query cannot be made"},
    {TESK_ERR_BAD_MESSAGE,
     "TESK_ERR_BAD_MESSAGE: a notification is too short, has too few TLVs, or a TLV has the wrong type or size"},
    {TESK_ERR_TLV, "TESK_ERR_TLV: no further TLV in the notification, or a TLV could not be read"},
    {TESK_ERR_BAD_FILTER, "TESK_ERR_BAD_FILTER: the profile-list filter's valid bit is clear"},
    {TESK_ERR_CMD_NOT_FOUND, "TESK_ERR_CMD_NOT_FOUND: the store position is not the command sought"},
    {TESK_ERR_ARBO_SET, "TESK_ERR_ARBO_SET: the arbo service port command is stored in its positive form"},
    {TESK_ERR_BUSY, "TESK_ERR_BUSY: a call made from inside the log callback is refused"},
    {TESK_ITER_END, "TESK_ITER_END: the notification walk has handed out every TLV"},
    {ROVA_ERR_NO_KEY, "ROVA_ERR_NO_KEY: nothing is stored under the key"},
};

// For a platform code the platform has no text for.
constexpr const char UNKNOWN_CODE_TEXT[] = "unknown result code";

} // namespace

extern "C" TESK_API const char *tesk_strerror(tesk_rc rc) noexcept {
    for (const CodeText &c : CODE_TEXTS)
        if (c.code == rc)
            return c.text;
    const char *text = err_to_str(rc);
    return text != nullptr ? text : UNKNOWN_CODE_TEXT;
}
