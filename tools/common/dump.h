// SPDX-License-Identifier: Apache-2.0
// The store in the loader's format, as `teskrova dump` writes it: what a
// reader of the library has (a profile's attributes, interfaces and listed
// commands) made into the configuration's model and written one profile at
// a time. `teskrova dump` reads the store for it, `teskrova follow --final`
// its live view: both write through this one writer.
#ifndef TESKROVA_TOOLS_DUMP_H
#define TESKROVA_TOOLS_DUMP_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "config.h"
#include "teskrova.hpp"

namespace teskrova_tools {

// A listed command in the configuration's model; nothing when its value
// is of a form the configuration cannot write.
std::optional<Command> to_command(const teskrova::command &c);

// A profile's attributes in the configuration's model, with `type` (the
// stored type, for a dump).
Profile attributes(const tesk_profile_info &info, uint32_t type);

// Told of what a dump leaves out, for people.
using DumpWarn = std::function<void(const std::string &)>;

// Writes {"profiles": [...]} as to_json(...).dump(2) would, a profile at a
// time, into `out`.
class DumpWriter {
  public:
    explicit DumpWriter(std::FILE *out);

    // Appends `c` to `p`'s commands, or warns that its value cannot be
    // written.
    static void add_command(Profile &p, const teskrova::command &c, const DumpWarn &warn);
    // Whether interface `if_index` goes into a profile's list: once in the
    // whole dump (a second profile listing it is warned of).
    bool take_interface(uint32_t if_index, const DumpWarn &warn);
    // Writes one element of the list.
    void write(const Profile &p);
    // Ends the document.
    void finish();

  private:
    std::FILE *out_;
    bool first_ = true;
    std::set<uint32_t> listed_; // interfaces already in a profile's list
};

} // namespace teskrova_tools

#endif
