// Windows bodies of the number and UTF-16 conversions (core/number_text_posix.cpp holds the POSIX
// ones): the standard library's locale-independent shortest conversions for numbers, the
// system's own UTF-8 conversions for text.
#include "core/number_text.h"

#include <windows.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace dawp {

// The shortest text that reads back exactly, plain or with an exponent, whichever is shorter
// (plain when they tie): 100000 is "1e+05" here.
size_t FormatDoubleTo(double v, char* buf) {
    if (!std::isfinite(v) || v == 0) {
        buf[0] = '0';
        return 1;
    }
    const std::to_chars_result r = std::to_chars(buf, buf + kFormatDoubleMax, v);
    return static_cast<size_t>(r.ptr - buf);
}

bool ParseDouble(const char* s, double& out) {
    if (s == nullptr) return false;
    while (*s == ' ' || *s == '\t' || *s == '+') ++s;
    if (*s == '\0') return false;
    double value = 0;
    const std::from_chars_result r =
        std::from_chars(s, s + std::strlen(s), value, std::chars_format::general);
    if (r.ec != std::errc()) return false;
    // from_chars also reads inf, infinity and nan: no file of ours holds such a number, and a
    // non-finite value would poison every position and gain computed from it (the POSIX body
    // refuses them too).
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::string();
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    const int count = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string out(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, units, count, &out[0], length, nullptr, nullptr) !=
        length) {
        return std::string();
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::u16string();
    const int count = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), count, nullptr, 0);
    if (length <= 0) return std::u16string();
    std::u16string out(static_cast<size_t>(length), u'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), count, reinterpret_cast<wchar_t*>(&out[0]),
                            length) != length) {
        return std::u16string();
    }
    return out;
}

}  // namespace dawp
