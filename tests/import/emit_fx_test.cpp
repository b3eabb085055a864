// FX chain blocks and envelope blocks of the imported project text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/converter.h"
#include "import/converter_fixture.h"
#include "support/test_support.h"

namespace dawp {
namespace {

using vbtest::VectorSink;

using Lines = std::vector<std::string>;

// Builds an effect as the writer receives it, with ready-made text lines. EmitFx copies these four
// lines unchanged and adds the chain header, the PARMENV blocks and the WAK line around them.
Fx MakeFx(const std::string& tag) {
    Fx fx;
    fx.name = tag;
    fx.lines = {"BYPASS 0 0 0", "<JS \"" + tag + "\" \"\"", "1 2 3", ">"};
    return fx;
}

class EmitFxTest : public ::testing::Test {
protected:
    // The converter is constructed from options and report, so both must stay declared above it:
    // members are built in order of declaration.
    EmitFxTest() : converter(options, report) {}
    ConvertOptions options;
    ConvertReport report;
    Converter converter;
    VectorSink sink;
};

// Checks both entry points, the one taking an Envelope and the one taking bare points. Without
// points neither may leave an opener or setting lines behind.
TEST_F(EmitFxTest, EnvelopeWithoutPointsWritesNothing) {
    converter.EmitEnvelope(sink, "VOLENV2", Envelope(), 0);
    EmitEnvelopePoints(sink, "VOLENV", {}, 0);
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(EmitFxTest, EnvelopePointsAreStablySortedByTimeAndTheRecordIsKept) {
    Envelope envelope;
    // Two points share time 1 and the one with value 3 is stored first, so PT 1 3 1 comes before
    // PT 1 4 0 only if the sort is stable.
    envelope.points = {Pt(2, 5), Pt(1, 3, 1), Pt(1, 4), Pt(0.25, -0.5)};
    converter.EmitEnvelope(sink, "PANENV2", envelope, 0);
    EXPECT_EQ(sink.lines, (Lines{"<PANENV2", "ACT 1 -1", "VIS 1 1 1", "LANEHEIGHT 0 0", "ARM 0",
                                 "DEFSHAPE 0 -1 -1", "PT 0.25 -0.5 0", "PT 1 3 1", "PT 1 4 0",
                                 "PT 2 5 0", ">"}));
    // The stored order is what the post-load work and PARMENV's start value
    // read: the writer sorts a copy.
    ASSERT_EQ(envelope.points.size(), 4u);
    EXPECT_EQ(envelope.points[0].time, 2);
    EXPECT_EQ(envelope.points[1].value, 3);
}

TEST_F(EmitFxTest, DefaultShapeIsWrittenAsGiven) {
    Envelope envelope;
    envelope.points = {Pt(0, 1, 1)};
    converter.EmitEnvelope(sink, "MUTEENV", envelope, 1);
    // Opener, five setting lines, one point and the closer make eight. ASSERT ends the test here
    // if the list is shorter, before the indexes below run past it.
    ASSERT_EQ(sink.lines.size(), 8u);
    EXPECT_EQ(sink.lines[0], "<MUTEENV");
    EXPECT_EQ(sink.lines[5], "DEFSHAPE 1 -1 -1");
    EXPECT_EQ(sink.lines[6], "PT 0 1 1");
}

TEST_F(EmitFxTest, EmptyChainWritesNoBlock) {
    Track track;
    converter.EmitFx(sink, "FXCHAIN", track);
    converter.EmitFx(sink, "MASTERFXLIST", track);
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(EmitFxTest, OneEffectWithoutEnvelopes) {
    Track track;
    track.fx.push_back(MakeFx("a"));
    converter.EmitFx(sink, "FXCHAIN", track);
    EXPECT_EQ(sink.lines, (Lines{"<FXCHAIN", "SHOW 0", "LASTSEL 0", "DOCKED 0", "BYPASS 0 0 0",
                                 "<JS \"a\" \"\"", "1 2 3", ">", "WAK 0 0", ">"}));
}

TEST_F(EmitFxTest, EachEffectIsFollowedByItsOwnParameterEnvelopesAndWak) {
    Track track;
    track.fx.push_back(MakeFx("a"));
    track.fx.push_back(MakeFx("b"));

    FxParamEnv known;  // index 3, -24..24, stored (2 s, 6) then (0 s, 0)
    known.index = 3;
    known.min = -24;
    known.max = 24;
    known.points = {Pt(2, 6), Pt(0, 0)};
    FxParamEnv byId;  // matched after loading: no block here
    byId.index = -1;
    byId.paramId = "17";
    byId.points = {Pt(1, 0.5)};
    FxParamEnv noPoints;
    noPoints.index = 2;
    // The parameters without a block stand on both sides of `known`, so skipping one must not end
    // the loop. An index of -1 and an empty point list each suppress the block.
    track.fx[0].params = {byId, known, noPoints};

    FxParamEnv second;
    second.index = 0;
    second.points = {Pt(1.5, 0.25, 1)};
    track.fx[1].params = {second};

    // The last number of PARMENV is the value of the point stored first, not the earliest one: 6,
    // from the point at 2 s. `second` sets no range and gets 0 to 1.
    converter.EmitFx(sink, "MASTERFXLIST", track);
    EXPECT_EQ(sink.lines,
              (Lines{"<MASTERFXLIST", "SHOW 0", "LASTSEL 0", "DOCKED 0",
                     // first effect
                     "BYPASS 0 0 0", "<JS \"a\" \"\"", "1 2 3", ">", "<PARMENV 3 -24 24 6",
                     "ACT 1 -1", "VIS 1 1 1", "LANEHEIGHT 0 0", "ARM 0", "DEFSHAPE 0 -1 -1",
                     "PT 0 0 0", "PT 2 6 0", ">", "WAK 0 0",
                     // second effect
                     "BYPASS 0 0 0", "<JS \"b\" \"\"", "1 2 3", ">", "<PARMENV 0 0 1 0.25",
                     "ACT 1 -1", "VIS 1 1 1", "LANEHEIGHT 0 0", "ARM 0", "DEFSHAPE 0 -1 -1",
                     "PT 1.5 0.25 1", ">", "WAK 0 0", ">"}));
}

}  // namespace
}  // namespace dawp
