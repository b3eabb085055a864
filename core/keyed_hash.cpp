// rand_s, the Windows C runtime's draw from the system's random source (RtlGenRandom), is
// declared only when this is defined before the first include of <stdlib.h>.
#if defined(_WIN32)
#define _CRT_RAND_S
#include <stdlib.h>
#else
#include <sys/random.h>
#endif

#include "core/keyed_hash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace dawp {

namespace {

uint64_t Rotl(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = Rotl(v1, 13);
        v1 ^= v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl(v1, 17);
        v1 ^= v2;
        v2 = Rotl(v2, 32);
    }
    // One compression round per word (the 1 of SipHash-1-3).
    void Absorb(uint64_t word) {
        v3 ^= word;
        Round();
        v0 ^= word;
    }
};

// `count` bytes (at most 8) read little-endian. On a little-endian machine this is one copy, which
// the compiler makes a single load for a whole word.
uint64_t LoadLittle(const unsigned char* bytes, size_t count) {
    uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (count != 0) std::memcpy(&word, bytes, count);  // an empty view's data may be null
#else
    for (size_t i = 0; i < count; ++i) word |= uint64_t(bytes[i]) << (8 * i);
#endif
    return word;
}

struct HashKey {
    uint64_t k0 = 0, k1 = 0;
};

// Fills `words` from the system's random source; false when it gave nothing.
bool SystemRandom(uint64_t (&words)[2]) {
#if defined(_WIN32)
    for (uint64_t& word : words) {
        unsigned int low = 0, high = 0;
        if (rand_s(&low) != 0 || rand_s(&high) != 0) return false;
        word = uint64_t(high) << 32 | low;
    }
    return true;
#else
    return getentropy(words, sizeof words) == 0;
#endif
}

// The key, from the system's random source. Where that fails (a sandbox that forbids the call),
// from std::random_device, and failing that from the clock and where the stack lies:
// weaker, but still no key a file can be written against in advance.
HashKey DrawKey() {
#if defined(VB_FIXED_HASH_KEY)
    // The fuzzers' builds: libFuzzer follows the branches a hash takes through a table, so a key
    // of its own in every run would make two runs of one build explore different inputs.
    return HashKey{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
#endif
    uint64_t words[2] = {};
    if (!SystemRandom(words)) {
        try {
            std::random_device device;
            for (uint64_t& word : words) word = uint64_t(device()) << 32 | device();
        } catch (...) {
            const uint64_t now = static_cast<uint64_t>(
                std::chrono::high_resolution_clock::now().time_since_epoch().count());
            const uint64_t stack = reinterpret_cast<uintptr_t>(&words);
            words[0] = SipHash13(now, stack, "0");
            words[1] = SipHash13(now, stack, "1");
        }
    }
    return HashKey{words[0], words[1]};
}

}  // namespace

uint64_t SipHash13(uint64_t k0, uint64_t k1, std::string_view text) {
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    const size_t whole = size & ~size_t(7);
    for (size_t at = 0; at < whole; at += 8) s.Absorb(LoadLittle(bytes + at, 8));
    s.Absorb(uint64_t(size) << 56 | LoadLittle(bytes + whole, size - whole));
    // Three finalisation rounds (the 3).
    s.v2 ^= 0xff;
    s.Round();
    s.Round();
    s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t TextHash(std::string_view text) {
    static const HashKey key = DrawKey();
    return SipHash13(key.k0, key.k1, text);
}

}  // namespace dawp
