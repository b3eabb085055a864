#include "export/point_numbers.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "core/number_text.h"

namespace dawp {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the text spells a number, read as ParseDouble reads one (blanks, tabs and '+' signs
// skipped, then one optional '-'): digits, a '.' followed by a digit, or "inf" / "nan" in any
// letter case, which strtod would take as numbers.
bool SpellsNumber(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '+') ++s;
    if (*s == '-') ++s;
    if (IsDigit(s[0]) || (s[0] == '.' && IsDigit(s[1]))) return true;
    const char a = Lower(s[0]);
    const char b = a != '\0' ? Lower(s[1]) : '\0';
    const char c = b != '\0' ? Lower(s[2]) : '\0';
    return (a == 'i' && b == 'n' && c == 'f') || (a == 'n' && b == 'a' && c == 'n');
}

// Token i through strtoll, whose type is 64 bits wide on every platform (long is 32 bits on
// Windows). False when there is no token or no digit; `saturated` when strtoll hit its limits.
bool ReadLongLong(const RppNode& node, size_t i, long long& value, bool& saturated) {
    if (i >= node.tokens.size()) return false;
    const TokenCString token(node.tokens[i]);
    const char* s = token.c_str();
    char* end = nullptr;
    const int savedErrno = errno;
    errno = 0;
    value = std::strtoll(s, &end, 10);
    saturated = errno == ERANGE;
    errno = savedErrno;
    return end != s;
}

NumberRead ReadRange(const RppNode& node, size_t i, long long lo, long long hi, int& out) {
    long long value = 0;
    bool saturated = false;
    if (!ReadLongLong(node, i, value, saturated)) return NumberRead::kMissing;
    if (saturated || value < lo || value > hi) return NumberRead::kOutOfRange;
    // Values above INT32_MAX keep their bit pattern; the narrowing goes through unsigned
    // arithmetic, which wraps by definition.
    const uint32_t bits = static_cast<uint32_t>(static_cast<unsigned long long>(value));
    out = bits <= 0x7FFFFFFFu ? static_cast<int>(bits) : -static_cast<int>(~bits) - 1;
    return NumberRead::kOk;
}

}  // namespace

NumberRead ReadNumber(const RppNode& node, size_t i, double& out) {
    if (i >= node.tokens.size()) return NumberRead::kMissing;
    const TokenCString token(node.tokens[i]);
    const char* s = token.c_str();
    if (ParseDouble(s, out)) return NumberRead::kOk;
    return SpellsNumber(s) ? NumberRead::kOutOfRange : NumberRead::kMissing;
}

NumberRead ReadBits(const RppNode& node, size_t i, int& out) {
    return ReadRange(node, i, INT32_MIN, UINT32_MAX, out);
}

NumberRead ReadInteger(const RppNode& node, size_t i, int& out) {
    return ReadRange(node, i, INT32_MIN, INT32_MAX, out);
}

}  // namespace dawp
