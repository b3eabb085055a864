// The converter's id map: what a node map gave (a later value under an id
// replaces the earlier one, absent ids are not found) for many keys, keys
// that share long prefixes, and collisions in the table, once sealed.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "import/id_map.h"

namespace dawp {
namespace {

TEST(IdMap, FindsEveryIdThroughGrowthAndReplacesInPlace) {
    // Ids as writers make them: one prefix and a counter, and ids that are
    // prefixes of each other. Enough of them that the table is large.
    std::vector<std::string> ids;
    for (int i = 0; i < 20000; ++i) ids.push_back("id" + std::to_string(i));
    ids.push_back("i");
    ids.push_back("id");
    IdMap<int> map;
    for (size_t i = 0; i < ids.size(); ++i) map.Put(ids[i], static_cast<int>(i));
    // A second value under an id replaces the first and keeps its place.
    map.Put(ids[5], -5);
    map.Seal();
    ASSERT_EQ(map.size(), ids.size());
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

TEST(IdMap, EmptyAndReservedMapsFindNothing) {
    const IdMap<int> never;
    EXPECT_TRUE(never.empty());
    EXPECT_EQ(never.find("a"), never.end());  // a map never registered to has no table
    IdMap<int> sealed;
    sealed.ReserveMore(100000);
    sealed.Seal();
    EXPECT_TRUE(sealed.sealed());
    EXPECT_TRUE(sealed.empty());
    EXPECT_EQ(sealed.count("a"), 0u);
}

TEST(IdMap, RegistersAsAssignmentsInTurnWould) {
    // Repeated keys, adjacent and far apart, registered by Put and by Assign,
    // on an empty map and on one that holds entries already: once sealed the
    // map must hold what assigning each pair in turn gives (first place kept,
    // last value wins).
    std::vector<std::string> keys = {"a", "b", "a", "c", "b", "b", "d", "a"};
    for (int i = 0; i < 3000; ++i) keys.push_back("k" + std::to_string(i % 1000 * 7 % 1500));
    for (const bool prefilled : {false, true}) {
        for (const bool assigned : {false, true}) {
            SCOPED_TRACE(std::string(prefilled ? "map already holds entries" : "empty map") +
                         (assigned ? ", Assign" : ", Put"));
            std::vector<std::pair<std::string_view, int>> expected;
            IdMap<int> map;
            const auto put = [&](std::string_view key, int value) {
                auto at = std::find_if(expected.begin(), expected.end(),
                                       [&](const auto& pair) { return pair.first == key; });
                if (at == expected.end())
                    expected.emplace_back(key, value);
                else
                    at->second = value;
            };
            if (prefilled) {
                map.Put("c", -1);
                put("c", -1);
            }
            std::vector<std::pair<std::string_view, int>> gathered;
            for (size_t i = 0; i < keys.size(); ++i) {
                put(keys[i], static_cast<int>(i));
                if (assigned)
                    gathered.emplace_back(keys[i], static_cast<int>(i));
                else
                    map.Put(keys[i], static_cast<int>(i));
            }
            if (assigned) map.Assign(std::move(gathered));
            map.Seal();
            ASSERT_EQ(map.size(), expected.size());
            auto want = expected.begin();
            for (const auto& [key, value] : map) {
                ASSERT_EQ(key, want->first);
                ASSERT_EQ(value, want->second);
                EXPECT_EQ(map.find(key)->second, value);
                ++want;
            }
            EXPECT_EQ(map.find("z"), map.end());
            EXPECT_EQ(map.find("k1500"), map.end());
        }
    }
}

// The order of use holds in every build, NDEBUG or not: a registration after Seal would be lost
// to the lookups, and a lookup among unsealed entries would miss them. Either ends the program
// with a message.
TEST(IdMapDeathTest, UseOutOfOrderEndsTheProgram) {
    struct Row {
        const char* what;
        void (*use)();
        const char* message;
    };
    const Row rows[] = {
        {"Put after Seal",
         [] {
             IdMap<int> map;
             map.Put("a", 1);
             map.Seal();
             map.Put("b", 2);
         },
         "Put after Seal"},
        {"Put after the first lookup",
         [] {
             IdMap<int> map;
             map.Put("a", 1);
             EXPECT_EQ(map.Sealed().count("a"), 1u);
             map.Put("b", 2);
         },
         "Put after Seal"},
        {"Assign after Seal",
         [] {
             IdMap<int> map;
             map.Seal();
             map.Assign({{"a", 1}});
         },
         "Assign after Seal"},
        {"ReserveMore after Seal",
         [] {
             IdMap<int> map;
             map.Seal();
             map.ReserveMore(1);
         },
         "ReserveMore after Seal"},
        {"Seal twice",
         [] {
             IdMap<int> map;
             map.Seal();
             map.Seal();
         },
         "Seal after Seal"},
        {"find before Seal",
         [] {
             IdMap<int> map;
             map.Put("a", 1);
             (void)map.find("a");
         },
         "lookup before Seal"},
        {"count before Seal",
         [] {
             IdMap<int> map;
             map.Put("a", 1);
             (void)map.count("b");
         },
         "lookup before Seal"},
        {"size before Seal",
         [] {
             IdMap<int> map;
             map.Assign({{"a", 1}});
             (void)map.size();
         },
         "lookup before Seal"},
        {"iteration before Seal",
         [] {
             IdMap<int> map;
             map.Put("a", 1);
             const IdMap<int>& view = map;
             (void)view.begin();
         },
         "lookup before Seal"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_DEATH(row.use(), row.message);
    }
}

}  // namespace
}  // namespace dawp
