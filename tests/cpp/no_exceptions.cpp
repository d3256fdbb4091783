// SPDX-License-Identifier: Apache-2.0
// Every template of teskrova.hpp instantiated with exceptions and RTTI off.
#include "teskrova.hpp"

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#error "built with exceptions on"
#endif

size_t cpp_use_everything(const nubo_msg *msg);

size_t cpp_use_everything(const nubo_msg *msg) {
    size_t n = 0;
    n += teskrova::profile(1u).ok() + teskrova::profile("p").ok() + teskrova::profile_id("p").ok();
    n += teskrova::interface(1).ok() + teskrova::interface_profile(1).ok();
    if (auto l = teskrova::profiles())
        for (const tesk_profile_summary &p : *l)
            n += p.profile_id;
    if (auto l = teskrova::interfaces(1))
        n += l->span().size();
    n += teskrova::switchport_mode(1).ok() + teskrova::trunk_native_vlan(1).ok() + teskrova::access_vlan(1).ok();
    n += teskrova::pvlan_trunk_native_vlan(1).ok() + teskrova::mtu(1).value_or(std::nullopt).value_or(0);
    if (auto v = teskrova::trunk_allowed_vlans(1); v && *v)
        n += (*v)->str().size();
    n += teskrova::pvlan_trunk_allowed_vlans(1).ok() + teskrova::shutdown(1).ok() + teskrova::arbo(1).ok();
    if (auto note = teskrova::notification::open(msg)) {
        n += note->profile_header().ok() + note->command_header().ok();
        for (const teskrova::tlv &t : *note)
            n += t.description().ok() + t.max_ports().ok() + t.min_ports().ok() + t.super_profile().ok() +
                 t.state().ok() + t.if_index().ok() + t.bytes().size();
    }
    n += teskrova::update_delete(msg).ok();
    return n;
}
