// The import's output, pinned: every DAWproject file of the corpus (archives and bare
// project.xml files, in every folder below dawproject/) and a few generated projects import to
// exactly the lines, warnings and counts they gave when the table below was written. Work on the
// import's speed must leave every byte as it is.
//
// When an output changes on purpose, run the test with VB_PRINT_DIGESTS=1 in the environment
// (e.g. `VB_PRINT_DIGESTS=1 build-test/tests/import_tests --gtest_filter='ImportDigest*'`): it
// prints the whole table as it is now, ready to replace kExpected below.
//
// The Windows build writes numbers and paths its own way and has a table of its own: regenerate
// it by running that build's program under wine (`VB_PRINT_DIGESTS=1 wine import_tests.exe ...`, in
// a prefix set up as tools/test-windows.sh does). VB_DIGEST_TEXT_DIR (see digest_table.h) writes
// the texts behind the digests, to compare two builds' outputs line by line.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/archive_fixture.h"
#include "core/files.h"
#include "import/convert.h"
#include "support/digest_table.h"
#include "support/test_support.h"

namespace dawp {
namespace {

// 64-bit FNV-1a over the bytes given to Add.
struct Fnv64 {
    uint64_t value = 0xcbf29ce484222325ull;
    void Add(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            value ^= static_cast<unsigned char>(data[i]);
            value *= 0x100000001b3ull;
        }
    }
    void Add(const std::string& text) { Add(text.data(), text.size()); }
};

// Replaces every occurrence of `from` in `text` with `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Hashes each line and its end, then the warnings and the report's counts. The temporary media
// folder and the corpus folder (also with the build's separators, as paths below it are written)
// stand as fixed words, so the digest does not depend on where the files are.
class DigestSink : public RppSink {
public:
    DigestSink(std::string media, std::string corpus)
        : media_(std::move(media)),
          corpus_(std::move(corpus)),
          nativeCorpus_(NativeSeparators(corpus_)) {}
    void Line(const std::string& line) override { AddText(line + "\n"); }
    void AddText(const std::string& text) {
        const std::string fixed =
            ReplaceAll(ReplaceAll(ReplaceAll(text, media_, "<media>"), corpus_, "<corpus>"),
                       nativeCorpus_, "<corpus>");
        fnv.Add(fixed);
        if (keep) kept += fixed;
    }
    Fnv64 fnv;
    bool keep = vbtest::DigestTextFolder() != nullptr;
    std::string kept;  // everything hashed, when `keep`

private:
    std::string media_;
    std::string corpus_;
    std::string nativeCorpus_;
};

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Imports `path` (an archive, or a bare project.xml when `xml` is not null) and returns the
// digest of everything it produced, or "failed: <error>".
std::string ImportDigest(const std::string& name, const std::string& path, const std::string* xml) {
    dawp::testing::TempFolder media;
    ConvertOptions options;
    options.mediaDir = media.path;
    ConvertReport report;
    std::string error;
    DigestSink sink(media.path, VB_CORPUS_DIR);
    const bool ok = xml ? ConvertProjectXml(*xml, path, sink, options, report, error)
                        : ConvertDawProject(path, sink, options, report, error);
    if (!ok) return "failed: " + error;
    for (const std::string& warning : report.warnings) sink.AddText("warning " + warning + "\n");
    sink.AddText("application " + report.application + "\ntracks " + std::to_string(report.tracks) +
                 " items " + std::to_string(report.items) + " plugins " +
                 std::to_string(report.plugins) + " jsfx " +
                 std::to_string(report.usedBuiltinJsfx) + " postload " +
                 std::to_string(report.postLoadEnvelopes.size()) + " " +
                 std::to_string(report.postLoadGroups.size()) + "\n");
    vbtest::SaveDigestText(name, sink.kept);
    return Hex(sink.fnv.value);
}

// ---- Generated projects: small, deterministic, covering the import's hot paths. ----

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">"
    "<Application name=\"Generator\" version=\"1.0\"/>"
    "<Transport><Tempo unit=\"bpm\" value=\"120\" id=\"tempo\"/>"
    "<TimeSignature numerator=\"4\" denominator=\"4\" id=\"sig\"/></Transport>\n";

// One track with a channel (volume, pan, mute with ids), folders every tenth track.
std::string Track(int n, bool folder) {
    const std::string s = std::to_string(n);
    return "<Track contentType=\"" + std::string(folder ? "tracks" : "audio notes") + "\" id=\"t" +
           s + "\" name=\"Track " + s + "\" color=\"#" + (n % 2 ? "a0b0c0" : "10ff20") +
           "\"><Channel role=\"regular\" audioChannels=\"2\" id=\"c" + s +
           "\"><Volume unit=\"linear\" value=\"" + std::to_string(0.1 * (n % 15)) + "\" id=\"v" +
           s + "\"/><Pan unit=\"normalized\" value=\"" + std::to_string((n % 11) / 10.0) +
           "\" id=\"p" + s + "\"/><Mute value=\"" + (n % 7 ? "false" : "true") + "\" id=\"m" + s +
           "\"/></Channel>";
}

// `count` tracks in nested folders, each with a clip of notes and lanes of automation on its
// volume and pan; a tempo and a signature lane.
std::string GeneratedProject(int count, int notes, int points) {
    std::string xml = kHeader;
    xml += "<Structure><Track name=\"Master\"><Channel role=\"master\" id=\"master\"/></Track>\n";
    int open = 0;
    for (int n = 0; n < count; ++n) {
        const bool folder = n % 10 == 0;
        xml += Track(n, folder);
        if (folder) {
            ++open;
        } else {
            xml += "</Track>\n";
        }
        if (n % 10 == 9)
            for (; open > 0; --open) xml += "</Track>\n";
    }
    for (; open > 0; --open) xml += "</Track>\n";
    xml +=
        "</Structure>\n<Arrangement><Lanes timeUnit=\"beats\">\n"
        "<Points unit=\"bpm\"><Target parameter=\"tempo\"/>";
    for (int i = 0; i < points; ++i)
        xml += "<RealPoint time=\"" + std::to_string(i * 4) + "\" value=\"" +
               std::to_string(90 + i % 50) + "\" interpolation=\"" + (i % 3 ? "linear" : "hold") +
               "\"/>";
    xml += "</Points>\n";
    for (int n = 0; n < count; ++n) {
        const std::string s = std::to_string(n);
        xml += "<Lanes track=\"t" + s + "\"><Clips><Clip time=\"" + std::to_string(n % 4) +
               "\" duration=\"" + std::to_string(notes / 4 + 1) + "\" name=\"Clip " + s +
               "\"><Notes>";
        char note[160];
        for (int i = 0; i < notes; ++i) {
            std::snprintf(
                note, sizeof note,
                "<Note time=\"%.17g\" duration=\"0.2\" channel=\"%d\" key=\"%d\" vel=\"%.3f\" "
                "rel=\"0.5\"/>",
                i * 0.25, i % 3, 36 + (i * 7 + n) % 48, (i % 100) / 100.0);
            xml += note;
        }
        xml += "</Notes></Clip></Clips>";
        for (const char* param : {"v", "p"}) {
            xml += std::string("<Points unit=\"") + (*param == 'v' ? "linear" : "normalized") +
                   "\"><Target parameter=\"" + param + s + "\"/>";
            for (int i = 0; i < points; ++i)
                xml += "<RealPoint time=\"" + std::to_string(i * 0.5 + n % 3) + "\" value=\"" +
                       std::to_string((i * 13 + n) % 100 / 100.0) + "\" interpolation=\"" +
                       (i % 2 ? "linear" : "hold") + "\"/>";
            xml += "</Points>";
        }
        xml += "</Lanes>\n";
    }
    xml += "</Lanes></Arrangement></Project>\n";
    return xml;
}

bool IsInput(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    auto endsWith = [&name](const std::string& end) {
        return name.size() >= end.size() &&
               name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith(".dawproject") || endsWith(".xml");
}

// Name (below the corpus folder, or "generated/...") -> digest, as the import gives them now.
std::map<std::string, std::string> CurrentDigests() {
    std::map<std::string, std::string> digests;
    const std::filesystem::path corpus = std::string(VB_CORPUS_DIR) + "/dawproject";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || !IsInput(entry.path())) continue;
        const std::string path = entry.path().string();
        const std::string name = std::filesystem::relative(entry.path(), corpus).generic_string();
        if (name.size() >= 11 && name.compare(name.size() - 11, 11, ".dawproject") == 0) {
            digests[name] = ImportDigest(name, path, nullptr);
        } else {
            std::ifstream in(path, std::ios::binary);
            const std::string xml((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
            digests[name] = ImportDigest(name, path, &xml);
        }
    }
    const struct {
        const char* name;
        int tracks, notes, points;
    } generated[] = {{"generated/tracks", 300, 0, 0},
                     {"generated/notes", 40, 100, 50},
                     {"generated/dense", 5, 2000, 1000}};
    for (const auto& g : generated) {
        const std::string xml = GeneratedProject(g.tracks, g.notes, g.points);
        digests[g.name] = ImportDigest(g.name, "/generated/project.xml", &xml);
    }
    return digests;
}

// Regenerate with VB_PRINT_DIGESTS=1 (see the top of this file).
#if defined(_WIN32)  // the Windows build's number text ("1e+05") and separators
const std::map<std::string, std::string> kExpected = {
    {"bitwig-5.1.6_canon.dawproject", "952aaae40a52ebe8"},
    {"bitwig-5.3.12_audio-regions.dawproject", "d83f5fb91f9cf7df"},
    {"bitwig-5.3.12_eq.dawproject", "7595fce686f5a366"},
    {"bitwig-5.3.12_note-regions.dawproject", "cad3e8172b66e589"},
    {"bitwig-6.0.11_virtualcx-vst2-fxb.dawproject", "e0035852a9c6dab2"},
    {"dawvert-36419bb_from-ableton11-vst2-fxp-sends.dawproject", "c06dfb0b9573bcfe"},
    {"fl2cu-574dcd8_claims-cubase-14.0.5_seconds-warps.project.xml", "73a486162fb7ccb9"},
    {"generated/dense", "0d65b87b23dcaef8"},
    {"generated/notes", "e6784579b4d50a6f"},
    {"generated/tracks", "70fff29f97aafb0e"},
    {"opendaw-0.1_sunset-25-builtin-devices.dawproject", "12d01610d48673d2"},
    {"opendaw-0.1_tape-tempo-automation-float-wav.dawproject", "887d66015071352c"},
    {"opendaw-0.1_value-region-as-empty-clip.dawproject", "420d95209e3e75e7"},
    {"reference-library/AudioFILE_WITH_ABSOLUTE_PATH.xml", "b2678c11c64d9c0c"},
    {"reference-library/AudioFILE_WITH_RELATIVE_PATH.dawproject", "d4c3b07c39ddb6fe"},
    {"reference-library/AudioFILE_WITH_RELATIVE_PATH.xml", "d4c3b07c39ddb6fe"},
    {"reference-library/AudioRAW_BEATS.xml", "c2812967cc26a186"},
    {"reference-library/AudioRAW_BEATSClipstart.xml", "c2812967cc26a186"},
    {"reference-library/AudioRAW_BEATSOffset.xml", "c2812967cc26a186"},
    {"reference-library/AudioRAW_BEATSWithFades.xml", "c2812967cc26a186"},
    {"reference-library/AudioRAW_SECONDS.xml", "be619414645f3f9c"},
    {"reference-library/AudioRAW_SECONDSClipstart.xml", "be619414645f3f9c"},
    {"reference-library/AudioRAW_SECONDSOffset.xml", "be619414645f3f9c"},
    {"reference-library/AudioRAW_SECONDSWithFades.dawproject", "6d473f91ddf3e305"},
    {"reference-library/AudioRAW_SECONDSWithFades.xml", "be619414645f3f9c"},
    {"reference-library/AudioWARPED.xml", "c2812967cc26a186"},
    {"reference-library/AudioWARPEDClipstart.xml", "c2812967cc26a186"},
    {"reference-library/AudioWARPEDOffset.xml", "c2812967cc26a186"},
    {"reference-library/AudioWARPEDWithFades.dawproject", "cc9c6e670174afd3"},
    {"reference-library/AudioWARPEDWithFades.xml", "c2812967cc26a186"},
    {"reference-library/MIDI-CC1-AutomationInClips.dawproject", "e4a9110de8fa42bd"},
    {"reference-library/MIDI-CC1-AutomationInClips.xml", "e4a9110de8fa42bd"},
    {"reference-library/MIDI-CC1-AutomationOnTrack.dawproject", "450a9377e763dd8f"},
    {"reference-library/MIDI-CC1-AutomationOnTrack.xml", "450a9377e763dd8f"},
    {"reference-library/MIDI-PitchBend-AutomationInClips.dawproject", "586727db682c9a9c"},
    {"reference-library/MIDI-PitchBend-AutomationInClips.xml", "586727db682c9a9c"},
    {"reference-library/MIDI-PitchBend-AutomationOnTrack.dawproject", "180d49879781dede"},
    {"reference-library/MIDI-PitchBend-AutomationOnTrack.xml", "180d49879781dede"},
    {"reference-library/test-complex.dawproject", "8e05b4ac682fadf6"},
    {"reference-library/test-complex.dawproject.xml", "8e05b4ac682fadf6"},
    {"reference-library/test.dawproject.xml", "bb475e64867e5e74"},
};
#else
const std::map<std::string, std::string> kExpected = {
    {"bitwig-5.1.6_canon.dawproject", "860af4edee949cb4"},
    {"bitwig-5.3.12_audio-regions.dawproject", "e30b0de39b5d378b"},
    {"bitwig-5.3.12_eq.dawproject", "7595fce686f5a366"},
    {"bitwig-5.3.12_note-regions.dawproject", "cad3e8172b66e589"},
    {"bitwig-6.0.11_virtualcx-vst2-fxb.dawproject", "e0035852a9c6dab2"},
    {"dawvert-36419bb_from-ableton11-vst2-fxp-sends.dawproject", "c06dfb0b9573bcfe"},
    {"fl2cu-574dcd8_claims-cubase-14.0.5_seconds-warps.project.xml", "73a486162fb7ccb9"},
    {"generated/dense", "0d65b87b23dcaef8"},
    {"generated/notes", "e6784579b4d50a6f"},
    {"generated/tracks", "70fff29f97aafb0e"},
    {"opendaw-0.1_sunset-25-builtin-devices.dawproject", "12d01610d48673d2"},
    {"opendaw-0.1_tape-tempo-automation-float-wav.dawproject", "887d66015071352c"},
    {"opendaw-0.1_value-region-as-empty-clip.dawproject", "420d95209e3e75e7"},
    {"reference-library/AudioFILE_WITH_ABSOLUTE_PATH.xml", "f932e084dc73f62c"},
    {"reference-library/AudioFILE_WITH_RELATIVE_PATH.dawproject", "b686cbef277f3d1c"},
    {"reference-library/AudioFILE_WITH_RELATIVE_PATH.xml", "b686cbef277f3d1c"},
    {"reference-library/AudioRAW_BEATS.xml", "c2812967cc26a186"},
    {"reference-library/AudioRAW_BEATSClipstart.xml", "c2812967cc26a186"},
    {"reference-library/AudioRAW_BEATSOffset.xml", "c2812967cc26a186"},
    {"reference-library/AudioRAW_BEATSWithFades.xml", "c2812967cc26a186"},
    {"reference-library/AudioRAW_SECONDS.xml", "be619414645f3f9c"},
    {"reference-library/AudioRAW_SECONDSClipstart.xml", "be619414645f3f9c"},
    {"reference-library/AudioRAW_SECONDSOffset.xml", "be619414645f3f9c"},
    {"reference-library/AudioRAW_SECONDSWithFades.dawproject", "767fee410601b59a"},
    {"reference-library/AudioRAW_SECONDSWithFades.xml", "be619414645f3f9c"},
    {"reference-library/AudioWARPED.xml", "c2812967cc26a186"},
    {"reference-library/AudioWARPEDClipstart.xml", "c2812967cc26a186"},
    {"reference-library/AudioWARPEDOffset.xml", "c2812967cc26a186"},
    {"reference-library/AudioWARPEDWithFades.dawproject", "6d62ef499f2efb0c"},
    {"reference-library/AudioWARPEDWithFades.xml", "c2812967cc26a186"},
    {"reference-library/MIDI-CC1-AutomationInClips.dawproject", "e4a9110de8fa42bd"},
    {"reference-library/MIDI-CC1-AutomationInClips.xml", "e4a9110de8fa42bd"},
    {"reference-library/MIDI-CC1-AutomationOnTrack.dawproject", "450a9377e763dd8f"},
    {"reference-library/MIDI-CC1-AutomationOnTrack.xml", "450a9377e763dd8f"},
    {"reference-library/MIDI-PitchBend-AutomationInClips.dawproject", "586727db682c9a9c"},
    {"reference-library/MIDI-PitchBend-AutomationInClips.xml", "586727db682c9a9c"},
    {"reference-library/MIDI-PitchBend-AutomationOnTrack.dawproject", "180d49879781dede"},
    {"reference-library/MIDI-PitchBend-AutomationOnTrack.xml", "180d49879781dede"},
    {"reference-library/test-complex.dawproject", "8e05b4ac682fadf6"},
    {"reference-library/test-complex.dawproject.xml", "8e05b4ac682fadf6"},
    {"reference-library/test.dawproject.xml", "bb475e64867e5e74"},
};
#endif

TEST(ImportDigest, EveryCorpusFileAndGeneratedProjectImportsAsBefore) {
    const std::map<std::string, std::string> current = CurrentDigests();
    ASSERT_GE(current.size(), 30u) << "the corpus seems incomplete";
    vbtest::ExpectDigests(current, kExpected);
}

}  // namespace
}  // namespace dawp
