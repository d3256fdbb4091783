// SPDX-License-Identifier: Apache-2.0
// The store as records: what a configuration becomes in the publishing
// daemon's byte format (the stand-in's encoders), what the store holds now,
// the difference between the two, and the notifications that announce it.
#ifndef TESKROVA_TOOLS_IMAGE_H
#define TESKROVA_TOOLS_IMAGE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config.h"

namespace teskrova_tools {

// Store keys (200 bytes) to records, in the store's key order.
using Image = std::map<std::string, std::string>;

// Whether a key is of one of the five kinds the configuration describes.
bool is_config_key(const std::string &key);

// Every record of `config`: profiles and their names, interfaces and
// interface lists, commands.
Image encode(const Config &config);
// The configuration an image describes. Records it cannot describe (another
// key kind, a command value of another form, a command of no stored
// profile) are left out, each with a line in `warnings`.
Config decode(const Image &image, std::vector<std::string> &warnings);

// Every record of "tesk_rova" in the current context, read with the
// platform's store calls. Returns 0 or the platform's code.
uint32_t read_store(Image &out);

struct Change {
    enum Op { Add, Update, Delete } op;
    std::string key;
    std::string before; // Update, Delete
    std::string after;  // Add, Update
};

// What turns `now` into `want`, over the configuration's key kinds only
// (records of any other kind are left alone), in key order.
std::vector<Change> diff(const Image &now, const Image &want);

// One line about a change, for people: "add     profile 10 \"uplink\"".
std::string describe(const Change &change);
// The same without the operation: "profile 10 \"uplink\"" (texts printable()).
std::string record_text(const Change &change);

struct Notification {
    std::string what;    // for people: "profile 10 \"uplink\"", "notice 10 \"mtu 9216\""
    std::string payload; // as published
};

// What a configuration daemon publishes for `changes` (made to reach
// `want`): per profile in identifier order, a profile notification when the
// profile is new or changed (its record or its interfaces), then an
// update/delete notice for each of its commands added, changed or removed.
std::vector<Notification> notifications(const std::vector<Change> &changes, const Config &want);

} // namespace teskrova_tools

#endif
