// SPDX-License-Identifier: Apache-2.0
// The dump reads the profile list once, then the commands a range of
// profiles at a time (tesk_get_range_cmds()), so that what it holds stays
// about one range's commands whatever the store's size. The ranges cover
// every profile id, listed or not: a command whose profile is not stored
// comes in one of them too and is warned of where the profiles around it
// are written.
#include "dump_store.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dump.h"
#include "host.h"
#include "standin.h"
#include "stored_bytes.h"
#include "teskrova.hpp"
#include "text_forms.h"

namespace teskrova_tools {

namespace {

namespace tk = teskrova;

// Profiles whose commands are read in one block: about 300 KiB at four
// commands a profile, and two seeks per group of command keys shared by
// this many profiles. Measured at 1e5 profiles: one profile a range takes
// 1.4x the time of 256 a range; 16384 a range hold 28 MiB more.
constexpr size_t RANGE_PROFILES = 256;

struct Listed {
    uint32_t id;
    uint32_t type; // as stored
};

class StoreDump {
  public:
    explicit StoreDump(const Report &report) : report_(report) {}

    int run() {
        std::vector<Listed> listed;
        if (const int status = read_list(listed); status != EXIT_FOUND)
            return status;
        // One range at least: with no profile listed, every command is one
        // whose profile is not stored.
        for (size_t begin = 0; begin == 0 || begin < listed.size(); begin += RANGE_PROFILES) {
            const size_t end = std::min(listed.size(), begin + RANGE_PROFILES);
            if (const int status = dump_range(listed, begin, end); status != EXIT_FOUND)
                return status;
        }
        if (skipped_ != 0)
            warn(std::to_string(skipped_) + " command records too short or garbled; left out");
        out_->finish();
        return EXIT_FOUND;
    }

  private:
    void warn(const std::string &what) const {
        std::fprintf(stderr, "%s: dump: %s\n", report_.prog(), printable(what).c_str());
    }
    int fail(const std::string &what, uint32_t rc) const {
        return report_.fail(EXIT_PLATFORM, "cannot read the store: " + what, rc);
    }
    int fail(const std::string &what) const { return report_.fail(EXIT_PLATFORM, "cannot read the store: " + what); }

    // Every profile, the hidden types included, with its stored type, by
    // id, each id once (the first the list names). The list comes in key
    // order, which is id order unless a record's id differs from its key's.
    int read_list(std::vector<Listed> &listed) const {
        const auto list = tk::all_profiles();
        if (list.failed())
            return fail("the profile list failed", list.rc());
        listed.reserve(list->size());
        for (const tesk_profile_summary &m : *list)
            listed.push_back({m.profile_id, m.type});
        const auto by_id = [](const Listed &a, const Listed &b) { return a.id < b.id; };
        std::stable_sort(listed.begin(), listed.end(), by_id);
        listed.erase(std::unique(listed.begin(), listed.end(),
                                 [](const Listed &a, const Listed &b) { return a.id == b.id; }),
                     listed.end());
        return EXIT_FOUND;
    }

    // Profiles listed[begin, end), with the commands of every id from the
    // one after the previous range's last profile to the one before the
    // next range's first.
    int dump_range(const std::vector<Listed> &listed, size_t begin, size_t end) {
        const uint32_t first = begin == 0 ? 0 : listed[begin].id;
        const uint32_t last = end == listed.size() ? UINT32_MAX : listed[end].id - 1;
        const auto cmds = tk::range_commands(first, last);
        if (cmds.failed())
            return fail("the command list failed", cmds.rc());
        skipped_ += cmds->skipped();
        if (!out_)
            out_.emplace(stdout); // nothing is written before the first read that can fail is done
        // The commands by profile, each profile's in stored-name order.
        std::vector<std::pair<uint32_t, uint32_t>> by_profile; // profile id, index in the list
        by_profile.reserve(cmds->size());
        for (uint32_t i = 0; i < cmds->size(); ++i)
            by_profile.emplace_back((*cmds)[i].profile_id(), i);
        std::stable_sort(by_profile.begin(), by_profile.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        auto next = by_profile.begin();
        for (size_t i = begin; i < end; ++i) {
            const auto [id, type] = listed[i];
            for (; next != by_profile.end() && next->first < id; ++next)
                if (const int status = unlisted_command((*cmds)[next->second]); status != EXIT_FOUND)
                    return status;
            Profile p;
            bool stored = false;
            if (const int status = read_profile(id, type, p, stored); status != EXIT_FOUND)
                return status;
            if (!stored)
                continue; // deleted since the list was read: its commands are unlisted ones
            for (; next != by_profile.end() && next->first == id; ++next)
                DumpWriter::add_command(p, (*cmds)[next->second], [this](const std::string &w) { warn(w); });
            out_->write(p);
        }
        for (; next != by_profile.end(); ++next)
            if (const int status = unlisted_command((*cmds)[next->second]); status != EXIT_FOUND)
                return status;
        return EXIT_FOUND;
    }

    // Profile `id`'s attributes and interfaces into `p`; `stored` false
    // when it was deleted since the list was read.
    int read_profile(uint32_t id, uint32_t type, Profile &p, bool &stored) {
        const auto info = tk::profile(id);
        if (info.failed())
            return fail("profile " + std::to_string(id), info.rc());
        if (info.absent())
            return EXIT_FOUND;
        stored = true;
        p = attributes(*info, type);
        const auto ifs = tk::interfaces(id);
        if (ifs.failed())
            return fail("the interfaces of profile " + std::to_string(id), ifs.rc());
        const auto warn_of = [this](const std::string &w) { warn(w); };
        for (const uint32_t idx : *ifs) {
            if (!out_->take_interface(idx, warn_of))
                continue;
            const auto bound = tk::interface_profile(idx);
            if (bound.failed())
                return fail("interface " + format_interface_name(idx), bound.rc());
            if (bound.value_or(id + 1) != id)
                warn(format_interface_name(idx) + " is in the list of profile " + std::to_string(id) +
                     " but its own record says otherwise");
            p.interfaces.push_back(idx);
        }
        return EXIT_FOUND;
    }

    // A command whose profile the profile list did not name. The list's
    // walk ends at a failing store call without telling it (the library's
    // rule for profile lists), so a profile that is stored after all means
    // the list was cut short: a failure, not a smaller store.
    int unlisted_command(const tk::command &c) const {
        const auto owner = tk::profile(c.profile_id());
        if (owner.failed())
            return fail("profile " + std::to_string(c.profile_id()), owner.rc());
        if (owner.has_value())
            return fail("the profile list left out profile " + std::to_string(c.profile_id()) +
                        ", which is stored (a store walk failed)");
        warn("command " + std::string(c.name()) + " of profile " + std::to_string(c.profile_id()) +
             ", which is not stored; left out");
        return EXIT_FOUND;
    }

    const Report &report_;
    std::optional<DumpWriter> out_; // from the first range read
    uint64_t skipped_ = 0;
};

} // namespace

// The whole dump reads one committed state: a writer beside it neither
// mixes two of its batches into the output nor makes a walk look failed.
int dump_store(const Report &report) {
    if (const uint32_t rc = standin_read_begin(); rc != 0)
        return report.fail(EXIT_PLATFORM, "cannot read the store: one state of it could not be held", rc);
    const int status = StoreDump(report).run();
    standin_read_end();
    return status;
}

} // namespace teskrova_tools
