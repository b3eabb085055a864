#pragma once
// Numbers as text, Base64 and UTF-16.
//
// Every number written into REAPER project text or DAWproject XML goes through FormatDouble, and
// every number read from either goes through ParseDouble. Both work in the C locale whatever the
// process locale is, so the decimal point is always '.'.
//
// FormatDoubleTo, ParseDouble, Utf16ToUtf8 and Utf8ToUtf16 have one body per platform
// (number_text_posix.cpp here, platform/windows/ on Windows); FormatDouble and Base64 are shared.

#include <cstddef>
#include <string>
#include <vector>

namespace dawp {

// The shortest plain text that reads back exactly as v, in the C locale.
//  - Zero (either sign), infinities and NaNs give "0".
//  - Integers below 1e15 in magnitude are written with all their digits and no exponent
//    ("100000", "-42").
//  - Every other value takes printf's %g form at the smallest precision (1 to 17) that reads back
//    exactly: "0.1", "0.30000000000000004", "1e-05", "1e+15", "1.5e+15".
// The Windows build writes the shortest round-trip form instead ("1e+05" for 100000); every reader
// accepts both.
std::string FormatDouble(double v);

// FormatDouble's text written into buf, which must hold kFormatDoubleMax bytes; gives its length.
// No terminating zero is written. For hot loops that append many numbers to one buffer.
constexpr size_t kFormatDoubleMax = 32;
size_t FormatDoubleTo(double v, char* buf);

// Reads one number from the start of s. Leading blanks, tabs and '+' signs are skipped; the next
// byte must be '-', '.' or a digit. The number is read in the C locale and whatever follows it is
// ignored ("1.5abc" gives 1.5). Fails on a null or empty text, on text that holds no number, on an
// out-of-range value such as 1e999 and on any result that is not finite (inf, nan). On failure
// `out` is not written, so a caller's default survives.
bool ParseDouble(const char* s, double& out);

// The text of most numbers in a file ("36", "0.25", "-1.5": digits, optionally a point with more
// digits, nothing before or after them, 15 digits at most) read as ParseDouble reads it, inline:
// the digits form an exact integer m, and m / 10^k (k decimals, 10^k exact) is rounded once, to
// the double nearest the decimal, as a correctly rounding reader rounds the text. False, with
// `out` untouched, for any other text, which ParseDouble then reads.
//
// ReadShortDecimal reads the same text ended by the byte `end` in place of the terminating zero,
// and gives where that byte stands (null where it fails).
inline const char* ReadShortDecimal(const char* s, char end, double& out) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = *s == '-';
    const char* p = negative ? s + 1 : s;
    // A byte is a digit when its distance from '0' is below 10 (other bytes,
    // those above 0x7F included, land far above).
    const auto digit = [](char c) { return static_cast<unsigned>(c) - '0'; };
    unsigned long long m = 0;
    const char* start = p;
    for (unsigned d; (d = digit(*p)) < 10; ++p) m = m * 10 + d;
    const long digits = p - start;
    if (digits == 0) return nullptr;
    long decimals = 0;
    if (*p == '.') {
        start = ++p;
        for (unsigned d; (d = digit(*p)) < 10; ++p) m = m * 10 + d;
        decimals = p - start;
        if (decimals == 0) return nullptr;
    }
    if (*p != end || digits + decimals > 15) return nullptr;
    // Without decimals m is the value itself, and the division is left out.
    const double whole = static_cast<double>(m);
    const double value = decimals ? whole / kPowers[decimals] : whole;
    out = negative ? -value : value;
    return p;
}

inline bool ParseShortDecimal(const char* s, double& out) {
    return ReadShortDecimal(s, '\0', out) != nullptr;
}

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
std::string Base64Encode(const unsigned char* data, size_t size);

// Appends the bytes decoded from `text` to `out` (which is not cleared) and returns how many were
// appended. Decoding stops at the first character outside the alphabet ('=', blanks, line breaks,
// '-', '_', ...); leftover bits are dropped, so padding is optional.
size_t Base64Decode(const std::string& text, std::vector<unsigned char>& out);

// UTF-16 to UTF-8. Surrogate pairs combine; an unpaired surrogate is written as the 3-byte form of
// its own value.
std::string Utf16ToUtf8(const std::u16string& text);

// UTF-8 to UTF-16, leniently: a stray continuation byte or a byte 0xF8-0xFF becomes U+FFFD; the
// bytes following a lead byte are taken as continuation bytes without a check; a sequence cut off
// by the end of the text gives the value built so far.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace dawp
