// The keyed hash of tables keyed by file text: SipHash-1-3 as published, and no collisions on keys
// built to collide under std::hash.

#include "core/keyed_hash.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "import/hash_collision_generator.h"

namespace dawp {
namespace {

// The reference vectors (the key 00..0f, the message 00 01 .. of each length), covering the empty
// message, every kind of last word and several whole words.
TEST(KeyedHash, SipHash13MatchesTheReferenceVectors) {
    const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    std::string message;
    for (int i = 0; i < 64; ++i) message += static_cast<char>(i);
    const std::pair<size_t, uint64_t> vectors[] = {
        {0, 0xabac0158050fc4dcull},  {1, 0xc9f49bf37d57ca93ull},  {2, 0x82cb9b024dc7d44dull},
        {3, 0x8bf80ab8e7ddf7fbull},  {7, 0xd3927d989bb11140ull},  {8, 0x369095118d299a8eull},
        {9, 0x25a48eb36c063de4ull},  {15, 0xd320d86d2a519956ull}, {16, 0xcc4fdd1a7d908b66ull},
        {63, 0x9d199062b7bbb3a8ull},
    };
    for (const auto& [length, expected] : vectors) {
        EXPECT_EQ(SipHash13(k0, k1, std::string_view(message).substr(0, length)), expected)
            << "length " << length;
    }
    // An empty view may have no data at all.
    EXPECT_EQ(SipHash13(k0, k1, std::string_view()), 0xabac0158050fc4dcull);
}

// The ids that share one std::hash value hash apart under the process's key, through TextHash and
// through the hasher a table uses, for both kinds of key.
TEST(KeyedHash, KeysThatCollideUnderStdHashDoNotCollideHere) {
    const std::vector<std::string> ids = vbtest::CollidingIds(12);
    std::unordered_set<uint64_t> hashes;
    std::unordered_set<size_t> buckets;
    for (const std::string& id : ids) {
        hashes.insert(TextHash(id));
        buckets.insert(TextHasher()(std::string_view(id)) & 0xfff);
        EXPECT_EQ(TextHasher()(id), TextHash(id));
    }
    EXPECT_EQ(hashes.size(), ids.size());
    // 4,096 keys thrown into 4,096 buckets fill about 63% of them.
    EXPECT_GT(buckets.size(), ids.size() / 2);
}

}  // namespace
}  // namespace dawp
