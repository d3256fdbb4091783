// SPDX-License-Identifier: Apache-2.0
// How both tools end: every message begins with the program's name; in
// JSON mode a failure is one JSON object on standard error
// {"error": message, "code": result code or null, "text": its text or null};
// nothing is left to end a tool with a signal or an exception.
#ifndef TESKROVA_TOOLS_REPORT_H
#define TESKROVA_TOOLS_REPORT_H

#include <cstdint>
#include <functional>
#include <string>

#include "config.h"

namespace CLI {
class App;
class Error;
} // namespace CLI

namespace teskrova_tools {

class Report {
  public:
    explicit Report(const char *prog) : prog_(prog) {}

    const char *prog() const { return prog_; }
    bool json = false;

    // A message that is not a failure ("watching; Ctrl-C ends"), on stderr.
    void note(const std::string &text) const;
    // A failure: the message, with a result code when there is one (`store`
    // adds the platform's reason); returns `status`.
    int fail(int status, const std::string &what) const;
    int fail(int status, const std::string &what, uint32_t rc, bool store = false) const;
    // A failure with more to say in JSON mode (`extra` is merged in).
    int fail(int status, const std::string &what, const Json &extra) const;

    // One JSON document on standard output, valid whatever bytes it holds.
    static void print_json(const Json &j, bool compact = false);

  private:
    const char *prog_;
};

// Adds a result code to a JSON object as every JSON answer of the tools
// carries one: "code" the number, "text" the library's text of it.
void put_code(Json &j, uint32_t rc);

// Sets CLI11's messages to begin with the program's name.
void name_messages(CLI::App &app, const char *prog);
// The exit status of a command line CLI11 refused (or --help, --version):
// its message, or with --json among the arguments one JSON error object.
int usage_failure(CLI::App &app, const CLI::Error &e, int argc, char **argv, const char *prog);

// Runs a tool's `body` so that it ends with an exit status only: an
// exception becomes a message and status 3, a broken output (a closed
// pipe, a full disk) a message and status 3, never a signal.
int run_tool(const Report &report, const std::function<int()> &body);

} // namespace teskrova_tools

#endif
