// POSIX bodies of the number and UTF-16 conversions (platform/windows/ holds the Windows ones).
#include "core/number_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace dawp {

namespace {

// The C locale, made once and never freed, so reading never depends on (or changes) the process
// locale: a user in a decimal-comma locale must still read "0.5" as one half. newlocale of "C"
// does not allocate in the C libraries we build against and cannot fail there.
locale_t FormatLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

locale_t ParseLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Decimal digits of a positive value: digits[0..count) with no trailing zeros, and the decimal
// exponent of the first digit (value = d.ddd x 10^exponent).
struct Decimal {
    char digits[20];
    int count = 0;
    int exponent = 0;
};

// Splits the text of std::to_chars in scientific form ("d.ddde+XX", "de-XXX") into a Decimal,
// dropping trailing zeros of the digits.
void SplitScientific(const char* text, const char* end, Decimal& d) {
    d.count = 0;
    const char* p = text;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
    ++p;  // 'e'
    const bool negative = *p == '-';
    ++p;  // sign
    int e = 0;
    for (; p < end; ++p) e = e * 10 + (*p - '0');
    d.exponent = negative ? -e : e;
}

// Writes d as printf's %g does at precision `precision` (after %g has rounded the value to
// `precision` significant digits, which gave d): the exponent form when the exponent is below -4 or
// not below the precision, else plain decimal; never trailing zeros. Returns the end of the text.
char* LayOutGeneral(const Decimal& d, int precision, char* out) {
    const int x = d.exponent;
    if (x < -4 || x >= precision) {
        *out++ = d.digits[0];
        if (d.count > 1) {
            *out++ = '.';
            std::memcpy(out, d.digits + 1, static_cast<size_t>(d.count - 1));
            out += d.count - 1;
        }
        *out++ = 'e';
        *out++ = x < 0 ? '-' : '+';
        const int ax = x < 0 ? -x : x;
        if (ax >= 100) *out++ = static_cast<char>('0' + ax / 100);
        *out++ = static_cast<char>('0' + ax / 10 % 10);
        *out++ = static_cast<char>('0' + ax % 10);
        return out;
    }
    if (x < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > x; --i) *out++ = '0';
        std::memcpy(out, d.digits, static_cast<size_t>(d.count));
        return out + d.count;
    }
    const int intDigits = x + 1;
    for (int i = 0; i < intDigits; ++i) *out++ = i < d.count ? d.digits[i] : '0';
    if (d.count > intDigits) {
        *out++ = '.';
        std::memcpy(out, d.digits + intDigits, static_cast<size_t>(d.count - intDigits));
        out += d.count - intDigits;
    }
    return out;
}

}  // namespace

// The text is what printf's "%.*g" gives at the smallest precision from 1 to 17 whose text reads
// back exactly (17 taken untested), with integers below 1e15 written in full. Trying precisions one
// by one with snprintf and strtod costs microseconds per number, and every number of a conversion
// passes here, so the same text is built from the shortest round-trip digits of std::to_chars:
//  - No text of fewer digits than the shortest reads back, so the smallest precision that can
//    succeed is the shortest digit count n, and %g at precision n prints the value correctly
//    rounded to n digits.
//  - The shortest digits are that correctly rounded value unless the rounded value lies outside
//    the interval of decimals that read back as v. For a double whose neighbours are equally far
//    away the interval is symmetric around v, so the nearest n-digit decimal is inside whenever any
//    is. Only at a power of two (all mantissa bits zero) is the gap below half the gap above; there
//    the correctly rounded texts are checked one precision after another, as printf would be.
namespace {

// Most numbers in a project have a few decimals ("0.25", "47.5", "0.8"). For 1e-4 <= mag < 1e9
// and at most six decimals, their text is found without the digit machinery below:
//  - Take the first k from 1 to 6 for which r = mag * 10^k rounded to an integer gives back mag
//    as r / 10^k. Both r and 10^k are exact, so that division rounds the exact quotient as reading
//    the text r / 10^k back does: the text reads back as mag.
//  - Half the gap around mag is below 1e9 * 2^-53 < 1.2e-7, while decimals with k places lie
//    1e-6 or more apart: at most one of them reads back, and it is the nearest one, so it is what
//    printf writes when it rounds mag to that many digits. The product's rounding error (below
//    0.12) cannot move r off that decimal. No text with fewer places reads back (that k would have
//    been found first; a non-integer never reads back from an integer text), so this is the
//    smallest precision that does.
//  - %g lays such a number out plainly (its exponent lies between -4 and the precision), without
//    trailing zeros; r ends in no zero, or k - 1 places would have done.
// Writes the text after `out` and returns its end, or null when mag has no such text.
char* FewDecimals(double mag, char* out) {
    static const double kScale[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    for (int k = 1; k <= 6; ++k) {
        const double r = std::nearbyint(mag * kScale[k - 1]);
        if (r / kScale[k - 1] != mag) continue;
        const auto digits = static_cast<uint64_t>(r);
        if (digits % 10 == 0) return nullptr;
        const auto scale = static_cast<uint64_t>(kScale[k - 1]);
        out = std::to_chars(out, out + 16, digits / scale).ptr;
        *out++ = '.';
        uint64_t fraction = digits % scale;
        for (int i = k - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        return out + k;
    }
    return nullptr;
}

}  // namespace

size_t FormatDoubleTo(double v, char* buf) {
    if (!std::isfinite(v) || v == 0) {
        buf[0] = '0';
        return 1;
    }
    char* out = buf;
    double mag = v;
    if (v < 0) {
        *out++ = '-';
        mag = -v;
    }
    if (mag < 1e15 && mag == std::floor(mag)) {
        // All integer digits, as "%.0f" writes them.
        out = std::to_chars(out, buf + kFormatDoubleMax, static_cast<int64_t>(mag)).ptr;
        return static_cast<size_t>(out - buf);
    }
    if (mag >= 1e-4 && mag < 1e9) {
        if (char* end = FewDecimals(mag, out)) return static_cast<size_t>(end - buf);
    }

    char sci[64];
    Decimal d;
    char* sciEnd = std::to_chars(sci, sci + sizeof(sci), mag, std::chars_format::scientific).ptr;
    SplitScientific(sci, sciEnd, d);
    int precision = d.count;

    uint64_t bits;
    std::memcpy(&bits, &mag, sizeof(bits));
    const bool mantissaZero = (bits & ((uint64_t(1) << 52) - 1)) == 0;
    const unsigned biasedExponent = static_cast<unsigned>(bits >> 52) & 0x7FF;
    if (mantissaZero && biasedExponent > 1) {
        // Asymmetric interval: take the first correctly rounded text that reads back, from the
        // shortest digit count on, as the precision loop does.
        for (; precision <= 17; ++precision) {
            sciEnd = std::to_chars(sci, sci + sizeof(sci), mag, std::chars_format::scientific,
                                   precision - 1)
                         .ptr;
            *sciEnd = '\0';
            if (precision == 17 || strtod_l(sci, nullptr, FormatLocale()) == mag) break;
        }
        SplitScientific(sci, sciEnd, d);
    }
    out = LayOutGeneral(d, precision, out);
    return static_cast<size_t>(out - buf);
}

bool ParseDouble(const char* s, double& out) {
    if (s == nullptr) return false;
    while (*s == ' ' || *s == '\t' || *s == '+') ++s;
    const char first = *s;
    // Only a number may follow: this also keeps out "inf", "nan" and a second sign. An empty rest
    // fails here too.
    if (!(first == '-' || first == '.' || (first >= '0' && first <= '9'))) return false;
    if (ParseShortDecimal(s, out)) return true;
    // Fast path: from_chars reads decimal text with the same correct rounding as strtod. It is
    // taken only where the two cannot differ: no hexadecimal number (which from_chars reads as
    // "0"), and a result that is a normal number, or a zero written with no other digit than 0
    // (strtod reports underflow for "1e-400" and for subnormal results).
    const char* digits = first == '-' ? s + 1 : s;
    if (!(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))) {
        // The number ends at the first byte no number holds; scanning on to the end of the text
        // would cost its whole length.
        const char* end = s;
        while ((*end >= '0' && *end <= '9') || *end == '.' || *end == 'e' || *end == 'E' ||
               *end == '-' || *end == '+')
            ++end;
        double value = 0;
        const auto [ptr, ec] = std::from_chars(s, end, value);
        if (ec == std::errc() && ptr != s) {
            bool take = std::isnormal(value);
            if (value == 0) {
                take = true;
                for (const char* p = digits; p != ptr && *p != 'e' && *p != 'E'; ++p)
                    if (*p >= '1' && *p <= '9') take = false;
            }
            if (take) {
                out = value;
                return true;
            }
        }
    }
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(s, &end, ParseLocale());
    if (end == s || errno == ERANGE) return false;
    // strtod also reads "-inf", "-nan" and "-infinity"; no file of ours holds such a number, and a
    // non-finite value would poison every position and gain computed from it.
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        // Any other unit, an unpaired surrogate included, stands for itself.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp <= 0x7FF) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp <= 0xFFFF) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(text[i++]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            continue;
        }
        uint32_t cp;
        int more;
        if (lead >= 0xC0 && lead <= 0xDF) {
            cp = lead & 0x1F;
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F;
            more = 2;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            cp = lead & 0x07;
            more = 3;
        } else {
            out += static_cast<char16_t>(0xFFFD);  // stray continuation byte, or 0xF8-0xFF
            continue;
        }
        // The following bytes are taken as continuation bytes without a check; a sequence cut off
        // by the end of the text keeps the value built so far. Overlong forms and encoded
        // surrogates give the value they spell.
        for (; more > 0 && i < n; --more) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
        }
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace dawp
