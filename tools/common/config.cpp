// SPDX-License-Identifier: Apache-2.0
#include "config.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "stored_bytes.h"
#include "json_values.h"
#include "text_forms.h"
#include "typed_keys.h"

namespace teskrova_tools {

// Turns the text of a configuration file into a checked Config, and a Config back into JSON. On
// the way in, parse_config() lets the JSON parser drive Parse, which hands the elements of
// "profiles" one by one to Reader::element() and keeps the rest of the file for Reader::finish().
// Both classes append to one problem list, so a single read gathers faults from the whole file,
// while a syntax fault ends the read and replaces that list. Reader::begin() has to come before
// the first element and finish() after the last. On the way out, to_json() builds on
// profile_json() and command_json().
bool Command::operator==(const Command &o) const {
    if (name != o.name || text != o.text || no_form != o.no_form || kind != o.kind)
        return false;
    // The number counts only for the kind that uses it: two commands of kind None are equal even
    // when their number fields differ. Ranges are treated the same way below.
    if (kind == ValueKind::Number && number != o.number)
        return false;
    if (kind == ValueKind::Ranges) {
        if (ranges.size() != o.ranges.size())
            return false;
        // Compared in list order without normalizing, so 1-5,7 and 7,1-5 are different values.
        for (size_t i = 0; i < ranges.size(); ++i)
            if (ranges[i].lower != o.ranges[i].lower || ranges[i].upper != o.ranges[i].upper)
                return false;
    }
    return true;
}

namespace {

// "line L, column C" of byte `offset` (counted from 1, as the parser does).
std::string position(std::string_view text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i + 1 < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Duplicate keys kept with their place; beyond this many only counted (a
// file of nested duplicates would otherwise make messages far larger than
// itself).
constexpr size_t DUPLICATES_KEPT = 50;

// The file's parse: nlohmann's DOM parser driven by SAX events, with one
// key set per open object to find a key written twice (the parser would keep
// the last one silently), and the parser's own faults with their place.
class Parse {
  public:
    using string_t = Json::string_t;
    // Takes each element of the top-level "profiles" list as soon as it is
    // parsed, with its index.
    using Element = std::function<void(const Json &, size_t)>;

    Parse(Json &shell, Element element, Problems &problems) : shell_(shell), element_(std::move(element)), problems_(problems) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(Json::number_integer_t v) { return value(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(v); }
    bool number_float(Json::number_float_t v, const string_t &) { return value(v); }
    bool string(string_t &v) { return value(v); }
    bool binary(Json::binary_t &v) { return value(std::move(v)); }
    bool start_object(size_t n) { return open(false, n); }
    bool end_object() { return close(false); }
    bool start_array(size_t n) { return open(true, n); }
    bool end_array() { return close(true); }
    bool key(string_t &k) {
        stack_.back().key = k;
        if (!(sub_depth_ > 0 ? sub_->key(k) : shell_.key(k))) {
            if (kept_ < DUPLICATES_KEPT) {
                problems_.add({path(), "key written twice in one object"});
                ++kept_;
            } else {
                problems_.count_only(1);
            }
        }
        return true;
    }
    bool parse_error(size_t position, const std::string &, const nlohmann::detail::exception &e) {
        error_at_ = position;
        error_ = e.what();
        return false;
    }

    bool failed() const { return error_at_ != 0 || !error_.empty(); }
    size_t error_at() const { return error_at_; }
    // The parser's own text after its "[json.exception.parse_error.101] parse
    // error at line L, column C: " (or the kind of fault, for a number).
    std::string error_text() const {
        // A syntax fault has its place before the first ": ", so the cut leaves "syntax error
        // while parsing ...". A number too large, as in "] number overflow parsing '1e999'", has
        // no ": " and is cut after the bracket instead.
        const size_t colon = error_.find(": ");
        if (colon != std::string::npos)
            return error_.substr(colon + 2);
        const size_t bracket = error_.find("] ");
        return bracket == std::string::npos ? error_ : error_.substr(bracket + 2);
    }

  private:
    struct Level {
        bool array;
        size_t next; // index of the next element of an array
        std::string key;
    };
    // Whether the value starting now is an element of the top-level
    // "profiles" list: those are handed over one by one, never kept whole.
    bool at_profile() const {
        return sub_depth_ == 0 && stack_.size() == 2 && !stack_[0].array && stack_[0].key == "profiles" &&
               stack_[1].array;
    }
    size_t profile_index() const { return stack_[1].next - 1; }
    // Counts one element of the array around it.
    void element() {
        if (!stack_.empty() && stack_.back().array)
            ++stack_.back().next;
    }
    template <typename V> bool value(V &&v) {
        element();
        if (sub_depth_ > 0) {
            sub_->handle_scalar(std::forward<V>(v));
            return true;
        }
        if (at_profile()) {
            element_(Json(std::forward<V>(v)), profile_index());
            return true;
        }
        shell_.handle_scalar(std::forward<V>(v));
        return true;
    }
    bool open(bool array, size_t n) {
        element();
        bool ok;
        if (sub_depth_ > 0 || at_profile()) {
            if (sub_depth_ == 0) {
                sub_root_ = Json();
                sub_.emplace(sub_root_);
            }
            ++sub_depth_;
            ok = array ? sub_->start_array(n) : sub_->start_object(n);
        } else {
            ok = array ? shell_.start_array(n) : shell_.start_object(n);
        }
        stack_.push_back(Level{array, 0, {}});
        return ok;
    }
    bool close(bool array) {
        stack_.pop_back();
        if (sub_depth_ == 0)
            return array ? shell_.end_array() : shell_.end_object();
        const bool ok = array ? sub_->end_array() : sub_->end_object();
        if (--sub_depth_ == 0) {
            sub_.reset();
            element_(sub_root_, profile_index());
            sub_root_ = Json();
        }
        return ok;
    }
    std::string path() const {
        std::string p;
        for (const Level &l : stack_) {
            if (l.array)
                p += "[" + std::to_string(l.next - 1) + "]";
            else
                p += (p.empty() ? "" : ".") + printable(l.key);
        }
        return p;
    }

    // Builds one value from the parser's events, as nlohmann's DOM parser
    // would, but finds an object's keys through an index once it has more
    // than a few: ordered_json looks a key up by a linear search, which
    // made an object of n keys cost n * n steps. Keys stay in file order; a
    // key written twice keeps its first place and its last value.
    class Dom {
      public:
        explicit Dom(Json &root) : root_(root) {}
        template <typename V> void handle_scalar(V &&v) { place() = Json(std::forward<V>(v)); }
        bool start_object(size_t) { return open(Json::object()); }
        bool start_array(size_t) { return open(Json::array()); }
        bool end_object() { return close(); }
        bool end_array() { return close(); }
        // Whether `k` is new in its object.
        bool key(const string_t &k) {
            Open &o = open_.back();
            // The vector under the map: its own operator[] and emplace_back.
            Json::object_t::Container &members = o.value->get_ref<Json::object_t &>();
            size_t at = members.size();
            if (!o.index.empty() || members.size() >= INDEXED) {
                if (o.index.empty())
                    for (size_t i = 0; i < members.size(); ++i)
                        o.index.emplace(members[i].first, i);
                at = o.index.try_emplace(k, members.size()).first->second;
            } else {
                for (size_t i = 0; i < members.size() && at == members.size(); ++i)
                    if (members[i].first == k)
                        at = i;
            }
            const bool fresh = at == members.size();
            if (fresh)
                members.emplace_back(k, Json()); // the vector's own: no search
            slot_ = &members[at].second;
            return fresh;
        }

      private:
        static constexpr size_t INDEXED = 16; // keys an object holds before it is indexed
        struct Open {
            Json *value;
            std::unordered_map<std::string, size_t> index; // key -> place, for large objects
        };
        // Where the next value goes. A container on the path never grows
        // while one of its members is open, so the pointers stay good.
        Json &place() {
            if (open_.empty())
                return root_;
            Json &top = *open_.back().value;
            if (!top.is_array())
                return *slot_;
            auto &elements = top.get_ref<Json::array_t &>();
            elements.emplace_back();
            return elements.back();
        }
        bool open(Json empty) {
            Json &at = place();
            at = std::move(empty);
            open_.push_back({&at, {}});
            return true;
        }
        bool close() {
            open_.pop_back();
            return true;
        }
        Json &root_;
        Json *slot_ = nullptr;
        std::vector<Open> open_;
    };

    Dom shell_; // the file without its profiles
    Element element_;
    std::optional<Dom> sub_; // the profile being parsed
    Json sub_root_;
    size_t sub_depth_ = 0;
    Problems &problems_;
    size_t kept_ = 0;
    std::vector<Level> stack_;
    size_t error_at_ = 0;
    std::string error_;
};

class Reader {
  public:
    Reader(Wanted &out, Problems &problems) : out_(out), problems_(problems) {}

    // One element of "profiles", in file order.
    void element(const Json &v, size_t i) {
        out_.profiles.push_back(profile(v, place(i)));
    }
    // The file without its profiles, which element() has had.
    void finish(const Json &root) {
        if (!root.is_object()) {
            add("", "expected an object with \"profiles\", got " + std::string(kind_name(root)));
            return;
        }
        for (const auto &[k, v] : root.items())
            if (k != "profiles" && k != "$schema")
                add(printable(k), "unknown key");
        const auto it = root.find("profiles");
        if (it == root.end()) {
            add("profiles", "missing: the file is the whole desired state (write [] for none)");
            return;
        }
        if (!it->is_array()) {
            add("profiles", "expected a list, got " + std::string(kind_name(*it)));
            return;
        }
        check_bound();
        order_by_id();
        check_unique();
    }

  private:
    void add(const std::string &place, const std::string &message) { problems_.add({place, message}); }
    // Ranges a list may hold, but perhaps by a slip.
    void warn_order(const Command &c, const std::string &place) {
        if (c.kind == ValueKind::Ranges && !ranges_in_order(c.ranges))
            out_.warnings.push_back({place, "VLAN ranges out of order or overlapping; stored as written"});
    }
    // The place of the i-th profile of the file.
    static std::string place(size_t i) { return "profiles[" + std::to_string(i) + "]"; }
    static uint32_t count32(size_t n) { return static_cast<uint32_t>(n); }

    // One attribute of a profile; false for a key that is none.
    bool attribute(const std::string &k, const Json &field, const std::string &here, WantedProfile &p, bool &has_id) {
        std::string e;
        if (k == "id") {
            if (auto n = whole_number(field, 0, UINT32_MAX, e))
                p.id = *n, has_id = true;
            else
                add(here, e);
        } else if (k == "name" || k == "description") {
            if (auto s = stored_text(field, k == "name", e))
                (k == "name" ? p.name : p.description) = out_.keep(*s);
            else
                add(here, e);
        } else if (k == "type" || k == "min_port" || k == "max_port" || k == "aux") {
            if (auto n = whole_number(field, 0, UINT32_MAX, e))
                (k == "type" ? p.type : k == "min_port" ? p.min_port : k == "max_port" ? p.max_port : p.aux) = *n;
            else
                add(here, e);
        } else if (k == "state") {
            if (auto n = whole_number(field, 0, 255, e))
                p.state = static_cast<uint8_t>(*n);
            else
                add(here, e);
        } else {
            return false;
        }
        return true;
    }

    WantedProfile profile(const Json &v, const std::string &at) {
        WantedProfile p;
        p.first_intf = count32(out_.interfaces.size());
        p.first_cmd = count32(out_.commands.size());
        bool has_id = false;
        has_id_.push_back(false);
        if (!v.is_object()) {
            add(at, "expected an object, got " + std::string(kind_name(v)));
            return p;
        }
        std::string e;
        std::map<std::string, std::string> stored_at; // stored name -> key that writes it
        for (const auto &[k, field] : v.items()) {
            const std::string here = at + "." + printable(k);
            if (attribute(k, field, here, p, has_id))
                continue;
            if (k == "interfaces") {
                interfaces(field, here);
            } else if (k == "commands") {
                raw_commands(field, here, stored_at);
            } else if (const TypedKey *tk = typed(k)) {
                if (auto c = typed_command(*tk, field, e)) {
                    warn_order(*c, here);
                    take(std::move(*c), here, stored_at);
                } else
                    add(here, e);
            } else {
                add(here, "unknown key");
            }
        }
        if (!v.contains("id"))
            add(at + ".id", "missing");
        if (!v.contains("name"))
            add(at + ".name", "missing");
        has_id_.back() = has_id;
        p.intfs = count32(out_.interfaces.size() - p.first_intf);
        p.cmds = count32(out_.commands.size() - p.first_cmd);
        const auto first = out_.commands.begin() + p.first_cmd;
        std::sort(first, out_.commands.end(), [this](const WantedCommand &a, const WantedCommand &b) {
            return out_.text(a.name) < out_.text(b.name);
        });
        return p;
    }

    static const TypedKey *typed(const std::string &k) {
        // The family's number is used as the index into typed_keys(), so that table has to follow
        // the order of the families.
        const auto f = teskrova::family_named(k);
        return f ? &typed_keys()[static_cast<size_t>(*f)] : nullptr;
    }

    // One stored command per stored name in a profile.
    void take(Command c, const std::string &here, std::map<std::string, std::string> &stored_at) {
        const auto [it, fresh] = stored_at.emplace(c.name, here);
        if (!fresh) {
            add(here, "stored name \"" + printable(c.name) + "\" is already written by " + it->second);
            return;
        }
        out_.add(c);
    }

    void interfaces(const Json &v, const std::string &at) {
        if (!v.is_array()) {
            add(at, "expected a list of interface names or indexes, got " + std::string(kind_name(v)));
            return;
        }
        for (size_t i = 0; i < v.size(); ++i) {
            const Json &e = v[i];
            std::optional<uint32_t> idx;
            std::string err;
            if (e.is_string()) {
                idx = parse_interface_name(e.get<std::string>());
                if (!idx)
                    err = shown(e) + " is not an interface name such as \"eth1/2\"";
            } else {
                idx = whole_number(e, 0, UINT32_MAX, err);
            }
            if (!idx) {
                add(at + "[" + std::to_string(i) + "]", err);
                continue;
            }
            // Whether another profile binds it too is seen once all are
            // read (check_bound), ranked as if seen now.
            seen_.push_back({*idx, count32(has_id_.size() - 1), count32(i), problems_.next_seq()});
            out_.interfaces.push_back(*idx);
        }
    }

    // One raw command; false when it has a fault.
    bool raw_command(const Json &e, const std::string &here, Command &c) {
        bool ok = true;
        std::string err;
        for (const auto &[k, field] : e.items()) {
            const std::string f = here + "." + printable(k);
            if (k == "name" || k == "command") {
                if (auto s = stored_text(field, k == "name", err))
                    (k == "name" ? c.name : c.text) = *s;
                else
                    ok = false, add(f, err);
            } else if (k == "no_form") {
                if (auto b = flag(field, err))
                    c.no_form = *b;
                else
                    ok = false, add(f, err);
            } else if (k == "value") {
                if (field.is_string()) {
                    auto r = vlan_value(field.get<std::string>(), err);
                    if (r)
                        c.kind = ValueKind::Ranges, c.ranges = std::move(*r), warn_order(c, f);
                    else
                        ok = false, add(f, err);
                } else if (auto n = whole_number(field, 0, UINT32_MAX, err)) {
                    c.kind = ValueKind::Number, c.number = *n;
                } else {
                    ok = false, add(f, "expected a number or a VLAN list, got " + std::string(kind_name(field)) +
                                           (field.is_number() ? " (" + err + ")" : ""));
                }
            } else {
                ok = false, add(f, "unknown key");
            }
        }
        if (!e.contains("name")) {
            add(here + ".name", "missing");
            ok = false;
        }
        return ok;
    }

    void raw_commands(const Json &v, const std::string &at, std::map<std::string, std::string> &stored_at) {
        if (!v.is_array()) {
            add(at, "expected a list of commands, got " + std::string(kind_name(v)));
            return;
        }
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string here = at + "[" + std::to_string(i) + "]";
            const Json &e = v[i];
            if (!e.is_object()) {
                add(here, "expected an object, got " + std::string(kind_name(e)));
                continue;
            }
            Command c;
            if (raw_command(e, here, c))
                take(std::move(c), here + ".name", stored_at);
        }
    }

    // An interface bound twice: each binding after the first in file order
    // is a fault, ranked where its entry was read.
    void check_bound() {
        std::sort(seen_.begin(), seen_.end(), [](const Seen &a, const Seen &b) {
            return a.index != b.index ? a.index < b.index : a.seq < b.seq;
        });
        for (size_t first = 0, i = 1; i <= seen_.size(); ++i) {
            if (i == seen_.size() || seen_[i].index != seen_[first].index) {
                first = i;
                continue;
            }
            const Seen &s = seen_[i], &f = seen_[first];
            problems_.add({place(s.profile) + ".interfaces[" + std::to_string(s.item) + "]",
                           format_interface_name(s.index) + " is already bound at " + place(f.profile) +
                               ".interfaces[" + std::to_string(f.item) + "]"},
                          s.seq);
        }
        std::vector<Seen>().swap(seen_);
    }

    void order_by_id() {
        auto &ids = out_.by_id;
        ids.resize(out_.profiles.size());
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = count32(i);
        std::stable_sort(ids.begin(), ids.end(),
                         [this](uint32_t a, uint32_t b) { return out_.profiles[a].id < out_.profiles[b].id; });
    }

    // Ids and names written twice: each after the first is a fault (the ids
    // before the names, each in file order).
    void check_unique() {
        const auto &ps = out_.profiles;
        // by_id is stable: a run of one id starts with its first in the file.
        for (size_t r = 0; r < out_.by_id.size();) {
            size_t first = out_.by_id.size();
            size_t end = r;
            for (; end < out_.by_id.size() && ps[out_.by_id[end]].id == ps[out_.by_id[r]].id; ++end)
                if (has_id_[out_.by_id[end]] && first == out_.by_id.size())
                    first = out_.by_id[end];
            for (size_t k = r; k < end; ++k) {
                const uint32_t i = out_.by_id[k];
                // A profile without a sound id has its fault already.
                if (has_id_[i] && i != first)
                    add(place(i) + ".id", std::to_string(ps[i].id) + " is already the id of " + place(first));
            }
            r = end;
        }
        std::vector<uint32_t> by_name;
        for (size_t i = 0; i < ps.size(); ++i)
            if (ps[i].name.size != 0)
                by_name.push_back(count32(i));
        std::stable_sort(by_name.begin(), by_name.end(), [&](uint32_t a, uint32_t b) {
            return out_.text(ps[a].name) < out_.text(ps[b].name);
        });
        for (size_t first = 0, k = 1; k < by_name.size(); ++k) {
            const std::string_view name = out_.text(ps[by_name[k]].name);
            if (name != out_.text(ps[by_name[first]].name)) {
                first = k;
                continue;
            }
            add(place(by_name[k]) + ".name", "\"" + printable(name) + "\" is already the name of " + place(by_name[first]));
        }
    }

    // An interface entry that was read: its index, the profile's place in
    // the file, the entry's index in the list, and its rank.
    struct Seen {
        uint32_t index, profile, item;
        uint64_t seq;
    };

    Wanted &out_;
    Problems &problems_;
    std::vector<bool> has_id_; // whether each has a sound id
    std::vector<Seen> seen_;
};

} // namespace

void parse_config(std::string_view text, Wanted &out, Problems &problems) {
    out = Wanted{};
    // The parser takes a NUL for the end of its input: a file is the
    // document and nothing after it.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        problems.only({position(text, nul + 1), "a NUL byte; nothing may follow the document"});
        return;
    }
    Json shell;
    Reader reader(out, problems);
    Parse parse(
        shell, [&](const Json &element, size_t i) { reader.element(element, i); }, problems);
    if (!Json::sax_parse(text.begin(), text.end(), &parse) || parse.failed()) {
        problems.only({position(text, parse.error_at()), parse.error_text()});
        out = Wanted{};
        return;
    }
    reader.finish(shell);
}

std::vector<Problem> parse_config(std::string_view text, Config &out, size_t *not_kept) {
    Problems problems;
    Wanted want;
    parse_config(text, want, problems);
    out = Config{};
    out.warnings = want.warnings;
    for (size_t i = 0; i < want.by_id.size(); ++i)
        out.profiles.push_back(want.profile(want.by_rank(i)));
    if (not_kept != nullptr)
        *not_kept = problems.total() - problems.kept().size();
    return problems.kept();
}

} // namespace teskrova_tools
