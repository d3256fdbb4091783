// SPDX-License-Identifier: Apache-2.0
// The store as the loader writes it: what a configuration becomes in the
// publishing daemon's byte format (the stand-in's encoders), the difference
// to what the store holds, and the notifications that announce it. This is
// the publisher's side; `teskrova` reads through the library only.
#ifndef TESKROVA_TOOLS_IMAGE_H
#define TESKROVA_TOOLS_IMAGE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"

namespace teskrova_tools {

// Store keys (200 bytes) to records, in the store's key order.
using Image = std::map<std::string, std::string>;

// Whether a key is of one of the five kinds the configuration describes.
bool is_config_key(std::string_view key);

// Every record of `config`: profiles and their names, interfaces and
// interface lists, commands.
Image encode(const Config &config);

struct Change {
    enum Op { Add, Update, Delete } op;
    std::string key;
    std::string before; // Delete: the part of the record that describes it
    std::string after;  // Add, Update
};

// The operation's name: "add", "change", "delete".
const char *op_name(Change::Op op);
// One line about a change, for people: "add     profile 10 \"uplink\"".
std::string describe(const Change &change);
// The same without the operation: "profile 10 \"uplink\"" (texts printable()).
std::string record_text(const Change &change);

struct Notification {
    std::string what;    // for people: "profile 10 \"uplink\"", "notice 10 \"mtu 9216\"", "notice 11 (profile deleted)"
    std::string payload; // as published
};

// The five records a profile is stored as, in key order.
enum class RecordKind : uint8_t { Profile, Intf, Cmd, Name, IntfList };

// The loader's change set, made in one walk of the store against the
// configuration's records made in the same key order: neither side is kept
// whole. A change is a reference to a record of `want` (added or changed)
// or a copy of a deleted record; change(i) makes the full record when it is
// needed, and the notifications are made one at a time from the changes.
class Plan {
  public:
    explicit Plan(const Wanted &want);
    // A plan of the model (kept in the compact form).
    explicit Plan(const Config &want);

    // Walks "tesk_rova" of the current context (in the loader: inside its
    // batch). Returns 0, or the store's code when a read fails (the plan is
    // then incomplete and must not be applied).
    uint32_t make();

    size_t size() const { return changes_.size(); }
    Change change(size_t i) const;

    // The notifications of the whole plan in publish order, each made when
    // it is asked for. The plan outlives it.
    class Notes {
      public:
        explicit Notes(const Plan &plan) : plan_(plan) {}
        // The next notification into `out`; false after the last.
        bool next(Notification &out);

      private:
        enum class Step : uint8_t { Start, Profile, Notices, Gone };
        const Plan &plan_;
        size_t touched_ = 0, notice_ = 0; // the next of each list
        Step step_ = Step::Start;
        uint32_t id_ = 0;
        bool is_touched_ = false;
        const WantedProfile *kept_ = nullptr;
    };
    Notes notes() const { return Notes(*this); }
    // The same, handed to `each` one at a time.
    void notifications(const std::function<void(const Notification &)> &each) const;

  private:
    struct Ref {
        uint32_t profile; // index in want.profiles
        uint32_t item;    // interface or command index within the profile
    };
    // The two steps of make(): want's records in key order, then the walk;
    // then what the notifications need.
    void order_wanted();
    uint32_t walk_store();
    void gather();

    struct Planned {
        Change::Op op;
        uint32_t at; // Add, Update: index in order_; Delete: in deleted_
    };
    RecordKind kind(size_t w) const; // of order_[w]
    std::string key(size_t w) const;
    std::string record(size_t w) const;
    std::string change_key(size_t i) const; // change(i).key, without its record

    std::unique_ptr<Wanted> owned_; // a model's compact form
    const Wanted &want_;
    std::vector<Ref> order_;  // every record of want, in key order
    size_t kind_end_[5] = {}; // where each kind's records end in order_
    std::vector<Planned> changes_;
    // Deleted records: key without its trailing NULs, the part of the
    // record that describes it.
    std::vector<std::pair<std::string, std::string>> deleted_;
    // For the notifications: every profile a change touches (sorted, once
    // each), and the command changes by profile (profile, change).
    std::vector<uint32_t> touched_;
    std::vector<std::pair<uint32_t, uint32_t>> notices_;
};

} // namespace teskrova_tools

#endif
