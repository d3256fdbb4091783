// SPDX-License-Identifier: Apache-2.0
/*
 * teskrova.hpp - a typed C++20 interface over teskrova.h.
 *
 * Header-only: every function here is an inline call of the C functions, so
 * the library exports nothing for it. Nothing throws: it works with
 * exceptions off (-fno-exceptions), as the library itself is built. One
 * header, longer than a source file may be, so that a consumer includes one
 * file; its sections follow teskrova.h's.
 *
 * The one rule for "absent"
 * -------------------------
 * Every query answers with a teskrova::result<T>, which is one of three:
 *
 *   has_value()  the answer is stored: *r, r->..., r.value_or(x)
 *   absent()     nothing is stored to answer with. For a setting of a
 *                profile that is both "the profile is stored but the
 *                setting is not configured" and "the profile is not
 *                stored"; for a profile, interface or name lookup "not
 *                stored". Not a failure: rc() is 0.
 *   failed()     the call failed: rc() is the code, text() its text.
 *
 * How the C codes map: ROVA_ERR_NO_KEY from a read (the profile read that
 * every setting query starts with, a profile, name or interface read) is
 * "not stored", so absent(); a metadata buffer that holds no TLV
 * (TESK_ERR_TLV from tesk_cmd_metadata_u32() / _vlan_ranges(): a command
 * stored without a value) is "not configured", so absent(); every other
 * non-zero code is failed(). The C calls that answer "not stored" with 0
 * (a null metadata buffer, an empty list) are absent() or an empty list
 * here. The command families' accessors and teskrova::setting() all
 * follow this rule; a list (profiles(), interfaces(), commands()) is
 * absent only where its C call says "not stored" (commands() of a profile
 * that is not stored).
 *
 *   auto mtu = teskrova::mtu(profile_id);
 *   if (mtu.failed())
 *       log("mtu: %s", mtu.text());          // a failure
 *   else
 *       use(mtu.value_or(1500));             // stored, or the default
 *
 * Blocks the library allocates for the caller (metadata buffers, profile,
 * interface and command lists) are held by move-only owners that release
 * them with the matching function. Notifications are read through
 * teskrova::notification; teskrova::kind() says which decoder a message is
 * for. The command families (their front-end names, value forms and
 * accessors) are listed once, in teskrova::families.
 *
 * The rules of teskrova.h hold: which calls may run on several threads at
 * once is its table (with logging through set_log() or off), and views
 * into a message are valid only while the message is. The live view
 * (teskrova::view) is the exception teskrova.h makes: its lookups and its
 * walk read memory only and may run on any number of threads at once, also
 * while one thread applies; teskrova::follower keeps it in step over a
 * transport.
 */
#ifndef TESKROVA_HPP
#define TESKROVA_HPP

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "teskrova.hpp needs C++20 or later (-std=c++20); C programs include teskrova.h"
#endif

#include <array>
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
#include <variant>
#include <vector>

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

// ---------------------------------------------------------------------------
// Logging
// ---------------------------------------------------------------------------

/** Sends the library's messages to `handler(level, text)` through
 *  tesk_set_log(): `level` is TESK_LOG_TRACE or TESK_LOG_ERROR, `text` a
 *  std::string_view of a buffer of the calling thread, valid during the
 *  call. The handler runs on the thread that logs. It is taken by reference
 *  and must live until clear_log() or the next set_log(); it must not throw
 *  and must not call the library (such a call answers TESK_ERR_BUSY). A
 *  set-up call: make it while no other thread is in the library.
 *  @return 0, or TESK_ERR_BUSY from inside a log handler */
template <typename F> tesk_rc set_log(F &handler) noexcept {
    return tesk_set_log(
        [](uint32_t level, const char *text, void *ctx) {
            (*static_cast<F *>(ctx))(level, std::string_view(text));
        },
        &handler);
}

/** Stops set_log()'s handler (tesk_set_log(nullptr, nullptr)). */
inline tesk_rc clear_log() noexcept {
    return tesk_set_log(nullptr, nullptr);
}

/** Tag of an absent answer: `return teskrova::absent;`. */
struct absent_t {
    explicit constexpr absent_t(int) noexcept {} /**< the one tag is teskrova::absent */
};
inline constexpr absent_t absent{0};

/** A stored value of T, nothing stored (absent), or the non-zero tesk_rc of
 *  a failure. Its size is that of std::optional<T> and a tesk_rc; every
 *  member is inline and noexcept. */
template <typename T> class [[nodiscard]] result {
  public:
    /** A value; an absent result from teskrova::absent. @{ */
    using value_type = T;

    result(T value) noexcept(std::is_nothrow_move_constructible_v<T>) : value_(std::move(value)) {}
    result(absent_t) noexcept {}
    /** @} */
    /** A failure; `rc` must not be 0 (0 gives an absent result). */
    static result failure(tesk_rc rc) noexcept { return result(fail_tag{}, rc); }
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
    /** The same for a read: ROVA_ERR_NO_KEY makes the result absent. */
    template <typename F> static result build_read(F &&fill) noexcept {
        result r = build(std::forward<F>(fill));
        if (r.rc_ == ROVA_ERR_NO_KEY)
            r.rc_ = 0;
        return r;
    }
    /** The answer of a C call's code: 0 the value, ROVA_ERR_NO_KEY absent,
     *  anything else a failure. */
    static result from(tesk_rc rc, T &&value) noexcept {
        if (rc == 0)
            return result(std::move(value));
        return rc == ROVA_ERR_NO_KEY ? result(teskrova::absent) : failure(rc);
    }

    /** True when the result holds a value. @{ */
    bool has_value() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    /** @} */
    /** Nothing stored: neither a value nor a failure. */
    bool absent() const noexcept { return !value_.has_value() && rc_ == 0; }
    bool failed() const noexcept { return rc_ != 0; } /**< a failure, with its code in rc() */
    /** 0 unless failed(), else the failure's code. */
    tesk_rc rc() const noexcept { return rc_; }
    /** The failure's text (0's text when not failed). */
    const char *text() const noexcept { return rc_text(rc_); }

    /** The value; calling these without one ends the process. @{ */
    T &value() &noexcept { return checked(), *value_; }
    const T &value() const &noexcept { return checked(), *value_; }
    T &&value() &&noexcept { return checked(), std::move(*value_); }
    T &operator*() &noexcept { return value(); }
    const T &operator*() const &noexcept { return value(); }
    T &&operator*() &&noexcept { return std::move(*this).value(); }
    T *operator->() noexcept { return &value(); }
    const T *operator->() const noexcept { return &value(); }
    /** @} */

    /** The value, or `fallback` when absent or failed. @{ */
    template <typename U> T value_or(U &&fallback) const & {
        return has_value() ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U> T value_or(U &&fallback) && {
        return has_value() ? std::move(*value_) : static_cast<T>(std::forward<U>(fallback));
    }
    /** @} */
    /** As a std::optional: the value, or empty when absent or failed. @{ */
    std::optional<T> optional() const & { return value_; }
    std::optional<T> optional() &&noexcept { return std::move(value_); }
    /** @} */

  private:
    struct fail_tag {};
    explicit result(std::in_place_t) noexcept : value_(std::in_place) {}
    result(fail_tag, tesk_rc rc) noexcept : rc_(rc) {}
    void checked() const noexcept {
        if (!value_.has_value())
            std::abort();
    }

    std::optional<T> value_;
    tesk_rc rc_ = 0;
};

/** The older name of result; the same type. */
template <typename T> using lookup = result<T>;

namespace detail {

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

    /** The one-word value (tesk_cmd_metadata_u32()); absent when the buffer
     *  holds no TLV (TESK_ERR_TLV: a command stored without a value). */
    result<uint32_t> u32() const noexcept {
        uint32_t v = 0;
        const tesk_rc rc = tesk_cmd_metadata_u32(get(), &v);
        if (rc == 0)
            return v;
        return rc == TESK_ERR_TLV ? result<uint32_t>(absent) : result<uint32_t>::failure(rc);
    }
};

/** A list of the library's records as a contiguous range. */
template <typename List, typename Elem, tesk_rc (*Free)(List *)> class basic_list : public detail::block<List, Free> {
  public:
    /** The range of the list's records: count, elements, iteration (none for an empty owner). @{ */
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
    /** @} */

  private:
    static const Elem *elems(const tesk_profile_list *l) noexcept { return l->members; }
    static const Elem *elems(const tesk_ifindex_list *l) noexcept { return l->if_index; }
};

/** Profiles (identifier, name, stored type), from tesk_get_profilelist(). */
using profile_list = basic_list<tesk_profile_list, tesk_profile_summary, tesk_free_profilelist>;
/** Interface indexes in host form, from tesk_get_profile_ifindexlist(). */
using interface_list = basic_list<tesk_ifindex_list, uint32_t, tesk_free_profile_ifindexlist>;

/** VLAN ranges of a trunk command, shown in place: either owning the
 *  metadata buffer of a query, or a view into a command list (valid while
 *  the list is). */
class vlan_ranges {
  public:
    /** The ranges as a contiguous range of tesk_vlan_range. @{ */
    using value_type = tesk_vlan_range;
    using iterator = const tesk_vlan_range *;
    /** @} */

    /** Takes a buffer whose value tesk_cmd_metadata_vlan_ranges() accepts;
     *  absent for a buffer that holds no TLV. */
    static result<vlan_ranges> from(metadata md) noexcept {
        const tesk_vlan_range_value *v = nullptr;
        size_t len = 0;
        const tesk_rc rc = tesk_cmd_metadata_vlan_ranges(md.get(), &v, &len);
        if (rc != 0)
            return rc == TESK_ERR_TLV ? result<vlan_ranges>(absent) : result<vlan_ranges>::failure(rc);
        return vlan_ranges(std::move(md), v, len);
    }
    /** A view of a value the library checked already (a command list's). */
    static vlan_ranges view(const tesk_vlan_range_value *v, size_t len) noexcept {
        return vlan_ranges(metadata(), v, len);
    }

    /** The ranges: count, elements, iteration. @{ */
    size_t size() const noexcept { return value_->range_count; }
    bool empty() const noexcept { return size() == 0; }
    iterator begin() const noexcept { return value_->ranges; }
    iterator end() const noexcept { return value_->ranges + size(); }
    const tesk_vlan_range &operator[](size_t i) const noexcept { return value_->ranges[i]; }
    std::span<const tesk_vlan_range> span() const noexcept { return {value_->ranges, size()}; }
    operator std::span<const tesk_vlan_range>() const noexcept { return span(); }
    /** @} */
    /** The whole value (size, count, ranges) and its length in bytes. @{ */
    const tesk_vlan_range_value &value() const noexcept { return *value_; }
    size_t value_len() const noexcept { return len_; }
    /** @} */

    /** As tesk_vlan_ranges_format(): "1-10,20,100-200". */
    size_t format(char *buf, size_t size) const noexcept { return tesk_vlan_ranges_format(value_, buf, size); }
    /** The same text as a std::string. */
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

/** Profile `id`; absent when no such profile is stored. */
inline result<tesk_profile_info> profile(uint32_t id) noexcept {
    return result<tesk_profile_info>::build_read(
        [id](tesk_profile_info &info) { return tesk_get_profile(static_cast<int32_t>(id), &info); });
}

/** The identifier of the profile named `name`; absent when there is none. */
inline result<uint32_t> profile_id(std::string_view name) noexcept {
    const detail::c_name n(name);
    if (!n.valid)
        return absent;
    uint32_t id = 0;
    const tesk_rc rc = tesk_get_profile_id(n.text, &id);
    return result<uint32_t>::from(rc, std::move(id));
}

/** The profile named `name`; absent when there is none. A name longer than
 *  127 characters or holding a NUL names no stored profile. */
inline result<tesk_profile_info> profile(std::string_view name) noexcept {
    const detail::c_name n(name);
    if (!n.valid)
        return absent;
    return result<tesk_profile_info>::build_read(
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

/** Every stored profile, the hidden types included, each with its stored
 *  type (tesk_get_all_profiles(): a failed store step is failed()). */
inline result<profile_list> all_profiles() noexcept {
    tesk_profile_list *l = nullptr;
    const tesk_rc rc = tesk_get_all_profiles(&l);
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

/** A copy of the record of interface `if_index` (host form); absent when
 *  the interface is not stored. */
inline result<tesk_intf_info> interface(uint32_t if_index) noexcept {
    return result<tesk_intf_info>::build_read(
        [if_index](tesk_intf_info &record) { return tesk_get_intf_r(if_index, &record); });
}

/** The profile bound to interface `if_index`; absent when the interface is
 *  not stored. */
inline result<uint32_t> interface_profile(uint32_t if_index) noexcept {
    uint32_t id = 0;
    const tesk_rc rc = tesk_get_if_profile(if_index, &id);
    return result<uint32_t>::from(rc, std::move(id));
}

// ---------------------------------------------------------------------------
// The command families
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

/** The command families a front end shows and loads, in this order. */
enum class family : uint8_t {
    switchport_mode,
    trunk_allowed_vlans,
    trunk_native_vlan,
    access_vlan,
    pvlan_trunk_allowed_vlans,
    pvlan_trunk_native_vlan,
    mtu,
    shutdown,
    arbo_service_port,
};

/** What a family's setting is. */
enum class value_form : uint8_t {
    mode,        // a switchport mode word (uint32_t)
    vlan_ranges, // VLAN ranges (teskrova::vlan_ranges)
    vlan,        // one VLAN (uint32_t)
    number,      // one number (uint32_t)
    shutdown,    // teskrova::shutdown_state
    arbo,        // teskrova::arbo_state
};

/** One family: its one front-end name (the key of the configuration
 *  format, the name `teskrova show` and `dump` print, the accessor's name
 *  here), its value form and, for the families read through a metadata
 *  buffer, the C query. */
struct family_info {
    family id;                           /**< the family */
    std::string_view name;               /**< its front-end name */
    value_form form;                     /**< the form of its value */
    tesk_rc (*query)(uint32_t, void **); /**< its C query; null for shutdown and arbo */
};

/** The table of the command families: the one place that names them for
 *  every front end. The stored names stay the library's own. */
inline constexpr family_info families[] = {
    {family::switchport_mode, "switchport_mode", value_form::mode, tesk_get_switchport_mode},
    {family::trunk_allowed_vlans, "trunk_allowed_vlans", value_form::vlan_ranges, tesk_get_trunk_allowed_vlans},
    {family::trunk_native_vlan, "trunk_native_vlan", value_form::vlan, tesk_get_trunk_native_vlans},
    {family::access_vlan, "access_vlan", value_form::vlan, tesk_get_switchport_access_vlan},
    {family::pvlan_trunk_allowed_vlans, "pvlan_trunk_allowed_vlans", value_form::vlan_ranges,
     tesk_get_pvlan_trunk_allowed_vlans},
    {family::pvlan_trunk_native_vlan, "pvlan_trunk_native_vlan", value_form::vlan, tesk_get_pvlan_trunk_native_vlan},
    {family::mtu, "mtu", value_form::number, tesk_get_config_if_mtu},
    {family::shutdown, "shutdown", value_form::shutdown, nullptr},
    {family::arbo_service_port, "arbo_service_port", value_form::arbo, nullptr},
};

/** The table's entry of `f`. */
constexpr const family_info &describe(family f) noexcept {
    return families[static_cast<size_t>(f)];
}
/** The family of a front-end name, or none. */
constexpr std::optional<family> family_named(std::string_view name) noexcept {
    for (const family_info &f : families)
        if (f.name == name)
            return f.id;
    return std::nullopt;
}

namespace detail {

constexpr bool families_in_order() noexcept {
    for (size_t i = 0; i < std::size(families); ++i)
        if (static_cast<size_t>(families[i].id) != i)
            return false;
    return true;
}
static_assert(families_in_order(), "families: one entry per family, in the enum's order");

// A metadata query: the call's failure, its buffer, or absent (no buffer:
// not configured; the profile not stored).
inline result<metadata> query(family f, uint32_t id) noexcept {
    void *md = nullptr;
    const tesk_rc rc = describe(f).query(id, &md);
    if (rc != 0)
        return result<metadata>::from(rc, metadata());
    if (md == nullptr)
        return absent;
    return metadata(md);
}

inline result<uint32_t> word(family f, uint32_t id) noexcept {
    auto md = query(f, id);
    if (!md)
        return md.failed() ? result<uint32_t>::failure(md.rc()) : result<uint32_t>(absent);
    return md->u32();
}

inline result<vlan_ranges> ranges(family f, uint32_t id) noexcept {
    auto md = query(f, id);
    if (!md)
        return md.failed() ? result<vlan_ranges>::failure(md.rc()) : result<vlan_ranges>(absent);
    return vlan_ranges::from(std::move(*md));
}

} // namespace detail

/** The switchport mode's stored word. */
inline result<uint32_t> switchport_mode(uint32_t profile_id) noexcept {
    return detail::word(family::switchport_mode, profile_id);
}
/** The trunk's allowed VLAN ranges. */
inline result<vlan_ranges> trunk_allowed_vlans(uint32_t profile_id) noexcept {
    return detail::ranges(family::trunk_allowed_vlans, profile_id);
}
/** The trunk's native VLAN. */
inline result<uint32_t> trunk_native_vlan(uint32_t profile_id) noexcept {
    return detail::word(family::trunk_native_vlan, profile_id);
}
/** The access VLAN. */
inline result<uint32_t> access_vlan(uint32_t profile_id) noexcept {
    return detail::word(family::access_vlan, profile_id);
}
/** The private-VLAN trunk's allowed VLAN ranges. */
inline result<vlan_ranges> pvlan_trunk_allowed_vlans(uint32_t profile_id) noexcept {
    return detail::ranges(family::pvlan_trunk_allowed_vlans, profile_id);
}
/** The private-VLAN trunk's native VLAN. */
inline result<uint32_t> pvlan_trunk_native_vlan(uint32_t profile_id) noexcept {
    return detail::word(family::pvlan_trunk_native_vlan, profile_id);
}
/** The MTU. */
inline result<uint32_t> mtu(uint32_t profile_id) noexcept {
    return detail::word(family::mtu, profile_id);
}

/** The shutdown command: absent when none is stored (or its text is neither
 *  "shutdown" nor "no shutdown"), or the profile is not. */
inline result<shutdown_state> shutdown(uint32_t profile_id) noexcept {
    uint32_t s = TESK_SHUT_NONE;
    const tesk_rc rc = tesk_get_profile_shutdown_cmd(profile_id, &s);
    if (rc != 0)
        return result<shutdown_state>::from(rc, shutdown_state{});
    if (s != TESK_SHUT_SHUTDOWN && s != TESK_SHUT_NO_SHUTDOWN)
        return absent;
    return static_cast<shutdown_state>(s);
}

/** The arbo service port command: absent when it is not stored, or the
 *  profile is not. The C call's TESK_ERR_ARBO_SET is the answer
 *  arbo_state::set here, not a failure. */
inline result<arbo_state> arbo_service_port(uint32_t profile_id) noexcept {
    uint32_t flag = 1;
    const tesk_rc rc = tesk_get_arbo_config(profile_id, 0, &flag);
    if (rc == TESK_ERR_ARBO_SET)
        return arbo_state::set;
    if (rc != 0)
        return result<arbo_state>::from(rc, arbo_state{});
    if (flag == 0)
        return arbo_state::no_form;
    return absent;
}

/** Any family's setting, as its accessor gives it. */
using setting_value = std::variant<uint32_t, vlan_ranges, shutdown_state, arbo_state>;

/** The setting of family `f` of a profile, under the rule for "absent":
 *  for a front end that walks teskrova::families. The alternative held
 *  follows the family's value form. */
inline result<setting_value> setting(family f, uint32_t profile_id) noexcept {
    const auto pass = [](auto &&r) -> result<setting_value> {
        if (r)
            return setting_value(std::move(*r));
        return r.failed() ? result<setting_value>::failure(r.rc()) : result<setting_value>(absent);
    };
    switch (describe(f).form) {
    case value_form::vlan_ranges:
        return pass(detail::ranges(f, profile_id));
    case value_form::shutdown:
        return pass(shutdown(profile_id));
    case value_form::arbo:
        return pass(arbo_service_port(profile_id));
    default:
        return pass(detail::word(f, profile_id));
    }
}

// ---------------------------------------------------------------------------
// A profile's commands
// ---------------------------------------------------------------------------

/** One value TLV of a listed command, valid while its list is. Numbers of
 *  the known types are in host order. */
class command_value {
  public:
    uint16_t type() const noexcept { return v_->type; } /**< the TLV's type */
    /** The value's bytes, as listed. */
    std::span<const unsigned char> bytes() const noexcept {
        return {static_cast<const unsigned char *>(TESK_CMD_VALUE_DATA(l_, v_)), v_->len};
    }
    /** The word of a TESK_TLV_CMD_U32 value; absent for another type. */
    std::optional<uint32_t> u32() const noexcept {
        if (v_->type != TESK_TLV_CMD_U32)
            return std::nullopt;
        uint32_t w = 0;
        std::memcpy(&w, TESK_CMD_VALUE_DATA(l_, v_), sizeof w);
        return w;
    }
    /** The ranges of a TESK_TLV_CMD_VLAN_RANGES value; absent for another
     *  type. */
    std::optional<vlan_ranges> ranges() const noexcept {
        if (v_->type != TESK_TLV_CMD_VLAN_RANGES)
            return std::nullopt;
        return vlan_ranges::view(static_cast<const tesk_vlan_range_value *>(TESK_CMD_VALUE_DATA(l_, v_)), v_->len);
    }

  private:
    friend class command;
    command_value(const tesk_cmd_list *l, const tesk_cmd_value *v) noexcept : l_(l), v_(v) {}
    const tesk_cmd_list *l_;
    const tesk_cmd_value *v_;
};

/** One listed command, valid while its list is. */
class command {
  public:
    /** The command's fields: its profile, stored name, text, NO form, and its value TLVs (value(i) for i below
     * value_count()). @{ */
    uint32_t profile_id() const noexcept { return e_->profile_id; }
    std::string_view name() const noexcept { return text(e_->name); }
    std::string_view cmd() const noexcept { return text(e_->cmd); }
    bool no_form() const noexcept { return e_->no_form != 0; }
    size_t value_count() const noexcept { return e_->value_count; }
    command_value value(size_t i) const noexcept { return {l_, TESK_CMD_ENTRY_VALUES(l_, e_) + i}; }
    /** @} */
    /** The first value of `type`, if any. */
    std::optional<command_value> find(uint16_t type) const noexcept {
        for (size_t i = 0; i < value_count(); ++i)
            if (value(i).type() == type)
                return value(i);
        return std::nullopt;
    }
    const tesk_cmd_entry &entry() const noexcept { return *e_; } /**< the C record */

  private:
    friend class command_range;
    command(const tesk_cmd_list *l, const tesk_cmd_entry *e) noexcept : l_(l), e_(e) {}
    const tesk_cmd_list *l_;
    const tesk_cmd_entry *e_;
};

/** The commands of a tesk_cmd_list the caller keeps (a view entry's, a
 *  command list's), a range of teskrova::command in key order (by stored
 *  name, then profile). Owns nothing: valid while the list is. */
class command_range {
  public:
    /** A forward iterator over the list's commands. */
    class iterator {
      public:
        /** The iterator's types and steps, as a forward iterator's. @{ */
        using iterator_category = std::forward_iterator_tag;
        using value_type = command;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = command;

        iterator() noexcept = default;
        command operator*() const noexcept { return {l_, l_->entries + i_}; }
        iterator &operator++() noexcept {
            ++i_;
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator t = *this;
            ++i_;
            return t;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept { return a.i_ == b.i_; }
        /** @} */

      private:
        friend class command_range;
        iterator(const tesk_cmd_list *l, size_t i) noexcept : l_(l), i_(i) {}
        const tesk_cmd_list *l_ = nullptr;
        size_t i_ = 0;
    };

    /** The commands of `l` (null: none). */
    explicit command_range(const tesk_cmd_list *l = nullptr) noexcept : l_(l) {}

    /** The number of commands listed. @{ */
    size_t size() const noexcept { return l_ != nullptr ? l_->count : 0; }
    bool empty() const noexcept { return size() == 0; }
    /** @} */
    /** Records passed over as too short or garbled. */
    uint32_t skipped() const noexcept { return l_ != nullptr ? l_->skipped : 0; }
    /** The commands, in key order. @{ */
    iterator begin() const noexcept { return {l_, 0}; }
    iterator end() const noexcept { return {l_, size()}; }
    command operator[](size_t i) const noexcept { return {l_, l_->entries + i}; }
    /** @} */
    const tesk_cmd_list *get() const noexcept { return l_; } /**< the C list */

  private:
    const tesk_cmd_list *l_;
};

/** The commands of tesk_get_profile_cmds(), tesk_get_range_cmds() or tesk_get_all_cmds(), owned: a
 *  range of teskrova::command in key order (by stored name, then profile). */
class command_list : public detail::block<tesk_cmd_list, tesk_free_cmd_list> {
  public:
    using block::block;
    using iterator = command_range::iterator; /**< a forward iterator over the list's commands */

    /** The list as a range that owns nothing. */
    command_range range() const noexcept { return command_range(get()); }
    /** The number of commands listed; empty for an empty owner. @{ */
    size_t size() const noexcept { return range().size(); }
    bool empty() const noexcept { return size() == 0; }
    /** @} */
    /** Records passed over as too short or garbled. */
    uint32_t skipped() const noexcept { return range().skipped(); }
    /** The commands, in key order. @{ */
    iterator begin() const noexcept { return range().begin(); }
    iterator end() const noexcept { return range().end(); }
    command operator[](size_t i) const noexcept { return range()[i]; }
    /** @} */
};

/** Every command stored for profile `profile_id` (tesk_get_profile_cmds());
 *  absent when the profile is not stored. */
inline result<command_list> commands(uint32_t profile_id) noexcept {
    tesk_cmd_list *l = nullptr;
    const tesk_rc rc = tesk_get_profile_cmds(profile_id, &l);
    return result<command_list>::from(rc, command_list(l));
}

namespace detail {
// A command list a walk made, owned; any code is the walk's failure.
inline result<command_list> walked_commands(tesk_rc rc, tesk_cmd_list *l) noexcept {
    if (rc != 0)
        return result<command_list>::failure(rc);
    return command_list(l);
}
} // namespace detail

/** Every command of every profile, in one walk (tesk_get_all_cmds()). */
inline result<command_list> all_commands() noexcept {
    tesk_cmd_list *l = nullptr;
    const tesk_rc rc = tesk_get_all_cmds(&l);
    return detail::walked_commands(rc, l);
}

/** The commands of every profile from `first_id` to `last_id`, stored or
 *  not, in key order (tesk_get_range_cmds()). */
inline result<command_list> range_commands(uint32_t first_id, uint32_t last_id) noexcept {
    tesk_cmd_list *l = nullptr;
    const tesk_rc rc = tesk_get_range_cmds(first_id, last_id, &l);
    return detail::walked_commands(rc, l);
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

/** What a received message is (tesk_get_notif_kind()). */
enum class notif_kind : uint32_t {
    unknown = TESK_NOTIF_KIND_UNKNOWN,
    profile = TESK_NOTIF_KIND_PROFILE,
    command = TESK_NOTIF_KIND_COMMAND,
    update_delete = TESK_NOTIF_KIND_UPDATE_DELETE,
};

/** The kind of `msg`: which decoder takes it; unknown for a null message. */
inline notif_kind kind(const nubo_msg *msg) noexcept {
    uint32_t k = TESK_NOTIF_KIND_UNKNOWN;
    if (tesk_get_notif_kind(msg, &k) != 0)
        return notif_kind::unknown;
    return static_cast<notif_kind>(k);
}

/** A 128-byte text as the decoders write it, always terminated. */
struct fixed_text {
    fixed_text() noexcept {}                                                    // left for the decoder to fill
    char data[TESK_NAME_SIZE];                                                  /**< the text and its NUL */
    std::string_view view() const noexcept { return detail::field_view(data); } /**< the text */
    const char *c_str() const noexcept { return data; }                         /**< the text, terminated */
};

/** One TLV of a notification: its type, its value, and the decoders of the
 *  attributes. Each decoder refuses a TLV of another type than its own
 *  (TESK_ERR_BAD_MESSAGE), and a value too short for what it reads. Valid
 *  while the message is. */
class tlv {
  public:
    uint16_t type() const noexcept { return type_; } /**< the TLV's type */
    /** The value's bytes (none for a TLV without a value). */
    std::span<const unsigned char> bytes() const noexcept {
        return {static_cast<const unsigned char *>(it_.value), it_.value != nullptr ? it_.value_len : size_t{0}};
    }

    /** The attribute of a TESK_NOTIF_TLV_DESCRIPTION, _MAX_PORTS, _MIN_PORTS, _SUPER_PROFILE or _STATE TLV, by its
     * parser. @{ */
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
    /** @} */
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
 *    tesk_rc walk = 0;
 *    for (const teskrova::tlv &t : n->tlvs(walk))
 *        if (t.type() == TESK_NOTIF_TLV_MAX_PORTS) use(t.max_ports());
 *    if (walk != 0) ...                     // the walk stopped on a failure
 *
 *  Each walk steps a copy of the position, so it can be repeated. A walk
 *  ends at the last TLV, or at a TLV that cannot be read: its iterator then
 *  holds the code (iterator::rc()), and a walk of tlvs(status) writes it to
 *  the caller's `status` (0 at a normal end). Neither the iterator nor the
 *  range writes into the notification, so a walk may outlive a moved-from
 *  or temporary range. The message stays the caller's; the view must not
 *  outlive it. */
class notification {
  public:
    /** Walks the TLVs. The element it shows is its own position: copy a tlv
     *  to keep it past the next step. */
    class iterator {
      public:
        /** The iterator's types and steps, as an input iterator's; it equals the sentinel at the end. @{ */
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
        /** @} */
        /** 0 while walking and at a normal end, else the code the walk
         *  stopped on. */
        tesk_rc rc() const noexcept { return rc_; }

      private:
        friend class notification;
        iterator(const tesk_notif_iter &it, tesk_rc *status) noexcept : cur_(0, it), done_(false), status_(status) {
            if (status_ != nullptr)
                *status_ = 0;
            step();
        }
        void step() noexcept {
            const tesk_rc rc = tesk_iter_next(&cur_.it_, &cur_.type_);
            if (rc == 0)
                return;
            done_ = true;
            rc_ = rc == TESK_ITER_END ? 0 : rc;
            if (status_ != nullptr)
                *status_ = rc_;
        }

        tlv cur_{0, tesk_notif_iter{}};
        bool done_ = true;
        tesk_rc rc_ = 0;
        tesk_rc *status_ = nullptr; // the caller's, for tlvs(status)
    };

    /** A walk whose end status goes to the caller's variable. */
    class walk {
      public:
        /** The TLVs, as a range. @{ */
        iterator begin() const noexcept { return iterator(it_, status_); }
        std::default_sentinel_t end() const noexcept { return {}; }
        /** @} */

      private:
        friend class notification;
        walk(const tesk_notif_iter &it, tesk_rc *status) noexcept : it_(it), status_(status) {}
        tesk_notif_iter it_;
        tesk_rc *status_;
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

    /** The TLVs from where the walk stands; the end status is lost (use
     *  tlvs(status), or the iterator's rc()). */
    iterator begin() const noexcept { return iterator(it_, nullptr); }
    std::default_sentinel_t end() const noexcept { return {}; } /**< the end of the walk */
    /** The TLVs from where the walk stands; `status` receives 0 at a normal
     *  end, else the code the walk stopped on. */
    walk tlvs(tesk_rc &status) const noexcept { return walk(it_, &status); }
    /** The C iterator, for the C calls. */
    const tesk_notif_iter &c_iter() const noexcept { return it_; }

  private:
    notification() noexcept = default;

    tesk_notif_iter it_{};
};

/** Decodes a whole profile notification (tesk_decode_profile_notification()). */
inline result<tesk_profile_notification> decode_profile(const nubo_msg *msg) noexcept {
    tesk_profile_notification n;
    const tesk_rc rc = tesk_decode_profile_notification(msg, &n);
    if (rc != 0)
        return result<tesk_profile_notification>::failure(rc);
    return n;
}

/** Decodes an update/delete notice and what it carried
 *  (tesk_decode_update_delete_notification()): `present` holds
 *  TESK_NOTICE_HAS_PROFILE_ID and TESK_NOTICE_HAS_CMD for the fields the
 *  notice carried; the others are zero and empty. */
inline result<tesk_update_delete_notice> update_delete_notice(const nubo_msg *msg) noexcept {
    return result<tesk_update_delete_notice>::build(
        [msg](tesk_update_delete_notice &n) { return tesk_decode_update_delete_notification(msg, &n); });
}

/** Decodes an update/delete notice. Fields without their TLV are zero and
 *  empty (update_delete_notice() says which those are). */
inline result<tesk_update_delete_info> update_delete(const nubo_msg *msg) noexcept {
    // Built value-initialised: all zero before the decoder writes.
    return result<tesk_update_delete_info>::build(
        [msg](tesk_update_delete_info &info) { return tesk_parse_update_delete_rova_notification(msg, &info); });
}

// ---------------------------------------------------------------------------
// The live view
// ---------------------------------------------------------------------------

/** The fields of a view entry, read in place (teskrova::view_entry holds
 *  one; a walk of view::entries() shows them). Valid while the entry is
 *  held. */
class view_entry_ref {
  public:
    /** An entry the caller holds (null: none). */
    explicit view_entry_ref(const tesk_view_entry *e = nullptr) noexcept : e_(e) {}

    const tesk_view_entry *get() const noexcept { return e_; }          /**< the C entry */
    const tesk_view_entry *operator->() const noexcept { return e_; }   /**< its fields */
    const tesk_profile_info &info() const noexcept { return e_->info; } /**< as tesk_get_profile() reads it */
    /** The profile's identifier, name, and type as stored (12, 14, 9 unchanged). @{ */
    uint32_t profile_id() const noexcept { return e_->info.profile_id; }
    std::string_view name() const noexcept { return text(e_->info.name); }
    uint32_t stored_type() const noexcept { return e_->stored_type; }
    /** @} */
    /** The bound interfaces (host form), in stored order. */
    std::span<const uint32_t> interfaces() const noexcept { return {e_->if_indexes, e_->if_count}; }
    /** The profile's commands, as tesk_get_profile_cmds() lists them. */
    command_range commands() const noexcept { return command_range(e_->cmds); }

  protected:
    const tesk_view_entry *e_; /**< the entry read (not held here) */
};

/** One held entry of a live view: it stays valid and whole, whatever is
 *  applied meanwhile, until this object (and every copy) is gone. Copying
 *  takes one more hold (tesk_view_hold()); moving takes none. */
class view_entry : public view_entry_ref {
  public:
    view_entry() noexcept = default;
    /** Adopts a hold the caller took (a lookup's). */
    static view_entry adopt(const tesk_view_entry *e) noexcept { return view_entry(e); }
    /** Takes a hold of its own of an entry the caller sees (a change's). */
    static view_entry hold(const tesk_view_entry *e) noexcept {
        tesk_view_hold(e);
        return view_entry(e);
    }
    /** Copies and moves; each copy is one hold. @{ */
    view_entry(const view_entry &o) noexcept : view_entry_ref(o.e_) { tesk_view_hold(e_); }
    view_entry(view_entry &&o) noexcept : view_entry_ref(std::exchange(o.e_, nullptr)) {}
    view_entry &operator=(view_entry o) noexcept {
        std::swap(e_, o.e_);
        return *this;
    }
    ~view_entry() { tesk_view_release(e_); }
    /** @} */
    explicit operator bool() const noexcept { return e_ != nullptr; } /**< holds an entry */

  private:
    explicit view_entry(const tesk_view_entry *e) noexcept : view_entry_ref(e) {}
};

/** What a change of a view did. */
enum class change_kind : uint32_t {
    added = TESK_VIEW_ADDED,     // a profile not held before
    changed = TESK_VIEW_CHANGED, // a held profile, with other contents
    removed = TESK_VIEW_REMOVED, // a held profile no longer stored
};

/** One change of an apply or a resync, with both entries held (the old one
 *  empty for an added profile, the new one for a removed profile). */
struct view_change {
    change_kind kind;      /**< added, changed or removed */
    uint32_t parts;        /**< TESK_VIEW_PART_* bits: what changed */
    uint32_t profile_id;   /**< the profile */
    view_entry old_entry;  /**< before */
    view_entry new_entry;  /**< after */

    /** The change of the C record, with holds of its own. */
    static view_change of(const tesk_view_change &c) noexcept {
        return {static_cast<change_kind>(c.kind), c.parts, c.profile_id, view_entry::hold(c.old_entry),
                view_entry::hold(c.new_entry)};
    }
};

/** Every entry of a view at one moment, held, by ascending profile id: a
 *  range of teskrova::view_entry_ref (tesk_view_entries()). */
class view_entries {
  public:
    /** The walk's iterator: a view_entry_ref per entry. */
    class iterator {
      public:
        /** The iterator's types and steps, as a forward iterator's. @{ */
        using iterator_category = std::forward_iterator_tag;
        using value_type = view_entry_ref;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = view_entry_ref;

        iterator() noexcept = default;
        view_entry_ref operator*() const noexcept { return view_entry_ref(*p_); }
        iterator &operator++() noexcept {
            ++p_;
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator t = *this;
            ++p_;
            return t;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept { return a.p_ == b.p_; }
        /** @} */

      private:
        friend class view_entries;
        explicit iterator(const tesk_view_entry *const *p) noexcept : p_(p) {}
        const tesk_view_entry *const *p_ = nullptr;
    };

    /** Owns a list of tesk_view_entries() (null: none). Move-only. @{ */
    explicit view_entries(tesk_view_entry_list *l = nullptr) noexcept : l_(l) {}
    view_entries(view_entries &&o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
    view_entries &operator=(view_entries &&o) noexcept {
        std::swap(l_, o.l_);
        return *this;
    }
    view_entries(const view_entries &) = delete;
    view_entries &operator=(const view_entries &) = delete;
    ~view_entries() { tesk_view_free_entries(l_); }
    /** @} */

    /** The entries: count and walk. @{ */
    size_t size() const noexcept { return l_ != nullptr ? l_->count : 0; }
    bool empty() const noexcept { return size() == 0; }
    iterator begin() const noexcept { return iterator(l_ != nullptr ? l_->entries : nullptr); }
    iterator end() const noexcept { return iterator(l_ != nullptr ? l_->entries + l_->count : nullptr); }
    view_entry_ref operator[](size_t i) const noexcept { return view_entry_ref(l_->entries[i]); }
    /** @} */

  private:
    tesk_view_entry_list *l_;
};

/** A live view (tesk_view_*): every stored profile in memory, kept in step
 *  by the notifications the caller applies. Subscribe first, then open it
 *  (teskrova.h says why). Open, apply and resync are library calls (one
 *  caller at a time); the lookups and the walk may run on any number of
 *  threads at once, also while one thread applies. Move-only; closed with
 *  its last owner (entries still held stay valid).
 *
 *    auto v = teskrova::view::open();
 *    v->apply(msg, [](const teskrova::view_change &c) { ... });
 *    if (auto e = v->get(10)) use(e->name(), e->interfaces());
 */
class view {
  public:
    /** Reads every stored profile (tesk_view_open()). */
    static result<view> open() noexcept {
        tesk_view *v = nullptr;
        const tesk_rc rc = tesk_view_open(&v);
        if (rc != 0)
            return result<view>::failure(rc);
        return view(v);
    }
    /** Moves; the view is closed with its last owner. @{ */
    view(view &&o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
    view &operator=(view &&o) noexcept {
        std::swap(v_, o.v_);
        return *this;
    }
    view(const view &) = delete;
    view &operator=(const view &) = delete;
    ~view() { tesk_view_close(v_); }
    /** @} */

    /** Applies one received notification (tesk_view_apply()): `on_change`
     *  is called with each change as a teskrova::view_change, after the
     *  view holds it; it may look the view up, but not apply, resync or
     *  close it. Returns 0, or the C call's code (the view is unchanged;
     *  TESK_ERR_BAD_MESSAGE for a message that is no notification, any
     *  other failure is a reason to resync later). */
    template <typename F> tesk_rc apply(const nubo_msg *msg, F &&on_change) noexcept {
        return tesk_view_apply(v_, msg, &view::deliver<F>, context(on_change));
    }
    /** The same, the changes returned in their order. */
    result<std::vector<view_change>> apply(const nubo_msg *msg) {
        return collected([&](auto &&fn) { return apply(msg, fn); });
    }
    /** Reads everything again and reports the differences
     *  (tesk_view_resync()); returns as apply(). */
    template <typename F> tesk_rc resync(F &&on_change) noexcept {
        return tesk_view_resync(v_, &view::deliver<F>, context(on_change));
    }
    /** The same, the changes returned in their order. */
    result<std::vector<view_change>> resync() {
        return collected([&](auto &&fn) { return resync(fn); });
    }

    /** Lookups from memory, each answering a held entry; absent when the
     *  view holds no such profile. A name longer than 127 characters or
     *  holding a NUL names none. @{ */
    result<view_entry> get(uint32_t profile_id) const noexcept {
        return looked_up([&](const tesk_view_entry **e) { return tesk_view_get(v_, profile_id, e); });
    }
    result<view_entry> get(std::string_view name) const noexcept {
        const detail::c_name n(name);
        if (!n.valid)
            return absent;
        return looked_up([&](const tesk_view_entry **e) { return tesk_view_get_by_name(v_, n.text, e); });
    }
    result<view_entry> by_if_index(uint32_t if_index) const noexcept {
        return looked_up([&](const tesk_view_entry **e) { return tesk_view_get_by_if_index(v_, if_index, e); });
    }
    /** @} */
    /** Every entry at one moment, held, by ascending profile id. Keep the
     *  result while walking it (`const auto all = v.entries(); for (auto e
     *  : *all)`): a walk of `*v.entries()` outlives its list. */
    result<view_entries> entries() const noexcept {
        tesk_view_entry_list *l = nullptr;
        const tesk_rc rc = tesk_view_entries(v_, &l);
        if (rc != 0)
            return result<view_entries>::failure(rc);
        return view_entries(l);
    }
    /** How many profiles the view holds. */
    size_t size() const noexcept { return tesk_view_count(v_); }
    /** The C view, for the C calls. */
    tesk_view *get() const noexcept { return v_; }

  private:
    explicit view(tesk_view *v) noexcept : v_(v) {}

    template <typename F> static void *context(F &fn) noexcept {
        return const_cast<void *>(static_cast<const void *>(&fn));
    }
    template <typename F> static void deliver(void *ctx, const tesk_view_change *c) noexcept {
        (*static_cast<std::remove_reference_t<F> *>(ctx))(view_change::of(*c));
    }
    template <typename Run> static result<std::vector<view_change>> collected(Run &&run) {
        std::vector<view_change> out;
        const tesk_rc rc = run([&out](view_change &&c) { out.push_back(std::move(c)); });
        if (rc != 0)
            return result<std::vector<view_change>>::failure(rc);
        return out;
    }
    template <typename Get> result<view_entry> looked_up(Get &&lookup) const noexcept {
        const tesk_view_entry *e = nullptr;
        const tesk_rc rc = lookup(&e);
        return result<view_entry>::from(rc, rc == 0 ? view_entry::adopt(e) : view_entry());
    }

    tesk_view *v_;
};

/** A transport's side of following a view: how a message is taken and
 *  released, how the transport tells a gap, and (when the platform has it)
 *  how a resync's reads are made to see one committed state. On the host
 *  stand-in:
 *
 *    teskrova::channel{standin_msg_recv, standin_msg_free, standin_msg_missed,
 *                      standin_msg_behind, standin_msg_catch_up,
 *                      standin_read_begin, standin_read_end}
 */
struct channel {
    nubo_msg *(*receive)(int timeout_ms);  /**< the next message, or null after the timeout */
    void (*release)(nubo_msg *msg);        /**< frees a received message */
    uint32_t (*missed)();                  /**< lost just before the last message received */
    uint32_t (*behind)();                  /**< numbered but not received, asked once the queue is dry */
    void (*catch_up)();                    /**< marks everything numbered so far as seen */
    uint32_t (*read_begin)() = nullptr;    /**< holds one state for the reads that follow (null: none) */
    void (*read_end)() = nullptr;          /**< lets go of it */
};

/** What one step of a follower did. */
enum class follow_step : uint8_t {
    idle,     // nothing arrived and nothing was missed
    applied,  // a notification was applied
    resynced, // the channel told of a gap (or an apply had failed): everything was read again
};

/** Keeps a view exact over a channel: applies what arrives, and resyncs by
 *  itself when the channel tells of a gap (missed before a message, or
 *  behind once the queue has run dry) or an earlier apply failed. The
 *  channel is caught up just before a resync reads, so that what the
 *  resync read is not counted as missed again, and the resync's reads see
 *  one committed state when the channel can hold one. */
class follower {
  public:
    /** Follows `v` through the transport calls of `ch`. */
    follower(view &v, channel ch) noexcept : v_(v), ch_(ch) {}

    /** Waits at most `timeout_ms` for one notification and applies it (or
     *  resyncs), telling `on_change` of each change. A failed apply or
     *  resync is the result's failure, and the next step resyncs;
     *  TESK_ERR_BAD_MESSAGE (a message that is no notification) changes
     *  nothing. */
    template <typename F> result<follow_step> step(int timeout_ms, F &&on_change) noexcept {
        nubo_msg *msg = ch_.receive(timeout_ms);
        if (msg == nullptr && !stale_ && ch_.behind() == 0)
            return follow_step::idle;
        if (msg != nullptr && !stale_ && ch_.missed() == 0) {
            const tesk_rc rc = v_.apply(msg, on_change);
            ch_.release(msg);
            if (rc == 0 || rc == TESK_ERR_BAD_MESSAGE)
                return rc == 0 ? result<follow_step>(follow_step::applied) : result<follow_step>::failure(rc);
            stale_ = true;
            return result<follow_step>::failure(rc);
        }
        // A gap: what the message says is in what the resync reads.
        if (msg != nullptr)
            ch_.release(msg);
        return resync_now(on_change);
    }
  private:
    template <typename F> result<follow_step> resync_now(F &&on_change) noexcept {
        ch_.catch_up();
        tesk_rc rc = ch_.read_begin != nullptr ? ch_.read_begin() : 0;
        if (rc == 0)
            rc = v_.resync(on_change);
        if (ch_.read_begin != nullptr && ch_.read_end != nullptr)
            ch_.read_end();
        stale_ = rc != 0;
        return rc == 0 ? result<follow_step>(follow_step::resynced) : result<follow_step>::failure(rc);
    }

    view &v_;
    channel ch_;
    bool stale_ = false;
};

} // namespace teskrova

#endif // TESKROVA_HPP
