// SPDX-License-Identifier: Apache-2.0
// What both tools need from the host platform (the stand-in) around the
// library: choosing the store, and the texts of result codes.
#ifndef TESKROVA_TOOLS_HOST_H
#define TESKROVA_TOOLS_HOST_H

#include <cstdint>
#include <string>

#include "standin.h"

namespace teskrova_tools {

// Exit codes of both tools.
enum Exit : int { EXIT_FOUND = 0, EXIT_NOT_FOUND = 1, EXIT_USAGE = 2, EXIT_PLATFORM = 3 };

// A result code for people, its text first and the code last:
// "nothing is stored under the key (ROVA_ERR_NO_KEY 0x40480003)".
std::string code_text(uint32_t rc);
// The same for a code of a store call, with the platform's reason when it
// gave one: "... (STANDIN_ERR_STORE 0x40480007): mkdir /x: Permission denied".
std::string store_text(uint32_t rc);

// The subscribers a publish missed, for people:
// "2 subscribers did not take it (pids 41, 42)".
std::string missed_text(const standin_publish_result &r);

// Opens the store in `dir`, or the one TESKROVA_STORE names when `dir` is
// empty. A store directory that does not exist is created only with
// `create` (the loader's); the read commands refuse it. Returns EXIT_FOUND,
// or with a message in `error` EXIT_USAGE when neither is given and
// EXIT_PLATFORM when the store cannot be opened.
int open_store(const std::string &dir, bool create, std::string &error);

} // namespace teskrova_tools

#endif
