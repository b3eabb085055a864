// Devices on export: FX chains to built-in devices and plug-in devices with their state files,
// bypassed and offline FX, the kinds that cannot be exported, parameter envelopes as lanes, and
// the names of the state files.

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/rpp.h"
#include "export/automation_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"
#include "interchange/plugin_blob_fixture.h"
#include "interchange/plugin_state.h"

namespace {

using structuretest::Built;
using structuretest::ElementText;

// Written between braces in the head line of a VST3 block and expected back unchanged as the
// deviceID.
const char kClassId[] = "5653545344656C237473746572656F20";

// A parameter-identifier callback that records its calls.
struct IdentCalls {
    std::vector<std::string> calls;  // "track fx param"
    // Gets track, FX and parameter index and returns the identifier as text. It has to be set
    // before the object is passed to Build, since calling an empty std::function throws.
    std::function<std::string(int, int, int)> answer;
};

// Parsed and written up to the structure (which exports the FX chains), with the given callback.
std::unique_ptr<Built> Build(const std::string& body, IdentCalls* ident = nullptr) {
    // The callback is set on the options before the first export step, because the FX chains and
    // their envelopes are exported while the structure is written. The lambda keeps the bare
    // pointer, so the IdentCalls object must live as long as the callback can be called.
    auto built = std::make_unique<Built>(automationtest::Project(body));
    if (ident != nullptr) {
        built->options.paramIdent = [ident](int track, int fx, int param) {
            ident->calls.push_back(std::to_string(track) + " " + std::to_string(fx) + " " +
                                   std::to_string(param));
            return ident->answer(track, fx, param);
        };
    }
    dawp::Exporter& e = built->exporter;
    // The tempo comes first because envelope times in seconds are written as beats. Element ids
    // are handed out in the order of creation, so a change in these steps also shifts the literal
    // ids that the tests expect.
    e.ReadTempo();
    e.ScanTracks();
    e.BuildSkeleton();
    e.WriteStructure();
    return built;
}

// An empty list gives an empty string, which is how the block helpers below make a plug-in without
// any state.
std::string Lines(const std::vector<std::string>& lines, const std::string& indent) {
    std::string text;
    for (const std::string& line : lines) text += indent + line + "\n";
    return text;
}

// A track whose FX chain holds the given lines.
std::string TrackWithChain(const std::string& chain) {
    // The chain text must end with a newline, or the closing ">" would land on its last line.
    return "  <TRACK\n    NAME T\n    <FXCHAIN\n" + chain + "    >\n  >\n";
}

// The sixth token of the head line carries the number and, in braces, the class id. The exported
// deviceID is the part in braces.
std::string Vst3Block(const std::string& name, const std::vector<std::string>& state) {
    return "<VST \"" + name + "\" x.vst3 0 \"\" 1997878177{" + kClassId + "} \"\"\n" +
           Lines(state, "  ") + ">\n";
}

// Here the number in front of '<' is the identifier, so the deviceID is expected to be 1234. The
// angle brackets sit inside a token and open no block.
std::string Vst2Block(const std::string& name, const std::vector<std::string>& state) {
    return "<VST \"" + name + "\" x.so 0 \"\" 1234<56535400000004D2726576657262000000> \"\"\n" +
           Lines(state, "  ") + ">\n";
}

// The first argument repeats the number from the head line that Vst3Block writes, so head and
// state agree on the identifier.
std::vector<std::string> Vst3State() {
    return blobfixture::BlobLines(1997878177u, dawp::kChunkStateMagic,
                                  blobfixture::Vst3Payload("component", "controller"));
}

// Uses 1234, the number in the head line of Vst2Block, and a plain five-byte chunk as payload.
std::vector<std::string> Vst2State() {
    const std::vector<uint8_t> chunk = {1, 2, 3, 4, 5};
    return blobfixture::BlobLines(1234, dawp::kChunkStateMagic, chunk);
}

// The block belongs to the FX in front of it in the chain, so it has to be appended right after
// that FX. The text before the colon is the zero-based parameter index, and "ACT 1" makes the
// envelope active. A point is "PT time value shape", with the time in seconds; shape 0 comes out
// as linear and shape 1 as hold.
std::string ParmEnv(int param, const std::vector<std::string>& points) {
    return "<PARMENV " + std::to_string(param) + ":_P 0 1 0.5\n  ACT 1 -1\n" + Lines(points, "  ") +
           ">\n";
}

// Indents every line of a block for the chain.
std::string InChain(const std::string& block) {
    // The block must end with a newline, because each step moves to the character after the
    // newline it has found. Lines that are already indented keep their own indent behind the six
    // added spaces.
    std::string out;
    size_t at = 0;
    while (at < block.size()) {
        const size_t end = block.find('\n', at);
        out += "      " + block.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

// Keeps the order in which the entries were added, so a test checks the numbering and the order of
// the state files at once.
std::vector<std::string> EntryNames(const Built& built) {
    std::vector<std::string> names;
    for (const dawp::ZipEntry& entry : built.output.entries) names.push_back(entry.name);
    return names;
}

// The track's automation lanes (its Lanes element in the arrangement), on one line.
std::string TrackLanesText(const Built& built, size_t track) {
    return ElementText(built.Track(track).lanesElement);
}

TEST(ExportDevices, ChainOfBuiltinPluginAndUnsupportedFx) {
    // A BYPASS line sets the flags for the FX after it: the first number clears Enabled, the
    // second clears loaded. The Reverb has no BYPASS line of its own and still comes out with
    // loaded="false", because the flags set in front of the AU stay in force until the next BYPASS
    // line.
    const std::string chain = InChain(
        "SHOW 0\n"
        "BYPASS 0 0 0\n"
        "<JS DAWproject/dawproject_compressor.jsfx \"\"\n  -30 8 5 200 - 1.5\n>\n"
        "FXID {1}\n"
        "BYPASS 1 0 0\n" +
        Vst3Block("VST3: Delay (Co)", Vst3State()) +
        "BYPASS 0 1 0\n"
        "<AU \"AU: Verb (Apple)\" \"\" 0\n>\n" +
        ParmEnv(2, {"PT 0 0.25 0"}) +  // belongs to the AU: dropped without a word
        Vst2Block("VSTi: Reverb (Maker)", {}));
    const auto built = Build(TrackWithChain(chain));
    const dawp::TrackOut& t = built->Track(0);
    ASSERT_TRUE(t.devicesElement);
    // The compressor line reads threshold, ratio, attack, release, input gain, output gain. Attack
    // 5 ms becomes 0.005 s and release 200 ms becomes 0.2 s. The '-' for input gain gives the
    // slider minimum of -24, and the missing seventh value makes AutoMakeup false. The head name
    // "VST3: Delay (Co)" is split into name and vendor, and the "VSTi" prefix gives the instrument
    // role. State has no id, so the ids run on from the Enabled of the Delay to the Reverb.
    EXPECT_EQ(
        ElementText(t.devicesElement),
        "<Devices>"
        "<Compressor deviceName=\"Compressor\" deviceRole=\"audioFX\" loaded=\"true\" id=\"id12\">"
        "<Enabled value=\"true\" id=\"id13\"/>"
        "<Attack unit=\"seconds\" min=\"1e-05\" max=\"0.5\" value=\"0.005\" id=\"id14\"/>"
        "<AutoMakeup value=\"false\" id=\"id15\"/>"
        "<InputGain unit=\"decibel\" min=\"-24\" max=\"24\" value=\"-24\" id=\"id16\"/>"
        "<OutputGain unit=\"decibel\" min=\"-24\" max=\"24\" value=\"1.5\" id=\"id17\"/>"
        "<Ratio unit=\"linear\" min=\"1\" max=\"100\" value=\"8\" id=\"id18\"/>"
        "<Release unit=\"seconds\" min=\"0.001\" max=\"5\" value=\"0.2\" id=\"id19\"/>"
        "<Threshold unit=\"decibel\" min=\"-60\" max=\"0\" value=\"-30\" id=\"id20\"/>"
        "</Compressor>"
        "<Vst3Plugin deviceID=\"5653545344656C237473746572656F20\" deviceName=\"Delay\" "
        "deviceRole=\"audioFX\" deviceVendor=\"Co\" loaded=\"true\" id=\"id21\">"
        "<Enabled value=\"false\" id=\"id22\"/>"
        "<State path=\"plugins/Delay-1.vstpreset\"/>"
        "</Vst3Plugin>"
        "<Vst2Plugin deviceID=\"1234\" deviceName=\"Reverb\" deviceRole=\"instrument\" "
        "deviceVendor=\"Maker\" loaded=\"false\" id=\"id23\">"
        "<Enabled value=\"true\" id=\"id24\"/>"
        "</Vst2Plugin>"
        "</Devices>");
    // The mute parameter takes the id right after the last device's Enabled, which shows that the
    // devices are written before it.
    EXPECT_EQ(t.muteId, "id25");
    EXPECT_EQ(EntryNames(*built), (std::vector<std::string>{"plugins/Delay-1.vstpreset"}));
    // The Compressor, the Delay and the Reverb count; the AU does not.
    EXPECT_EQ(built->report.plugins, 3);
    EXPECT_EQ(automationtest::Warnings(*built),
              (std::vector<std::string>{"AU plug-ins cannot be stored in a DAWproject and were "
                                        "not exported (e.g. 'AU: Verb (Apple)')"}));
    // The only envelope belonged to the AU, so not even an empty lanes element may be created.
    EXPECT_FALSE(t.lanesElement);
}

TEST(ExportDevices, WhatIsLeftOutAndWhy) {
    struct Case {
        const char* what;
        std::string chain;
        // Expected in alphabetical order, not in chain order: the DX block comes first in its
        // chain, yet the CONTAINER warning is listed first.
        std::vector<std::string> warnings;
        // Compared both with the plug-in count of the report and with the number of children of
        // the Devices element.
        int devices;
    };
    // A block whose kind or identity cannot be exported gives no device at all, while one with a
    // bad state keeps its device and loses only the settings. The three bad CLAP states are a
    // foreign character, padding followed by more data, and a fifth character after a full group
    // of four: that one carries just 6 bits, too few for a byte.
    const Case cases[] = {
        {"a user JSFX",
         "<JS loser/3BandEQ \"\"\n  0 200 - -\n>\n",
         {"JSFX effects have no DAWproject equivalent and were not exported (e.g. "
          "'loser/3BandEQ')"},
         0},
        {"other kinds",
         "<DX \"DX: Old\" x\n>\n<LV2 \"LV2: L\" x\n>\n<CONTAINER Container \"\"\n>\n"
         "<VIDEO_EFFECT \"Video processor\" \"\"\n>\n",
         {"CONTAINER plug-ins cannot be stored in a DAWproject and were not exported (e.g. "
          "'Container')",
          "DX plug-ins cannot be stored in a DAWproject and were not exported (e.g. 'DX: Old')",
          "LV2 plug-ins cannot be stored in a DAWproject and were not exported (e.g. 'LV2: L')",
          "VIDEO_EFFECT plug-ins cannot be stored in a DAWproject and were not exported (e.g. "
          "'Video processor')"},
         0},
        {"a CLAP block without id",
         "<CLAP \"CLAP: Synth (Maker)\" \"\" \"\"\n>\n",
         {"Plug-in 'CLAP: Synth (Maker)' was not exported: missing CLAP id"},
         0},
        {"a VST head too short",
         "<VST \"VST: A\" a.so 0\n>\n",
         {"Plug-in 'VST: A' was not exported: unsupported plug-in type"},
         0},
        {"an unreadable state",
         "<VST \"VST: A (B)\" a.so 0 \"\" 12<00> \"\"\n  AAAA\n>\n",
         {"Plug-in 'VST: A (B)' was exported without its settings: unrecognized state data"},
         1},
        // Base64Decode would stop at the first other character and keep what came before it.
        {"a CLAP state that is not Base64",
         "<CLAP \"CLAP: S (M)\" com.m.s \"\"\n  <STATE\n    AQID\n    AQ!D\n  >\n>\n",
         {"Plug-in 'CLAP: S (M)' was exported without its settings: unrecognized state data"},
         1},
        {"a CLAP state with padding inside a line",
         "<CLAP \"CLAP: S (M)\" com.m.s \"\"\n  <STATE\n    AQ==AQID\n  >\n>\n",
         {"Plug-in 'CLAP: S (M)' was exported without its settings: unrecognized state data"},
         1},
        {"a CLAP state with a lone character left over",
         "<CLAP \"CLAP: S (M)\" com.m.s \"\"\n  <STATE\n    AQIDB\n  >\n>\n",
         {"Plug-in 'CLAP: S (M)' was exported without its settings: unrecognized state data"},
         1},
        {"FX kind names on plain lines are no FX", "VST 1 2 3\nJS x\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto built = Build(TrackWithChain(InChain(c.chain)));
        EXPECT_EQ(automationtest::Warnings(*built), c.warnings);
        EXPECT_EQ(built->report.plugins, c.devices);
        // The element is null when no FX of the chain was exported, which has to count as zero
        // devices.
        const pugi::xml_node devices = built->Track(0).devicesElement;
        EXPECT_EQ(devices ? std::distance(devices.begin(), devices.end()) : 0, c.devices);
        // Holds for the rows with one device too: a state that was refused must not leave a file
        // in the output.
        EXPECT_TRUE(built->output.entries.empty());
    }
}

TEST(ExportDevices, BuiltinSlidersFromTheSliderLine) {
    // A gate with two values and a '-': the rest take the slider minimum, not the default.
    const auto built = Build(TrackWithChain(
        InChain("<JS DAWproject\\DAWPROJECT_GATE \"\"\n  -50 - 3\n  9 9 9 9 9\n>\n")));
    // The effect is recognised despite the backslash, the capitals and the missing ".jsfx". The
    // sliders are threshold, range, ratio, attack and release, so "-50 - 3" leaves range, attack
    // and release at their minimum. The line of nines is a second line and is not read.
    const pugi::xml_node gate = built->Track(0).devicesElement.child("NoiseGate");
    ASSERT_TRUE(gate);
    EXPECT_STREQ(gate.child("Threshold").attribute("value").value(), "-50");
    EXPECT_STREQ(gate.child("Range").attribute("value").value(), "-100");
    EXPECT_STREQ(gate.child("Ratio").attribute("value").value(), "3");
    // The minimum of 0.01 ms, written in seconds; the release below is 1 ms in the same way.
    EXPECT_STREQ(gate.child("Attack").attribute("value").value(), "1e-05");
    EXPECT_STREQ(gate.child("Release").attribute("value").value(), "0.001");

    // Without a slider line every slider is at its minimum; extra values are ignored.
    const auto limiters = Build(TrackWithChain(
        InChain("<JS DAWproject/dawproject_limiter \"\"\n>\n"
                "<JS DAWproject/dawproject_limiter.jsfx \"\"\n  -2 1 2 3 4 5 6 7\n>\n")));
    // The first limiter is named without ".jsfx" and has no slider line; the second has the full
    // file name and eight values.
    const pugi::xml_node bare = limiters->Track(0).devicesElement.child("Limiter");
    EXPECT_STREQ(bare.child("Threshold").attribute("value").value(), "-30");
    EXPECT_STREQ(bare.child("Attack").attribute("value").value(), "1e-05");
    const pugi::xml_node full = bare.next_sibling("Limiter");
    // Release is the fifth slider: 4 ms becomes 0.004 s.
    EXPECT_STREQ(full.child("Release").attribute("value").value(), "0.004");
    // Enabled and the five limiter parameters. The last three of the eight values add no element.
    EXPECT_EQ(std::distance(full.begin(), full.end()), 6);
}

TEST(ExportDevices, StateFilesAreNumberedOverTheWholeProject) {
    const std::string body =
        "<MASTERFXLIST\n" + InChain(Vst2Block("VST: Same", Vst2State())) + ">\n" +
        TrackWithChain(InChain(Vst3Block("VST3: Same", Vst3State()) + Vst3Block("VST3: Empty", {}) +
                               Vst3Block("VST3: Tape Echo (stereo)", Vst3State()))) +
        TrackWithChain(
            InChain("<CLAP \"CLAP: Same\" com.x.same \"\"\n  <STATE\n    AQID\n    BA==\n"
                    "    BQY\n  >\n>\n"));
    // The master chain is numbered first, then the tracks. Only plug-ins with a state take a
    // number: "Empty" is skipped, so Tape Echo gets 3 and not 4. The number keeps the three files
    // called "Same" apart, and the extension follows the plug-in format. "(stereo)" is split off
    // as the vendor, so it does not reach the file name.
    const auto built = Build(body);
    EXPECT_EQ(
        EntryNames(*built),
        (std::vector<std::string>{"plugins/Same-1.fxp", "plugins/Same-2.vstpreset",
                                  "plugins/Tape_Echo-3.vstpreset", "plugins/Same-4.clap-preset"}));
    // Padding and an unpadded last group are Base64 too.
    EXPECT_EQ(built->output.entries[3].data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // State entries carry their bytes in memory and name no source file to copy from.
    EXPECT_TRUE(built->output.entries[0].sourcePath.empty());
    // The plug-in without state lines has no State child.
    const pugi::xml_node empty = built->Track(0).devicesElement.child("Vst3Plugin").next_sibling();
    EXPECT_STREQ(empty.attribute("deviceName").value(), "Empty");
    EXPECT_FALSE(empty.child("State"));
    // The path in the device must be the very name of the zip entry, since that is how the two are
    // joined.
    EXPECT_STREQ(built->exporter.master.devicesElement.first_child()
                     .child("State")
                     .attribute("path")
                     .value(),
                 "plugins/Same-1.fxp");
    // One on the master, three on the first track and one on the second. "Empty" counts as a
    // plug-in although it has no state file.
    EXPECT_EQ(built->report.plugins, 5);
}

TEST(ExportDevices, StateFileNamesAreUtf8WhateverTheLocale) {
    struct Case {
        const char* name;
        const char* sanitised;
    };
    // A well-formed character that is not allowed becomes one underscore, while ill-formed input
    // gives one underscore per byte. So "\xC2\x85", a single character, turns into one, but the
    // overlong pair "\xC0\xAF" into two. In "bad \xE2\x28\xA1" the space, the lead byte, the
    // parenthesis and the stray byte make four. Dots and path separators are replaced, '-' is
    // kept. The function gets the bare name, so parentheses are not treated as a vendor here.
    const Case cases[] = {
        {"Tape Echo (stereo)", "Tape_Echo__stereo_"},
        {"a-b.c/d\\e:f", "a-b_c_d_e_f"},
        {"Caf\xC3\xA9 \xE2\x84\xA2", "Caf\xC3\xA9_\xE2\x84\xA2"},  // whole characters kept
        {"\xF0\x9F\x8E\xB9 Keys", "\xF0\x9F\x8E\xB9_Keys"},
        {"cut \xC3", "cut__"},             // a sequence cut short
        {"bad \xE2\x28\xA1", "bad____"},   // ill-formed, "(", a stray byte
        {"\xC0\xAF", "__"},                // overlong
        {"\xC2\x85 \xEF\xBF\xBE", "___"},  // C1 control, U+FFFE
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dawp::StateFileName(c.name), c.sanitised);
        // The file name is also written as an XML attribute. If the XML clean-up changed it, the
        // State path would no longer match the zip entry.
        EXPECT_EQ(dawp::XmlSafeText(dawp::StateFileName(c.name)), dawp::StateFileName(c.name));
    }
}

TEST(ExportDevices, BuiltinParameterEnvelopes) {
    // TEMPO 120: one second is two beats.
    const std::string chain =
        InChain("<JS DAWproject/dawproject_eq.jsfx \"\"\n>\n" +
                ParmEnv(3, {"PT 0 1 0"}) +                  // band 1 type: an attribute
                ParmEnv(4, {"PT 0 440 0", "PT 1 880 1"}) +  // band 1 frequency
                ParmEnv(50, {"PT 0 1 0"}) +                 // no such slider
                "<JS DAWproject/dawproject_compressor.jsfx \"\"\n>\n" +
                ParmEnv(2, {"PT 0.5 20 0"}) +  // attack, ms to seconds
                ParmEnv(7, {"PT 0 1 0"}) + ParmEnv(-1, {"PT 0 1 0"}) +
                "<PARMENV 0 0 1 0\n  ACT 0 -1\n  PT 0 1 0\n>\n");  // bypassed envelope: nothing
    // Equalizer parameters 0 and 1 are the leading values and band 1 starts at 2, so its type is 3
    // and its frequency 4. The last index is 49. The compressor has seven sliders, so 6 is its
    // last index, and both 7 and -1 are refused.
    const auto built = Build("  TEMPO 120 4 4\n" + TrackWithChain(chain));
    const pugi::xml_node devices = built->Track(0).devicesElement;
    // The id is read from the device instead of being written out, so the check proves that the
    // lane points at this very parameter.
    const std::string freqId =
        devices.child("Equalizer").child("Band").child("Freq").attribute("id").value();
    const std::string attackId =
        devices.child("Compressor").child("Attack").attribute("id").value();
    const std::string lanes = TrackLanesText(*built, 0);
    // The point at 1 s lands on beat 2, and its shape 1 becomes a hold.
    EXPECT_NE(lanes.find("<Points id=\"id49\" unit=\"hertz\"><Target parameter=\"" + freqId +
                         "\"/><RealPoint time=\"0\" value=\"440\" interpolation=\"linear\"/>"
                         "<RealPoint time=\"2\" value=\"880\" interpolation=\"hold\"/></Points>"),
              std::string::npos)
        << lanes << " " << freqId;
    // Time and value are both converted: 0.5 s is beat 1, and 20 ms is 0.02 s.
    EXPECT_NE(lanes.find("<Points id=\"id59\" unit=\"seconds\"><Target parameter=\"" + attackId +
                         "\"/><RealPoint time=\"1\" value=\"0.02\" interpolation=\"linear\"/>"
                         "</Points>"),
              std::string::npos)
        << lanes << " " << attackId;
    // Equal warnings are merged with a count: parameters 7 and -1 of the compressor give one text
    // with "(2x)". The equalizer has its own line because the quoted path differs. The inactive
    // envelope leaves no warning.
    EXPECT_EQ(automationtest::Warnings(*built),
              (std::vector<std::string>{
                  "Automation of a parameter the built-in device does not have was not exported "
                  "(e.g. on 'DAWproject/dawproject_compressor.jsfx') (2x)",
                  "Automation of a parameter the built-in device does not have was not exported "
                  "(e.g. on 'DAWproject/dawproject_eq.jsfx')",
                  "Automation of equalizer band type/order was not exported"}));
}

TEST(ExportDevices, PluginParameterEnvelopes) {
    // Two envelopes on one VST2 parameter share one RealParameter; values are clamped to 0..1.
    const std::string chain =
        InChain(Vst2Block("VST: Comp", {}) + ParmEnv(5, {"PT 0 0.25 0", "PT 1 1.5 0"}) +
                ParmEnv(5, {"PT 2 -1 0"}) + ParmEnv(6, {"PT 0 0.5 0"}));
    const auto built = Build("  TEMPO 120 4 4\n" + TrackWithChain(chain));
    const pugi::xml_node plugin = built->Track(0).devicesElement.child("Vst2Plugin");
    // The value of each parameter is that of its first point. The second envelope on parameter 5
    // adds no element and does not change the 0.25.
    EXPECT_EQ(ElementText(plugin.child("Parameters")),
              "<Parameters>"
              "<RealParameter parameterID=\"5\" unit=\"normalized\" min=\"0\" max=\"1\" "
              "value=\"0.25\" id=\"id14\"/>"
              "<RealParameter parameterID=\"6\" unit=\"normalized\" min=\"0\" max=\"1\" "
              "value=\"0.5\" id=\"id18\"/>"
              "</Parameters>");
    // Parameters has to be the first child even though it is created only once an envelope turns
    // up, after the device has its Enabled element.
    EXPECT_EQ(plugin.first_child(), plugin.child("Parameters"));
    // Every envelope keeps its own Points element, and the first two share the target id14. The
    // value 1.5 is clamped to 1 and -1 to 0; the times 1 s and 2 s become beats 2 and 4. The ids
    // show the order of creation: a parameter gets its id just before the first lane that needs
    // it.
    EXPECT_EQ(TrackLanesText(*built, 0),
              "<Lanes track=\"id10\" id=\"id15\">"
              "<Points id=\"id16\" unit=\"normalized\"><Target parameter=\"id14\"/>"
              "<RealPoint time=\"0\" value=\"0.25\" interpolation=\"linear\"/>"
              "<RealPoint time=\"2\" value=\"1\" interpolation=\"linear\"/></Points>"
              "<Points id=\"id17\" unit=\"normalized\"><Target parameter=\"id14\"/>"
              "<RealPoint time=\"4\" value=\"0\" interpolation=\"linear\"/></Points>"
              "<Points id=\"id19\" unit=\"normalized\"><Target parameter=\"id18\"/>"
              "<RealPoint time=\"0\" value=\"0.5\" interpolation=\"linear\"/></Points>"
              "</Lanes>");
    EXPECT_TRUE(automationtest::Warnings(*built).empty());
}

TEST(ExportDevices, Vst3AndClapParameterIdentifiersFromTheHost) {
    const std::string chain = InChain(
        "<AU \"AU: X\" \"\" 0\n>\n" + Vst3Block("VST3: Delay (Co)", {}) +
        ParmEnv(0, {"PT 0 0.1 0"}) + ParmEnv(1, {"PT 0 0.2 0"}) + ParmEnv(2, {"PT 0 0.3 0"}) +
        ParmEnv(3, {"PT 0 0.4 0"}) + ParmEnv(4, {"PT 0 0.5 0"}) + ParmEnv(5, {"PT 0 0.6 0"}) +
        ParmEnv(6, {"PT 0 0.7 0"}) + ParmEnv(7, {"PT 0 0.8 0"}));
    IdentCalls ident;
    // Three kinds of answer: numbers from 0 to 4294967295 are accepted, numbers outside that range
    // give the range warning, and text that is empty or not wholly a number is handled as if the
    // host had given no identifier. A "-1" from the host is refused, although 4294967295 is itself
    // written as -1.
    ident.answer = [](int, int, int param) -> std::string {
        switch (param) {
            case 0:
                return "2147483648";  // 2^31: written as its 32-bit value
            case 1:
                return "2147483648";  // the same parameter again
            case 2:
                return "4294967295";
            case 3:
                return "4294967296";  // beyond 32 bits: would wrap onto parameter 0
            case 4:
                return "-1";
            case 5:
                return "";
            case 6:
                return "12x";
            default:
                return "99999999999999999999";
        }
    };
    const auto built = Build(TrackWithChain(chain), &ident);
    // The AU is not exported but still takes FX index 0, so the host is asked about FX 1. Leaving
    // it out of the count would fetch identifiers from the wrong plug-in. There is one call per
    // envelope, in chain order.
    EXPECT_EQ(ident.calls, (std::vector<std::string>{"0 1 0", "0 1 1", "0 1 2", "0 1 3", "0 1 4",
                                                     "0 1 5", "0 1 6", "0 1 7"}));
    const pugi::xml_node parameters =
        built->Track(0).devicesElement.child("Vst3Plugin").child("Parameters");
    std::vector<std::string> ids;
    for (pugi::xml_node p : parameters.children())
        ids.push_back(p.attribute("parameterID").value());
    // Identifiers are written as signed 32-bit numbers: 2147483648 - 4294967296 = -2147483648, and
    // 4294967295 - 4294967296 = -1. Parameters 0 and 1 got the same answer and share one element.
    EXPECT_EQ(ids, (std::vector<std::string>{"-2147483648", "-1"}));
    // The three out of range are 4294967296, "-1" and the twenty-digit number; the two without a
    // usable identifier are "" and "12x".
    EXPECT_EQ(automationtest::Warnings(*built),
              (std::vector<std::string>{
                  "AU plug-ins cannot be stored in a DAWproject and were not exported (e.g. "
                  "'AU: X')",
                  "Automation of a plug-in parameter whose identifier is outside 0 to 4294967295 "
                  "was not exported (e.g. on 'Delay') (3x)",
                  "VST3/CLAP parameter automation can only be exported from inside REAPER (e.g. "
                  "on 'Delay') (2x)"}));
    // Three lanes: two on the first parameter, one on the second.
    int lanes = 0;
    for (pugi::xml_node lane : built->Track(0).lanesElement.children("Points")) {
        (void)lane;
        // Envelopes 0, 1 and 2 are the ones with an accepted identifier, and each has its own
        // lane.
        ++lanes;
    }
    EXPECT_EQ(lanes, 3);
}

TEST(ExportDevices, Vst3EnvelopeWithoutTheHostIsDroppedAndLeavesNoParameters) {
    // No callback is passed, so no identifier can be had for either plug-in. A VST2 parameter does
    // not need one, because its index serves as the parameterID.
    const auto built = Build(
        TrackWithChain(InChain(Vst3Block("VST3: Delay", Vst3State()) + ParmEnv(0, {"PT 0 0.5 0"}) +
                               "<CLAP \"CLAP: C\" com.c \"\"\n>\n" + ParmEnv(1, {"PT 0 0.5 0"}))));
    const pugi::xml_node devices = built->Track(0).devicesElement;
    // The identifier must be settled before any element is made; otherwise an empty Parameters or
    // lanes element would stay behind.
    EXPECT_FALSE(devices.child("Vst3Plugin").child("Parameters"));
    EXPECT_FALSE(devices.child("ClapPlugin").child("Parameters"));
    EXPECT_FALSE(built->Track(0).lanesElement);
    // The quoted names differ, so the two warnings are not merged. 'C' is listed before 'Delay'
    // although it comes later in the chain.
    EXPECT_EQ(automationtest::Warnings(*built),
              (std::vector<std::string>{
                  "VST3/CLAP parameter automation can only be exported from inside REAPER (e.g. "
                  "on 'C')",
                  "VST3/CLAP parameter automation can only be exported from inside REAPER (e.g. "
                  "on 'Delay')"}));
}

TEST(ExportDevices, MasterChainUsesTrackIndexMinusOne) {
    IdentCalls ident;
    ident.answer = [](int, int, int) { return std::string("7"); };
    const auto built = Build(
        "<MASTERFXLIST\n" + InChain(Vst3Block("VST3: M", {}) + ParmEnv(3, {"PT 0 1 0"})) + ">\n",
        &ident);
    // Track index -1 stands for the master, and the FX index counts from 0 within its own chain.
    EXPECT_EQ(ident.calls, (std::vector<std::string>{"-1 0 3"}));
    // The parameterID is the host's answer 7, not the parameter index 3 from the envelope.
    EXPECT_STREQ(built->exporter.master.devicesElement.first_child()
                     .child("Parameters")
                     .first_child()
                     .attribute("parameterID")
                     .value(),
                 "7");
}

}  // namespace
