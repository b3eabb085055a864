/*
 * Pins the contract that ties each built-in kind to its effect path, its bundled source text and
 * its slider tables. Paths are checked in both directions, from text to kind and back, and the
 * table lookups are checked by address as well as by value. The last test closes the loop: it
 * parses the slider declarations out of the bundled effect text and compares them with the rows
 * that SliderSpecFor returns. Slider indexes are zero-based in the tables but one-based in the
 * effect text, so the two differ by one throughout.
 */
#include "interchange/builtin_devices.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "interchange/builtin_effects.h"

namespace dawp {
namespace {

// The order matters: the tests below use one index for this array and for the rows of
// BundledJsfx(), so both must list the kinds in the same sequence.
const BuiltinKind kAllKinds[] = {BuiltinKind::Equalizer, BuiltinKind::Compressor,
                                 BuiltinKind::NoiseGate, BuiltinKind::Limiter};

// Case, slash direction and a single missing extension are tolerated, while the folder and file
// name must otherwise match in full. An extra folder, a doubled slash, surrounding whitespace or a
// second extension each gives None.
TEST(JsfxKind, RecognisesEffectPathsInAnyCaseSeparatorAndWithoutExtension) {
    struct Row {
        const char* path;
        BuiltinKind kind;
    };
    const Row rows[] = {
        {"DAWproject/dawproject_eq.jsfx", BuiltinKind::Equalizer},
        {"DAWPROJECT/DAWPROJECT_EQ.JSFX", BuiltinKind::Equalizer},
        {"DAWproject\\dawproject_eq.jsfx", BuiltinKind::Equalizer},
        {"DAWproject/dawproject_eq", BuiltinKind::Equalizer},
        {"dawPROJECT\\Dawproject_EQ", BuiltinKind::Equalizer},
        {"DAWproject/dawproject_compressor.jsfx", BuiltinKind::Compressor},
        {"dawproject\\DAWPROJECT_COMPRESSOR", BuiltinKind::Compressor},
        {"DAWproject/dawproject_gate.jsfx", BuiltinKind::NoiseGate},
        {"DAWproject/Dawproject_Gate.JSFX", BuiltinKind::NoiseGate},
        {"DAWproject/dawproject_limiter.jsfx", BuiltinKind::Limiter},
        {"DAWproject\\dawproject_limiter", BuiltinKind::Limiter},
        // Nothing else is normalised.
        {"Effects/DAWproject/dawproject_eq.jsfx", BuiltinKind::None},
        {"DAWproject/dawproject_eq.jsfx ", BuiltinKind::None},
        {" DAWproject/dawproject_eq.jsfx", BuiltinKind::None},
        {"", BuiltinKind::None},
        {"dawproject_eq.jsfx", BuiltinKind::None},
        {"DAWproject//dawproject_eq.jsfx", BuiltinKind::None},
        {"DAWproject/dawproject_eq.js", BuiltinKind::None},
        {"DAWproject/dawproject_eq.jsfx.jsfx", BuiltinKind::None},
        {"DAWproject/dawproject_eq.jsfx-inc", BuiltinKind::None},
        {"DAWproject/dawproject_reverb.jsfx", BuiltinKind::None},
        {"DAWproject/dawproject_eq.jsfx\n", BuiltinKind::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(JsfxKind(row.path), row.kind);
    }
}

TEST(JsfxPath, GivesTheInstalledEffectPathPerKind) {
    EXPECT_EQ(JsfxPath(BuiltinKind::Equalizer), "DAWproject/dawproject_eq.jsfx");
    EXPECT_EQ(JsfxPath(BuiltinKind::Compressor), "DAWproject/dawproject_compressor.jsfx");
    EXPECT_EQ(JsfxPath(BuiltinKind::NoiseGate), "DAWproject/dawproject_gate.jsfx");
    EXPECT_EQ(JsfxPath(BuiltinKind::Limiter), "DAWproject/dawproject_limiter.jsfx");
    EXPECT_EQ(JsfxPath(BuiltinKind::None), "");
    // Values cast from outside the enumerators must take the same empty-string path as None.
    EXPECT_EQ(JsfxPath(static_cast<BuiltinKind>(5)), "");
    EXPECT_EQ(JsfxPath(static_cast<BuiltinKind>(-1)), "");
    // The empty path maps back to None, so the round trip holds for None as well as for the four
    // real kinds.
    EXPECT_EQ(JsfxKind(JsfxPath(BuiltinKind::None)), BuiltinKind::None);
    for (BuiltinKind kind : kAllKinds) EXPECT_EQ(JsfxKind(JsfxPath(kind)), kind);
}

TEST(BundledJsfx, IsOneVectorOfTheFourEffectsInKindOrder) {
    const std::vector<JsfxFile>& first = BundledJsfx();
    // Comparing addresses shows that repeated calls return the same vector, not an equal one.
    EXPECT_EQ(&first, &BundledJsfx());
    // An assertion rather than an expectation, because the loop below indexes four rows and must
    // not run on a shorter vector.
    ASSERT_EQ(first.size(), 4u);
    const char* const names[] = {"dawproject_eq.jsfx", "dawproject_compressor.jsfx",
                                 "dawproject_gate.jsfx", "dawproject_limiter.jsfx"};
    const char* const texts[] = {kJsfxEqText, kJsfxCompressorText, kJsfxGateText, kJsfxLimiterText};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(first[i].name, names[i]);
        EXPECT_EQ(first[i].text, texts[i]);  // the constant data itself, not a copy
        // The row's file name is the last piece of the kind's project-text path.
        EXPECT_EQ(JsfxPath(kAllKinds[i]), std::string("DAWproject/") + first[i].name);
    }
}

TEST(JsfxSliders, CountsAndRanges) {
    EXPECT_EQ(JsfxSliderCount(BuiltinKind::None), 0);
    // Two gains plus eight bands of six sliders: 2 + 8 * 6 = 50, so the last valid index is 49.
    EXPECT_EQ(JsfxSliderCount(BuiltinKind::Equalizer), 50);
    EXPECT_EQ(JsfxSliderCount(BuiltinKind::Compressor), 7);
    EXPECT_EQ(JsfxSliderCount(BuiltinKind::NoiseGate), 5);
    EXPECT_EQ(JsfxSliderCount(BuiltinKind::Limiter), 5);
    EXPECT_EQ(JsfxSliderCount(static_cast<BuiltinKind>(9)), 0);

    struct Row {
        BuiltinKind kind;
        int slider;
        double min, max;
    };
    const Row rows[] = {
        {BuiltinKind::Equalizer, 0, -24, 24},    {BuiltinKind::Equalizer, 1, -24, 24},
        {BuiltinKind::Equalizer, 2, 0, 1},       {BuiltinKind::Equalizer, 3, 0, 6},
        {BuiltinKind::Equalizer, 4, 20, 20000},  {BuiltinKind::Equalizer, 6, 0.1, 18},
        {BuiltinKind::Equalizer, 46, 20, 20000}, {BuiltinKind::Equalizer, 49, 1, 8},
        {BuiltinKind::Compressor, 1, 1, 100},    {BuiltinKind::Compressor, 2, 0.01, 500},
        {BuiltinKind::Compressor, 6, 0, 1},      {BuiltinKind::NoiseGate, 1, -100, 0},
        {BuiltinKind::NoiseGate, 0, -80, 0},     {BuiltinKind::Limiter, 0, -30, 0},
        {BuiltinKind::Limiter, 4, 1, 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.kind) << "/" << row.slider);
        // The starting values match no expected range, so a call that leaves either output
        // unwritten fails here.
        double min = 123, max = 456;
        JsfxSliderRange(row.kind, row.slider, min, max);
        EXPECT_EQ(min, row.min);
        EXPECT_EQ(max, row.max);
    }

    // Outside the tables the caller's values stay (the importer falls back to 0..1).
    const Row outside[] = {{BuiltinKind::None, 0, 0, 0},
                           {BuiltinKind::Equalizer, 50, 0, 0},
                           {BuiltinKind::Compressor, 7, 0, 0},
                           {BuiltinKind::Limiter, -1, 0, 0},
                           {static_cast<BuiltinKind>(7), 0, 0, 0}};
    for (const Row& row : outside) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.kind) << "/" << row.slider);
        double min = 123, max = 456;
        JsfxSliderRange(row.kind, row.slider, min, max);
        EXPECT_EQ(min, 123);
        EXPECT_EQ(max, 456);
    }
}

TEST(SliderSpecFor, MapsEqualizerBandsOntoTheBandRowsAndDynamicsOntoTheirTables) {
    // Addresses are compared because two rows could hold equal values; only identity proves that
    // the right row was picked.
    EXPECT_EQ(&SliderSpecFor(BuiltinKind::Equalizer, 0), &kEqGain[0]);
    EXPECT_EQ(&SliderSpecFor(BuiltinKind::Equalizer, 1), &kEqGain[1]);
    for (int b = 0; b < 8; ++b) {
        for (int r = 0; r < 6; ++r) {
            SCOPED_TRACE(testing::Message() << "band " << b << " row " << r);
            // Band b starts at slider 2 + 6 * b, and all bands share the same six rows. Band 3,
            // row 4 is slider 2 + 18 + 4 = 24 and must give kEqBand[4].
            EXPECT_EQ(&SliderSpecFor(BuiltinKind::Equalizer, 2 + 6 * b + r), &kEqBand[r]);
        }
    }
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(&SliderSpecFor(BuiltinKind::Compressor, s), &kCompressor[s]);
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(&SliderSpecFor(BuiltinKind::NoiseGate, s), &kGate[s]);
        EXPECT_EQ(&SliderSpecFor(BuiltinKind::Limiter, s), &kLimiter[s]);
    }
    EXPECT_STREQ(kEqBand[1].name, "type");
    EXPECT_STREQ(kEqBand[5].name, "order");
    EXPECT_STREQ(kCompressor[6].name, "AutoMakeup");
    EXPECT_EQ(kCompressor[6].type, 6);
    EXPECT_STREQ(kGate[1].name, "Range");
    EXPECT_EQ(kGate[1].type, 5);

    // Out of the tables: a harmless row, never a read past an array.
    const SliderSpec& none = SliderSpecFor(BuiltinKind::Compressor, 7);
    EXPECT_EQ(none.min, 0);
    EXPECT_EQ(none.max, 1);
    // Every rejected lookup tried here yields the same fallback object, whether the kind has no
    // table or the index is negative or too large.
    EXPECT_EQ(&SliderSpecFor(BuiltinKind::None, 0), &none);
    EXPECT_EQ(&SliderSpecFor(BuiltinKind::Equalizer, -1), &none);
}

TEST(EqTypes, AreTheBandTypeNamesInSliderOrder) {
    const char* const expected[] = {"bell",     "lowShelf", "highShelf", "lowPass",
                                    "highPass", "bandPass", "notch"};
    // The index is the value of a band's type slider, whose range is 0 to 6, so reordering the
    // names would change what a stored value means.
    for (int t = 0; t < 7; ++t) EXPECT_STREQ(kEqTypes[t], expected[t]);
}

// The tables are a contract with the effect sources: every slider line of the
// effect must have the table's range and default (the equalizer's band
// frequencies excepted: the effect spreads them from 60 Hz to 16 kHz).
struct SliderLine {
    double defaultValue, min, max;
};

// Collects the slider declarations keyed by their one-based number. For example,
// "slider5:f=60<20,20000,1>Freq" gives key 5 with default 60, min 20 and max 20000. Lines that
// don't fit the form are skipped, and a repeated number overwrites the earlier entry.
std::map<int, SliderLine> ParseSliderLines(const char* text) {
    std::map<int, SliderLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A line shorter than six characters simply compares unequal, so blank lines need no
        // separate check.
        if (line.compare(0, 6, "slider") != 0) continue;
        char* end = nullptr;
        const long number = std::strtol(line.c_str() + 6, &end, 10);
        // Requires digits followed directly by a colon, which keeps code lines such as "slider1 =
        // 0;" from being taken for declarations.
        if (end == line.c_str() + 6 || *end != ':') continue;
        std::string rest(end + 1);
        // "sliderN:name=default<min,max,step>Label" or "sliderN:default<...>".
        const size_t lt = rest.find('<');
        if (lt == std::string::npos) continue;
        // Cutting at '<' first means that an equals sign in the label can't be mistaken for the
        // one after the name.
        std::string head = rest.substr(0, lt);
        const size_t eq = head.find('=');
        if (eq != std::string::npos) head = head.substr(eq + 1);
        SliderLine s{};
        s.defaultValue = std::strtod(head.c_str(), nullptr);
        const char* p = rest.c_str() + lt + 1;
        s.min = std::strtod(p, &end);
        // Only the comma after min is checked; strtod stops by itself at the end of max, so step
        // and label are ignored.
        if (*end != ',') continue;
        s.max = std::strtod(end + 1, nullptr);
        lines[static_cast<int>(number)] = s;
    }
    return lines;
}

TEST(SliderTables, AgreeWithTheEffectSliderLines) {
    const double bandFreqs[8] = {60, 150, 400, 1000, 2500, 6000, 12000, 16000};
    for (int i = 0; i < 4; ++i) {
        const BuiltinKind kind = kAllKinds[i];
        SCOPED_TRACE(BundledJsfx()[i].name);
        const std::map<int, SliderLine> lines = ParseSliderLines(BundledJsfx()[i].text);
        // With the lookup of each number from 1 to the count below, this equality rules out both
        // missing and surplus slider lines.
        ASSERT_EQ(static_cast<int>(lines.size()), JsfxSliderCount(kind));
        for (int s = 0; s < JsfxSliderCount(kind); ++s) {
            SCOPED_TRACE(testing::Message() << "slider" << s + 1);
            auto it = lines.find(s + 1);
            ASSERT_NE(it, lines.end());
            const SliderSpec& spec = SliderSpecFor(kind, s);
            EXPECT_DOUBLE_EQ(it->second.min, spec.min);
            EXPECT_DOUBLE_EQ(it->second.max, spec.max);
            // Row 2 of a band is its frequency. Slider 10 gives (10 - 2) % 6 = 2 and band (10 - 2)
            // / 6 = 1, so its default must be 150. Only the default is excepted; the range is
            // still compared with the table.
            const bool bandFreq = kind == BuiltinKind::Equalizer && s >= 2 && (s - 2) % 6 == 2;
            EXPECT_DOUBLE_EQ(it->second.defaultValue,
                             bandFreq ? bandFreqs[(s - 2) / 6] : spec.defaultValue);
        }
    }
}

}  // namespace
}  // namespace dawp
