#pragma once
// The hash of every table keyed by text that comes from a file (ids, entry names, paths).
//
// A hash with a fixed seed lets a file choose keys that all share one hash: libstdc++'s
// std::hash (MurmurHash64A) has such collisions whatever its seed, and a few kilobytes of
// colliding ids make every lookup walk the whole table. SipHash under a key drawn from the
// system's random source once per process (as Python and Rust hash their tables) cannot be
// collided without knowing the key.
//
// The key differs from run to run, and with it the order in which a hash table keeps its
// entries: no such order may reach the output.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dawp {

// SipHash-1-3 of `text` under the 128-bit key whose first 8 bytes, read little-endian, are `k0`
// and whose last 8 are `k1` (the reference implementation's convention).
uint64_t SipHash13(uint64_t k0, uint64_t k1, std::string_view text);

// SipHash-1-3 of `text` under this process's key, drawn at the first call.
uint64_t TextHash(std::string_view text);

// TextHash as the hasher of a std::unordered_map or std::unordered_set whose keys are
// std::string or std::string_view. Not noexcept on purpose: libstdc++ then keeps each key's hash
// in its node, so that growing the table hashes no key again and a lookup compares only the keys
// whose hash matches.
struct TextHasher {
    size_t operator()(std::string_view text) const { return static_cast<size_t>(TextHash(text)); }
};

}  // namespace dawp
