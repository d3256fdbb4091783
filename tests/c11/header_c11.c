// SPDX-License-Identifier: Apache-2.0
/* The public header as a C11 program sees it: types, constants and a few
 * calls through the shared library. */
#include <stdio.h>
#include <string.h>

#include "teskrova.h"

static int lines;

static int count_lines(uint32_t level, const char *text) {
    (void)level;
    (void)text;
    ++lines;
    return 0;
}

int main(void) {
    tesk_profile_info info;
    tesk_rc rc;

    memset(&info, 0, sizeof info);
    tesk_rova_log_cb = count_lines;
    rc = tesk_get_profile(1, NULL);
    if (rc != TESK_ERR_INVALID_ARG || lines != 1) {
        fprintf(stderr, "null record: rc %x, %d lines\n", (unsigned)rc, lines);
        return 1;
    }
    rc = tesk_get_profile(12345, &info);
    if (rc == 0) {
        fprintf(stderr, "unknown profile read succeeded\n");
        return 1;
    }
    rc = tesk_rova_subscriber_init(7, 0, "c11-subscriber", NULL);
    if (rc != 0 || tesk_rova_log_cb != NULL) {
        fprintf(stderr, "subscriber init: rc %x\n", (unsigned)rc);
        return 1;
    }
    if (sizeof(tesk_rova_profile) != 304 || sizeof(tesk_profile_summary) != 136 || tesk_pblr_lib_init_done != 1) {
        fprintf(stderr, "layout or load-time registration\n");
        return 1;
    }
    {
        /* The 1.2 additions in C: the version number, a command list walked
         * through the header's macros. */
        tesk_cmd_list *cmds = NULL;
        uint32_t i, j, values = 0;
        if (tesk_version_number() != TESK_VERSION_NUMBER || !TESK_VERSION_AT_LEAST(1, 2, 0) ||
            tesk_get_all_cmds(&cmds) != 0) {
            fprintf(stderr, "1.2 additions\n");
            return 1;
        }
        for (i = 0; i < cmds->count; ++i) {
            const tesk_cmd_value *v = TESK_CMD_ENTRY_VALUES(cmds, &cmds->entries[i]);
            for (j = 0; j < cmds->entries[i].value_count; ++j)
                values += TESK_CMD_VALUE_DATA(cmds, &v[j]) != NULL;
        }
        tesk_free_cmd_list(cmds);
        (void)values;
    }
    printf("c11 header ok\n");
    return 0;
}
