// Tables keyed by ids from the file cannot be flooded: ids built to share one std::hash value
// import about as fast as plain ids as many and as long, through repetition and stated once.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "import/convert.h"
#include "import/hash_collision_generator.h"

namespace dawp {
namespace {

// The generator's ids are what they claim: distinct, of one length, and of one std::hash value
// where the standard library is libstdc++ with 64-bit hashes (elsewhere they are merely ids).
TEST(HashFlooding, GeneratedIdsShareOneStdHash) {
    const std::vector<std::string> ids = vbtest::CollidingIds(10);
    ASSERT_EQ(ids.size(), 1024u);
    EXPECT_EQ(std::unordered_set<std::string>(ids.begin(), ids.end()).size(), ids.size());
#if defined(__GLIBCXX__)
    if (sizeof(size_t) < 8) GTEST_SKIP() << "libstdc++ hashes text with 32 bits here";
    const size_t first = std::hash<std::string_view>()(ids.front());
    for (const std::string& id : ids) {
        ASSERT_EQ(id.size(), 160u);
        ASSERT_EQ(std::hash<std::string_view>()(id), first) << id;
        ASSERT_EQ(std::hash<std::string>()(id), first) << id;
    }
#else
    GTEST_SKIP() << "std::hash is not libstdc++'s here";
#endif
}

class CountingSink : public RppSink {
public:
    void Line(const std::string&) override { ++lines; }
    long long lines = 0;
};

struct Timed {
    explicit Timed(const std::string& xml) {
        const auto start = std::chrono::steady_clock::now();
        ConvertOptions options;
        ok = ConvertProjectXml(xml, "/nonexistent-vellumbridge-test/project.dawproject", sink,
                               options, report, error);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    CountingSink sink;
    ConvertReport report;
    std::string error;
    bool ok = false;
    double seconds = 0;
};

// 2^10 colliding track ids with two nested loops of 100,000 passes around a lane naming the
// last, and 2^16 colliding ids stated once with one lane naming the last (with std::hash 17.6 s
// and 10.2 s, against 0.56 s and 0.29 s for plain ids): each converts as the same file with
// plain ids does, in about as much time.
TEST(HashFlooding, CollidingIdsConvertAsFastAsPlainOnes) {
    struct Row {
        const char* what;
        int bits;
        std::string (*project)(const std::vector<std::string>&);
    };
    const Row rows[] = {
        {"2^10 ids, a lane naming the last in two nested loops", 10,
         vbtest::IdsInNestedLoopsProject},
        {"2^16 ids stated once, a lane naming the last", 16, vbtest::IdsStatedOnceProject},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Timed plain(row.project(vbtest::PlainIds(row.bits)));
        const Timed colliding(row.project(vbtest::CollidingIds(row.bits)));
        ASSERT_TRUE(plain.ok) << plain.error;
        ASSERT_TRUE(colliding.ok) << colliding.error;
        EXPECT_EQ(colliding.sink.lines, plain.sink.lines);
        EXPECT_EQ(colliding.report.tracks, plain.report.tracks);
        EXPECT_EQ(colliding.report.items, plain.report.items);
        EXPECT_EQ(colliding.report.warnings, plain.report.warnings);
        // Generous for a loaded machine; std::hash took 30 times as long.
        EXPECT_LT(colliding.seconds, 3 * plain.seconds + 0.5)
            << "plain " << plain.seconds << " s, colliding " << colliding.seconds << " s";
    }
}

}  // namespace
}  // namespace dawp
