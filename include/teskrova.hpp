// SPDX-License-Identifier: Apache-2.0
/*
 * teskrova.hpp - a typed C++20 interface over teskrova.h.
 *
 * Header-only: every function here is an inline call of the C functions, so
 * the library exports nothing for it. Nothing throws: it works with
 * exceptions off (-fno-exceptions), as the library itself is built.
 *
 *   - Failures come back as teskrova::result<T>: a value, or the tesk_rc the
 *     call failed with and its text. result is [[nodiscard]].
 *   - "Not stored" is not a failure: a query whose answer may be absent
 *     gives result<std::optional<T>>, empty when the profile, interface or
 *     command is not stored.
 *   - Blocks the library allocates for the caller (metadata buffers, profile
 *     lists, interface lists) are held by move-only owners that release them
 *     with the matching function.
 *   - Notifications are read through teskrova::notification, a view over a
 *     received message whose TLVs a range-for walks.
 *
 * The rules of teskrova.h hold: calls into the library must not overlap
 * (one thread at a time), and views into a message are valid only while
 * the message is.
 *
 *   auto mtu = teskrova::mtu(profile_id);
 *   if (!mtu)
 *       log("mtu: %s", mtu.text());          // a failure
 *   else if (*mtu)
 *       use(**mtu);                          // the stored MTU
 *   else
 *       ;                                    // no MTU configured
 */
#ifndef TESKROVA_HPP
#define TESKROVA_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "teskrova.h"

namespace teskrova {

// ---------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------

/** The text of a result code (tesk_strerror()): never null, not to be
 *  freed. */
inline const char *rc_text(tesk_rc rc) noexcept {
    return tesk_strerror(rc);
}

/** A value of T, or the non-zero tesk_rc of a failure. */
template <typename T> class [[nodiscard]] result {
  public:
    using value_type = T;

    result(T value) noexcept(std::is_nothrow_move_constructible_v<T>) : value_(std::move(value)) {}
    /** A failure; `rc` must not be 0. */
    static result failure(tesk_rc rc) noexcept { return result(failed{}, rc); }
    /** Builds the value in place: `fill(T &)` fills a default-constructed
     *  value and returns a code; any code but 0 makes the result that
     *  failure. */
    template <typename F> static result build(F &&fill) noexcept {
        result r(std::in_place);
        const tesk_rc rc = fill(*r.value_);
        if (rc != 0) {
            r.value_.reset();
            r.rc_ = rc;
        }
        return r;
    }

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    /** 0 on success, else the failure's code. */
    tesk_rc rc() const noexcept { return rc_; }
    /** The failure's text ("Success" on success). */
    const char *text() const noexcept { return rc_text(rc_); }

    /** The value; calling these on a failure ends the process. */
    T &value() &noexcept { return checked(), *value_; }
    const T &value() const &noexcept { return checked(), *value_; }
    T &&value() &&noexcept { return checked(), std::move(*value_); }
    T &operator*() &noexcept { return value(); }
    const T &operator*() const &noexcept { return value(); }
    T &&operator*() &&noexcept { return std::move(*this).value(); }
    T *operator->() noexcept { return &value(); }
    const T *operator->() const noexcept { return &value(); }

    template <typename U> T value_or(U &&fallback) const & {
        return ok() ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    struct failed {};
    explicit result(std::in_place_t) noexcept : value_(std::in_place) {}
    result(failed, tesk_rc rc) noexcept : rc_(rc) {}
    void checked() const noexcept {
        if (!value_.has_value())
            std::abort();
    }

    std::optional<T> value_;
    tesk_rc rc_ = 0;
};

/** What a query may find: the value, or nothing stored. */
template <typename T> using lookup = result<std::optional<T>>;

namespace detail {

template <typename T> lookup<T> absent() noexcept {
    return lookup<T>(std::optional<T>{});
}

// A profile or interface that is not stored is an empty answer.
template <typename T> lookup<T> found_or_absent(tesk_rc rc, T &&value) noexcept {
    if (rc == 0)
        return lookup<T>(std::optional<T>(std::forward<T>(value)));
    if (rc == ROVA_ERR_NO_KEY)
        return absent<T>();
    return lookup<T>::failure(rc);
}

// A record filled by a C call in place; not stored is an empty answer.
template <typename T, typename F> lookup<T> fill_or_absent(F &&call) noexcept {
    return lookup<T>::build([&](std::optional<T> &v) {
        const tesk_rc rc = call(v.emplace());
        if (rc != 0)
            v.reset();
        return rc == ROVA_ERR_NO_KEY ? tesk_rc{0} : rc;
    });
}

// A text for the C calls: NUL-terminated, at most 127 characters. A longer
// text, or one holding a NUL, is no stored name.
struct c_name {
    char text[TESK_NAME_SIZE] = {};
    bool valid = false;
    explicit c_name(std::string_view s) noexcept {
        if (s.size() >= TESK_NAME_SIZE || s.find('\0') != std::string_view::npos)
            return;
        std::memcpy(text, s.data(), s.size());
        valid = true;
    }
};

// The text of a 128-byte field, up to its NUL (or its end).
inline std::string_view field_view(const char *field) noexcept {
    const void *nul = std::memchr(field, '\0', TESK_NAME_SIZE);
    return {field, nul ? static_cast<size_t>(static_cast<const char *>(nul) - field) : size_t{TESK_NAME_SIZE}};
}

} // namespace detail

/** The text of a 128-byte field of a record, e.g. text(info.name). */
inline std::string_view text(const char (&field)[TESK_NAME_SIZE]) noexcept {
    return detail::field_view(field);
}

// ---------------------------------------------------------------------------
// Owners of the blocks the library allocates for the caller
// ---------------------------------------------------------------------------

namespace detail {

// A move-only owner of one block, released with Free.
template <typename T, tesk_rc (*Free)(T *)> class block {
  public:
    block() noexcept = default;
    explicit block(T *p) noexcept : p_(p) {}
    block(block &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    block &operator=(block &&o) noexcept {
        if (this != &o)
            reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    block(const block &) = delete;
    block &operator=(const block &) = delete;
    ~block() { reset(); }

    T *get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    /** Gives the block up to the caller, who then releases it. */
    [[nodiscard]] T *release() noexcept { return std::exchange(p_, nullptr); }
    void reset(T *p = nullptr) noexcept {
        if (p_ != nullptr)
            (void)Free(p_);
        p_ = p;
    }

  private:
    T *p_ = nullptr;
};

inline tesk_rc free_metadata(void *p) noexcept {
    return tesk_free_cmd_metadata(p);
}

} // namespace detail

/** A metadata buffer of a command query, released with
 *  tesk_free_cmd_metadata(). */
class metadata : public detail::block<void, detail::free_metadata> {
  public:
    using block::block;

    /** The one-word value (tesk_cmd_metadata_u32()). */
    result<uint32_t> u32() const noexcept {
        uint32_t v = 0;
        const tesk_rc rc = tesk_cmd_metadata_u32(get(), &v);
        return rc == 0 ? result<uint32_t>(v) : result<uint32_t>::failure(rc);
    }
};

/** A list of the library's records as a contiguous range. */
template <typename List, typename Elem, tesk_rc (*Free)(List *)> class basic_list : public detail::block<List, Free> {
  public:
    using value_type = Elem;
    using iterator = const Elem *;
    using detail::block<List, Free>::block;

    size_t size() const noexcept { return this->get() != nullptr ? this->get()->count : 0; }
    bool empty() const noexcept { return size() == 0; }
    const Elem *data() const noexcept { return this->get() != nullptr ? elems(this->get()) : nullptr; }
    iterator begin() const noexcept { return data(); }
    iterator end() const noexcept { return data() + size(); }
    const Elem &operator[](size_t i) const noexcept { return data()[i]; }
    std::span<const Elem> span() const noexcept { return {data(), size()}; }
    operator std::span<const Elem>() const noexcept { return span(); }

  private:
    static const Elem *elems(const tesk_profile_list *l) noexcept { return l->members; }
    static const Elem *elems(const tesk_ifindex_list *l) noexcept { return l->if_index; }
};

/** Profiles (identifier, name, stored type), from tesk_get_profilelist(). */
using profile_list = basic_list<tesk_profile_list, tesk_profile_summary, tesk_free_profilelist>;
/** Interface indexes in host form, from tesk_get_profile_ifindexlist(). */
using interface_list = basic_list<tesk_ifindex_list, uint32_t, tesk_free_profile_ifindexlist>;

/** VLAN ranges of a trunk command: owns its metadata buffer and shows its
 *  ranges in place. */
class vlan_ranges {
  public:
    using value_type = tesk_vlan_range;
    using iterator = const tesk_vlan_range *;

    /** Takes a buffer whose value tesk_cmd_metadata_vlan_ranges() accepts. */
    static result<vlan_ranges> from(metadata md) noexcept {
        const tesk_vlan_range_value *v = nullptr;
        size_t len = 0;
        const tesk_rc rc = tesk_cmd_metadata_vlan_ranges(md.get(), &v, &len);
        if (rc != 0)
            return result<vlan_ranges>::failure(rc);
        return vlan_ranges(std::move(md), v, len);
    }

    size_t size() const noexcept { return value_->range_count; }
    bool empty() const noexcept { return size() == 0; }
    iterator begin() const noexcept { return value_->ranges; }
    iterator end() const noexcept { return value_->ranges + size(); }
    const tesk_vlan_range &operator[](size_t i) const noexcept { return value_->ranges[i]; }
    std::span<const tesk_vlan_range> span() const noexcept { return {value_->ranges, size()}; }
    operator std::span<const tesk_vlan_range>() const noexcept { return span(); }
    /** The whole value (size, count, ranges) and its length in bytes. */
    const tesk_vlan_range_value &value() const noexcept { return *value_; }
    size_t value_len() const noexcept { return len_; }

    /** As tesk_vlan_ranges_format(): "1-10,20,100-200". */
    size_t format(char *buf, size_t size) const noexcept { return tesk_vlan_ranges_format(value_, buf, size); }
    std::string str() const {
        std::string s(tesk_vlan_ranges_format(value_, nullptr, 0), '\0');
        tesk_vlan_ranges_format(value_, s.data(), s.size() + 1);
        return s;
    }

  private:
    vlan_ranges(metadata md, const tesk_vlan_range_value *v, size_t len) noexcept
        : md_(std::move(md)), value_(v), len_(len) {}

    metadata md_;
    const tesk_vlan_range_value *value_;
    size_t len_;
};

// ---------------------------------------------------------------------------
// Profiles and interfaces
// ---------------------------------------------------------------------------

/** Profile `id`; empty when no such profile is stored. */
inline lookup<tesk_profile_info> profile(uint32_t id) noexcept {
    return detail::fill_or_absent<tesk_profile_info>(
        [id](tesk_profile_info &info) { return tesk_get_profile(static_cast<int32_t>(id), &info); });
}

/** The identifier of the profile named `name`; empty when there is none. */
inline lookup<uint32_t> profile_id(std::string_view name) noexcept {
    const detail::c_name n(name);
    if (!n.valid)
        return detail::absent<uint32_t>();
    uint32_t id = 0;
    const tesk_rc rc = tesk_get_profile_id(n.text, &id);
    return detail::found_or_absent(rc, std::move(id));
}

/** The profile named `name`; empty when there is none. A name longer than
 *  127 characters or holding a NUL names no stored profile. */
inline lookup<tesk_profile_info> profile(std::string_view name) noexcept {
    const detail::c_name n(name);
    if (!n.valid)
        return detail::absent<tesk_profile_info>();
    return detail::fill_or_absent<tesk_profile_info>(
        [&n](tesk_profile_info &info) { return tesk_get_profile_by_name(n.text, &info); });
}

/** The stored profiles of one type (0: every profile but the hidden types
 *  12 and 14), as tesk_get_profilelist() lists them. */
inline result<profile_list> profiles(uint32_t profile_type = 0) noexcept {
    tesk_profile_list *l = nullptr;
    const tesk_rc rc = tesk_get_profilelist(1, profile_type, &l);
    if (rc != 0)
        return result<profile_list>::failure(rc);
    return profile_list(l);
}

/** The interfaces bound to profile `id`. Empty when none are: the library
 *  answers a profile without a stored list, and a profile that is not
 *  stored at all, with an empty list. */
inline result<interface_list> interfaces(uint32_t id) noexcept {
    tesk_ifindex_list *l = nullptr;
    const tesk_rc rc = tesk_get_profile_ifindexlist(static_cast<int32_t>(id), &l);
    if (rc != 0)
        return result<interface_list>::failure(rc);
    return interface_list(l);
}

/** A copy of the record of interface `if_index` (host form); empty when the
 *  interface is not stored. */
inline lookup<tesk_intf_info> interface(uint32_t if_index) noexcept {
    tesk_intf_info *p = nullptr;
    const tesk_rc rc = tesk_get_intf(if_index, &p);
    if (rc != 0)
        return detail::found_or_absent(rc, tesk_intf_info{});
    return detail::found_or_absent(rc, tesk_intf_info(*p));
}

/** The profile bound to interface `if_index`; empty when the interface is
 *  not stored. */
inline lookup<uint32_t> interface_profile(uint32_t if_index) noexcept {
    uint32_t id = 0;
    const tesk_rc rc = tesk_get_if_profile(if_index, &id);
    return detail::found_or_absent(rc, std::move(id));
}

// ---------------------------------------------------------------------------
// Profile commands
// ---------------------------------------------------------------------------

/** The shutdown command of a profile. */
enum class shutdown_state : uint32_t {
    shutdown = TESK_SHUT_SHUTDOWN,       // "shutdown"
    no_shutdown = TESK_SHUT_NO_SHUTDOWN, // "no shutdown"
};

/** The arbo service port command of a profile. */
enum class arbo_state : uint32_t {
    set,     // stored in its positive form
    no_form, // stored in its NO form
};

namespace detail {

using query_fn = tesk_rc (*)(uint32_t, void **);

// A metadata query: the call's failure, or its buffer (none: not stored).
inline result<metadata> query(query_fn q, uint32_t id) noexcept {
    void *md = nullptr;
    const tesk_rc rc = q(id, &md);
    if (rc != 0)
        return result<metadata>::failure(rc);
    return metadata(md);
}

// A one-word setting. A buffer that holds no TLV (a command stored without
// a value) is no value.
inline lookup<uint32_t> word(query_fn q, uint32_t id) noexcept {
    auto md = query(q, id);
    if (!md)
        return lookup<uint32_t>::failure(md.rc());
    if (!*md)
        return absent<uint32_t>();
    const auto v = md->u32();
    if (v)
        return lookup<uint32_t>(std::optional<uint32_t>(*v));
    return v.rc() == TESK_ERR_TLV ? absent<uint32_t>() : lookup<uint32_t>::failure(v.rc());
}

inline lookup<vlan_ranges> ranges(query_fn q, uint32_t id) noexcept {
    auto md = query(q, id);
    if (!md)
        return lookup<vlan_ranges>::failure(md.rc());
    if (!*md)
        return absent<vlan_ranges>();
    auto v = vlan_ranges::from(std::move(*md));
    if (v)
        return lookup<vlan_ranges>(std::optional<vlan_ranges>(std::move(*v)));
    return v.rc() == TESK_ERR_TLV ? absent<vlan_ranges>() : lookup<vlan_ranges>::failure(v.rc());
}

} // namespace detail

/** The switchport mode's stored word. */
inline lookup<uint32_t> switchport_mode(uint32_t profile_id) noexcept {
    return detail::word(tesk_get_switchport_mode, profile_id);
}
/** The trunk's allowed VLAN ranges. */
inline lookup<vlan_ranges> trunk_allowed_vlans(uint32_t profile_id) noexcept {
    return detail::ranges(tesk_get_trunk_allowed_vlans, profile_id);
}
/** The private-VLAN trunk's allowed VLAN ranges. */
inline lookup<vlan_ranges> pvlan_trunk_allowed_vlans(uint32_t profile_id) noexcept {
    return detail::ranges(tesk_get_pvlan_trunk_allowed_vlans, profile_id);
}
/** The trunk's native VLAN. */
inline lookup<uint32_t> trunk_native_vlan(uint32_t profile_id) noexcept {
    return detail::word(tesk_get_trunk_native_vlans, profile_id);
}
/** The access VLAN. */
inline lookup<uint32_t> access_vlan(uint32_t profile_id) noexcept {
    return detail::word(tesk_get_switchport_access_vlan, profile_id);
}
/** The private-VLAN trunk's native VLAN. */
inline lookup<uint32_t> pvlan_trunk_native_vlan(uint32_t profile_id) noexcept {
    return detail::word(tesk_get_pvlan_trunk_native_vlan, profile_id);
}
/** The MTU. */
inline lookup<uint32_t> mtu(uint32_t profile_id) noexcept {
    return detail::word(tesk_get_config_if_mtu, profile_id);
}

/** The shutdown command: empty when none is stored (or its text is neither
 *  "shutdown" nor "no shutdown"). */
inline lookup<shutdown_state> shutdown(uint32_t profile_id) noexcept {
    uint32_t s = TESK_SHUT_NONE;
    const tesk_rc rc = tesk_get_profile_shutdown_cmd(profile_id, &s);
    if (rc != 0)
        return lookup<shutdown_state>::failure(rc);
    if (s != TESK_SHUT_SHUTDOWN && s != TESK_SHUT_NO_SHUTDOWN)
        return detail::absent<shutdown_state>();
    return lookup<shutdown_state>(std::optional<shutdown_state>(static_cast<shutdown_state>(s)));
}

/** The arbo service port command: empty when it is not stored. The C call's
 *  TESK_ERR_ARBO_SET is the answer arbo_state::set here, not a failure. */
inline lookup<arbo_state> arbo(uint32_t profile_id) noexcept {
    uint32_t flag = 1;
    const tesk_rc rc = tesk_get_arbo_config(profile_id, 0, &flag);
    if (rc == TESK_ERR_ARBO_SET)
        return lookup<arbo_state>(std::optional<arbo_state>(arbo_state::set));
    if (rc != 0)
        return lookup<arbo_state>::failure(rc);
    if (flag == 0)
        return lookup<arbo_state>(std::optional<arbo_state>(arbo_state::no_form));
    return detail::absent<arbo_state>();
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

/** A 128-byte text as the decoders write it, always terminated. */
struct fixed_text {
    fixed_text() noexcept {} // left for the decoder to fill
    char data[TESK_NAME_SIZE];
    std::string_view view() const noexcept { return detail::field_view(data); }
    const char *c_str() const noexcept { return data; }
};

/** One TLV of a notification: its type, its value, and the decoders of the
 *  attributes. Each decoder refuses a TLV of another type than its own
 *  (TESK_ERR_BAD_MESSAGE), and a value too short for what it reads. Valid
 *  while the message is. */
class tlv {
  public:
    uint16_t type() const noexcept { return type_; }
    std::span<const unsigned char> bytes() const noexcept {
        return {static_cast<const unsigned char *>(it_.value), it_.value != nullptr ? it_.value_len : size_t{0}};
    }

    result<fixed_text> description() const noexcept {
        if (type_ != TESK_NOTIF_TLV_DESCRIPTION)
            return result<fixed_text>::failure(TESK_ERR_BAD_MESSAGE);
        return result<fixed_text>::build([this](fixed_text &t) { return tesk_iter_parse_profile_desc(&it_, t.data); });
    }
    result<int32_t> max_ports() const noexcept {
        return number<int32_t>(TESK_NOTIF_TLV_MAX_PORTS, tesk_iter_parse_profile_max_ports);
    }
    result<int32_t> min_ports() const noexcept {
        return number<int32_t>(TESK_NOTIF_TLV_MIN_PORTS, tesk_iter_parse_profile_min_ports);
    }
    result<uint32_t> super_profile() const noexcept {
        return number<uint32_t>(TESK_NOTIF_TLV_SUPER_PROFILE, tesk_iter_parse_profile_super_profile);
    }
    result<uint8_t> state() const noexcept {
        return number<uint8_t>(TESK_NOTIF_TLV_STATE, tesk_iter_parse_profile_state);
    }
    /** The interface index in host form. */
    result<uint32_t> if_index() const noexcept {
        return number<uint32_t>(TESK_NOTIF_TLV_IF_INDEX, tesk_iter_parse_profile_if_index);
    }

  private:
    friend class notification;
    tlv(uint16_t type, const tesk_notif_iter &it) noexcept : type_(type), it_(it) {}

    template <typename T> result<T> number(uint16_t want, tesk_rc (*parse)(tesk_notif_iter *, T *)) const noexcept {
        if (type_ != want)
            return result<T>::failure(TESK_ERR_BAD_MESSAGE);
        T v{};
        const tesk_rc rc = parse(&it_, &v);
        return rc == 0 ? result<T>(v) : result<T>::failure(rc);
    }

    uint16_t type_;
    // The parsers take the iterator by pointer but leave it as it is.
    mutable tesk_notif_iter it_;
};

/** A received notification. open() checks the payload; profile_header() or
 *  command_header() decodes the three leading TLVs and leaves the walk after
 *  them; a range-for then walks the TLVs from where the walk stands:
 *
 *    auto n = teskrova::notification::open(msg);
 *    auto head = n->profile_header();
 *    for (const teskrova::tlv &t : *n)
 *        if (t.type() == TESK_NOTIF_TLV_MAX_PORTS) use(t.max_ports());
 *    if (n->walk_rc() != 0) ...             // the walk stopped on a failure
 *
 *  Each range-for walks a copy of the position, so it can be repeated. A
 *  walk ends at the last TLV, or at a TLV that cannot be read, whose code
 *  walk_rc() then gives. The message stays the caller's; the view must not
 *  outlive it. */
class notification {
  public:
    /** Walks the TLVs. The element it shows is its own position: copy a tlv
     *  to keep it past the next step. */
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = tlv;
        using difference_type = std::ptrdiff_t;
        using pointer = const tlv *;
        using reference = const tlv &;

        iterator() noexcept = default;
        const tlv &operator*() const noexcept { return cur_; }
        const tlv *operator->() const noexcept { return &cur_; }
        iterator &operator++() noexcept {
            step();
            return *this;
        }
        void operator++(int) noexcept { step(); }
        friend bool operator==(const iterator &i, std::default_sentinel_t) noexcept { return i.done_; }

      private:
        friend class notification;
        iterator(const notification *n, const tesk_notif_iter &it) noexcept : n_(n), cur_(0, it), done_(false) {
            n_->walk_rc_ = 0;
            step();
        }
        void step() noexcept {
            const tesk_rc rc = tesk_iter_get_next_type(&cur_.it_, &cur_.type_);
            if (rc == 0)
                return;
            done_ = true;
            n_->walk_rc_ = rc == TESK_ERR_TLV ? 0 : rc;
        }

        const notification *n_ = nullptr;
        tlv cur_{0, tesk_notif_iter{}};
        bool done_ = true;
    };

    /** Opens a received message (tesk_get_notif_iter()). */
    static result<notification> open(const nubo_msg *msg) noexcept {
        notification n;
        const tesk_rc rc = tesk_get_notif_iter(msg, &n.it_);
        if (rc != 0)
            return result<notification>::failure(rc);
        return n;
    }

    /** The header of a profile notification (identifier, name, type); the
     *  walk then continues after it. */
    result<tesk_profile_summary> profile_header() noexcept {
        return result<tesk_profile_summary>::build(
            [this](tesk_profile_summary &s) { return tesk_iter_get_profile_info(&it_, &s); });
    }
    /** The header of a command notification (name, command, number). */
    result<tesk_cmd_info> command_header() noexcept {
        return result<tesk_cmd_info>::build([this](tesk_cmd_info &c) { return tesk_iter_get_cmd_info(&it_, &c); });
    }

    iterator begin() const noexcept { return iterator(this, it_); }
    std::default_sentinel_t end() const noexcept { return {}; }
    /** 0 when the last walk went to the end, else the code it stopped on. */
    tesk_rc walk_rc() const noexcept { return walk_rc_; }
    /** The C iterator, for the C calls. */
    const tesk_notif_iter &c_iter() const noexcept { return it_; }

  private:
    notification() noexcept = default;

    tesk_notif_iter it_{};
    mutable tesk_rc walk_rc_ = 0;
};

/** Decodes an update/delete notice. Fields without their TLV are zero and
 *  empty. */
inline result<tesk_update_delete_info> update_delete(const nubo_msg *msg) noexcept {
    // Built value-initialised: all zero before the decoder writes.
    return result<tesk_update_delete_info>::build(
        [msg](tesk_update_delete_info &info) { return tesk_parse_update_delete_rova_notification(msg, &info); });
}

} // namespace teskrova

#endif // TESKROVA_HPP
