/*
 * Feeds small XML device elements to ReadBuiltinDevice and checks the slider values, automatable
 * parameters and warnings it produces, then converts automation points with BuiltinSliderValue.
 * Slider values are in the effects' own units and sit in a zero-based vector, so slider number n
 * is at index n - 1. The parameters refer back to XML nodes, which ties them to the document they
 * were read from: the document has to stay alive while they are used. Conversions happen on both
 * paths, so several rules (units, rebasing of normalized values, clamping) are tested once for
 * stored values and once for lane points.
 */
#include "interchange/builtin_read.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace dawp {
namespace {

// Parses an inline device element; the document must outlive the nodes.
pugi::xml_node Parse(pugi::xml_document& doc, const std::string& xml) {
    const pugi::xml_parse_result result = doc.load_string(xml.c_str());
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. After
    // a parse error the test goes on with whatever element the document holds.
    EXPECT_TRUE(result) << result.description();
    return doc.document_element();
}

struct Read {
    pugi::xml_document doc;
    BuiltinDevice device;
    std::vector<std::string> warnings;
    bool ok = false;
    explicit Read(const std::string& xml) {
        ok = ReadBuiltinDevice(Parse(doc, xml), device, warnings);
    }
};

// Default frequency in Hz by zero-based band; an absent or silent Freq leaves these values, which
// equal the defaults in the effect's slider lines.
const double kBandFreqs[8] = {60, 150, 400, 1000, 2500, 6000, 12000, 16000};

// Checks the six sliders of one band with a zero-based b. Index 6b + 2 is the same place as slider
// 6n - 3 for n = b + 1: band 0 starts at index 2, slider 3, and band 7 at index 44, slider 45. The
// order from there is enabled, type, frequency, gain, Q and order.
void ExpectDefaultBand(const BuiltinDevice& d, int b, bool enabled) {
    SCOPED_TRACE(testing::Message() << "band " << b);
    const int base = 6 * b;
    EXPECT_EQ(d.sliders[base + 2], enabled ? 1 : 0);
    EXPECT_EQ(d.sliders[base + 3], 0);  // bell
    EXPECT_EQ(d.sliders[base + 4], kBandFreqs[b]);
    EXPECT_EQ(d.sliders[base + 5], 0);
    EXPECT_EQ(d.sliders[base + 6], 0.707);
    EXPECT_EQ(d.sliders[base + 7], 2);
}

TEST(ReadBuiltinDevice, EmptyEqualizerHasEveryDefaultAndTheEffectsBandFrequencies) {
    Read r("<Equalizer/>");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.device.kind, BuiltinKind::Equalizer);
    // Two gains plus eight bands of six sliders; bands missing from the XML still get their slots,
    // switched off.
    ASSERT_EQ(r.device.sliders.size(), 50u);
    EXPECT_EQ(r.device.sliders[0], 0);
    EXPECT_EQ(r.device.sliders[1], 0);
    for (int b = 0; b < 8; ++b) ExpectDefaultBand(r.device, b, false);
    EXPECT_TRUE(r.device.params.empty());
    EXPECT_TRUE(r.warnings.empty());
}

TEST(ReadBuiltinDevice, APresentBandIsSwitchedOnUnlessItsEnabledChildSaysOtherwise) {
    Read bare("<Equalizer><Band/></Equalizer>");
    ASSERT_TRUE(bare.ok);
    ExpectDefaultBand(bare.device, 0, true);
    for (int b = 1; b < 8; ++b) ExpectDefaultBand(bare.device, b, false);

    // An explicit false turns off the band that holds it and does not disturb the one after it,
    // which stays on by its presence.
    Read off("<Equalizer><Band><Enabled value='false'/></Band><Band/></Equalizer>");
    ASSERT_TRUE(off.ok);
    ExpectDefaultBand(off.device, 0, false);
    ExpectDefaultBand(off.device, 1, true);
}

// The same texts go through two switches with opposite defaults: AutoMakeup starts at 0, a present
// band at 1. A row expecting 1 thus proves something in the compressor and a row expecting 0
// proves something in the band. Matching is case-sensitive and does not trim blanks or parse
// numbers, so "1.0" and " true" are off.
TEST(ReadBuiltinDevice, SwitchTextsAreExactlyTrueOrOne) {
    struct Row {
        const char* text;
        double slider;
    };
    const Row rows[] = {{"true", 1},  {"1", 1}, {"True", 0}, {"TRUE", 0}, {"yes", 0},
                        {"false", 0}, {"0", 0}, {"", 0},     {"1.0", 0},  {" true", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Read r(std::string("<Compressor><AutoMakeup value='") + row.text + "'/></Compressor>");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.device.sliders[6], row.slider);
        Read band(std::string("<Equalizer><Band><Enabled value='") + row.text +
                  "'/></Band></Equalizer>");
        EXPECT_EQ(band.device.sliders[2], row.slider);
    }
    // An Enabled child without a value leaves the band as its presence set it.
    Read novalue("<Equalizer><Band><Enabled/></Band></Equalizer>");
    EXPECT_EQ(novalue.device.sliders[2], 1);
}

// The slider holds the position of the type in the effect's name list, from 0 for bell to 6 for
// notch. A text that does not match exactly falls back to bell and is not an error.
TEST(ReadBuiltinDevice, BandTypeMatchesTheNamesExactly) {
    struct Row {
        const char* type;
        double slider;
    };
    const Row rows[] = {{"bell", 0},     {"lowShelf", 1}, {"highShelf", 2}, {"lowPass", 3},
                        {"highPass", 4}, {"bandPass", 5}, {"notch", 6},     {"Notch", 0},
                        {"HIGHPASS", 0}, {"peak", 0},     {"", 0},          {"notch ", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // The type under test sits on the second band, so a result written to the wrong band shows
        // up in index 3.
        Read r(std::string("<Equalizer><Band/><Band type='") + row.type + "'/></Equalizer>");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.device.sliders[3], 0);  // the first band is untouched
        EXPECT_EQ(r.device.sliders[6 + 3], row.slider);
    }
}

// The order is a small integer; hostile numbers must not reach an integer
// conversion. Non-finite texts carry no order (default 2); finite ones are
// limited to 1..8 like any other out-of-range order.
TEST(ReadBuiltinDevice, BandOrderRoundsHalvesAwayAndClampsAndIgnoresNonNumbers) {
    struct Row {
        const char* order;
        double slider;
    };
    // "2.5" separates rounding away from zero (3) from rounding to even (2). "8.5" rounds to 9 and
    // is then limited to 8. The large integers lie just past the 32-bit and 64-bit signed limits,
    // where a direct conversion would be undefined. "1e999" is too large for a double, so it
    // counts as non-finite and gives the default 2, while "1e300" is finite and clamps to 8.
    const Row rows[] = {
        {"2.5", 3},    {"-3", 1},         {"12", 8},          {"abc", 2},
        {"", 2},       {"0.5", 1},        {"7.49", 7},        {"8.5", 8},
        {"4", 4},      {"1.5", 2},        {"nan", 2},         {"-nan", 2},
        {"inf", 2},    {"-inf", 2},       {"infinity", 2},    {"1e300", 8},
        {"-1e300", 1}, {"2147483648", 8}, {"-2147483649", 1}, {"9223372036854775808", 8},
        {"1e999", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.order);
        Read r(std::string("<Equalizer><Band type='lowPass' order='") + row.order +
               "'/></Equalizer>");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.device.sliders[7], row.slider);
        // A bad order must not cost the band its presence or its type, so both are checked beside
        // it.
        EXPECT_EQ(r.device.sliders[2], 1);  // the band itself is read
        EXPECT_EQ(r.device.sliders[3], 3);
    }
}

TEST(ReadBuiltinDevice, BandsBeyondTheEighthAreDroppedWithOneWarning) {
    std::string xml = "<Equalizer>";
    // The gains 1 to 10 and ids g0 to g9 mark the bands, so the checks below can tell which eight
    // were kept. The foreign element after the fourth band would shift the rest if children were
    // counted by position.
    for (int b = 0; b < 10; ++b) {
        xml += "<Band type='notch'><Gain unit='decibel' value='" + std::to_string(b + 1) +
               "' id='g" + std::to_string(b) + "'/></Band>";
        if (b == 3) xml += "<Other/>";  // other children do not count as bands
    }
    xml += "</Equalizer>";
    Read r(xml);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.device.sliders.size(), 50u);
    for (int b = 0; b < 8; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(r.device.sliders[6 * b + 3], 6);
        EXPECT_EQ(r.device.sliders[6 * b + 5], b + 1);
    }
    // Two bands are dropped here but one warning covers both.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "Equalizer bands beyond the 8th were dropped");
    // Each band has one child with an id, its Gain, so eight kept bands give eight parameters. The
    // last one being g7 shows that dropped bands leave no parameters behind.
    ASSERT_EQ(r.device.params.size(), 8u);
    EXPECT_STREQ(r.device.params.back().node.attribute("id").value(), "g7");

    // Earlier warnings are kept; exactly eight bands warn nothing.
    std::vector<std::string> warnings = {"earlier"};
    pugi::xml_document doc;
    BuiltinDevice d;
    std::string eight = "<Equalizer>";
    for (int b = 0; b < 8; ++b) eight += "<Band/>";
    eight += "</Equalizer>";
    ASSERT_TRUE(ReadBuiltinDevice(Parse(doc, eight), d, warnings));
    EXPECT_EQ(warnings, std::vector<std::string>{"earlier"});
}

TEST(ReadBuiltinDevice, CompressorConvertsEveryUnitToTheSliders) {
    Read r(R"(<Compressor deviceName="Compressor" id="d1">
      <Enabled value="true" id="e"/>
      <Threshold unit="linear" value="0.5" min="0" max="1" id="p0"/>
      <Ratio unit="percent" value="75" id="p1"/>
      <Attack unit="seconds" value="0.005" id="p2"/>
      <Release value="0.2" id="p3"/>
      <InputGain unit="decibel" value="3"/>
      <OutputGain unit="decibel" value="-2.5" id=""/>
      <AutoMakeup value="true" id="p6"/>
    </Compressor>)");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.device.kind, BuiltinKind::Compressor);
    ASSERT_EQ(r.device.sliders.size(), 7u);
    // Amplitude to decibels is 20 * log10(value).
    EXPECT_NEAR(r.device.sliders[0], 20 * std::log10(0.5), 1e-12);  // about -6.02 dB
    EXPECT_DOUBLE_EQ(r.device.sliders[1], 4);                       // 1 / (1 - 0.75)
    EXPECT_DOUBLE_EQ(r.device.sliders[2], 5);                       // ms
    EXPECT_DOUBLE_EQ(r.device.sliders[3], 200);                     // no unit: seconds
    EXPECT_EQ(r.device.sliders[4], 3);
    EXPECT_EQ(r.device.sliders[5], -2.5);
    EXPECT_EQ(r.device.sliders[6], 1);
    EXPECT_TRUE(r.warnings.empty());

    // Elements with an id, even an empty one, in table order; the device's own
    // Enabled is no slider.
    struct P {
        const char* id;
        int slider;
        int type;
    };
    // The type column groups the parameters by the kind of quantity: 0 for threshold and gain, 1
    // for times, 4 for ratio, 6 for switches.
    const P expected[] = {{"p0", 0, 0}, {"p1", 1, 4}, {"p2", 2, 1},
                          {"p3", 3, 1}, {"", 5, 0},   {"p6", 6, 6}};
    ASSERT_EQ(r.device.params.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(r.device.params[i].node.attribute("id").value(), expected[i].id);
        EXPECT_EQ(r.device.params[i].slider, expected[i].slider);
        EXPECT_EQ(r.device.params[i].type, expected[i].type);
    }
}

TEST(ReadBuiltinDevice, DynamicsDefaultsAndClamps) {
    Read empty("<Compressor/>");
    // These lists repeat the default column of the effects' slider lines in slider order; a
    // changed default has to be changed in both places.
    EXPECT_EQ(empty.device.sliders, (std::vector<double>{-20, 4, 10, 100, 0, 0, 0}));
    Read gate("<NoiseGate/>");
    EXPECT_EQ(gate.device.kind, BuiltinKind::NoiseGate);
    EXPECT_EQ(gate.device.sliders, (std::vector<double>{-40, -80, 10, 1, 100}));
    Read lim("<Limiter/>");
    EXPECT_EQ(lim.device.kind, BuiltinKind::Limiter);
    EXPECT_EQ(lim.device.sliders, (std::vector<double>{-1, 0, 0, 1, 50}));

    // One element and the slider it should set. The units seen here: a normalized value spans the
    // slider's range when the element has no min and max, so 0.25 on -60..0 gives -60 + 0.25 * 60
    // = -45, and 75 percent on -24..24 gives -24 + 0.75 * 48 = 12. For a ratio, percent means 1 /
    // (1 - p), so 50 gives 2. Seconds become milliseconds, but an Attack in "linear" is taken as
    // milliseconds already.
    struct Row {
        const char* xml;
        int slider;
        double expected;
    };
    // Limits apply after conversion: 100 percent is an infinite ratio and ends at 100, linear 0 is
    // minus infinity dB and ends at -60, and 3 s is 3000 ms and ends at 2000. The gate's Range
    // accepts either sign: 12 and -12 both mean 12 dB down, so 250 becomes -250 and then -100.
    // With two Release elements the first one counts, hence 500 and not 700.
    const Row rows[] = {
        {"<Compressor><Ratio unit='linear' value='0.5'/></Compressor>", 1, 1},
        {"<Compressor><Ratio unit='percent' value='100'/></Compressor>", 1, 100},
        {"<Compressor><Ratio unit='percent' value='50'/></Compressor>", 1, 2},
        {"<Compressor><Threshold unit='decibel' value='-90'/></Compressor>", 0, -60},
        {"<Compressor><Threshold unit='linear' value='0'/></Compressor>", 0, -60},
        {"<Compressor><Threshold unit='normalized' value='0.25'/></Compressor>", 0, -45},
        {"<Compressor><InputGain unit='percent' value='75'/></Compressor>", 4, 12},
        {"<Compressor><Attack unit='linear' value='7'/></Compressor>", 2, 7},
        {"<Compressor><Attack unit='seconds' value='0.000001'/></Compressor>", 2, 0.01},
        {"<Compressor><AutoMakeup value='yes'/></Compressor>", 6, 0},
        {"<Compressor><Release value='0.5'/><Release value='0.7'/></Compressor>", 3, 500},
        {"<NoiseGate><Range unit='decibel' value='12'/></NoiseGate>", 1, -12},
        {"<NoiseGate><Range unit='decibel' value='40'/></NoiseGate>", 1, -40},
        {"<NoiseGate><Range unit='decibel' value='-30'/></NoiseGate>", 1, -30},
        {"<NoiseGate><Range unit='decibel' value='250'/></NoiseGate>", 1, -100},
        {"<NoiseGate><Range unit='linear' value='0.1'/></NoiseGate>", 1, -20},
        {"<NoiseGate><Threshold unit='decibel' value='-50'/></NoiseGate>", 0, -50},
        {"<NoiseGate><Ratio unit='linear' value='3'/></NoiseGate>", 2, 3},
        {"<Limiter><Release unit='seconds' value='3'/></Limiter>", 4, 2000},
        {"<Limiter><Attack unit='seconds' value='0.002'/></Limiter>", 3, 2},
        {"<Limiter><Threshold unit='decibel' value='-6'/></Limiter>", 0, -6},
        {"<Limiter><OutputGain unit='decibel' value='-30'/></Limiter>", 2, -24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        Read r(row.xml);
        ASSERT_TRUE(r.ok);
        // The tolerance covers rounding in the logarithms and range arithmetic.
        EXPECT_NEAR(r.device.sliders[row.slider], row.expected, 1e-9);
    }
}

// An id is enough to make a parameter, whether the value is text that does not parse or absent.
// Losing the setting therefore does not lose the link between the element and its slider.
TEST(ReadBuiltinDevice, UnreadableValueKeepsTheDefaultButStillYieldsAParameter) {
    Read r(
        "<Compressor><Threshold unit='decibel' value='loud' id='t'/>"
        "<Ratio id='r'/></Compressor>");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.device.sliders[0], -20);
    EXPECT_EQ(r.device.sliders[1], 4);
    ASSERT_EQ(r.device.params.size(), 2u);
    EXPECT_EQ(r.device.params[0].slider, 0);
    EXPECT_EQ(r.device.params[1].slider, 1);
}

// Numbers from the file that are not finite carry no setting: the slider keeps
// its default (and they never reach range arithmetic). Huge finite ones are
// clamped into the slider's range like any other out-of-range value.
TEST(ReadBuiltinDevice, HostileParameterValuesKeepTheDefaultOrClamp) {
    // One text is tried in four places, because each has its own conversion: none for dB, times
    // 1000 for seconds, none for hertz and an exponential for semitones. In semitones even
    // 2147483648 overflows to infinity, yet the expected result is the upper limit 20000, since
    // the input itself was finite.
    struct Row {
        const char* value;
        double threshold;  // compressor Threshold in dB, -60..0, default -20
        double attack;     // compressor Attack from seconds, 0.01..500 ms, default 10
        double freq;       // equalizer band 1 Freq in hertz, 20..20000, default 60
        double semis;      // band 2 Freq in semitones, default 150
    };
    const Row rows[] = {
        {"nan", -20, 10, 60, 150},
        {"-nan", -20, 10, 60, 150},
        {"inf", -20, 10, 60, 150},
        {"-inf", -20, 10, 60, 150},
        {"1e300", 0, 500, 20000, 20000},
        {"-1e300", -60, 0.01, 20, 20},
        {"2147483648", 0, 500, 20000, 20000},
        {"1e308", 0, 500, 20000, 20000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const std::string v = row.value;
        Read c("<Compressor><Threshold unit='decibel' value='" + v +
               "' id='t'/><Attack unit='seconds' value='" + v + "'/></Compressor>");
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.device.sliders[0], row.threshold);
        EXPECT_EQ(c.device.sliders[2], row.attack);
        // Threshold has an id and Attack has none, which leaves one parameter even for an unusable
        // value.
        EXPECT_EQ(c.device.params.size(), 1u);
        // The exact result depends on the text, so just the bounds are checked: a huge amplitude
        // ends at the top, and a negative one has no logarithm but must still give a finite
        // slider.
        Read lin("<Compressor><Threshold unit='linear' value='" + v + "'/></Compressor>");
        EXPECT_TRUE(std::isfinite(lin.device.sliders[0]));
        EXPECT_GE(lin.device.sliders[0], -60);
        EXPECT_LE(lin.device.sliders[0], 0);
        Read eq("<Equalizer><Band><Freq unit='hertz' value='" + v +
                "'/></Band>"
                "<Band><Freq unit='semitones' value='" +
                v + "'/></Band></Equalizer>");
        ASSERT_TRUE(eq.ok);
        EXPECT_EQ(eq.device.sliders[4], row.freq);
        // Index 10 is the second band's frequency, 6 * 1 + 4.
        EXPECT_EQ(eq.device.sliders[10], row.semis);
        for (double s : eq.device.sliders) EXPECT_TRUE(std::isfinite(s));
    }
}

// Bitwig Studio 5.3.12's EQ+ as it exports it: a built-in Equalizer whose band
// frequencies are key numbers in "semitones". The first three of its six bands.
const char kBitwigEq[] =
    R"(<Equalizer deviceID="e4815188-ba6f-4d14-bcfc-2dcb8f778ccb" deviceName="EQ+" deviceRole="audioFX" loaded="true" id="id12" name="EQ+">
    <Parameters/>
    <Enabled value="true" id="id45" name="On/Off"/>
    <Band type="highPass" order="8">
        <Freq max="135.076232" min="15.486821" unit="semitones" value="58.506371" id="id13" name="Band 1 Frequency"/>
        <Gain max="30.000000" min="-30.000000" unit="decibel" value="0.000000" id="id14" name="Band 1 Gain"/>
        <Q max="40.003685" min="0.024998" unit="linear" value="1.037528" id="id15" name="Band 1 Q"/>
        <Enabled value="true" id="id16" name="Band 1 On"/>
    </Band>
    <Band type="bell" order="2">
        <Freq max="135.076232" min="15.487000" unit="semitones" value="81.389058" id="id17" name="Band 2 Frequency"/>
        <Gain max="30.000000" min="-30.000000" unit="decibel" value="-9.000000" id="id18" name="Band 2 Gain"/>
        <Q max="40.003685" min="0.024998" unit="linear" value="1.000000" id="id19" name="Band 2 Q"/>
        <Enabled value="true" id="id20" name="Band 2 On"/>
    </Band>
    <Band type="highShelf" order="2">
        <Freq max="135.076232" min="15.487000" unit="semitones" value="126.232645" id="id21" name="Band 3 Frequency"/>
        <Gain max="30.000000" min="-30.000000" unit="decibel" value="6.000000" id="id22" name="Band 3 Gain"/>
        <Q max="40.003685" min="0.024998" unit="linear" value="1.000000" id="id23" name="Band 3 Q"/>
        <Enabled value="true" id="id24" name="Band 3 On"/>
    </Band>
</Equalizer>)";

// Equal-tempered key number to frequency: key 69 is 440 Hz and 12 keys double it, so key 81 gives
// 880 Hz. It is kept separate from the reader so that the expected values do not depend on the
// code being tested.
double KeyToHz(double key) { return 440 * std::exp2((key - 69) / 12); }

TEST(ReadBuiltinDevice, BitwigEqualizerWithSemitoneFrequencies) {
    Read r(kBitwigEq);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.device.sliders.size(), 50u);
    EXPECT_TRUE(r.warnings.empty());
    // Bitwig's semitone range is the effect's 20 Hz to 20 kHz.
    EXPECT_NEAR(KeyToHz(15.486821), 20, 0.01);
    // The tolerance is wider up here because the key's six decimals translate into larger steps in
    // hertz at high frequencies.
    EXPECT_NEAR(KeyToHz(135.076232), 20000, 1);

    // The first 20 sliders: two gains and three bands of six, in the order enabled, type,
    // frequency, gain, Q, order. Type and order come from attributes of Band, the other four from
    // its children.
    const double expected[] = {
        0, 0,                                        // gains
        1, 4, KeyToHz(58.506371),  0,  1.037528, 8,  // high pass, order 8
        1, 0, KeyToHz(81.389058),  -9, 1,        2,  // bell
        1, 2, KeyToHz(126.232645), 6,  1,        2,  // high shelf
    };
    for (size_t s = 0; s < sizeof expected / sizeof expected[0]; ++s) {
        SCOPED_TRACE(s);
        EXPECT_NEAR(r.device.sliders[s], expected[s], 1e-9);
    }
    // Bitwig's key numbers land on round frequencies.
    EXPECT_NEAR(r.device.sliders[4], 240, 1e-3);
    EXPECT_NEAR(r.device.sliders[10], 900, 1e-3);
    EXPECT_NEAR(r.device.sliders[16], 12000, 1e-3);
    // The XML holds three bands, so the remaining five keep their defaults and stay off.
    for (int b = 3; b < 8; ++b) ExpectDefaultBand(r.device, b, false);

    // Per band, in reading order: Enabled, Freq, Gain, Q.
    const char* const ids[] = {"id16", "id13", "id14", "id15", "id20", "id17",
                               "id18", "id19", "id24", "id21", "id22", "id23"};
    // Offsets within a band's six sliders. 1 and 5 are missing because type and order are
    // attributes, which carry no id and cannot become parameters.
    const int offsets[] = {0, 2, 3, 4};
    const int types[] = {6, 2, 0, 3};
    // Three bands with four identified children. The device's own Enabled, id45, adds none.
    ASSERT_EQ(r.device.params.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_STREQ(r.device.params[i].node.attribute("id").value(), ids[i]);
        // The first 2 skips the gains. For i = 5, the second band's Freq, this is 2 + 6 * 1 + 2 =
        // 10.
        EXPECT_EQ(r.device.params[i].slider, 2 + 6 * static_cast<int>(i / 4) + offsets[i % 4]);
        EXPECT_EQ(r.device.params[i].type, types[i % 4]);
    }
}

TEST(ReadBuiltinDevice, OtherElementsAreNoBuiltinDeviceAndChangeNothing) {
    const char* const xmls[] = {"<compressor/>",    "<EQ/>",      "<Vst3Plugin/>",
                                "<BuiltinDevice/>", "<LIMITER/>", "<Equalizer2/>"};
    for (const char* xml : xmls) {
        SCOPED_TRACE(xml);
        pugi::xml_document doc;
        BuiltinDevice d;
        // A marker value: if a refused element cleared or refilled the sliders, the 7 would be
        // gone.
        d.sliders = {7};
        std::vector<std::string> warnings = {"w"};
        EXPECT_FALSE(ReadBuiltinDevice(Parse(doc, xml), d, warnings));
        EXPECT_EQ(d.kind, BuiltinKind::None);
        EXPECT_EQ(d.sliders, std::vector<double>{7});
        EXPECT_TRUE(d.params.empty());
        EXPECT_EQ(warnings, std::vector<std::string>{"w"});
    }
    BuiltinDevice d;
    std::vector<std::string> warnings;
    EXPECT_FALSE(ReadBuiltinDevice(pugi::xml_node(), d, warnings));
    pugi::xml_document doc;
    // pugixml drops processing instructions by default, so parse_pi is needed to get a node that
    // is named Equalizer without being an element. The assertion below makes sure the test really
    // has one.
    doc.load_string("<?Equalizer x?><Root/>", pugi::parse_default | pugi::parse_pi);
    ASSERT_EQ(doc.first_child().type(), pugi::node_pi);
    EXPECT_FALSE(ReadBuiltinDevice(doc.first_child(), d, warnings));
    EXPECT_EQ(d.kind, BuiltinKind::None);
}

TEST(BuiltinSliderValue, ConvertsAutomationPointsThroughTheLaneUnit) {
    pugi::xml_document doc;
    Parse(doc, R"(<Devices>
      <Compressor>
        <Threshold unit="decibel" min="-40" max="0" value="-10" id="t"/>
        <Ratio unit="linear" value="4" id="r"/>
        <Attack unit="seconds" min="0" max="0.1" value="0.01" id="a"/>
        <AutoMakeup value="false" id="m"/>
      </Compressor>
      <Compressor><Threshold unit="decibel" value="-10" id="bare"/></Compressor>
      <Compressor><Threshold unit="decibel" min="-inf" max="0" value="-10" id="infmin"/></Compressor>
      <Compressor><Threshold unit="decibel" min="-1e308" max="1e308" value="-10" id="wide"/></Compressor>
    </Devices>)");
    // The devices share one document, which outlives them in this test.
    std::vector<BuiltinDevice> devices;
    std::vector<std::string> warnings;
    for (pugi::xml_node n : doc.document_element().children()) {
        devices.emplace_back();
        ASSERT_TRUE(ReadBuiltinDevice(n, devices.back(), warnings));
    }
    // The references to parameters are taken after the loop is done; taken earlier, they would
    // dangle as soon as the vector grew and moved its devices.
    const std::vector<BuiltinParam>& p = devices[0].params;
    ASSERT_EQ(p.size(), 4u);
    const BuiltinParam& bare = devices[1].params.at(0);
    const BuiltinParam& infmin = devices[2].params.at(0);
    const BuiltinParam& wide = devices[3].params.at(0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Row {
        const char* what;
        // A reference, not a copy, so the rows are usable as long as devices is left unchanged.
        const BuiltinParam& param;
        double value;
        const char* unit;
        double expected;
    };
    // Normalized and percent points first go through a range and then through the element's unit:
    // 0.25 on -40..0 gives -40 + 0.25 * 40 = -30 dB, and 0.5 on 0..0.1 s gives 0.05 s, or 50 ms. A
    // switch needs more than one half to be on. A NaN point yields 0, the upper limit, and not the
    // default -20 that reading an element would leave. For the wide element max - min is 2e308,
    // beyond a double, and the expected result is again the upper limit.
    const Row rows[] = {
        // Rebased through the element's own range (-40..0), then taken as dB.
        {"normalized on element range", p[0], 0.25, "normalized", -30},
        {"percent on element range", p[0], 25, "percent", -30},
        // Without the element's range: the slider's own (-60..0).
        {"normalized on slider range", bare, 0.25, "normalized", -45},
        {"percent on slider range", bare, 25, "percent", -45},
        {"lane in decibel", p[0], -12, "decibel", -12},
        {"empty lane unit is the element's", p[0], -12, "", -12},
        {"linear lane", p[0], 0.5, "linear", 20 * std::log10(0.5)},
        {"ratio lane in percent", p[1], 75, "percent", 4},
        {"attack normalized on 0..0.1 s", p[2], 0.5, "normalized", 50},
        {"attack in seconds", p[2], 0.02, "seconds", 20},
        {"switch above half", p[3], 0.7, "normalized", 1},
        {"switch at half", p[3], 0.5, "normalized", 0},
        {"clamped", p[0], 20, "decibel", 0},
        // Hostile values and ranges: always a finite value inside the slider's range.
        {"NaN point", p[0], nan, "decibel", 0},
        {"inf point", p[0], inf, "decibel", 0},
        {"-inf point", p[0], -inf, "decibel", -60},
        {"-inf normalized", p[0], -inf, "normalized", -60},
        {"non-finite element min is no range", infmin, 0.25, "normalized", -45},
        {"overflowing element range", wide, 0.25, "normalized", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_NEAR(BuiltinSliderValue(BuiltinKind::Compressor, row.param, row.value, row.unit),
                    row.expected, 1e-9);
    }
    // The lane's unit does not change the element's.
    EXPECT_STREQ(p[0].node.attribute("unit").value(), "decibel");
}

TEST(BuiltinSliderValue, SemitoneLanesOnBitwigBandFrequencies) {
    Read r(kBitwigEq);
    ASSERT_TRUE(r.ok);
    // Position 1 because the band's Enabled comes first in the list; slider 4 confirms it is the
    // first band's frequency.
    const BuiltinParam& freq = r.device.params.at(1);
    ASSERT_EQ(freq.slider, 4);
    // A normalized lane spans the element's semitone range: 20 Hz to 20 kHz.
    EXPECT_NEAR(BuiltinSliderValue(BuiltinKind::Equalizer, freq, 0, "normalized"), 20, 0.01);
    EXPECT_NEAR(BuiltinSliderValue(BuiltinKind::Equalizer, freq, 1, "normalized"), 20000, 1);
    // With an empty lane unit the element's own "semitones" applies, so this and the next line
    // must agree, while "hertz" bypasses the key conversion.
    EXPECT_NEAR(BuiltinSliderValue(BuiltinKind::Equalizer, freq, 69, ""), 440, 1e-9);
    EXPECT_NEAR(BuiltinSliderValue(BuiltinKind::Equalizer, freq, 69, "semitones"), 440, 1e-9);
    EXPECT_NEAR(BuiltinSliderValue(BuiltinKind::Equalizer, freq, 1000, "hertz"), 1000, 1e-9);
    // A record that never met an element (the importer's default) is still safe.
    EXPECT_EQ(BuiltinSliderValue(BuiltinKind::Equalizer, BuiltinParam{}, 30, ""), 24);
}

}  // namespace
}  // namespace dawp
