// SPDX-License-Identifier: Apache-2.0
#include "dump.h"

#include "text_forms.h"

namespace teskrova_tools {

namespace tk = teskrova;

// A command without values becomes kind None, and one with a single value is tried as a number,
// then as ranges. Several values, or one of another form, give nullopt.
std::optional<Command> to_command(const tk::command &c) {
    Command out;
    out.name = c.name();
    out.text = c.cmd();
    out.no_form = c.no_form();
    if (c.value_count() == 0)
        return out;
    if (c.value_count() != 1)
        return std::nullopt;
    const tk::command_value v = c.value(0);
    // The length is checked as well, so that only a value of exactly four bytes is written as a
    // number.
    if (const auto w = v.u32(); w && v.bytes().size() == 4) {
        out.kind = ValueKind::Number;
        out.number = *w;
        return out;
    }
    // The length must match the count exactly: three ranges take 8 + 8 * 3 = 32 bytes, and a value
    // with bytes left over is refused. MAX_RANGES is (65535 - 8) / 8 = 8190.
    if (const auto r = v.ranges(); r && r->value_len() == 8 + 8 * r->size() && r->size() <= MAX_RANGES) {
        out.kind = ValueKind::Ranges;
        out.ranges.assign(r->begin(), r->end());
        return out;
    }
    return std::nullopt;
}

Profile attributes(const tesk_profile_info &info, uint32_t type) {
    Profile p;
    p.id = info.profile_id;
    p.name = tk::text(info.name);
    p.description = tk::text(info.description);
    p.type = type;
    p.state = info.state;
    p.min_port = info.min_port;
    p.max_port = info.max_port;
    p.aux = info.aux;
    return p;
}

// The head of the document goes out at once, so the calls must be the constructor, then write()
// for each profile, then finish() once.
DumpWriter::DumpWriter(std::FILE *out) : out_(out) {
    std::fputs("{\n  \"profiles\": [", out_);
}

void DumpWriter::add_command(Profile &p, const tk::command &c, const DumpWarn &warn) {
    if (auto cmd = to_command(c))
        p.commands.push_back(std::move(*cmd));
    else
        warn("command " + std::string(c.name()) + " of profile " + std::to_string(p.id) +
             ": a value of a form the configuration cannot write; left out");
}

bool DumpWriter::take_interface(uint32_t if_index, const DumpWarn &warn) {
    if (listed_.insert(if_index).second)
        return true;
    warn(format_interface_name(if_index) + " is listed by more than one profile; kept once");
    return false;
}

// The separator goes before an element, so no comma is left after the last one. Line breaks inside
// JSON strings are escaped, so each '\n' found is layout and gets the four spaces of the nesting.
void DumpWriter::write(const Profile &p) {
    const std::string s = profile_json(p).dump(2);
    std::string out = first_ ? "\n    " : ",\n    ";
    out.reserve(s.size() + s.size() / 8);
    for (const char c : s) {
        out += c;
        if (c == '\n')
            out += "    ";
    }
    std::fwrite(out.data(), 1, out.size(), out_);
    first_ = false;
}

// Without any profile the bracket closes on the same line, giving "[]" as dump(2) writes an empty
// array. The stream is left open for the caller.
void DumpWriter::finish() {
    std::fputs(first_ ? "]\n}\n" : "\n  ]\n}\n", out_);
}

} // namespace teskrova_tools
