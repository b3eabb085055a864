// Warped notes inside warped notes: every level's map moves the events in the order the levels
// nest, with the same numbers as one level after another, and the work does not grow with the
// depth of the nest times the notes under it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/converter.h"
#include "import/timeline_fixture.h"
#include "import/warps_generator.h"
#include "support/test_support.h"

namespace dawp {
namespace {

// Under the address sanitizer every access to memory is checked, which says little about the
// times of plain builds.
#if defined(VB_UNDER_ASAN)
constexpr bool kTimesCount = false;
#else
constexpr bool kTimesCount = true;
#endif

std::string Markers(const std::vector<std::pair<const char*, const char*>>& pairs) {
    std::string text;
    for (const auto& [time, content] : pairs)
        text += std::string("<Warp time='") + time + "' contentTime='" + content + "'/>";
    return text;
}

// Compares events listed by WarpedEvents with those expected. With glibc's mathematics, on which
// the expected numbers were taken, to the last bit; with another C library (mingw's, under
// Windows) the tempo ramp's logarithms and exponentials may round differently in the last bits,
// so there the beats agree within 1e-12 of their size and everything else exactly.
void ExpectSameEvents(const std::vector<std::string>& events,
                      const std::vector<std::string>& expected) {
#if defined(__GLIBC__)
    EXPECT_EQ(events, expected) << testing::PrintToString(events);
#else
    ASSERT_EQ(events.size(), expected.size()) << testing::PrintToString(events);
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const size_t cut = events[i].find(' ');
        const size_t expectedCut = expected[i].find(' ');
        EXPECT_EQ(events[i].substr(cut), expected[i].substr(expectedCut));
        const double beat = std::strtod(events[i].c_str(), nullptr);
        const double expectedBeat = std::strtod(expected[i].c_str(), nullptr);
        EXPECT_NEAR(beat, expectedBeat, 1e-12 * std::max(1.0, std::fabs(expectedBeat)));
    }
#endif
}

// The events of the Warps element `warps` in a window of 0.6 to 5.5 s under a tempo ramp (the
// conversions search the tempo map): each with its beat to the last bit, and last the extent of
// their times. Empty when it warns.
std::vector<std::string> WarpedEvents(const std::string& warps) {
    Imported r(TimelineProject(
        "<TempoAutomation unit='bpm'><RealPoint time='0' value='120' interpolation='linear'/>"
        "<RealPoint time='6' value='90' interpolation='linear'/><RealPoint time='12' "
        "value='150' interpolation='hold'/></TempoAutomation><Lanes timeUnit='beats'/>"));
    pugi::xml_document doc;
    if (!r.ok || !doc.load_string(warps.c_str())) return {};
    View view;
    view.windowStart = 0.6;
    view.windowEnd = 5.5;
    MidiCollector collector;
    r.converter.WarpsLeaf(doc.child("Warps"), 0, view, &collector, 3);
    if (!r.converter.warningCounts.empty()) return {};
    std::vector<std::string> events;
    char line[96];
    for (const MidiEvent& e : collector.events) {
        std::snprintf(line, sizeof line, "%.17g %d %02x %d %d %d", e.beat, e.order, e.status,
                      e.data1, e.data2, e.afterOwnNoteOn ? 1 : 0);
        events.push_back(line);
    }
    std::snprintf(line, sizeof line, "%.17g %.17g", collector.minTime, collector.maxTime);
    events.push_back(line);
    return events;
}

TEST(ImportNestedWarps, SameEventsAsOneLevelAfterAnother) {
    // Levels in beats and in seconds, with one marker and with several (a backwards step, an empty
    // span), notes beside the nested levels before and after them, a clip inside (its own
    // collector), very short notes (an off right after its on), and notes that the clip's window
    // drops or cuts.
    const std::string shortNotes =
        "<Notes><Note time='0.5' duration='0' key='60'/><Note time='1.25' duration='0.5' "
        "key='61'/><Note time='3' duration='2' key='62'/><Note time='7.5' duration='4' "
        "key='63'/><Note time='-1' duration='1.5' key='64'/></Notes>";
    const std::string level2 = "<Warps contentTimeUnit='beats'>" +
                               Markers({{"0", "0"}, {"2", "1"}, {"3", "1"}, {"1", "3"}}) +
                               "<Lanes>" + shortNotes + "<Warps contentTimeUnit='seconds'>" +
                               Markers({{"0.5", "0.25"}}) + shortNotes + "</Warps></Lanes></Warps>";
    const std::string level1 =
        "<Warps contentTimeUnit='seconds'>" + Markers({{"1", "0"}, {"5", "2.5"}, {"7", "2.75"}}) +
        "<Lanes timeUnit='seconds'>" + shortNotes + level2 +
        "<Clips><Clip time='0.5' duration='3' contentTimeUnit='beats'><Lanes>" + shortNotes +
        "<Warps contentTimeUnit='beats'>" + Markers({{"0", "1"}}) + "<Warps>" +
        Markers({{"0", "0"}, {"1", "0.5"}}) + shortNotes +
        "</Warps></Warps></Lanes></Clip></Clips>" + shortNotes + "</Lanes></Warps>";
    const std::string level0 = "<Warps contentTimeUnit='beats'>" +
                               Markers({{"0", "0"}, {"4", "6"}, {"8", "9"}}) + "<Lanes>" +
                               shortNotes + level1 + shortNotes + "</Lanes></Warps>";
    const std::vector<std::string> events = WarpedEvents(level0);
    // As the levels mapped them one after another, each into a list of its own.
    const std::vector<std::string> expected = {
        "1.2429108096966093 0 80 61 64 0",  "2.0910976997933552 2 90 62 102 0",
        "3.3829335822711082 0 80 62 64 1",  "5.9547166233393645 2 90 63 102 0",
        "9.6610088191645271 0 80 63 64 1",  "1.3204186731087169 2 90 60 102 0",
        "1.3204186731087169 0 80 60 64 1",  "2.1545542633163404 2 90 61 102 0",
        "2.6686515369517685 0 80 61 64 1",  "8.5883598067369924 2 90 62 102 0",
        "9.6610088191645271 0 80 62 64 1",  "9.6610088191645271 0 80 63 64 0",
        "1.3204186731087169 0 80 64 64 0",  "1.8852358296634018 2 90 60 102 0",
        "1.8852358296634018 0 80 60 64 1",  "5.3253500644716905 2 90 61 102 0",
        "3.1520452208498639 0 80 61 64 1",  "1.8852358296634018 2 90 62 102 0",
        "1.8852358296634018 0 80 64 64 0",  "2.8840568674326543 2 90 60 102 0",
        "2.8840568674326543 0 80 60 64 1",  "2.5390919281416799 2 90 61 102 0",
        "1.5945081060288147 0 80 61 64 1",  "2.8840568674326543 0 80 64 64 0",
        "1.6225490981096624 2 90 60 102 0", "1.6225490981096624 0 80 60 64 1",
        "2.0692354784242681 2 90 61 102 0", "2.362752459258052 0 80 61 64 1",
        "3.0819114016113054 2 90 62 102 0", "9.6610088191645271 0 80 62 64 1",
        "1.3204186731087169 2 90 60 102 0", "1.3204186731087169 0 80 60 64 1",
        "2.17083523284276 2 90 61 102 0",   "2.6941133591737216 0 80 61 64 1",
        "9.4987674362197865 2 90 62 102 0", "9.6610088191645271 0 80 62 64 1",
        "9.6610088191645271 0 80 63 64 0",  "1.3204186731087169 0 80 64 64 0",
        "1.3204186731087169 2 90 60 102 0", "1.3204186731087169 0 80 60 64 1",
        "2.1545542633163404 2 90 61 102 0", "2.6686515369517685 0 80 61 64 1",
        "8.5883598067369924 2 90 62 102 0", "9.6610088191645271 0 80 62 64 1",
        "9.6610088191645271 0 80 63 64 0",  "1.3204186731087169 0 80 64 64 0",
        "1.2429108096966093 0 80 61 64 0",  "2.0910976997933552 2 90 62 102 0",
        "3.3829335822711082 0 80 62 64 1",  "5.9547166233393645 2 90 63 102 0",
        "9.6610088191645271 0 80 63 64 1",  "0.63812544877884125 5.5",
    };
    ExpectSameEvents(events, expected);
}

TEST(ImportNestedWarps, ClipsBetweenLevelsKeepTheEvents) {
    // Warps and clips in turn: clips in beats and in seconds, cut by their window, one looping,
    // with notes beside the Warps inside them before and after; a clip holding a clip of the
    // same level after notes of its own (the inner clip's events come first); a clip in a clip
    // in a clip; levels in beats and in seconds.
    const std::string notes =
        "<Notes><Note time='0.5' duration='0' key='60'/><Note time='1.25' duration='0.5' "
        "key='61'/><Note time='3' duration='2' key='62'/><Note time='-1' duration='1.5' "
        "key='64'/></Notes>";
    const std::string innermost =
        "<Warps contentTimeUnit='seconds'>" + Markers({{"0.5", "0.25"}}) +
        "<Clips><Clip time='0.25' duration='3' contentTimeUnit='beats'><Lanes>" + notes +
        "<Clips><Clip time='1' duration='2'><Clips><Clip time='0' duration='1.5'>" + notes +
        "</Clip></Clips></Clip></Clips></Lanes></Clip></Clips></Warps>";
    const std::string middle =
        "<Warps contentTimeUnit='beats'>" +
        Markers({{"0", "0"}, {"2", "1"}, {"3", "1"}, {"1", "3"}}) +
        "<Clips><Clip time='0' duration='6' loopStart='0' loopEnd='2.5'><Lanes>" + notes +
        innermost + "</Lanes></Clip><Clip time='1' duration='4'><Lanes>" + notes +
        "<Clips><Clip time='0.5' duration='2'>" + notes + "</Clip></Clips>" + notes +
        "</Lanes></Clip></Clips></Warps>";
    const std::string outer =
        "<Warps contentTimeUnit='seconds'>" + Markers({{"1", "0"}, {"5", "2.5"}, {"7", "2.75"}}) +
        "<Lanes timeUnit='seconds'>" + notes +
        "<Clips><Clip time='0.5' duration='4' contentTimeUnit='beats'><Lanes>" + notes + middle +
        notes + "</Lanes></Clip></Clips>" + notes + "</Lanes></Warps>";
    const std::vector<std::string> events = WarpedEvents(outer);
    // As each clip collected its events and then added them to its level's list.
    const std::vector<std::string> expected = {
        "1.862274960815955 2 90 60 102 0",  "1.862274960815955 0 80 60 64 1",
        "3.0954550396331268 2 90 61 102 0", "3.8791709390494629 0 80 61 64 1",
        "9.3799725651577468 2 90 62 102 0", "9.6610088191645271 0 80 62 64 1",
        "1.862274960815955 0 80 64 64 0",   "2.3036234190434843 2 90 60 102 0",
        "2.3036234190434843 0 80 60 64 1",  "2.9671776022431056 2 90 61 102 0",
        "3.4105976081494371 0 80 61 64 1",  "4.5229834013741668 2 90 62 102 0",
        "9.6610088191645271 0 80 62 64 1",  "2.7658948776787837 2 90 60 102 0",
        "2.7658948776787837 0 80 60 64 1",  "4.3092271231153445 2 90 61 102 0",
        "3.8746510260204183 0 80 61 64 1",  "3.6540726436337301 2 90 60 102 0",
        "3.6540726436337301 0 80 60 64 1",  "3.2047375801365217 0 80 61 64 0",
        "3.6324439637873884 2 90 60 102 0", "3.6324439637873884 0 80 60 64 1",
        "3.8748927165145908 2 90 61 102 0", "3.4308296517641521 0 80 61 64 1",
        "3.2047375801365217 0 80 62 64 0",  "2.7457853573368842 2 90 60 102 0",
        "2.7457853573368842 0 80 60 64 1",  "2.0382953063950784 2 90 61 102 0",
        "2.3271874752929778 2 90 60 102 0", "2.3271874752929778 0 80 60 64 1",
        "3.6537794323882911 2 90 60 102 0", "3.6537794323882911 0 80 60 64 1",
        "2.9765138232907633 2 90 61 102 0", "2.512524693604103 0 80 61 64 1",
        "4.0931249133703655 2 90 60 102 0", "4.0931249133703655 0 80 60 64 1",
        "3.4304838181373576 2 90 61 102 0", "2.9765138232907633 0 80 61 64 1",
        "4.0931249133703655 2 90 60 102 0", "4.0931249133703655 0 80 60 64 1",
        "3.4304838181373576 2 90 61 102 0", "2.9765138232907633 0 80 61 64 1",
        "2.3036234190434843 2 90 60 102 0", "2.3036234190434843 0 80 60 64 1",
        "2.9671776022431056 2 90 61 102 0", "3.4105976081494371 0 80 61 64 1",
        "4.5229834013741668 2 90 62 102 0", "9.6610088191645271 0 80 62 64 1",
        "1.862274960815955 2 90 60 102 0",  "1.862274960815955 0 80 60 64 1",
        "3.0954550396331268 2 90 61 102 0", "3.8791709390494629 0 80 61 64 1",
        "9.3799725651577468 2 90 62 102 0", "9.6610088191645271 0 80 62 64 1",
        "1.862274960815955 0 80 64 64 0",   "0.96924794125605329 5.5",
    };
    ExpectSameEvents(events, expected);
}

// Lines written, kept only as their count and a digest (FNV-1a).
class DigestSink : public RppSink {
public:
    void Line(const std::string& line) override {
        for (const char c : line) digest = (digest ^ static_cast<unsigned char>(c)) * kPrime;
        digest = (digest ^ '\n') * kPrime;
        ++lines;
    }
    static constexpr unsigned long long kPrime = 1099511628211ull;
    unsigned long long digest = 14695981039346656037ull;
    long long lines = 0;
};

// One import, in seconds, with what it wrote.
double TimedImport(const std::string& xml, DigestSink& written) {
    ConvertOptions options;
    ConvertReport report;
    Converter c{options, report};
    written = DigestSink();
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.Convert(EntryBytes(xml.begin(), xml.end()), {}, written, error)) << error;
    const auto end = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.warningCounts.empty());
    return std::chrono::duration<double>(end - start).count();
}

// Imports `oneXml` and `deepXml` five times each in turns, so that a machine busy for a while
// slows both, and expects the fastest import of `deepXml` to take less than `bound` times the
// fastest of `oneXml` and to write the same lines.
void ExpectSameAndNoSlower(const std::string& oneXml, const std::string& deepXml, double bound) {
    DigestSink one;
    DigestSink deep;
    double oneTime = 1e9;
    double deepTime = 1e9;
    for (int run = 0; run < 5; ++run) {
        oneTime = std::min(oneTime, TimedImport(oneXml, one));
        deepTime = std::min(deepTime, TimedImport(deepXml, deep));
    }
    if (kTimesCount) {
        EXPECT_LT(deepTime, bound * oneTime)
            << "one level " << oneTime << " s, deep " << deepTime << " s";
    }
    // Markers 0 -> 0 and 4 -> 4 beats at every level: the notes land where one level puts them.
    EXPECT_GT(one.lines, 200000);
    EXPECT_EQ(deep.lines, one.lines);
    EXPECT_EQ(deep.digest, one.digest);
}

TEST(ImportNestedWarps, DepthDoesNotMultiplyTheWork) {
    // 100,000 notes under one level and under 60. Each level used to copy and move every event
    // of the levels inside it: 60 levels took some 8 times as long as one here (without the
    // archive to read and the text to write; 12 to 16 times with them). Copied once and moved
    // through each level's map in turn, they take some 3.5 times as long.
    ExpectSameAndNoSlower(vbtest::NestedWarpsProject(1, 100000),
                          vbtest::NestedWarpsProject(60, 100000), 5.5);
}

TEST(ImportNestedWarps, ClipsBetweenLevelsDoNotMultiplyTheWork) {
    // 100,000 notes under 1 and under 20 Warps each holding a clip. Each clip used to copy the
    // events into its level's list, and each level to move them into the clip around it: 20
    // levels took some 12 times as long as one here. Added straight to their level's list, the
    // events are moved through all the maps by the outermost level: some 1.7 times as long.
    ExpectSameAndNoSlower(vbtest::AlternatingWarpsProject(1, 100000),
                          vbtest::AlternatingWarpsProject(20, 100000), 5);
}

}  // namespace
}  // namespace dawp
