// SPDX-License-Identifier: Apache-2.0
// What both tools need from the host platform (the stand-in) around the
// library: choosing the store, and the texts of result codes.
#ifndef TESKROVA_TOOLS_HOST_H
#define TESKROVA_TOOLS_HOST_H

#include <cstdint>
#include <string>

namespace teskrova_tools {

// Exit codes of both tools.
enum Exit : int { EXIT_FOUND = 0, EXIT_NOT_FOUND = 1, EXIT_USAGE = 2, EXIT_PLATFORM = 3 };

// "0x40480003 ROVA_ERR_NO_KEY: ..." for a result code.
std::string code_text(uint32_t rc);
// code_text(rc), with the stand-in's text on it when it is the store's
// last failure (which names the path or process at fault).
std::string store_failure(uint32_t rc);

// Opens the store in `dir`, or the one TESKROVA_STORE names when `dir` is
// empty. Returns EXIT_FOUND, or with a message in `error` EXIT_USAGE when
// neither is given and EXIT_PLATFORM when the store cannot be opened.
int open_store(const std::string &dir, std::string &error);

} // namespace teskrova_tools

#endif
