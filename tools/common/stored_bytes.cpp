// SPDX-License-Identifier: Apache-2.0
#include "stored_bytes.h"

#include <algorithm>
#include <cstdint>

#include "json_values.h"

namespace teskrova_tools {

namespace {

// Length of the well-formed UTF-8 character at `s[i]`, 0 when there is none.
size_t char_length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    // ASCII, NUL and control characters included, counts as well-formed here; printable() sorts
    // out the controls itself.
    if (c < 0x80)
        return 1;
    size_t n = 0;
    uint8_t lo = 0x80, hi = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The narrowed second byte keeps out overlong forms (after E0 and F0), UTF-16 surrogates
        // (after ED) and values above U+10FFFF (after F4). E0 80 80 fails because 80 is below A0.
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // The size test must come first, since b() has no bounds check. A character cut off by the end
    // of `s` gives 0.
    if (i + n > s.size() || b(i + 1) < lo || b(i + 1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF)
            return 0;
    return n;
}

constexpr char HEX[] = "0123456789abcdef";

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool is_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = char_length(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string printable(std::string_view s) {
    std::string out;
    out.reserve(std::min(s.size(), QUOTE_MAX + 32));
    size_t i = 0;
    // QUOTE_MAX counts bytes of `s`, not of the output. A character that begins before the limit
    // is taken whole, so `i` may end up to three bytes past it.
    for (; i < s.size() && i < QUOTE_MAX;) {
        const auto c = static_cast<uint8_t>(s[i]);
        const size_t n = char_length(s, i);
        // C1 controls (U+0080-U+009F) are two bytes C2 80-9F.
        const bool control = n == 0 || c < 0x20 || c == 0x7F || (c == 0xC2 && static_cast<uint8_t>(s[i + 1]) < 0xA0);
        // Doubling the backslash keeps a literal \x0a in the text distinct from an escaped newline
        // byte.
        if (c == '\\') {
            out += "\\\\";
        } else if (!control) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        } else {
            // An ill-formed byte is escaped alone, so the scan tries again at the very next byte.
            // A C1 control is escaped whole: U+0085 becomes \xc2\x85.
            const size_t len = n == 0 ? 1 : n;
            for (size_t k = 0; k < len; ++k) {
                const auto b = static_cast<uint8_t>(s[i + k]);
                out += "\\x";
                out += HEX[b >> 4];
                out += HEX[b & 15];
            }
            i += len;
            continue;
        }
        ++i;
    }
    if (i < s.size())
        out += "...[cut, " + std::to_string(s.size()) + " bytes]";
    return out;
}

std::string in_quotes(std::string_view s) {
    std::string q(1, '"');
    q.append(printable(s)).push_back('"');
    return q;
}

std::string hex_of(std::string_view s) {
    std::string hex;
    hex.reserve(s.size() * 2);
    for (const char ch : s) {
        const auto b = static_cast<uint8_t>(ch);
        hex += HEX[b >> 4];
        hex += HEX[b & 15];
    }
    return hex;
}

Json text_json(std::string_view s) {
    // JSON strings must be UTF-8, and dump() throws on other bytes by default. So the bytes FF 41
    // become {"hex": "ff41"}, which text_bytes() turns back.
    if (is_utf8(s))
        return Json(std::string(s));
    Json j = Json::object();
    j["hex"] = hex_of(s);
    return j;
}

std::optional<std::string> text_bytes(const Json &v, std::string &error) {
    if (v.is_string())
        return v.get<std::string>();
    // find() runs only on an object with exactly one key; v.end() stands for every other case, and
    // is tested before `hex` is dereferenced.
    const auto hex = v.is_object() && v.size() == 1 ? v.find("hex") : v.end();
    if (hex == v.end() || !hex->is_string()) {
        error = v.is_object() ? "expected a text or {\"hex\": \"...\"}, got another object"
                              : "expected a text, got " + std::string(kind_name(v));
        return std::nullopt;
    }
    const std::string &digits = hex->get_ref<const std::string &>();
    // An even count also keeps digits[i + 1] in the loop within the text.
    if (digits.size() % 2 != 0) {
        error = "\"hex\" needs two digits a byte, got " + std::to_string(digits.size()) + " digits";
        return std::nullopt;
    }
    std::string out;
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            error = "\"hex\" holds a character that is not a hexadecimal digit";
            return std::nullopt;
        }
        // "4f" gives 4 and 15, so 0x4F. "00" gives a NUL, which stays in the result; stored_text()
        // refuses it later.
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

} // namespace teskrova_tools
