// SPDX-License-Identifier: Apache-2.0
// The table of every check: the load, the TLV arrays, the services, the
// store (with the --scratch set-up and clean-up), the notifications.
#include "checks.h"

namespace platform_check {

const std::vector<Check> &all_checks() {
    static const std::vector<Check> list = [] {
        std::vector<Check> out;
        add_load_checks(out);
        add_tlv_checks(out);
        add_service_checks(out);
        add_store_checks(out);
        add_notify_checks(out);
        return out;
    }();
    return list;
}

} // namespace platform_check
