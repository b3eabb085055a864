/*
 * Checks how slider values of the built-in effects become XML device elements, and that the reader
 * turns those elements back into the same values. Most tests construct a Written, whose
 * constructor runs the writer once on a new document and keeps the element, the drawn ids and the
 * id list for inspection. Two numberings meet here: ids follow the order in which elements are
 * written, while paramIds is indexed by slider. Expected strings therefore depend on element
 * order, and expected id lists on slider order too.
 */
#include "interchange/builtin_write.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "interchange/builtin_read.h"

namespace dawp {
namespace {

// One device written into a fresh document, with ids "id1", "id2", ... as the exporter draws them.
struct Written {
    // Owns the nodes, while device is just a handle into it, so a Written must outlive any use of
    // its device or of nodes the reader returns from it.
    pugi::xml_document doc;
    // Ends as the number of ids the writer drew, which lets a test detect an id drawn for nothing.
    int last = 0;
    // Starts with a leftover entry so that a writer that appended to the list, or left it
    // untouched, would fail the comparisons.
    std::vector<std::string> paramIds{"stale"};
    pugi::xml_node device;
    Written(BuiltinKind kind, const std::vector<double>& sliders, bool enabled = true,
            bool loaded = true) {
        // The counter is raised before use, so the first id is "id1". The lambda captures this,
        // which is sound here because the writer is called within the constructor.
        const std::function<std::string()> newId = [this] { return "id" + std::to_string(++last); };
        // The Devices parent is appended while the arguments are evaluated, so it exists even when
        // the writer produces no device.
        device = WriteBuiltinDevice(kind, sliders, enabled, loaded, doc.append_child("Devices"),
                                    newId, paramIds);
    }
};

std::string Raw(pugi::xml_node node) {
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, so an element compares as one string,
    // including the order of its attributes and children.
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// The equalizer's sliders with every band at the table defaults; band b's rows set by the caller.
std::vector<double> EqDefaults() {
    // 50 sliders are two gains followed by 8 bands of 6: switch, type, frequency, gain, Q, order.
    // Band b, counted from 0, starts at 2 + 6 * b.
    std::vector<double> v(50);
    for (int s = 0; s < 50; ++s) v[s] = SliderSpecFor(BuiltinKind::Equalizer, s).defaultValue;
    return v;
}

TEST(WriteBuiltinDevice, DefaultCompressorElementAndParameterIds) {
    std::vector<double> sliders;
    for (const SliderSpec& spec : kCompressor) sliders.push_back(spec.defaultValue);
    Written w(BuiltinKind::Compressor, sliders);
    EXPECT_EQ(
        Raw(w.device),
        "<Compressor deviceName=\"Compressor\" deviceRole=\"audioFX\" loaded=\"true\" id=\"id1\">"
        "<Enabled value=\"true\" id=\"id2\"/>"
        "<Attack unit=\"seconds\" min=\"1e-05\" max=\"0.5\" value=\"0.01\" id=\"id3\"/>"
        "<AutoMakeup value=\"false\" id=\"id4\"/>"
        "<InputGain unit=\"decibel\" min=\"-24\" max=\"24\" value=\"0\" id=\"id5\"/>"
        "<OutputGain unit=\"decibel\" min=\"-24\" max=\"24\" value=\"0\" id=\"id6\"/>"
        "<Ratio unit=\"linear\" min=\"1\" max=\"100\" value=\"4\" id=\"id7\"/>"
        "<Release unit=\"seconds\" min=\"0.001\" max=\"5\" value=\"0.1\" id=\"id8\"/>"
        "<Threshold unit=\"decibel\" min=\"-60\" max=\"0\" value=\"-20\" id=\"id9\"/>"
        "</Compressor>");
    // In slider order: threshold, ratio, attack, release, input gain, output gain, auto makeup.
    // Threshold is slider 0 but the last element written, hence "id9" comes first. The ids of the
    // device and of Enabled belong to no slider and are absent.
    EXPECT_EQ(w.paramIds,
              (std::vector<std::string>{"id9", "id7", "id3", "id8", "id5", "id6", "id4"}));
}

TEST(WriteBuiltinDevice, GateAndLimiterNamesAndAlphabeticalParameterOrder) {
    // Sliders are threshold, range, ratio, attack and release, with times in milliseconds: 5
    // becomes 0.005 s and 200 becomes 0.2 s. The two false flags end up in different places,
    // enabled in the Enabled child and loaded in an attribute of the device.
    Written gate(BuiltinKind::NoiseGate, {-50, -70, 2, 5, 200}, false, false);
    EXPECT_EQ(
        Raw(gate.device),
        "<NoiseGate deviceName=\"Noise Gate\" deviceRole=\"audioFX\" loaded=\"false\" id=\"id1\">"
        "<Enabled value=\"false\" id=\"id2\"/>"
        "<Attack unit=\"seconds\" min=\"1e-05\" max=\"0.5\" value=\"0.005\" id=\"id3\"/>"
        "<Range unit=\"decibel\" min=\"-100\" max=\"0\" value=\"-70\" id=\"id4\"/>"
        "<Ratio unit=\"linear\" min=\"1\" max=\"100\" value=\"2\" id=\"id5\"/>"
        "<Release unit=\"seconds\" min=\"0.001\" max=\"5\" value=\"0.2\" id=\"id6\"/>"
        "<Threshold unit=\"decibel\" min=\"-80\" max=\"0\" value=\"-50\" id=\"id7\"/>"
        "</NoiseGate>");
    EXPECT_EQ(gate.paramIds, (std::vector<std::string>{"id7", "id4", "id5", "id3", "id6"}));

    Written limiter(BuiltinKind::Limiter, {});
    EXPECT_EQ(limiter.device.attribute("deviceName").as_string(), std::string("Limiter"));
    std::vector<std::string> names;
    for (pugi::xml_node child : limiter.device.children()) names.push_back(child.name());
    EXPECT_EQ(names, (std::vector<std::string>{"Enabled", "Attack", "InputGain", "OutputGain",
                                               "Release", "Threshold"}));
    // Enabled takes id2, so the five parameters run from id3 (Attack) to id7 (Threshold). Slider
    // order is threshold, input gain, output gain, attack, release.
    EXPECT_EQ(limiter.paramIds, (std::vector<std::string>{"id7", "id4", "id5", "id3", "id6"}));
}

TEST(WriteBuiltinDevice, EmptySlidersWriteEveryTableDefault) {
    Written w(BuiltinKind::Equalizer, {});
    EXPECT_EQ(w.device.attribute("deviceName").as_string(), std::string("EQ"));
    EXPECT_EQ(w.last, 36);  // device, Enabled, 8 x 4 band parameters, two gains
    ASSERT_EQ(w.paramIds.size(), 50u);
    int filled = 0;
    for (int s = 0; s < 50; ++s) {
        // Offsets 1 and 5 within a band are type and order, which are written as attributes of
        // Band and so have no id. For the first band these are sliders 3 and 7. Their entries stay
        // in the list as empty strings, keeping the index equal to the slider number.
        const bool attribute = s >= 2 && ((s - 2) % 6 == 1 || (s - 2) % 6 == 5);
        EXPECT_EQ(w.paramIds[s].empty(), attribute) << "slider " << s;
        filled += w.paramIds[s].empty() ? 0 : 1;
    }
    // 50 sliders less 8 bands times 2 attributes.
    EXPECT_EQ(filled, 34);

    int bands = 0;
    for (pugi::xml_node band : w.device.children("Band")) {
        ++bands;
        // Band n, counted from 1, takes the four ids from 4n - 1 to 4n + 2: id3 to id6 for the
        // first, id31 to id34 for the eighth. A bell band has no order attribute.
        EXPECT_EQ(Raw(band),
                  "<Band type=\"bell\">"
                  "<Freq unit=\"hertz\" min=\"20\" max=\"20000\" value=\"1000\" id=\"id" +
                      std::to_string(4 * bands - 1) +
                      "\"/>"
                      "<Gain unit=\"decibel\" min=\"-24\" max=\"24\" value=\"0\" id=\"id" +
                      std::to_string(4 * bands) +
                      "\"/>"
                      "<Q unit=\"linear\" min=\"0.1\" max=\"18\" value=\"0.707\" id=\"id" +
                      std::to_string(4 * bands + 1) +
                      "\"/>"
                      "<Enabled value=\"false\" id=\"id" +
                      std::to_string(4 * bands + 2) + "\"/></Band>");
    }
    EXPECT_EQ(bands, 8);
    // The gains are sliders 0 and 1 but are written after the bands, so they draw the last two
    // ids.
    EXPECT_EQ(Raw(w.device.child("InputGain")),
              "<InputGain unit=\"decibel\" min=\"-24\" max=\"24\" value=\"0\" id=\"id35\"/>");
    EXPECT_EQ(w.device.last_child().name(), std::string("OutputGain"));
    EXPECT_EQ(w.paramIds[0], "id35");
    EXPECT_EQ(w.paramIds[1], "id36");
    EXPECT_EQ(w.paramIds[4], "id3");  // band 1's frequency
}

TEST(WriteBuiltinDevice, BandTypeOrderAndSwitchEdges) {
    struct Case {
        const char* what;
        double type;
        double order;
        double enabled;
        const char* attributes;  // the Band's attributes as written
        const char* enabledText;
    };
    // Type and order are rounded and held within their range: 3.6 gives 4 (high pass), while 2.5
    // gives 3 (low pass), where rounding half to even would give 2. The 1e300 and NaN rows matter
    // because converting such a double straight to an integer is undefined in C++. A switch is on
    // above 0.5, not at it.
    const Case cases[] = {
        {"3.6 rounds to high pass", 3.6, 2, 1, "type=\"highPass\" order=\"2\"", "true"},
        {"below range is bell", -2, 2, 1, "type=\"bell\"", "true"},
        {"above range is notch", 9, 2, 1, "type=\"notch\"", "true"},
        {"half rounds away from zero", 2.5, 2, 1, "type=\"lowPass\" order=\"2\"", "true"},
        {"low pass order 2.5 is 3", 3, 2.5, 1, "type=\"lowPass\" order=\"3\"", "true"},
        {"order only on pass filters", 5, 4, 1, "type=\"bandPass\"", "true"},
        {"a huge order stays within the slider's range", 4, 1e300, 0.6,
         "type=\"highPass\" order=\"8\"", "true"},
        {"switch of exactly 0.5 is off", 0, 2, 0.5, "type=\"bell\"", "false"},
        {"a type that is no number is bell", std::nan(""), 2, 0, "type=\"bell\"", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> v = EqDefaults();
        // Switch, type and order of the first band, which is also the one child("Band") returns
        // below.
        v[2] = c.enabled;
        v[3] = c.type;
        v[7] = c.order;
        Written w(BuiltinKind::Equalizer, v);
        const pugi::xml_node band = w.device.child("Band");
        std::string attributes;
        for (pugi::xml_attribute a : band.attributes()) {
            if (!attributes.empty()) attributes += ' ';
            // Joining whatever attributes are present also catches an order attribute on a band
            // type that should have none.
            attributes += std::string(a.name()) + "=\"" + a.value() + "\"";
        }
        EXPECT_EQ(attributes, c.attributes);
        EXPECT_EQ(band.child("Enabled").attribute("value").as_string(), std::string(c.enabledText));
    }

    // AutoMakeup is the compressor's switch.
    Written on(BuiltinKind::Compressor, {-20, 4, 10, 100, 0, 0, 0.51});
    // Slider 6 holds 0.51, just past the half at which a switch is still off.
    EXPECT_EQ(on.device.child("AutoMakeup").attribute("value").as_string(), std::string("true"));
}

TEST(WriteBuiltinDevice, MissingTrailingValuesTakeTheTableDefault) {
    // Only the two gains and band 1's switch and type: band 1's frequency becomes the table's
    // 1000 Hz, not the effect's 60 Hz.
    Written w(BuiltinKind::Equalizer, {3, -3, 1, 1});
    const pugi::xml_node band = w.device.child("Band");
    EXPECT_EQ(band.attribute("type").as_string(), std::string("lowShelf"));
    EXPECT_EQ(band.child("Freq").attribute("value").as_string(), std::string("1000"));
    EXPECT_EQ(w.device.child("InputGain").attribute("value").as_string(), std::string("3"));
    // Extra values are ignored.
    Written extra(BuiltinKind::Limiter, {-2, 1, 2, 3, 4, 5, 6, 7});
    // The list is sized by the limiter's five sliders, not by the eight values passed. Release is
    // the fifth value, 4 ms, so it reads 0.004 s.
    EXPECT_EQ(extra.paramIds.size(), 5u);
    EXPECT_EQ(extra.device.child("Release").attribute("value").as_string(), std::string("0.004"));
}

TEST(WriteBuiltinDevice, NoDeviceForAKindWithoutSliders) {
    Written w(BuiltinKind::None, {1, 2});
    // The returned handle is null, the stale id list is cleared, no id is drawn and the parent
    // stays empty.
    EXPECT_FALSE(w.device);
    EXPECT_TRUE(w.paramIds.empty());
    EXPECT_EQ(w.last, 0);
    EXPECT_FALSE(w.doc.child("Devices").first_child());
}

TEST(BuiltinParamValue, UnitsPerValueType) {
    struct Case {
        BuiltinKind kind;
        int slider;
        double in;
        const char* unit;
        double out;
    };
    // Times are the one type whose number changes, 250 ms to 0.25 s; the others keep their value
    // and differ just in unit.
    const Case cases[] = {
        {BuiltinKind::Compressor, 0, -12, "decibel", -12},   // level
        {BuiltinKind::NoiseGate, 1, -40, "decibel", -40},    // level range
        {BuiltinKind::Compressor, 2, 250, "seconds", 0.25},  // time
        {BuiltinKind::Equalizer, 4, 440, "hertz", 440},      // frequency
        {BuiltinKind::Equalizer, 6, 2, "linear", 2},         // Q
        {BuiltinKind::Compressor, 1, 8, "linear", 8},        // ratio
        {BuiltinKind::Compressor, 6, 1, "linear", 1},        // switch
        {BuiltinKind::Equalizer, 3, 4, "linear", 4},         // band type
        {BuiltinKind::Equalizer, 7, 6, "linear", 6},         // order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << static_cast<int>(c.kind) << " slider " << c.slider);
        // Preset to a wrong text so that a call that left the unit unset would fail.
        std::string unit = "stale";
        EXPECT_EQ(BuiltinParamValue(c.kind, c.slider, c.in, unit), c.out);
        EXPECT_EQ(unit, c.unit);
    }
}

// Writing a device and reading it back with the import's reader gives the same slider values;
// the time conversion (ms to s and back) may lose the last bit.
TEST(WriteBuiltinDevice, ReadsBackToTheSameSliders) {
    std::vector<double> eq = EqDefaults();
    eq[0] = -3.25;
    eq[1] = 7.1;
    // Covers the seven band types, with low pass twice so that it is tried with two orders.
    const double types[8] = {0, 1, 2, 3, 4, 5, 6, 3};
    for (int b = 0; b < 8; ++b) {
        const int base = 2 + 6 * b;
        eq[base] = b % 3 == 0 ? 0 : 1;
        eq[base + 1] = types[b];
        // The formulas give each band different values inside the written limits: frequency 31.7
        // to 2028.8 Hz, gain -11.5 to 11.6 dB, Q 0.1 to 15.5. A value landing in the wrong band
        // would then show up.
        eq[base + 2] = 31.7 * (b + 1) * (b + 1);
        eq[base + 3] = -11.5 + 3.3 * b;
        eq[base + 4] = 0.1 + 2.2 * b;
        // The pass filters at b = 3, 4 and 7 get orders 4, 5 and 8. Other types must hold 2, the
        // value the reader supplies when the attribute is absent, or the round trip would not
        // match.
        eq[base + 5] =
            types[b] == 3 || types[b] == 4 ? 1 + b : 2;  // order only kept for pass filters
    }
    struct Case {
        BuiltinKind kind;
        std::vector<double> sliders;
    };
    // The second compressor row sits on range limits: 0.01 ms is the attack minimum of 1e-05 s and
    // 1 ms the release minimum of 0.001 s.
    const Case cases[] = {
        {BuiltinKind::Equalizer, eq},
        {BuiltinKind::Compressor, {-33.3, 7.5, 0.03, 1234.5, -1.1, 2.2, 1}},
        {BuiltinKind::Compressor, {0, 1, 0.01, 1, -24, 24, 0}},
        {BuiltinKind::NoiseGate, {-63.1, -12.25, 2.5, 0.7, 4321.9}},
        {BuiltinKind::Limiter, {-0.3, 12, -6.6, 0.013, 1999.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind));
        Written w(c.kind, c.sliders, true, true);
        BuiltinDevice device;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ReadBuiltinDevice(w.device, device, warnings));
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(device.kind, c.kind);
        ASSERT_EQ(device.sliders.size(), c.sliders.size());
        for (size_t s = 0; s < c.sliders.size(); ++s) {
            // The tolerance is relative above 1 and absolute below it, so a slider at 0 still has
            // some room: 1234.5 may be off by about 1.2e-9.
            EXPECT_NEAR(device.sliders[s], c.sliders[s],
                        1e-12 * std::fmax(1, std::fabs(c.sliders[s])))
                << "slider " << s;
        }
        // Every parameter element the writer gave an id is an automation target of the reader,
        // on the same slider.
        size_t withId = 0;
        for (const std::string& id : w.paramIds) withId += id.empty() ? 0 : 1;
        EXPECT_EQ(device.params.size(), withId);
        for (const BuiltinParam& p : device.params) {
            // Empty ids mark sliders stored as attributes, so a parameter reported for a band's
            // type or order would fail here. Using at() turns a slider number outside the list
            // into an exception.
            EXPECT_EQ(p.node.attribute("id").as_string(), w.paramIds.at(p.slider));
        }
    }
}

TEST(WriteBuiltinDevice, OrderOfAnotherBandTypeIsLostAndReadsAsTwo) {
    std::vector<double> v = EqDefaults();
    v[3] = 0;  // bell
    v[7] = 6;
    Written w(BuiltinKind::Equalizer, v);
    BuiltinDevice device;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadBuiltinDevice(w.device, device, warnings));
    // The bell band was written without its order of 6, so the reader falls back to 2. This loss
    // is expected, and it is why the round-trip test uses 2 for such bands.
    EXPECT_EQ(device.sliders[7], 2);
}

}  // namespace
}  // namespace dawp
