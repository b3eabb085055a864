#pragma once
// Ids that all share one std::hash value in libstdc++ (64-bit), and projects that name tracks by
// them. Shared by the tests of the keyed hash and the import benchmark.
//
// libstdc++ hashes text with MurmurHash64A: per 8-byte word k the state becomes
// (state ^ f(k)) * m with f(k) = shift_mix(k * m) * m. For a word k there is a word k' with
// f(k') = f(k) ^ 2^63: the flipped top bit survives the odd multiplier, and a second such word
// flips it back. So the 16-byte blocks "kk" and "k'k'" leave the same state whatever came before,
// and `bits` such blocks, each one or the other, give 2^bits ids of 16 * bits bytes with one
// 64-bit hash, whatever the seed.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vbtest {

namespace murmur {

constexpr uint64_t kMul = 0xc6a4a7935bd1e995ull;

constexpr uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }

// The inverse of kMul modulo 2^64 (Newton's iteration doubles the correct low bits each step).
constexpr uint64_t InverseMul() {
    uint64_t x = kMul;
    for (int i = 0; i < 6; ++i) x *= 2 - kMul * x;
    return x;
}

constexpr uint64_t Mix(uint64_t k) { return ShiftMix(k * kMul) * kMul; }
// ShiftMix by 47 undoes itself.
constexpr uint64_t Unmix(uint64_t y) { return ShiftMix(y * InverseMul()) * InverseMul(); }

// Whether the 8 bytes are text an attribute can hold as it is: printable ASCII other than
// the quote, '&', '<', '>' and the apostrophe, and two-byte UTF-8 sequences.
inline bool AttributeText(const unsigned char* b) {
    for (int i = 0; i < 8; ++i) {
        const unsigned char c = b[i];
        if (c >= 0x20 && c < 0x7f) {
            if (std::strchr("\"&<>'", c)) return false;
            continue;
        }
        if (c < 0xc2 || c > 0xdf || i == 7 || b[i + 1] < 0x80 || b[i + 1] > 0xbf) return false;
        ++i;
    }
    return true;
}

inline std::string Word(uint64_t k) {
    std::string text(8, '\0');
    for (int i = 0; i < 8; ++i) text[size_t(i)] = char((k >> (8 * i)) & 0xff);
    return text;
}

// Two 8-byte words of attribute text, `first` and `second`, with Mix(second) = Mix(first) ^ 2^63,
// found by trying printable ASCII words in a fixed order (about one in a few thousand pairs up).
struct FlipPair {
    std::string first, second;
};
inline const FlipPair& Pair() {
    static const FlipPair pair = [] {
        uint64_t state = 1;
        for (;;) {
            unsigned char bytes[8];
            for (unsigned char& byte : bytes) {
                do {
                    state = state * 6364136223846793005ull + 1442695040888963407ull;
                    byte = static_cast<unsigned char>(0x20 + (state >> 33) % 95);
                } while (std::strchr("\"&<>'", byte));
            }
            uint64_t k = 0;
            for (int i = 0; i < 8; ++i) k |= uint64_t(bytes[i]) << (8 * i);
            const uint64_t flipped = Unmix(Mix(k) ^ (uint64_t(1) << 63));
            unsigned char other[8];
            for (int i = 0; i < 8; ++i) other[i] = static_cast<unsigned char>(flipped >> (8 * i));
            if (AttributeText(other)) return FlipPair{Word(k), Word(flipped)};
        }
    }();
    return pair;
}

}  // namespace murmur

// 2^bits distinct ids of 16 * bits bytes that share one std::hash value (libstdc++, 64-bit); the
// i-th takes the second word of the pair in block j where bit j of i is set.
inline std::vector<std::string> CollidingIds(int bits) {
    const murmur::FlipPair& pair = murmur::Pair();
    std::vector<std::string> ids(size_t(1) << bits);
    for (size_t i = 0; i < ids.size(); ++i) {
        for (int j = 0; j < bits; ++j) {
            const std::string& word = (i >> j) & 1 ? pair.second : pair.first;
            ids[i] += word;
            ids[i] += word;
        }
    }
    return ids;
}

// Ids as many and as long as CollidingIds(bits), of plain text that hashes apart.
inline std::vector<std::string> PlainIds(int bits) {
    std::vector<std::string> ids(size_t(1) << bits);
    for (size_t i = 0; i < ids.size(); ++i) {
        std::string number = std::to_string(i);
        ids[i] = std::string(16 * size_t(bits) - number.size(), 'p') + number;
    }
    return ids;
}

// A master and a note track for each of `ids`, then the arrangement's `lanes`.
inline std::string TracksByIdProject(const std::vector<std::string>& ids,
                                     const std::string& lanes) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">"
        "<Application name=\"Generator\" version=\"1.0\"/>"
        "<Transport><Tempo unit=\"bpm\" value=\"120\"/></Transport><Structure>"
        "<Track id=\"tm\" name=\"Master\"><Channel id=\"m\" role=\"master\"/></Track>\n";
    for (const std::string& id : ids) xml += "<Track contentType=\"notes\" id=\"" + id + "\"/>\n";
    return xml + "</Structure><Arrangement><Lanes timeUnit=\"beats\">\n" + lanes +
           "</Lanes></Arrangement></Project>\n";
}

// The tracks of `ids`, and two loops of 100,000 passes inside each other, on the first track,
// around an empty lanes that names the last: each pass looks that id up.
inline std::string IdsInNestedLoopsProject(const std::vector<std::string>& ids) {
    return TracksByIdProject(
        ids, "<Lanes track=\"" + ids.front() +
                 "\"><Clips><Clip time=\"0\" duration=\"1e10\" loopStart=\"0\" "
                 "loopEnd=\"100000\"><Clips><Clip time=\"0\" duration=\"100000\" loopStart=\"0\" "
                 "loopEnd=\"1\"><Lanes track=\"" +
                 ids.back() + "\"/></Clip></Clips></Clip></Clips></Lanes>\n");
}

// The tracks of `ids`, stated once, and one lane of one note on the last of them.
inline std::string IdsStatedOnceProject(const std::vector<std::string>& ids) {
    return TracksByIdProject(ids, "<Lanes track=\"" + ids.back() +
                                      "\"><Clips><Clip time=\"0\" duration=\"1\"><Notes><Note "
                                      "time=\"0\" duration=\"0.5\" key=\"60\"/></Notes></Clip>"
                                      "</Clips></Lanes>\n");
}

}  // namespace vbtest
