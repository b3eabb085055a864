// Each channel's devices as the track's FX chain: plug-ins with their state
// files (from the archive or from disk), built-in devices as the bundled JSFX
// effects with their slider values, warnings for Audio Units and other
// writers' own devices, and the parameter targets for automation.

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.h"
#include "import/converter.h"
#include "import/converter_fixture.h"
#include "interchange/plugin_chunk.h"
#include "interchange/plugin_state.h"
#include "interchange/zip_fixture.h"

namespace dawp {
namespace {

using Lines = std::vector<std::string>;

// A project whose first track's channel holds `devices` (the Devices
// element's content); `trackAttributes` go on the Track.
std::string Project(const std::string& devices, const std::string& trackAttributes = "") {
    return "<Project version='1.0'><Application name='Test' version='1.0'/><Structure>"
           "<Track id='t1' name='Track' " +
           trackAttributes + "><Channel id='c1'><Devices>" + devices +
           "</Devices></Channel></Track></Structure></Project>";
}

// One conversion, from an archive (when `archive` is set) or from the bare
// project.xml standing at `sourcePath`, with the converter kept.
struct DeviceImport : Imported {
    DeviceImport(const std::string& xml, const std::string& sourcePath,
                 const std::string& archive = "", uint64_t cap = kMaxStateFileSize)
        : Imported(xml, sourcePath, archive, cap) {}
    const Track& track() const { return converter.tracks.at(0); }
    bool Warned(const std::string& text) const {
        for (const std::string& w : report.warnings)
            if (w == text) return true;
        return false;
    }
};

std::vector<uint8_t> DecodeBody(const Lines& lines, size_t from, size_t to) {
    std::vector<uint8_t> out;
    for (size_t i = from; i < to; ++i) {
        std::vector<unsigned char> line;  // each line by itself, as the host decodes them
        Base64Decode(lines[i], line);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// An .fxp program chunk holding `chunk`, for plug-in id 1234.
std::string Fxp(const std::string& chunk) {
    std::string b = "CcnK";
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) b += char(v >> (8 * i));
    };
    be32(uint32_t(52 + chunk.size()));
    b += "FPCh";
    be32(1);
    be32(1234);
    be32(1);
    be32(1);
    b.resize(56, '\0');
    be32(uint32_t(chunk.size()));
    return b + chunk;
}

const char kClass[] = "000102030405060708090A0B0C0D0E0F";

TEST(ImportDevices, EachKindInDeviceOrderWithItsWarning) {
    DeviceImport run(Project("<AuPlugin deviceName='Au' deviceID='x'/>"
                             "<Vst3Plugin deviceName='' name='ByName' deviceID='" +
                             std::string(kClass) +
                             "' deviceVendor='Maker' deviceRole='instrument'/>"
                             "<VendorThing deviceName='Special'/>"
                             "<Compressor deviceName='Comp'><Enabled value='false'/></Compressor>"
                             "<ClapPlugin deviceName='Clap' deviceID='com.maker.fx'/>"
                             "<Vst2Plugin deviceName='NoId'/>"
                             "<Vst2Plugin deviceName='Rev' deviceID='1234'/>"),
                     "/nowhere/p.xml");
    ASSERT_TRUE(run.ok) << run.error;
    const Track& t = run.track();
    ASSERT_EQ(t.fx.size(), 4u);
    const std::string hash = std::to_string(ReaperVst3Hash(kClass));
    EXPECT_EQ(t.fx[0].name, "ByName");
    EXPECT_EQ(t.fx[0].lines,
              (Lines{"BYPASS 0 0 0",
                     "<VST \"VST3i: ByName (Maker)\" \"\" 0 \"\" " + hash + "{" + kClass + "} \"\"",
                     ">"}));
    EXPECT_EQ(t.fx[1].name, "Comp");
    const Lines comp = FxLines(t.fx[1]);
    ASSERT_EQ(comp.size(), 4u);
    EXPECT_EQ(comp[0], "BYPASS 1 0 0");
    EXPECT_EQ(comp[1], "<JS \"DAWproject/dawproject_compressor.jsfx\" \"\"");
    EXPECT_EQ(comp[3], ">");
    EXPECT_EQ(t.fx[2].lines,
              (Lines{"BYPASS 0 0 0", "<CLAP \"CLAP: Clap\" \"com.maker.fx\" \"\"", ">"}));
    EXPECT_EQ(
        t.fx[3].lines,
        (Lines{"BYPASS 0 0 0",
               "<VST \"VST: Rev\" \"\" 0 \"\" 1234<565354000004D2726576000000000000> \"\"", ">"}));
    EXPECT_EQ(run.report.plugins, 4);
    EXPECT_TRUE(run.report.usedBuiltinJsfx);
    EXPECT_EQ(run.report.warnings,
              (Lines{"Audio Unit plug-ins are not converted (e.g. 'Au'): REAPER on Windows "
                     "cannot load them",
                     "Devices specific to the exporting DAW are not converted (e.g. 'Special' / "
                     "VendorThing)",
                     "Plug-in 'NoId' skipped: missing VST2 plug-in id"}));

    // The chain as written: one header, each effect's lines and "WAK 0 0".
    const Lines& out = run.sink.lines;
    size_t at = 0;
    while (at < out.size() && out[at] != "<FXCHAIN") ++at;
    ASSERT_LT(at + 3, out.size());
    EXPECT_EQ(out[at + 4], "BYPASS 0 0 0");
    EXPECT_EQ(out[at + 5].rfind("<VST \"VST3i: ByName", 0), 0u);
    EXPECT_EQ(out[at + 7], "WAK 0 0");
}

TEST(ImportDevices, BypassLineFromEnabledLoadedAndTheTrack) {
    struct Row {
        const char* enabled;  // "" = no Enabled child
        const char* loaded;   // "" = no attribute
        bool trackLoaded;
        const char* line;
    };
    const Row rows[] = {
        {"", "", true, "BYPASS 0 0 0"},           {"true", "true", true, "BYPASS 0 0 0"},
        {"false", "", true, "BYPASS 1 0 0"},      {"", "false", true, "BYPASS 0 1 0"},
        {"TRUE", "1", true, "BYPASS 0 0 0"},      {"", "", false, "BYPASS 0 1 0"},
        {"false", "true", false, "BYPASS 1 1 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.enabled) + "/" + row.loaded + "/" +
                     (row.trackLoaded ? "on" : "off"));
        std::string device = "<Limiter deviceName='L'";
        if (*row.loaded) device += std::string(" loaded='") + row.loaded + "'";
        device += ">";
        if (*row.enabled) device += std::string("<Enabled value='") + row.enabled + "'/>";
        device += "</Limiter>";
        DeviceImport run(Project(device, row.trackLoaded ? "" : "loaded='false'"), "");
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.track().fx.size(), 1u);
        EXPECT_EQ(run.track().fx[0].lines[0], row.line);
    }
}

TEST(ImportDevices, BuiltInDevicesWithSliderValuesAndTargets) {
    // A compressor switched off on a switched-off track: 7 values, 57 dashes.
    DeviceImport comp(Project("<Compressor deviceName='C'><Enabled id='e' value='false'/>"
                              "<Threshold id='th' value='-30' unit='decibel'/></Compressor>",
                              "loaded='false'"),
                      "");
    ASSERT_TRUE(comp.ok);
    const Fx& fx = comp.track().fx.at(0);
    const Lines lines = FxLines(fx);
    EXPECT_EQ(lines[0], "BYPASS 1 1 0");
    EXPECT_EQ(
        lines[2], "-30 4 10 100 0 0 0" + [] {
            std::string dashes;
            for (int i = 0; i < 57; ++i) dashes += " -";
            return dashes;
        }());
    ASSERT_EQ(fx.params.size(), 1u);
    EXPECT_EQ(fx.params[0].index, 0);
    EXPECT_EQ(fx.params[0].min, -60);
    EXPECT_EQ(fx.params[0].max, 0);
    const ParamTarget* th = FindId(comp.converter.targets.Sealed(), std::string("th"));
    ASSERT_NE(th, nullptr);
    EXPECT_EQ(th->kind, kTargetBuiltinParam);
    EXPECT_EQ(th->track, 0);
    EXPECT_EQ(th->fx, 0);
    EXPECT_EQ(th->param, 0);
    EXPECT_EQ(th->builtinKind, BuiltinKind::Compressor);
    EXPECT_EQ(th->builtinParam.slider, 0);
    EXPECT_EQ(th->node.attribute("id").value(), std::string("th"));
    // The switch stays an unconverted target.
    const ParamTarget* on = FindId(comp.converter.targets.Sealed(), std::string("e"));
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->kind, kTargetUnconverted);

    // Nine equalizer bands: the reader's warning, then 50 values and 14 dashes.
    std::string bands;
    for (int i = 0; i < 9; ++i) bands += "<Band type='bell'/>";
    DeviceImport eq(Project("<Equalizer deviceName='EQ'>" + bands + "</Equalizer>"), "");
    ASSERT_TRUE(eq.ok);
    EXPECT_EQ(eq.report.warnings, Lines{"Equalizer bands beyond the 8th were dropped"});
    const Lines eqLines = FxLines(eq.track().fx.at(0));
    const std::string& sliders = eqLines.at(2);
    const std::vector<std::string> fields = RppTokenize(sliders);
    ASSERT_EQ(fields.size(), 64u);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(fields[i] == "-", i >= 50) << i;
    EXPECT_EQ(sliders.front(), '0');
    EXPECT_EQ(sliders.back(), '-');
    EXPECT_EQ(eqLines.at(1), "<JS \"DAWproject/dawproject_eq.jsfx\" \"\"");
}

TEST(ImportDevices, PluginParametersAreRegisteredByFormatWithRangeChecks) {
    struct Row {
        const char* element;
        const char* parameterId;  // nullptr: no attribute
        int kind;                 // target kind afterwards
        int index;
        const char* paramId;
        const char* warning;  // "" = none
    };
    const char* kBad = "Plug-in parameters with an unusable parameterID are not converted (e.g. '";
    const char* kCut = "Plug-in parameter ids with a fraction were cut to whole numbers (e.g. '";
    const Row rows[] = {
        {"Vst2Plugin", "0", kTargetPluginParam, 0, "", ""},
        {"Vst2Plugin", "5", kTargetPluginParam, 5, "", ""},
        {"Vst2Plugin", nullptr, kTargetUnconverted, -1, "", ""},
        {"Vst2Plugin", "2147483647", kTargetPluginParam, 2147483647, "", ""},
        {"Vst2Plugin", "2147483648", kTargetUnconverted, -1, "", kBad},
        {"Vst2Plugin", "-1", kTargetUnconverted, -1, "", kBad},
        {"Vst2Plugin", "3.9", kTargetPluginParam, 3, "", kCut},
        {"Vst3Plugin", "12.7", kTargetPluginParam, -1, "12", kCut},
        {"Vst3Plugin", "4294967295", kTargetPluginParam, -1, "4294967295", ""},
        {"Vst3Plugin", "4294967296", kTargetUnconverted, -1, "", kBad},
        {"Vst3Plugin", "-0.5", kTargetUnconverted, -1, "", kBad},
        // Ids from 2^31 up in the schema's signed spelling, as the export writes them.
        {"Vst3Plugin", "-1", kTargetPluginParam, -1, "4294967295", ""},
        {"ClapPlugin", "-2147483648", kTargetPluginParam, -1, "2147483648", ""},
        {"ClapPlugin", "-2147483649", kTargetUnconverted, -1, "", kBad},
        {"Vst3Plugin", "nan", kTargetUnconverted, -1, "", kBad},
        {"Vst3Plugin", "1e999", kTargetUnconverted, -1, "", kBad},
        {"Vst3Plugin", "abc", kTargetUnconverted, -1, "", kBad},
        {"ClapPlugin", "3.9", kTargetPluginParam, -1, "3", kCut},
        {"ClapPlugin", "7", kTargetPluginParam, -1, "7", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.element) + " " + (row.parameterId ? row.parameterId : "none"));
        std::string param = "<RealParameter id='p'";
        if (row.parameterId) param += std::string(" parameterID='") + row.parameterId + "'";
        param += "/>";
        // A first parameter that always converts puts the tested one second.
        const std::string id = std::string(row.element) == "Vst2Plugin"   ? "1234"
                               : std::string(row.element) == "Vst3Plugin" ? kClass
                                                                          : "com.x";
        DeviceImport run(Project("<Vst2Plugin deviceName='Other' deviceID='99'/><" +
                                 std::string(row.element) + " deviceName='P' deviceID='" + id +
                                 "'><Parameters><RealParameter id='first' parameterID='1'/>" +
                                 param + "</Parameters></" + row.element + ">"),
                         "");
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.track().fx.size(), 2u);
        const Fx& fx = run.track().fx[1];
        const ParamTarget* target = FindId(run.converter.targets.Sealed(), std::string("p"));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->kind, row.kind);
        EXPECT_EQ(target->node.attribute("id").value(), std::string("p"));
        if (row.kind == kTargetPluginParam) {
            ASSERT_EQ(fx.params.size(), 2u);
            EXPECT_EQ(target->track, 0);
            EXPECT_EQ(target->fx, 1);
            EXPECT_EQ(target->param, 1);
            EXPECT_EQ(fx.params[1].index, row.index);
            EXPECT_EQ(fx.params[1].paramId, row.paramId);
            EXPECT_EQ(fx.params[1].min, 0);
            EXPECT_EQ(fx.params[1].max, 1);
        } else {
            EXPECT_EQ(fx.params.size(), 1u);
            EXPECT_EQ(target->track, -2);
        }
        if (*row.warning) {
            ASSERT_EQ(run.report.warnings.size(), 1u);
            EXPECT_EQ(run.report.warnings[0],
                      std::string(row.warning) + row.parameterId + "' on 'P')");
        } else {
            EXPECT_TRUE(run.report.warnings.empty());
        }
    }
}

// A name from the file may hold a line feed (&#10; in an attribute): the warning that carries it
// shows it escaped, so that it cannot break the console line it is printed on.
TEST(ImportDevices, ControlCharactersInNamesAreEscapedInWarnings) {
    DeviceImport run(Project("<AuPlugin deviceName='Au&#10;DAWproject import: fake&#9;x' "
                             "deviceID='x'/>"),
                     "");
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.report.warnings.size(), 1u);
    const std::string& warning = run.report.warnings[0];
    EXPECT_NE(warning.find("Au\\x0aDAWproject import: fake\\x09x"), std::string::npos) << warning;
    EXPECT_EQ(warning.find_first_of("\n\t"), std::string::npos) << warning;
}

TEST(ImportDevices, SkippedDeviceTakesNoIndexAndItsParametersStayUnconverted) {
    DeviceImport run(Project("<Vst3Plugin deviceName='Bad' deviceID='no'><Parameters>"
                             "<RealParameter id='a' parameterID='1'/></Parameters></Vst3Plugin>"
                             "<Vst3Plugin deviceName='Good' deviceID='" +
                             std::string(kClass) +
                             "'><Parameters><RealParameter id='b' parameterID='2'/></Parameters>"
                             "</Vst3Plugin>"),
                     "");
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.track().fx.size(), 1u);
    EXPECT_EQ(run.report.warnings,
              Lines{"Plug-in 'Bad' skipped: missing or invalid VST3 class id"});
    EXPECT_EQ(FindId(run.converter.targets.Sealed(), std::string("a"))->kind, kTargetUnconverted);
    const ParamTarget* b = FindId(run.converter.targets.Sealed(), std::string("b"));
    EXPECT_EQ(b->kind, kTargetPluginParam);
    EXPECT_EQ(b->fx, 0);
    EXPECT_EQ(run.track().fx[0].params.at(0).paramId, "2");
}

// ---- State files --------------------------------------------------------------------------------

const char kMissing[] = "Plug-in state file missing for 'Rev', default settings used";

std::string Vst2WithState(const std::string& stateAttributes) {
    return Project("<Vst2Plugin deviceName='Rev' deviceID='1234'><State " + stateAttributes +
                   "/></Vst2Plugin>");
}

// The chunk bytes carried by the one VST2 FX of the run; empty when it has
// no state.
std::string CarriedChunk(const DeviceImport& run) {
    const Lines& lines = run.track().fx.at(0).lines;
    if (lines.size() <= 3) return "";
    const std::vector<uint8_t> blob = DecodeBody(lines, 2, lines.size() - 1);
    if (blob.size() < 66) return "bad blob";
    const uint32_t size = uint32_t(blob[48]) | uint32_t(blob[49]) << 8 | uint32_t(blob[50]) << 16 |
                          uint32_t(blob[51]) << 24;
    return std::string(blob.begin() + 60, blob.begin() + 60 + size);
}

TEST(ImportDevices, StateFromTheArchiveIsReadUpToTheCap) {
    vbtest::TempFolder folder;
    const std::string chunk100(100 - 60, 'c');  // an .fxp of exactly 100 bytes
    struct Row {
        const char* what;
        std::string state;  // the State element's attributes
        uint64_t cap;
        std::string chunk;  // carried chunk; "" = none
        bool warned;
    };
    const Row rows[] = {
        {"entry read", "path='plugins/a.fxp'", kMaxStateFileSize, "abc", false},
        {"separators and ./ normalised", "path='./plugins\\a.fxp' external='false'",
         kMaxStateFileSize, "abc", false},
        {"missing entry", "path='plugins/none.fxp'", kMaxStateFileSize, "", true},
        {"empty path", "path=''", kMaxStateFileSize, "", true},
        {"entry exactly at the cap", "path='plugins/b.fxp'", 100, chunk100, false},
        {"entry one byte over the cap", "path='plugins/b.fxp'", 99, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string archive = folder.File("p.dawproject");
        ASSERT_EQ(vbtest::WriteZip(archive, {{"project.xml", Vst2WithState(row.state)},
                                             {"plugins/a.fxp", Fxp("abc")},
                                             {"plugins/b.fxp", Fxp(chunk100)}}),
                  "");
        DeviceImport run("", "", archive, row.cap);
        ASSERT_TRUE(run.ok) << run.error;
        ASSERT_EQ(run.track().fx.size(), 1u);
        EXPECT_EQ(CarriedChunk(run), row.chunk);
        EXPECT_EQ(run.Warned(kMissing), row.warned);
    }
}

TEST(ImportDevices, EntryDeclaringFourGigabytesIsNotRead) {
    vbtest::TempFolder folder;
    const std::string archive = folder.File("p.dawproject");
    ASSERT_EQ(vbtest::WriteZip(archive, {{"project.xml", Vst2WithState("path='plugins/a.fxp'")},
                                         {"plugins/a.fxp", Fxp("abc"), false}}),
              "");
    std::vector<uint8_t> zip = vbtest::ReadBytes(archive);
    for (const vbtest::ZipRecord& r : vbtest::ZipRecords(zip))
        if (r.name == "plugins/a.fxp") vbtest::PatchSize(zip, r, 0xFFFFFFF0u, true, true);
    ASSERT_TRUE(vbtest::WriteBytes(archive, zip));
    DeviceImport run("", "", archive);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(CarriedChunk(run), "");
    EXPECT_TRUE(run.Warned(kMissing));
}

TEST(ImportDevices, ExternalStateOnlyFromRegularFilesUpToTheCap) {
    vbtest::TempFolder folder;
    std::filesystem::create_directories(folder.File("states"));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("states/a.fxp"), Fxp("abc")));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("big.fxp"), Fxp(std::string(1000, 'x'))));
#if !defined(_WIN32)
    ASSERT_EQ(mkfifo(folder.File("fifo.fxp").c_str(), 0600), 0);
#endif
    const std::string source = folder.File("project.xml");
    struct Row {
        const char* what;
        std::string state;
        uint64_t cap;
        std::string chunk;
        bool warned;
    };
    const Row rows[] = {
        {"relative to the project", "path='states/a.fxp' external='true'", kMaxStateFileSize, "abc",
         false},
        {"relative with backslashes", "path='states\\a.fxp' external='true'", kMaxStateFileSize,
         "abc", false},
        {"absolute", "path='" + folder.File("states/a.fxp") + "' external='true'",
         kMaxStateFileSize, "abc", false},
        {"missing file", "path='states/none.fxp' external='true'", kMaxStateFileSize, "", true},
        {"a folder", "path='states' external='true'", kMaxStateFileSize, "", true},
#if defined(_WIN32)  // a device name stands for the device in any folder
        {"the NUL device", "path='NUL' external='true'", kMaxStateFileSize, "", true},
#else
        {"/dev/zero", "path='/dev/zero' external='true'", kMaxStateFileSize, "", true},
        {"a FIFO (would block)", "path='fifo.fxp' external='true'", kMaxStateFileSize, "", true},
#endif
        {"over the cap", "path='big.fxp' external='true'", 1000, "", true},
        {"not external in a bare project.xml", "path='states/a.fxp'", kMaxStateFileSize, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeviceImport run(Vst2WithState(row.state), source, "", row.cap);
        ASSERT_TRUE(run.ok) << run.error;
        ASSERT_EQ(run.track().fx.size(), 1u);
        EXPECT_EQ(CarriedChunk(run), row.chunk);
        EXPECT_EQ(run.Warned(kMissing), row.warned);
    }
}

// A .vstpreset of class kClass whose one "Comp" entry holds `component`.
std::string Vst3Preset(const std::string& component) {
    std::string b = "VST3";
    auto le = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += char(v >> (8 * i));
    };
    le(1, 4);
    b += kClass;
    le(48 + component.size(), 8);
    b += component;
    b += "List";
    le(1, 4);
    b += "Comp";
    le(48, 8);
    le(component.size(), 8);
    return b;
}

// Eight devices on the master and a track name two state files, an archive entry in three
// spellings and a file beside the archive by three paths: each is read once, and every device
// carries it (one of another name gets its own head line over the same state).
TEST(ImportDevices, AStateNamedByManyDevicesIsReadOnce) {
    vbtest::TempFolder folder;
    std::filesystem::create_directories(folder.File("states"));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("states/a.fxp"), Fxp("abc")));
    const std::string preset = Vst3Preset(std::string(300, 's'));
    auto vst3 = [](const std::string& name, const std::string& path) {
        return "<Vst3Plugin deviceName='" + name + "' deviceID='" + kClass + "'><State path='" +
               path + "'/></Vst3Plugin>";
    };
    auto vst2 = [](const std::string& path) {
        return "<Vst2Plugin deviceName='Rev' deviceID='1234'><State path='" + path +
               "' external='true'/></Vst2Plugin>";
    };
    const std::string xml =
        "<Project><Structure><Channel id='m' role='master'><Devices>" +
        vst3("Synth", "plugins/a.vstpreset") + vst2("states/a.fxp") +
        "</Devices></Channel><Track id='t1' name='T'><Channel id='c1'><Devices>" +
        vst3("Synth", "PLUGINS/A.VSTPRESET") + vst3("Synth", "./plugins\\a.vstpreset") +
        vst3("Other", "plugins/a.vstpreset") + vst2("./states/../states/a.fxp") +
        vst2(folder.File("states/a.fxp")) + vst3("Synth", "plugins/a.vstpreset") +
        "</Devices></Channel></Track></Structure></Project>";
    const std::string archive = folder.File("p.dawproject");
    ASSERT_EQ(vbtest::WriteZip(archive, {{"project.xml", xml}, {"plugins/a.vstpreset", preset}}),
              "");
    DeviceImport run("", "", archive);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.converter.stateFileReads, 2);
    EXPECT_EQ(run.report.warnings, Lines{});

    std::vector<std::string> synth;
    std::string error;
    ASSERT_TRUE(BuildPluginChunk(
        [] {
            PluginInfo info;
            info.format = kPluginVst3;
            info.name = "Synth";
            info.id = kClass;
            return info;
        }(),
        std::vector<uint8_t>(preset.begin(), preset.end()), synth, error));
    ASSERT_GT(synth.size(), 3u);
    const Lines synthState(synth.begin() + 1, synth.end());
    auto state = [](const Fx& fx) { return Lines(fx.lines.begin() + 2, fx.lines.end()); };

    const std::vector<Fx>& master = run.converter.master.fx;
    const std::vector<Fx>& track = run.track().fx;
    ASSERT_EQ(master.size(), 2u);
    ASSERT_EQ(track.size(), 6u);
    for (const Fx* fx : {&master[0], &track[0], &track[1], &track[5]}) {
        EXPECT_EQ(Lines(fx->lines.begin() + 1, fx->lines.end()), synth);
    }
    EXPECT_EQ(track[2].lines.at(1).rfind("<VST \"VST3: Other\"", 0), 0u);
    EXPECT_EQ(state(track[2]), synthState);
    for (const Fx* fx : {&master[1], &track[3], &track[4]}) {
        const std::vector<uint8_t> blob = DecodeBody(fx->lines, 2, fx->lines.size() - 1);
        ASSERT_EQ(blob.size(), 60u + 3 + 6);
        EXPECT_EQ(std::string(blob.begin() + 60, blob.begin() + 63), "abc");
    }
}

// One conversion of `archive` with the import's limits on plug-in states lowered: `total` bytes
// in all, `cap` bytes for one state; with `repeatRoom` set, the bound on further devices sharing
// a state leaves that much for them. The converter is kept.
struct LimitedImport {
    LimitedImport(const std::string& archive, uint64_t total, uint64_t cap,
                  long long repeatRoom = -1) {
        converter.maxStateTotal = total;
        converter.maxStateFileSize = cap;
        converter.sourcePath = archive;
        if (!converter.container.Open(archive, error)) return;
        converter.fromContainer = true;
        EntryBytes bytes;
        if (!converter.container.ReadEntry("project.xml", bytes)) return;
        if (repeatRoom >= 0) converter.sharedStateBudget = repeatRoom;
        ok = converter.Convert(std::move(bytes), {}, sink, error);
    }
    ConvertOptions options;
    ConvertReport report;
    Converter converter{options, report};
    vbtest::VectorSink sink;
    std::string error;
    bool ok = false;
};

// The bytes of state a CLAP FX carries in its STATE block; 0 without one.
size_t ClapStateSize(const Fx& fx) {
    if (fx.lines.size() < 5 || fx.lines[2] != "<STATE") return 0;
    return DecodeBody(fx.lines, 3, fx.lines.size() - 2).size();
}

// Each state stands once in the file, so many large ones (N devices each naming its own 64 MiB
// entry of zeros, some 65 KB deflated) once made project text in proportion to N. Scaled down
// here: the states one import reads, entries and external files together, stop at a total; a
// device past it gets the default settings and a warning that says why, while the devices before
// it keep their states.
TEST(ImportDevices, PlugInStatesPastTheImportsTotalAreNotLoaded) {
    constexpr size_t K = 64 * 1024;
    struct Device {
        std::string path;  // an entry's name, or with a leading '@' a file beside the archive
        size_t carried;    // bytes of state the FX carries
    };
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, size_t>> states;  // name and size; '@' as above
        uint64_t total;
        uint64_t cap;
        std::vector<Device> devices;
        Lines warnings;
    };
    const char kOver[] =
        "Plug-in state for 'Synth' was not loaded: the project's plug-in states exceed ";
    const std::string missing = "Plug-in state file missing for 'Synth', default settings used";
    const std::vector<Row> rows = {
        {"eight states, room for four",
         {{"s0", K}, {"s1", K}, {"s2", K}, {"s3", K}, {"s4", K}, {"s5", K}, {"s6", K}, {"s7", K}},
         4 * K,
         kMaxStateFileSize,
         {{"s0", K}, {"s1", K}, {"s2", K}, {"s3", K}, {"s4", 0}, {"s5", 0}, {"s6", 0}, {"s7", 0}},
         {kOver + std::string("0.25 MiB (4x)")}},
        {"entries and external files share the total",
         {{"@f0", K}, {"e0", K}, {"@f1", K}, {"e1", K}},
         3 * K,
         kMaxStateFileSize,
         {{"@f0", K}, {"e0", K}, {"@f1", K}, {"e1", 0}},
         {kOver + std::string("0.1875 MiB")}},
        {"a refused state takes nothing: a smaller one after it still fits",
         {{"s0", K}, {"s1", K}, {"s2", 30000}},
         100 * 1024,
         kMaxStateFileSize,
         {{"s0", K}, {"s1", 0}, {"s2", 30000}},
         {kOver + std::string("0.09765625 MiB")}},
        {"a shared state is charged once, and stays refused for every device naming it",
         {{"s0", K}, {"s1", K}},
         K,
         kMaxStateFileSize,
         {{"s0", K}, {"s0", K}, {"s1", 0}, {"S0", K}, {"S1", 0}},
         {kOver + std::string("0.0625 MiB (2x)")}},
        {"a state over the limit of one state is not read and takes nothing",
         {{"big", K + 1}, {"s0", K}},
         K,
         K,
         {{"big", 0}, {"s0", K}},
         {missing}},
        {"a read that fails is charged all the same",
         {{"bad", K}, {"s0", K}},
         K + K / 2,
         kMaxStateFileSize,
         {{"bad", 0}, {"s0", 0}},
         {missing, kOver + std::string("0.09375 MiB")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vbtest::TempFolder folder;
        std::vector<vbtest::ZipEntrySpec> entries = {{"project.xml", ""}};
        for (const auto& [name, size] : row.states) {
            // Zeros, as in the reproducer; the entry "bad" is stored with a mark in its data
            // that is then damaged, so that its read fails at the CRC-32.
            std::string data(size, '\0');
            if (name == "bad") data.replace(0, 8, "GOODDATA");
            if (name[0] == '@') {
                ASSERT_TRUE(vbtest::WriteBytes(folder.File(name.substr(1) + ".clap-preset"), data));
            } else {
                entries.push_back({"plugins/" + name + ".clap-preset", data, name != "bad"});
            }
        }
        std::string devices;
        for (const Device& d : row.devices) {
            devices += "<ClapPlugin deviceName='Synth' deviceID='com.maker.synth'><State path='";
            devices += d.path[0] == '@' ? d.path.substr(1) + ".clap-preset' external='true'"
                                        : "plugins/" + d.path + ".clap-preset'";
            devices += "/></ClapPlugin>";
        }
        entries[0].data = Project(devices);
        const std::string archive = folder.File("p.dawproject");
        ASSERT_EQ(vbtest::WriteZip(archive, entries), "");
        std::vector<uint8_t> zip = vbtest::ReadBytes(archive);
        const std::string mark = "GOODDATA";
        const auto at = std::search(zip.begin(), zip.end(), mark.begin(), mark.end());
        if (at != zip.end()) std::copy_n("BAD_DATA", 8, at);
        ASSERT_TRUE(vbtest::WriteBytes(archive, zip));

        LimitedImport run(archive, row.total, row.cap);
        ASSERT_TRUE(run.ok) << run.error;
        const std::vector<Fx>& fx = run.converter.tracks.at(0).fx;
        ASSERT_EQ(fx.size(), row.devices.size());
        for (size_t i = 0; i < fx.size(); ++i)
            EXPECT_EQ(ClapStateSize(fx[i]), row.devices[i].carried) << "device " << i;
        EXPECT_EQ(run.report.warnings, row.warnings);
        EXPECT_LE(run.converter.stateBytesRead, row.total);
    }
}

// Each further device that shares a state adds its chunk to the project text once more, and pays
// for the bytes of its Base64 text, line ends included, from its bound on repetition. Past it, a
// device gets the default settings and a warning that the state was cut for being repeated too
// often: not the missing-state warning (its file is there), nor the timeline's repetition
// warnings.
TEST(ImportDevices, FurtherDevicesSharingAStateAreCutByTheBoundOnRepetition) {
    vbtest::TempFolder folder;
    const std::string preset = Vst3Preset(std::string(30000, 's'));  // some 313 chunk lines
    std::string devices;
    for (int i = 0; i < 10; ++i)
        devices += "<Vst3Plugin deviceName='Synth' deviceID='" + std::string(kClass) +
                   "'><State path='plugins/a.vstpreset'/></Vst3Plugin>";
    const std::string archive = folder.File("p.dawproject");
    ASSERT_EQ(vbtest::WriteZip(
                  archive, {{"project.xml", Project(devices)}, {"plugins/a.vstpreset", preset}}),
              "");
    // What one further device costs: the state's Base64 characters and a line end per 128 of
    // them.
    const long long characters = static_cast<long long>((preset.size() + 2) / 3 * 4);
    const long long cost = characters + (characters + 127) / 128;
    const char kRepeated[] =
        "Plug-in state for 'Synth' was not loaded: the project repeats it too often to convert "
        "in full";
    struct Row {
        long long room;
        size_t carried;  // devices with the state: the first and those the room pays for
    };
    for (const Row& row : {Row{3 * cost, 4}, Row{3 * cost - 1, 3}}) {
        SCOPED_TRACE(row.room);
        LimitedImport run(archive, kMaxStateTotal, kMaxStateFileSize, row.room);
        ASSERT_TRUE(run.ok) << run.error;
        const std::vector<Fx>& fx = run.converter.tracks.at(0).fx;
        ASSERT_EQ(fx.size(), 10u);
        for (size_t i = 0; i < fx.size(); ++i)
            EXPECT_EQ(fx[i].lines.size() > 300, i < row.carried) << "device " << i;
        EXPECT_EQ(run.converter.stateFileReads, 1);
        EXPECT_EQ(run.report.warnings,
                  Lines{kRepeated + (" (" + std::to_string(10 - row.carried) + "x)")});
    }
}

// Eight tracks whose samplers share one state, and a clip of two notes looped four times: the
// further devices pay for their copies of the state from a budget of their own, so that the loop
// keeps all its passes, and every device its state, with no warning. Scaled down from a 40 MiB
// state by 1/1024, budgets and all: its seven further copies take more than the budget of the
// loops, which a single budget for every kind would have emptied before the loop was walked.
TEST(ImportDevices, SharedStatesAndLoopsSpendBudgetsOfTheirOwn) {
    vbtest::TempFolder folder;
    const std::string preset = Vst3Preset(std::string(40 << 10, 's'));
    std::string tracks;
    for (int t = 0; t < 8; ++t) {
        const std::string n = std::to_string(t);
        tracks += "<Track id='t" + n + "' name='S" + n + "' contentType='notes'><Channel id='c" +
                  n + "'><Devices><Vst3Plugin deviceName='Sampler' deviceID='" +
                  std::string(kClass) + "' deviceRole='instrument'><State " +
                  "path='plugins/sampler.vstpreset'/></Vst3Plugin></Devices></Channel></Track>";
    }
    const std::string xml =
        "<Project version='1.0'><Application name='Test' version='1.0'/><Structure>" + tracks +
        "</Structure><Arrangement><Lanes timeUnit='beats'><Lanes track='t0'><Clips><Clip "
        "time='0' duration='8' loopStart='0' loopEnd='2'><Notes><Note time='0' duration='0.5' "
        "key='60'/><Note time='1' duration='0.5' key='62'/></Notes></Clip></Clips></Lanes>"
        "</Lanes></Arrangement></Project>";
    const std::string archive = folder.File("p.dawproject");
    ASSERT_EQ(
        vbtest::WriteZip(archive, {{"project.xml", xml}, {"plugins/sampler.vstpreset", preset}}),
        "");
    ConvertOptions options;
    ConvertReport report;
    Converter converter(options, report);
    converter.sourcePath = archive;
    converter.repeatBudget = kRepeatBudgetBytes >> 10;
    converter.sharedStateBudget = kSharedStateBudgetBytes >> 10;
    std::string error;
    ASSERT_TRUE(converter.container.Open(archive, error)) << error;
    converter.fromContainer = true;
    EntryBytes bytes;
    ASSERT_TRUE(converter.container.ReadEntry("project.xml", bytes));
    vbtest::VectorSink sink;
    ASSERT_TRUE(converter.Convert(std::move(bytes), {}, sink, error)) << error;
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    ASSERT_EQ(converter.tracks.size(), 8u);
    for (const Track& track : converter.tracks) {
        ASSERT_EQ(track.fx.size(), 1u);
        EXPECT_GT(track.fx[0].lines.size(), size_t((40 << 10) * 4 / 3 / 128));
    }
    ASSERT_EQ(converter.tracks[0].items.size(), 1u);
    const MidiLines& lines = converter.tracks[0].items[0].midiLines;
    int noteOns = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(" 90 ") != std::string::npos) ++noteOns;
    EXPECT_EQ(noteOns, 8);
    // The copies took more than the loops' budget would have held.
    EXPECT_GT(7 * static_cast<long long>(preset.size()) * 4 / 3, kRepeatBudgetBytes >> 10);
}

// An external state is read only when its name, as given and as it resolves, ends with a preset
// extension of the device's format, so that a received project cannot carry a private file
// into the project (and from there into the next export).
TEST(ImportDevices, ExternalStateOnlyFromAPresetOfTheDevicesFormat) {
    vbtest::TempFolder folder;
    std::filesystem::create_directories(folder.File("proj/states"));
    std::filesystem::create_directories(folder.File(".keys"));
    const std::string fxp = Fxp("abc");
    const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY-----";
    for (const char* name : {"a.fxp", "A2.FXP", "b.FxB", "a.vstpreset.fxp.txt", "id_rsa.fxp "})
        ASSERT_TRUE(vbtest::WriteBytes(folder.File(std::string("proj/states/") + name), fxp));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("proj/states/fxp"), fxp));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("proj/states/s.VSTPRESET"), Vst3Preset("cc")));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("proj/states/v.fxp"), Vst3Preset("cc")));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("proj/states/k.Clap-Preset"), std::string("st")));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("proj/states/k.fxp"), std::string("st")));
    ASSERT_TRUE(vbtest::WriteBytes(folder.File(".keys/id_rsa"), secret));
#if !defined(_WIN32)
    std::filesystem::create_symlink("../../.keys/id_rsa", folder.File("proj/states/l.clap-preset"));
    std::filesystem::create_symlink("a.fxp", folder.File("proj/states/link-to-a"));
#endif
    const std::string source = folder.File("proj/p.xml");
    struct Row {
        const char* element;
        std::string path;
        bool carried;
    };
    const Row rows[] = {
        {"Vst2Plugin", "states/a.fxp", true},
        {"Vst2Plugin", "states/A2.FXP", true},
        {"Vst2Plugin", "states/b.FxB", true},
        {"Vst2Plugin", "states/fxp", false},
        {"Vst2Plugin", "states/a.vstpreset.fxp.txt", false},
        {"Vst2Plugin", "states/id_rsa.fxp ", false},
        {"Vst3Plugin", "states/s.VSTPRESET", true},
        {"Vst3Plugin", "states/v.fxp", false},
        {"ClapPlugin", "states/k.Clap-Preset", true},
        {"ClapPlugin", "states/k.fxp", false},
        {"ClapPlugin", "../.keys/id_rsa", false},
        {"ClapPlugin", folder.File(".keys/id_rsa"), false},
#if !defined(_WIN32)
        {"ClapPlugin", "/proc/self/environ", false},
        {"ClapPlugin", "states/l.clap-preset", false},  // named as a preset, a key behind it
        {"Vst2Plugin", "states/link-to-a", false},      // a preset behind a name that is none
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.element) + " " + row.path);
        const std::string id = std::string(row.element) == "Vst3Plugin"   ? kClass
                               : std::string(row.element) == "Vst2Plugin" ? "1234"
                                                                          : "com.maker.fx";
        DeviceImport run(
            Project("<" + std::string(row.element) + " deviceName='Dev' deviceID='" + id +
                    "'><State path='" + row.path + "' external='true'/></" + row.element + ">"),
            source);
        ASSERT_TRUE(run.ok) << run.error;
        ASSERT_EQ(run.track().fx.size(), 1u);
        const Lines& lines = run.track().fx[0].lines;
        EXPECT_EQ(lines.size() > 3, row.carried);
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("LS0tLS1CRUdJTi"), std::string::npos);
        EXPECT_EQ(run.Warned("Plug-in state file missing for 'Dev', default settings used"),
                  !row.carried);
    }
}

TEST(ImportDevices, MissingStateStillSkipsAPlugInThatCannotBeIdentified) {
    DeviceImport run(Project("<Vst2Plugin deviceName='Rev'><State path='x.fxp'/></Vst2Plugin>"),
                     "");
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.track().fx.empty());
    EXPECT_EQ(run.report.warnings,
              (Lines{"Plug-in 'Rev' skipped: missing VST2 plug-in id", kMissing}));
    EXPECT_EQ(run.report.plugins, 0);
}

TEST(ImportDevices, BadStateLoadsWithDefaultSettings) {
    vbtest::TempFolder folder;
    ASSERT_TRUE(vbtest::WriteBytes(folder.File("s.fxp"), std::string("not a preset at all, no")));
    DeviceImport run(Vst2WithState("path='s.fxp' external='true'"), folder.File("p.xml"));
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.track().fx.size(), 1u);
    EXPECT_EQ(run.report.warnings,
              Lines{"Plug-in 'Rev' loads with default settings: not an .fxp/.fxb file"});
}

TEST(ImportDevices, MasterDevicesGoToTheMasterChain) {
    DeviceImport run(
        "<Project><Structure><Channel id='m' role='master'><Devices>"
        "<Limiter deviceName='L'/></Devices></Channel></Structure></Project>",
        "");
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.converter.master.fx.size(), 1u);
    bool found = false;
    for (const std::string& line : run.sink.lines) found = found || line == "<MASTERFXLIST";
    EXPECT_TRUE(found);
}

// ---- Real archives
// -------------------------------------------------------------------------------

std::string Corpus(const std::string& name) {
    return std::string(VB_CORPUS_DIR) + "/dawproject/" + name;
}

// Every target a device registered points at what it names: the element with
// that id, and for converted parameters an existing FX and parameter record.
void ExpectTargetsResolve(DeviceImport& run) {
    Converter& c = run.converter;
    for (const auto& [id, target] : c.targets.Sealed()) {
        SCOPED_TRACE(id);
        if (target.kind < kTargetUnconverted) continue;
        ASSERT_TRUE(target.node);
        EXPECT_EQ(target.node.attribute("id").value(), id);
        if (target.kind == kTargetUnconverted) continue;
        ASSERT_GE(target.track, -1);
        ASSERT_LT(target.track, int(c.tracks.size()));
        const Track& track = target.track == -1 ? c.master : c.tracks[size_t(target.track)];
        ASSERT_GE(target.fx, 0);
        ASSERT_LT(target.fx, int(track.fx.size()));
        const Fx& fx = track.fx[size_t(target.fx)];
        ASSERT_GE(target.param, 0);
        ASSERT_LT(target.param, int(fx.params.size()));
        if (target.kind == kTargetBuiltinParam) {
            EXPECT_EQ(fx.params[size_t(target.param)].index, target.builtinParam.slider);
            EXPECT_EQ(target.builtinParam.node, target.node);
        }
    }
}

const Fx* FindFx(const DeviceImport& run, const std::string& trackName) {
    for (const Track& t : run.converter.tracks)
        if (t.name == trackName) return t.fx.empty() ? nullptr : &t.fx[0];
    return nullptr;
}

TEST(ImportDevicesCorpus, BitwigVst2BankCarriesTheWholeBankChunk) {
    DeviceImport run("", "", Corpus("bitwig-6.0.11_virtualcx-vst2-fxb.dawproject"));
    ASSERT_TRUE(run.ok) << run.error;
    for (const std::string& w : run.report.warnings)
        EXPECT_EQ(w.find("Plug-in"), std::string::npos) << w;
    EXPECT_EQ(run.report.plugins, 1);
    const Fx* fx = FindFx(run, "VirtualCZ");
    ASSERT_NE(fx, nullptr);
    const Lines& lines = fx->lines;
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], "BYPASS 0 0 0");
    // "VST" + 'vcz1' + "virtualcz", exactly 16 bytes.
    EXPECT_EQ(lines[1],
              "<VST \"VSTi: VirtualCZ\" \"\" 0 \"\" 1986230833<56535476637A317669727475616C637A> "
              "\"\"");
    EXPECT_EQ(lines.back(), ">");
    const std::vector<uint8_t> blob = DecodeBody(lines, 2, lines.size() - 1);
    const std::vector<uint8_t> file =
        vbtest::ReadBytes(std::string(VB_CORPUS_DIR) + "/presets/bitwig-export_VirtualCZ_bank.fxb");
    ASSERT_EQ(blob.size(), 60 + (file.size() - 160) + 6);
    EXPECT_EQ(blob[0] | blob[1] << 8 | blob[2] << 16 | uint32_t(blob[3]) << 24, 1986230833u);
    EXPECT_TRUE(std::equal(file.begin() + 160, file.end(), blob.begin() + 60));
    ExpectTargetsResolve(run);

    // As written into the project: the chain's header, the FX's lines unchanged,
    // then "WAK 0 0" and the chain's end.
    const Lines& out = run.sink.lines;
    const auto chain = std::find(out.begin(), out.end(), "<FXCHAIN");
    ASSERT_NE(chain, out.end());
    ASSERT_GT(out.end() - chain, long(4 + lines.size() + 2));
    EXPECT_EQ(Lines(chain + 1, chain + 4), (Lines{"SHOW 0", "LASTSEL 0", "DOCKED 0"}));
    EXPECT_EQ(Lines(chain + 4, chain + 4 + long(lines.size())), lines);
    EXPECT_EQ(*(chain + 4 + long(lines.size())), "WAK 0 0");
    EXPECT_EQ(*(chain + 5 + long(lines.size())), ">");
}

TEST(ImportDevicesCorpus, BitwigEqualizerBecomesTheEqEffect) {
    DeviceImport run("", "", Corpus("bitwig-5.3.12_eq.dawproject"));
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_TRUE(run.report.usedBuiltinJsfx);
    const Fx* fx = FindFx(run, "EQ+");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->name, "EQ+");
    const Lines lines = FxLines(*fx);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "BYPASS 0 0 0");
    EXPECT_EQ(lines[1], "<JS \"DAWproject/dawproject_eq.jsfx\" \"\"");
    const std::vector<std::string> sliders = RppTokenize(lines[2]);
    ASSERT_EQ(sliders.size(), 64u);
    // Band 1: on, high pass, gain 0, Q as written, order 8; band 2: bell at -9 dB;
    // band 3: high shelf at +6 dB; bands 7 and 8 absent, so off.
    const std::pair<int, const char*> expected[] = {
        {2, "1"},  {3, "4"},   {5, "0"},  {6, "1.037528"}, {7, "8"},  {8, "1"},
        {9, "0"},  {11, "-9"}, {13, "2"}, {14, "1"},       {15, "2"}, {17, "6"},
        {38, "0"}, {44, "0"},  {49, "2"}, {50, "-"}};
    for (const auto& [slider, text] : expected) EXPECT_EQ(sliders[size_t(slider)], text) << slider;
    // Frequency, gain, Q and switch of six bands.
    EXPECT_EQ(fx->params.size(), 24u);
    EXPECT_EQ(FindId(run.converter.targets.Sealed(), std::string("id45"))->kind,
              kTargetUnconverted);
    EXPECT_EQ(FindId(run.converter.targets.Sealed(), std::string("id18"))->kind,
              kTargetBuiltinParam);
    ExpectTargetsResolve(run);
}

TEST(ImportDevicesCorpus, OtherWritersDevicesAreNamedInWarnings) {
    {
        DeviceImport run("", "", Corpus("bitwig-5.1.6_canon.dawproject"));
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_TRUE(
            run.Warned("Devices specific to the exporting DAW are not converted (e.g. 'Sampler' / "
                       "BuiltinDevice)"));
        EXPECT_EQ(run.report.plugins, 0);
        ExpectTargetsResolve(run);
    }
    {
        // openDAW's 25 devices of its own, each with a state file without an
        // extension: none is read, each kind is reported.
        DeviceImport run("", "", Corpus("opendaw-0.1_sunset-25-builtin-devices.dawproject"));
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(run.report.plugins, 0);
        int deviceWarnings = 0;
        for (const std::string& w : run.report.warnings)
            if (w.rfind("Devices specific to the exporting DAW are not converted (e.g. '", 0) == 0)
                ++deviceWarnings;
        EXPECT_GE(deviceWarnings, 9);
        EXPECT_TRUE(
            run.Warned("Devices specific to the exporting DAW are not converted (e.g. 'Revamp' / "
                       "BuiltinDevice) (5x)"));
        for (const Track& t : run.converter.tracks) EXPECT_TRUE(t.fx.empty()) << t.name;
        ExpectTargetsResolve(run);
    }
}

TEST(ImportDevicesCorpus, DawVertVst2WithAnEmptyProgramChunk) {
    DeviceImport run("", "", Corpus("dawvert-36419bb_from-ableton11-vst2-fxp-sends.dawproject"));
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.report.plugins, 1);
    const Fx* fx = nullptr;
    for (const Track& t : run.converter.tracks)
        if (!t.fx.empty()) fx = &t.fx[0];
    ASSERT_NE(fx, nullptr);
    // No name at all in the file; the empty chunk gives the plug-in without a
    // state, and no warning.
    EXPECT_EQ(
        fx->lines,
        (Lines{"BYPASS 0 0 0",
               "<VST \"VSTi: \" \"\" 0 \"\" 1449751649<56535456697461000000000000000000> \"\"",
               ">"}));
    for (const std::string& w : run.report.warnings)
        EXPECT_EQ(w.find("Plug-in"), std::string::npos) << w;
    ExpectTargetsResolve(run);
}

}  // namespace
}  // namespace dawp
