/*
 * Checks how a tempo map built from points of position, tempo and ramp flag converts between beats
 * and seconds. Built makes a 120 bpm map and then calls Build, with a flag saying whether
 * positions are seconds or beats. ExpectSegments compares the resulting segments with known
 * values, while ExpectInvariants checks rules that must hold even for NaN, infinite or unsorted
 * input. A ramp is linear in beats, so the expected times inside one are logarithms of the tempo
 * ratio. Later tests probe positions outside the map, round trips, precision and seeded random
 * input.
 */
#include "core/tempo_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace dawp {
namespace {

using Point = TempoMap::Point;
using Segment = TempoMap::Segment;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Starts at 120 bpm, so a Build that keeps no point shows up as a single 120 bpm segment. The
// points come by value: the caller's list stays intact and can be built again in the other unit.
TempoMap Built(std::vector<Point> points, bool seconds) {
    TempoMap m(120);
    m.Build(std::move(points), seconds);
    return m;
}

void ExpectSegments(const TempoMap& m, const std::vector<Segment>& want) {
    // When the counts differ, this fatal check leaves the helper before the loop can index past
    // the shorter list; the calling test still goes on.
    ASSERT_EQ(m.segments.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(m.segments[i].beat, want[i].beat);
        EXPECT_DOUBLE_EQ(m.segments[i].sec, want[i].sec);
        EXPECT_DOUBLE_EQ(m.segments[i].bpm, want[i].bpm);
        EXPECT_EQ(m.segments[i].linear, want[i].linear);
    }
}

// The promises every consumer relies on, whatever went into Build.
void ExpectInvariants(const TempoMap& m) {
    ASSERT_FALSE(m.segments.empty());
    EXPECT_EQ(m.segments.front().beat, 0.0);
    EXPECT_EQ(m.segments.front().sec, 0.0);
    // A ramp needs a next point to reach, so the last segment must be constant.
    EXPECT_FALSE(m.segments.back().linear);
    for (size_t i = 0; i < m.segments.size(); ++i) {
        SCOPED_TRACE(i);
        const Segment& s = m.segments[i];
        EXPECT_TRUE(std::isfinite(s.beat));
        EXPECT_TRUE(std::isfinite(s.sec));
        EXPECT_TRUE(std::isfinite(s.bpm));
        EXPECT_GE(s.bpm, 1.0);
        if (i > 0) {
            // Points within 1e-12 beats are merged, so the remaining starts lie further apart than
            // that. Seconds need only not fall, since a tiny beat gap can round away beside a
            // large time.
            EXPECT_GT(s.beat, m.segments[i - 1].beat + 1e-12);
            EXPECT_GE(s.sec, m.segments[i - 1].sec);
        }
    }
}

TEST(TempoMapTest, ConstructorFallsBackTo120ForUnusableTempos) {
    for (double bpm : {0.0, 0.5, -3.0, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bpm);
        TempoMap m(bpm);
        ExpectSegments(m, {{0, 0, 120, false}});
    }
    TempoMap m(90);
    EXPECT_DOUBLE_EQ(m.ToSeconds(3), 2.0);
    EXPECT_DOUBLE_EQ(m.ToBeats(2), 3.0);
    // Building from no points keeps the constructor's tempo: 3 beats still last 3 * 60 / 90 = 2 s.
    m.Build({}, false);
    EXPECT_DOUBLE_EQ(m.ToSeconds(3), 2.0);
}

TEST(TempoMapTest, RampInBeats) {
    TempoMap m = Built({{0, 120, true}, {4, 60, false}}, false);
    // The tempo falls by 15 bpm per beat, so a beat with tempo t comes at -60 / 15 * ln(t / 120)
    // seconds. At beat 4 that is -4 * ln(0.5) = 2.7726; at beat 2, where t is 90, it is -4 *
    // ln(0.75) = 1.1507.
    ExpectSegments(m, {{0, 0, 120, true}, {4, 2.772588722239781, 60, false}});
    EXPECT_DOUBLE_EQ(m.ToSeconds(2), 1.1507282898071236);
    EXPECT_DOUBLE_EQ(m.ToBeats(1.1507282898071236), 2.0);
    EXPECT_DOUBLE_EQ(m.BpmAtBeat(2), 90.0);
    EXPECT_TRUE(m.IsLinearAtBeat(2));
    EXPECT_FALSE(m.IsLinearAtBeat(5));
    EXPECT_DOUBLE_EQ(m.ToSeconds(6), 2.772588722239781 + 2);
    EXPECT_DOUBLE_EQ(m.ToBeats(2.772588722239781 + 2), 6.0);
    // A ramp ends at the next point's tempo, the last segment at its own.
    EXPECT_DOUBLE_EQ(m.SegmentEndBpm(0), 60.0);
    EXPECT_DOUBLE_EQ(m.SegmentEndBpm(1), 60.0);
}

TEST(TempoMapTest, PositionsInSeconds) {
    ExpectSegments(Built({{0, 120, false}, {2, 60, false}}, true),
                   {{0, 0, 120, false}, {4, 2, 60, false}});

    // The ramp stays linear in beats although its length is given in seconds: 2 s hold 2 / ln(2) =
    // 2.8854 beats. After 1 s the tempo is 120 * sqrt(0.5) = 84.85, not 90, which puts the beat at
    // 2.8854 * (120 - 84.85) / 60 = 1.6902.
    TempoMap ramp = Built({{0, 120, true}, {2, 60, false}}, true);
    ExpectSegments(ramp, {{0, 0, 120, true}, {2.8853900817779268, 2, 60, false}});
    EXPECT_DOUBLE_EQ(ramp.ToSeconds(2.8853900817779268), 2.0);
    EXPECT_DOUBLE_EQ(ramp.ToBeats(1), 1.6902223771686955);
}

TEST(TempoMapTest, BuildTable) {
    struct Row {
        const char* what;
        std::vector<Point> points;
        std::vector<Segment> want;
    };
    // Points read position, tempo, ramp; segments read beat, seconds, tempo, ramp. A first point
    // at beat 2 with 100 bpm gets a lead-in of the same tempo, lasting 2 * 60 / 100 = 1.2 s.
    const Row rows[] = {
        {"lone ramp never ramps", {{0, 100, true}}, {{0, 0, 100, false}}},
        {"late first point gets a constant lead-in",
         {{2, 100, true}},
         {{0, 0, 100, false}, {2, 1.2, 100, false}}},
        {"late first point, constant",
         {{2, 100, false}},
         {{0, 0, 100, false}, {2, 1.2, 100, false}}},
        {"same position: last in input order wins",
         {{0, 100, false}, {0, 140, false}},
         {{0, 0, 140, false}}},
        {"within 1e-12 beats merges", {{0, 100, false}, {1e-13, 140, false}}, {{0, 0, 140, false}}},
        {"bad tempos read as 120",
         {{0, 0, false}, {1, -5, false}, {2, kNaN, false}},
         {{0, 0, 120, false}, {1, 0.5, 120, false}, {2, 1.0, 120, false}}},
        {"out of order is sorted",
         {{4, 60, false}, {0, 120, false}, {2, 240, false}},
         {{0, 0, 120, false}, {2, 1, 240, false}, {4, 1.5, 60, false}}},
        {"negative position clamps to the start",
         {{-3, 90, false}, {1, 60, false}},
         {{0, 0, 90, false}, {1, 2.0 / 3.0, 60, false}}},
        // A NaN position means the start; it must be mapped before sorting, or the sort sees
        // an ordering that is no ordering and places the points anywhere.
        {"NaN position is the start",
         {{4, 60, false}, {kNaN, 100, false}, {2, 80, false}},
         {{0, 0, 100, false}, {2, 1.2, 80, false}, {4, 2.7, 60, false}}},
        {"infinite positions are dropped",
         {{kInf, 60, false}, {0, 120, true}, {-kInf, 200, false}, {4, 60, false}},
         {{0, 0, 120, true}, {4, 2.772588722239781, 60, false}}},
        {"only infinite positions leave the map", {{kInf, 60, false}}, {{0, 0, 120, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempoMap m = Built(row.points, false);
        ExpectSegments(m, row.want);
        ExpectInvariants(m);
    }
}

TEST(TempoMapTest, OverflowingPositionIsDroppedAndLastSegmentStopsRamping) {
    // 1e308 seconds is finite, but at 120 bpm it is beyond the largest representable beat.
    TempoMap m = Built({{0, 120, false}, {1, 90, true}, {1e308, 60, false}}, true);
    ExpectSegments(m, {{0, 0, 120, false}, {2, 1, 90, false}});
    ExpectInvariants(m);
    // With the ramp's target gone, 90 bpm holds from beat 2 on: 1 + 3 * 60 / 90 = 3 s.
    EXPECT_DOUBLE_EQ(m.ToSeconds(5), 3.0);
}

TEST(TempoMapTest, OutsideTheMap) {
    TempoMap m = Built({{0, 120, true}, {4, 60, false}}, false);
    // Conversions before the start hold the first tempo, 120 bpm, so -1 beat is -0.5 s. BpmAtBeat
    // differs: it extends the slope of -15 bpm per beat, giving 120 + 4 * 15 = 180 at beat -4.
    EXPECT_DOUBLE_EQ(m.ToSeconds(-1), -0.5);
    EXPECT_DOUBLE_EQ(m.ToBeats(-0.5), -1.0);
    EXPECT_EQ(m.ToSeconds(kInf), kInf);
    EXPECT_EQ(m.ToSeconds(-kInf), -kInf);
    EXPECT_TRUE(std::isnan(m.ToSeconds(kNaN)));
    EXPECT_EQ(m.ToBeats(kInf), kInf);
    EXPECT_TRUE(std::isnan(m.ToBeats(kNaN)));
    // The ramp is continued backwards before the start.
    EXPECT_DOUBLE_EQ(m.BpmAtBeat(-4), 180.0);
    EXPECT_EQ(m.FindByBeat(-1), 0);
    // NaN compares false with every number, yet the lookup must still return a usable index.
    EXPECT_EQ(m.FindByBeat(kNaN), 0);
    EXPECT_EQ(m.FindByBeat(4), 1);
    EXPECT_EQ(m.FindByBeat(100), 1);
    // A position exactly on a boundary belongs to the segment that starts there.
    EXPECT_EQ(m.FindBySec(2.772588722239781), 1);
    EXPECT_EQ(m.FindBySec(2.7), 0);
    // Indexes outside the two segments are accepted; both read 60 here.
    EXPECT_DOUBLE_EQ(m.SegmentEndBpm(-1), 60.0);
    EXPECT_DOUBLE_EQ(m.SegmentEndBpm(7), 60.0);
}

// Ramps up and down, constant stretches, nearly equal tempos: beats -> seconds -> beats comes
// back, time only moves forward, and both sides of each segment start agree with Build.
TEST(TempoMapTest, ConversionsRoundTripAndMeetAtSegmentStarts) {
    const std::vector<Point> points = {
        {0, 100, true},  {8, 140, false},           {12, 140, true},
        {13, 60, true},  {20, 60.0000000001, true}, {24, 200, false},
        {30, 75, false},
    };
    TempoMap m = Built(points, false);
    ExpectInvariants(m);
    ASSERT_EQ(m.segments.size(), points.size());

    double last = -kInf;
    // Steps of 1/16 are exact in binary, so the loop lands on each segment start without drift. It
    // also covers beats before the start and after the last point at 30.
    for (double beat = -3; beat <= 40; beat += 0.0625) {
        SCOPED_TRACE(beat);
        const double sec = m.ToSeconds(beat);
        EXPECT_GT(sec, last);
        last = sec;
        EXPECT_NEAR(m.ToBeats(sec), beat, 1e-9);
    }
    for (size_t i = 1; i < m.segments.size(); ++i) {
        SCOPED_TRACE(i);
        const Segment& s = m.segments[i];
        EXPECT_NEAR(m.ToSeconds(s.beat), s.sec, 1e-12);
        EXPECT_NEAR(m.ToSeconds(s.beat - 1e-9), s.sec, 1e-8);  // the segment before ends here
        EXPECT_NEAR(m.ToBeats(s.sec - 1e-9), s.beat, 1e-8);
        // The steepest ramp here drops 80 bpm in one beat, so 1e-9 beats before a boundary the
        // tempo is off by at most 8e-8, well within the tolerance.
        EXPECT_NEAR(m.BpmAtBeat(s.beat - 1e-9), m.SegmentEndBpm(static_cast<int>(i) - 1), 1e-6);
    }

    // The same map given in seconds: the importer sees either unit.
    std::vector<Point> bySeconds;
    for (size_t i = 0; i < m.segments.size(); ++i) {
        bySeconds.push_back({m.segments[i].sec, m.segments[i].bpm, m.segments[i].linear});
    }
    TempoMap s = Built(bySeconds, true);
    ASSERT_EQ(s.segments.size(), m.segments.size());
    for (size_t i = 0; i < m.segments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(s.segments[i].beat, m.segments[i].beat, 1e-9);
        EXPECT_EQ(s.segments[i].linear, m.segments[i].linear);
    }
}

// A ramp between nearly equal tempos: the time of a beat is a logarithm of a number next to 1,
// which loses most of its digits unless computed as such. Reference in long double.
TEST(TempoMapTest, GentleRampKeepsItsPrecision) {
    const double f = 120, g = 120.000001, span = 1000;
    for (bool seconds : {false, true}) {
        SCOPED_TRACE(seconds);
        const long double k = (static_cast<long double>(g) - f) / span;
        // The tempo rises by k = 1e-9 bpm per beat, so the logarithm's argument exceeds 1 by about
        // 8.3e-9. A plain log in double would keep some eight digits of that, an error near 1e-5 s
        // over these 500 s, against a tolerance of 1e-10.
        const long double endSec = std::log1p(k * span / f) * 60 / k;
        TempoMap m = seconds ? Built({{0, f, true}, {static_cast<double>(endSec), g, false}}, true)
                             : Built({{0, f, true}, {span, g, false}}, false);
        ASSERT_EQ(m.segments.size(), 2u);
        EXPECT_NEAR(m.segments[1].beat, span, 1e-9);
        EXPECT_NEAR(m.segments[1].sec, static_cast<double>(endSec), 1e-9);
        for (double d : {0.001, 1.0, 250.0, 999.0}) {
            SCOPED_TRACE(d);
            const long double want = std::log1p(k * d / f) * 60 / k;
            EXPECT_NEAR(m.ToSeconds(d), static_cast<double>(want), 1e-10);
            EXPECT_NEAR(m.ToBeats(static_cast<double>(want)), d, 1e-10);
        }
    }
}

TEST(TempoMapTest, HostileInputKeepsTheInvariants) {
    std::mt19937 rng(1234);
    // Tempos stay in a musical range: at 1e300 bpm a beat is shorter than the rounding step of
    // any time after it, and no conversion can come back from that.
    const double badPos[] = {kNaN, kInf, -kInf, 0, -1, 1e-13, 1e300, 1e308};
    const double badBpm[] = {kNaN, kInf, -kInf, 0, -1, 0.5, 1, 1e-300};
    std::uniform_real_distribution<double> pos(-10, 200);
    std::uniform_real_distribution<double> bpm(-20, 400);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int round = 0; round < 200; ++round) {
        std::vector<Point> points;
        const int count = 1 + round % 17;
        for (int i = 0; i < count; ++i) {
            Point p{pos(rng), bpm(rng), pick(rng) < 5};
            // About one position in ten is replaced. Picks 8 and 9 wrap to the first two entries,
            // so NaN and +infinity come up twice as often as the others.
            if (pick(rng) == 0) p.pos = badPos[static_cast<size_t>(pick(rng)) % 8];
            if (pick(rng) == 0) p.bpm = badBpm[static_cast<size_t>(pick(rng)) % 8];
            points.push_back(p);
        }
        for (bool seconds : {false, true}) {
            SCOPED_TRACE(round);
            TempoMap m = Built(points, seconds);
            ExpectInvariants(m);
            for (double b : {0.5, 3.0, 50.0, 500.0}) {
                const double sec = m.ToSeconds(b);
                ASSERT_TRUE(std::isfinite(sec));
                // The tolerance grows with the beat: 5e-7 at beat 0.5, 5e-4 at beat 500.
                EXPECT_NEAR(m.ToBeats(sec), b, 1e-6 * b);
            }
        }
    }
}

}  // namespace
}  // namespace dawp
