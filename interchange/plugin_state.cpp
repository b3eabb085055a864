// The byte pieces shared by plug-in chunks and state files.

#include "interchange/plugin_state.h"

#include "core/number_text.h"

namespace dawp {

const uint8_t kBlobTrailer[6] = {0x00, 0x00, 0x10, 0x00, 0x00, 0x00};

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseHex16(const std::string& text, uint8_t out[16]) {
    uint8_t digits[32];
    size_t count = 0;
    for (char c : text) {
        const int value = HexValue(c);
        if (value < 0) continue;
        if (count == 32) return false;  // a 33rd digit
        digits[count++] = static_cast<uint8_t>(value);
    }
    if (count != 32) return false;
    for (size_t i = 0; i < 16; ++i)
        out[i] = static_cast<uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
    return true;
}

uint32_t ReaperVst3Hash(const std::string& classId) {
    uint8_t b[16];
    if (!ParseHex16(classId, b)) return 0;
    // The class id's text is the GUID's bytes as Windows lays them out: the
    // first 32-bit field and the two 16-bit fields little-endian.
    static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    uint32_t hash = 2166136261u;
    for (int i : kOrder) {
        hash ^= b[i];
        hash *= 16777619u;
    }
    return hash & 0x7FFFFFFFu;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLE64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string DisplayName(const PluginInfo& info, const char* kind) {
    std::string text = kind;
    if (info.instrument) text += 'i';
    text += ": ";
    text += info.name;
    if (!info.vendor.empty()) text += " (" + info.vendor + ")";
    return text;
}

void AddBase64Lines(std::vector<std::string>& lines, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    const std::string text = Base64Encode(bytes.data(), bytes.size());
    // 128 is a multiple of 4, so every full line ends on a group boundary.
    for (size_t at = 0; at < text.size(); at += kBase64LineLength)
        lines.push_back(text.substr(at, kBase64LineLength));
}

std::vector<uint8_t> Header(uint32_t identifier, uint32_t magic, uint32_t payloadSize,
                            bool chunkFlag) {
    std::vector<uint8_t> header;
    header.reserve(kHeaderSize);
    PutLE32(header, identifier);
    PutLE32(header, magic);
    PutLE32(header, 2);  // input pins
    PutLE64(header, 1);
    PutLE64(header, 2);
    PutLE32(header, 2);  // output pins
    PutLE64(header, 1);
    PutLE64(header, 2);
    PutLE32(header, payloadSize);
    PutLE32(header, chunkFlag ? 1 : 0);
    PutLE32(header, 0);
    return header;
}

}  // namespace dawp
