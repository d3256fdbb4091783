/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into a tool's process: arms one stand-in fault before main runs,
 * from TESK_SHIM_FAIL="function:nth" (the nth call from the start fails with
 * STANDIN_ERR_STORE). */
#include <stdlib.h>
#include <string.h>

#include "standin.h"

__attribute__((constructor)) static void arm_fault(void) {
    const char *spec = getenv("TESK_SHIM_FAIL");
    if (spec == NULL)
        return;
    const char *colon = strchr(spec, ':');
    if (colon == NULL || colon - spec >= 64)
        return;
    char function[64];
    memcpy(function, spec, (size_t)(colon - spec));
    function[colon - spec] = '\0';
    standin_fail(function, STANDIN_ERR_STORE, (uint32_t)strtoul(colon + 1, NULL, 10));
}
