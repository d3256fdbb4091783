// SPDX-License-Identifier: Apache-2.0
// Every template of teskrova.hpp instantiated with exceptions and RTTI off.
#include "teskrova.hpp"

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#error "built with exceptions on"
#endif

// Calls the wrapper's queries, list ranges and message decoders so that a build without exceptions
// and RTTI has to compile them. Queries by profile or interface number run first, then the
// settings and command lists, then the decoders that read msg. The outcomes go into one sum, which
// mixes successes with sizes, profile identifiers, a walk status and other values.
size_t cpp_use_everything(const nubo_msg *msg);

namespace {
template <typename T> size_t answered(const teskrova::result<T> &r) {
    return r.failed() ? 0 : 1;
}
} // namespace

// The number of calls that did not fail.
size_t cpp_use_everything(const nubo_msg *msg) {
    size_t n = 0;
    n += answered(teskrova::profile(1u)) + answered(teskrova::profile("p")) + answered(teskrova::profile_id("p"));
    n += answered(teskrova::interface(1)) + answered(teskrova::interface_profile(1));
    // The list is owned by l, which lives until the loop ends, so the references to its elements
    // stay valid.
    if (auto l = teskrova::profiles())
        for (const tesk_profile_summary &p : *l)
            n += p.profile_id;
    if (auto l = teskrova::interfaces(1))
        n += l->span().size();
    n += answered(teskrova::switchport_mode(1)) + answered(teskrova::trunk_native_vlan(1)) +
         answered(teskrova::access_vlan(1));
    // The MTU is asked for twice: once for the outcome, once for the value, with 0 standing in
    // when there is none.
    n += answered(teskrova::pvlan_trunk_native_vlan(1)) + answered(teskrova::mtu(1)) + teskrova::mtu(1).value_or(0);
    if (auto v = teskrova::trunk_allowed_vlans(1))
        n += v->str().size();
    else
        n += answered(v);
    n += answered(teskrova::pvlan_trunk_allowed_vlans(1)) + answered(teskrova::shutdown(1)) +
         answered(teskrova::arbo_service_port(1));
    for (const teskrova::family_info &f : teskrova::families)
        if (auto s = teskrova::setting(f.id, 1))
            n += std::holds_alternative<uint32_t>(*s);
    auto cmds = teskrova::commands(1);
    n += answered(cmds);
    if (auto all = teskrova::all_commands()) {
        ++n;
        for (const teskrova::command c : *all)
            if (auto v = c.find(TESK_TLV_CMD_U32))
                n += v->u32().value_or(0) + c.name().size() + v->bytes().size();
    }
    if (auto note = teskrova::notification::open(msg)) {
        n += answered(note->profile_header()) + answered(note->command_header());
        // The walk reports its end status here, so it is added only after the loop.
        tesk_rc walk = 0;
        for (const teskrova::tlv &t : note->tlvs(walk))
            n += t.description().has_value() + t.max_ports().has_value() + t.min_ports().has_value() +
                 t.super_profile().has_value() + t.state().has_value() + t.if_index().has_value() + t.bytes().size();
        n += walk;
    }
    n += answered(teskrova::update_delete(msg)) + answered(teskrova::decode_profile(msg));
    n += teskrova::kind(msg) == teskrova::notif_kind::unknown ? 0 : 100;
    return n;
}
