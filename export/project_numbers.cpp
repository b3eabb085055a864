#include "export/project_numbers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace dawp {

namespace {

// Token i read as RppNode::Int reads it, but through strtoll, whose type is 64 bits wide on every
// platform (long is 32 bits on Windows). False when there is no token or no digit; `range` is
// false when strtoll saturated.
bool ReadLong(const RppNode& node, size_t i, long long& value, bool& range) {
    if (i >= node.tokens.size()) return false;
    const char* s = node.tokens[i].c_str();
    char* end = nullptr;
    const int savedErrno = errno;
    errno = 0;
    value = std::strtoll(s, &end, 10);
    range = errno != ERANGE;
    errno = savedErrno;
    return end != s;
}

}  // namespace

IntRead ReadIntToken(const RppNode& node, size_t i, int& out) {
    long long value = 0;
    bool range = true;
    if (!ReadLong(node, i, value, range)) return IntRead::kMissing;
    if (!range || value < INT_MIN || value > INT_MAX) return IntRead::kOutOfRange;
    out = static_cast<int>(value);
    return IntRead::kOk;
}

int IntOr(const RppNode& node, size_t i, int def) {
    int value = def;
    return ReadIntToken(node, i, value) == IntRead::kOk ? value : def;
}

double FiniteOr(const RppNode& node, size_t i, double def) {
    const double value = node.Num(i, def);
    return std::isfinite(value) ? value : def;
}

bool ColourText(const RppNode* line, std::string& text) {
    if (line == nullptr) return false;
    long long value = 0;
    bool range = true;
    if (!ReadLong(*line, 1, value, range)) return false;
    // REAPER's colours are 32-bit values that some writers print as unsigned numbers.
    if (!range || value < static_cast<long long>(INT32_MIN) ||
        value > static_cast<long long>(UINT32_MAX)) {
        return false;
    }
    const uint32_t colour = static_cast<uint32_t>(static_cast<unsigned long long>(value));
    if ((colour & 0x1000000u) == 0) return false;
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", static_cast<unsigned>(colour & 0xFF),
                  static_cast<unsigned>((colour >> 8) & 0xFF),
                  static_cast<unsigned>((colour >> 16) & 0xFF));
    text = buffer;
    return true;
}

}  // namespace dawp
