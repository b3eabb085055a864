// The converter's id map: what a node map gave (a later value under an id
// replaces the earlier one, absent ids are not found) through growth, keys
// that share long prefixes, and collisions in the table.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "import/id_map.h"

namespace dawp {
namespace {

TEST(IdMap, FindsEveryIdThroughGrowthAndReplacesInPlace) {
  // Ids as writers make them: one prefix and a counter, and ids that are
  // prefixes of each other. Enough of them that the table grows many times.
  std::vector<std::string> ids;
  for (int i = 0; i < 20000; ++i) ids.push_back("id" + std::to_string(i));
  ids.push_back("i");
  ids.push_back("id");
  IdMap<int> map;
  for (size_t i = 0; i < ids.size(); ++i) map[ids[i]] = static_cast<int>(i);
  ASSERT_EQ(map.size(), ids.size());

  // A second value under an id replaces the first and keeps its place.
  map[ids[5]] = -5;
  EXPECT_EQ(map.size(), ids.size());
  size_t position = 0;
  for (const auto& [id, value] : map) {
    SCOPED_TRACE(ids[position]);
    EXPECT_EQ(id, ids[position]);
    EXPECT_EQ(value, position == 5 ? -5 : static_cast<int>(position));
    ++position;
  }

  for (size_t i = 0; i < ids.size(); ++i) {
    const auto it = map.find(ids[i]);
    ASSERT_NE(it, map.end()) << ids[i];
    EXPECT_EQ(it->second, i == 5 ? -5 : static_cast<int>(i));
  }
  for (const char* absent : {"", "id20000", "id-1", "d0", "id00", "ID1"}) {
    EXPECT_EQ(map.find(absent), map.end()) << absent;
    EXPECT_EQ(map.count(absent), 0u) << absent;
  }
}

TEST(IdMap, ReserveKeepsWhatIsThere) {
  const std::string a = "a";
  const std::string b = "b";
  IdMap<int> map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find("a"), map.end());  // an empty map has no table to look in
  map[a] = 1;
  map.reserve(100000);
  map[b] = 2;
  map.reserve(10);  // never shrinks
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.find("a")->second, 1);
  EXPECT_EQ(map.find("b")->second, 2);
}

TEST(IdMap, AssignRegistersInOrderAsOneByOne) {
  // Repeated keys, adjacent and far apart, on an empty map and on one that
  // already holds entries: the result must equal registering each pair in
  // turn (first place kept, last value wins).
  const std::vector<std::string> keys = {"a", "b", "a", "c", "b", "b", "d", "a"};
  for (const bool prefilled : {false, true}) {
    SCOPED_TRACE(prefilled ? "map already holds entries" : "empty map");
    IdMap<int> expected;
    IdMap<int> map;
    if (prefilled) expected["c"] = map["c"] = -1;
    std::vector<std::pair<std::string_view, int>> gathered;
    for (size_t i = 0; i < keys.size(); ++i) {
      expected[keys[i]] = static_cast<int>(i);
      gathered.emplace_back(keys[i], static_cast<int>(i));
    }
    map.Assign(std::move(gathered));
    ASSERT_EQ(map.size(), expected.size());
    for (auto it = map.begin(), want = expected.begin(); it != map.end(); ++it, ++want) {
      EXPECT_EQ(it->first, want->first);
      EXPECT_EQ(it->second, want->second);
      EXPECT_EQ(map.find(want->first)->second, want->second);
    }
    map["e"] = 9;  // the table built by Assign takes further entries
    EXPECT_EQ(map.find("e")->second, 9);
    EXPECT_EQ(map.find("z"), map.end());
  }
}

TEST(IdMap, PutRegistersAsAssignmentsWouldOnceLookedUp) {
  // Registrations taken into the table later, in batches that repeat keys
  // within themselves and from earlier batches, with lookups, reserves and
  // direct insertions between them, and enough keys that the table grows
  // while a batch is taken in: every step must see what assigning each pair
  // in turn gives (first place kept, last value wins).
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back("k" + std::to_string(i % 1000 * 7 % 1500));
  IdMap<int> expected;
  IdMap<int> map;
  const auto same = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(map.size(), expected.size());
    auto want = expected.begin();
    for (const auto& [key, value] : map) {
      ASSERT_EQ(key, want->first);
      ASSERT_EQ(value, want->second);
      ++want;
    }
  };
  size_t next = 0;
  const auto put = [&](size_t count) {
    for (size_t end = next + count; next < end; ++next) {
      expected[keys[next]] = static_cast<int>(next);
      map.Put(keys[next], static_cast<int>(next));
    }
  };
  put(1);
  EXPECT_EQ(map.find("k0")->second, 0);  // a lookup takes the first registration in
  put(5);
  map.reserve(2000);  // as does reserving
  same("after reserve");
  put(700);
  expected["x"] = map["x"] = -1;  // as does a direct insertion
  same("after a direct insertion");
  put(keys.size() - next);  // repeats of earlier batches' keys; the table grows
  EXPECT_EQ(map.count("k7"), 1u);
  EXPECT_EQ(map.find("k1500"), map.end());
  EXPECT_EQ(map.find("k1498")->second, expected.find("k1498")->second);
  same("at the end");
}

}  // namespace
}  // namespace dawp
