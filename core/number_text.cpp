// FormatDouble and Base64: the same code in every build. FormatDoubleTo, ParseDouble and the
// UTF-16 bodies are per platform (number_text_posix.cpp, platform/windows/).
#include "core/number_text.h"

#include <algorithm>
#include <cstdint>

namespace dawp {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of each byte, or -1 outside the alphabet.
struct Base64Values {
    signed char v[256];
    constexpr Base64Values() : v() {
        for (int i = 0; i < 256; ++i) v[i] = -1;
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr Base64Values kBase64Values;

}  // namespace

std::string FormatDouble(double v) {
    char buf[kFormatDoubleMax];
    return std::string(buf, FormatDoubleTo(v, buf));
}

std::string Base64Encode(const unsigned char* data, size_t size) {
    std::string out;
    if (size == 0) return out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t bits =
            (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kBase64Alphabet[(bits >> 18) & 63];
        out += kBase64Alphabet[(bits >> 12) & 63];
        out += kBase64Alphabet[(bits >> 6) & 63];
        out += kBase64Alphabet[bits & 63];
    }
    const size_t rest = size - i;
    if (rest == 1) {
        const uint32_t bits = uint32_t(data[i]) << 16;
        out += kBase64Alphabet[(bits >> 18) & 63];
        out += kBase64Alphabet[(bits >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t bits = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kBase64Alphabet[(bits >> 18) & 63];
        out += kBase64Alphabet[(bits >> 12) & 63];
        out += kBase64Alphabet[(bits >> 6) & 63];
        out += '=';
    }
    return out;
}

size_t Base64Decode(const std::string& text, std::vector<unsigned char>& out) {
    const size_t before = out.size();
    // Grow geometrically: callers append line after line into one buffer, and an exact reserve
    // on every call would copy the whole buffer each time.
    const size_t need = before + text.size() / 4 * 3 + 2;
    if (out.capacity() < need) out.reserve(std::max(need, out.capacity() * 2));
    uint32_t acc = 0;  // pending bits, the oldest highest
    int pending = 0;   // how many bits of acc are pending (always below 14)
    for (const char ch : text) {
        const int value = kBase64Values.v[static_cast<unsigned char>(ch)];
        if (value < 0) break;  // '=', line breaks and anything else end the data
        acc = (acc << 6) | static_cast<uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<unsigned char>((acc >> pending) & 0xFF));
            acc &= (1u << pending) - 1;
        }
    }
    return out.size() - before;
}

}  // namespace dawp
