// SPDX-License-Identifier: Apache-2.0
// The library's exported process-wide data: the log channel, the message
// buffer and the registration flag.
#include "teskrova.h"

extern "C" {
TESK_API tesk_rova_log_fn tesk_rova_log_cb = nullptr;
TESK_API char tesk_rova_print_buf[512] = {};
TESK_API int32_t tesk_pblr_lib_init_done = 0;
}
