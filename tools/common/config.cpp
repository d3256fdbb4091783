// SPDX-License-Identifier: Apache-2.0
#include "config.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_map>

#include "stored_bytes.h"
#include "json_values.h"
#include "text_forms.h"
#include "typed_keys.h"

namespace teskrova_tools {

bool Command::operator==(const Command &o) const {
    if (name != o.name || text != o.text || no_form != o.no_form || kind != o.kind)
        return false;
    if (kind == ValueKind::Number && number != o.number)
        return false;
    if (kind == ValueKind::Ranges) {
        if (ranges.size() != o.ranges.size())
            return false;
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

    Parse(Json &shell, Element element, std::vector<Problem> &problems, size_t &dropped)
        : shell_(shell), element_(std::move(element)), problems_(problems), dropped_(dropped) {}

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
                problems_.push_back({path(), "key written twice in one object"});
                ++kept_;
            } else {
                ++dropped_;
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
    std::vector<Problem> &problems_;
    size_t &dropped_;
    size_t kept_ = 0;
    std::vector<Level> stack_;
    size_t error_at_ = 0;
    std::string error_;
};

class Reader {
  public:
    explicit Reader(std::vector<Problem> &problems) : problems_(problems) {}

    void begin(Config &out) {
        out_ = &out;
        warnings_ = &out.warnings;
    }
    // One element of "profiles", in file order.
    void element(const Json &v, size_t i) {
        out_->profiles.push_back(profile(v, "profiles[" + std::to_string(i) + "]"));
    }
    // The file without its profiles, which element() has had.
    void finish(const Json &root) {
        Config &out = *out_;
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
        check_unique(out);
        std::stable_sort(out.profiles.begin(), out.profiles.end(),
                         [](const Profile &a, const Profile &b) { return a.id < b.id; });
    }

  private:
    void add(const std::string &place, const std::string &message) { problems_.push_back({place, message}); }
    // Ranges a list may hold, but perhaps by a slip.
    void warn_order(const Command &c, const std::string &place) {
        if (c.kind == ValueKind::Ranges && !ranges_in_order(c.ranges))
            warnings_->push_back({place, "VLAN ranges out of order or overlapping; stored as written"});
    }
    // The place of the i-th profile of the file.
    static std::string place(size_t i) { return "profiles[" + std::to_string(i) + "]"; }

    Profile profile(const Json &v, const std::string &at) {
        Profile p;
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
            if (k == "id") {
                if (auto n = whole_number(field, 0, UINT32_MAX, e))
                    p.id = *n, has_id = true;
                else
                    add(here, e);
            } else if (k == "name" || k == "description") {
                if (auto s = stored_text(field, k == "name", e))
                    (k == "name" ? p.name : p.description) = *s;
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
            } else if (k == "interfaces") {
                interfaces(field, here, p);
            } else if (k == "commands") {
                raw_commands(field, here, p, stored_at);
            } else if (const TypedKey *tk = typed(k)) {
                if (auto c = typed_command(*tk, field, e)) {
                    warn_order(*c, here);
                    take(p, std::move(*c), here, stored_at);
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
        std::sort(p.commands.begin(), p.commands.end(),
                  [](const Command &a, const Command &b) { return a.name < b.name; });
        return p;
    }

    static const TypedKey *typed(const std::string &k) {
        const auto f = teskrova::family_named(k);
        return f ? &typed_keys()[static_cast<size_t>(*f)] : nullptr;
    }

    // One stored command per stored name in a profile.
    void take(Profile &p, Command c, const std::string &here, std::map<std::string, std::string> &stored_at) {
        const auto [it, fresh] = stored_at.emplace(c.name, here);
        if (!fresh) {
            add(here, "stored name \"" + printable(c.name) + "\" is already written by " + it->second);
            return;
        }
        p.commands.push_back(std::move(c));
    }

    void interfaces(const Json &v, const std::string &at, Profile &p) {
        if (!v.is_array()) {
            add(at, "expected a list of interface names or indexes, got " + std::string(kind_name(v)));
            return;
        }
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string here = at + "[" + std::to_string(i) + "]";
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
                add(here, err);
                continue;
            }
            const auto [it, fresh] =
                bound_.emplace(*idx, std::pair{static_cast<uint32_t>(has_id_.size() - 1), static_cast<uint32_t>(i)});
            if (!fresh) {
                add(here, format_interface_name(*idx) + " is already bound at " + place(it->second.first) +
                              ".interfaces[" + std::to_string(it->second.second) + "]");
                continue;
            }
            p.interfaces.push_back(*idx);
        }
    }

    void raw_commands(const Json &v, const std::string &at, Profile &p, std::map<std::string, std::string> &stored_at) {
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
            if (ok)
                take(p, std::move(c), here + ".name", stored_at);
        }
    }

    void check_unique(const Config &c) {
        std::map<uint32_t, size_t> ids;
        std::map<std::string, size_t> names;
        for (size_t i = 0; i < c.profiles.size(); ++i) {
            const Profile &p = c.profiles[i];
            // A profile without a sound id has its fault already.
            if (has_id_[i]) {
                const auto [id_it, id_fresh] = ids.emplace(p.id, i);
                if (!id_fresh)
                    add(place(i) + ".id", std::to_string(p.id) + " is already the id of " + place(id_it->second));
            }
            if (p.name.empty())
                continue;
            const auto [name_it, name_fresh] = names.emplace(p.name, i);
            if (!name_fresh)
                add(place(i) + ".name",
                    "\"" + printable(p.name) + "\" is already the name of " + place(name_it->second));
        }
    }

    std::vector<Problem> &problems_;
    std::vector<bool> has_id_; // whether each has a sound id
    std::vector<Problem> *warnings_ = nullptr;
    Config *out_ = nullptr;
    // Interface -> where it is bound: the profile's place in the file and
    // the index in its list.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> bound_;
};

} // namespace

std::vector<Problem> parse_config(std::string_view text, Config &out, size_t *not_kept) {
    std::vector<Problem> problems;
    size_t dropped = 0;
    out = Config{};
    if (not_kept != nullptr)
        *not_kept = 0;
    // The parser takes a NUL for the end of its input: a file is the
    // document and nothing after it.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        problems.push_back({position(text, nul + 1), "a NUL byte; nothing may follow the document"});
        return problems;
    }
    Json shell;
    Reader reader(problems);
    reader.begin(out);
    Parse parse(
        shell, [&](const Json &element, size_t i) { reader.element(element, i); }, problems, dropped);
    if (!Json::sax_parse(text.begin(), text.end(), &parse) || parse.failed()) {
        problems.assign(1, {position(text, parse.error_at()), parse.error_text()});
        out = Config{};
        return problems;
    }
    reader.finish(shell);
    // In file order: a profile's faults before the next profile's.
    const auto profile_of = [](const Problem &p) -> size_t {
        constexpr std::string_view head = "profiles[";
        if (p.place.compare(0, head.size(), head) != 0)
            return 0;
        return std::strtoul(p.place.c_str() + head.size(), nullptr, 10) + 1;
    };
    std::stable_sort(problems.begin(), problems.end(),
                     [&](const Problem &a, const Problem &b) { return profile_of(a) < profile_of(b); });
    if (not_kept != nullptr)
        *not_kept = dropped;
    return problems;
}

Json profile_json(const Profile &p) {
    Json j;
    j["id"] = p.id;
    j["name"] = text_json(p.name);
    j["description"] = text_json(p.description);
    j["type"] = p.type;
    j["state"] = p.state;
    j["min_port"] = p.min_port;
    j["max_port"] = p.max_port;
    j["aux"] = p.aux;
    std::vector<bool> typed_done(p.commands.size(), false);
    for (const TypedKey &k : typed_keys()) {
        for (size_t i = 0; i < p.commands.size(); ++i) {
            if (typed_done[i])
                continue;
            if (auto v = typed_value(k, p.commands[i])) {
                j[std::string(k.key())] = *v;
                typed_done[i] = true;
                break;
            }
        }
    }
    Json ifs = Json::array();
    for (uint32_t idx : p.interfaces)
        ifs.push_back(format_interface_name(idx));
    j["interfaces"] = ifs;
    Json raw = Json::array();
    for (size_t i = 0; i < p.commands.size(); ++i)
        if (!typed_done[i])
            raw.push_back(command_json(p.commands[i]));
    if (!raw.empty())
        j["commands"] = raw;
    return j;
}

Json command_json(const Command &c) {
    Json r;
    r["name"] = text_json(c.name);
    r["command"] = text_json(c.text);
    r["no_form"] = c.no_form;
    if (c.kind == ValueKind::Number)
        r["value"] = c.number;
    else if (c.kind == ValueKind::Ranges)
        r["value"] = format_vlan_list(c.ranges);
    return r;
}

Json to_json(const Config &config) {
    Json profiles = Json::array();
    for (const Profile &p : config.profiles)
        profiles.push_back(profile_json(p));
    Json root;
    root["profiles"] = profiles;
    return root;
}

} // namespace teskrova_tools
