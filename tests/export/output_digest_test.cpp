// The export's output, pinned: every REAPER project of the corpus and a few generated projects
// export to exactly the archive entries (names and bytes, in order), warnings and counts they
// gave when the table below was written. Work on the export's speed must leave every byte as it
// is.
//
// When an output changes on purpose, run the test with VB_PRINT_DIGESTS=1 in the environment
// (e.g. `VB_PRINT_DIGESTS=1 build-test/tests/export_tests --gtest_filter='ExportDigest*'`): it
// prints the whole table as it is now, ready to replace kExpected below.
//
// The Windows build writes numbers and paths its own way and has a table of its own: regenerate
// it by running that build's program under wine (`VB_PRINT_DIGESTS=1 wine export_tests.exe ...`, in
// a prefix set up as tools/test-windows.sh does). VB_DIGEST_TEXT_DIR (see digest_table.h) writes
// the texts behind the digests, to compare two builds' outputs line by line.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/files.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "support/digest_table.h"

namespace {

using exporttest::ReadText;
using exporttest::ReadZip;
using exporttest::TempDir;
using exporttest::ZipItem;

// CRC-32 of every entry's name and bytes in archive order, then of the warnings and counts,
// chained; the corpus folder stands as a fixed word so the digest does not depend on where the
// files are.
std::string ExportDigest(const std::string& name, const std::string& text,
                         const std::string& mediaDir) {
    TempDir dir;
    dawp::ExportOptions options;
    options.mediaDirs = {mediaDir};
    dawp::ExportReport report;
    std::string error;
    if (!dawp::ExportDawProject(text, dir / "out.dawproject", options, report, error))
        return "failed: " + error;
    std::vector<ZipItem> items;
    if (!ReadZip(dir / "out.dawproject", items)) return "unreadable archive";
    uLong crc = crc32(0L, Z_NULL, 0);
    std::string kept;  // everything hashed, when the text is kept (see digest_table.h)
    const bool keep = vbtest::DigestTextFolder() != nullptr;
    auto add = [&](std::string bytes) {
        // The corpus folder as given, and with the build's separators.
        for (const std::string& corpus :
             {std::string(VB_CORPUS_DIR), dawp::NativeSeparators(VB_CORPUS_DIR)}) {
            for (size_t at = bytes.find(corpus); at != std::string::npos;
                 at = bytes.find(corpus, at))
                bytes.replace(at, corpus.size(), "<corpus>");
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()),
                    static_cast<uInt>(bytes.size()));
        if (keep) kept += bytes;
    };
    for (const ZipItem& item : items) {
        add(item.name + " " + std::to_string(item.method) + "\n");
        add(item.data);
    }
    for (const std::string& warning : report.warnings) add("warning " + warning + "\n");
    add("tracks " + std::to_string(report.tracks) + " clips " + std::to_string(report.clips) +
        " plugins " + std::to_string(report.plugins) + " media " +
        std::to_string(report.mediaFiles) + "\n");
    vbtest::SaveDigestText(name, kept);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc));
    return hex;
}

// ---- Generated projects: small, deterministic, covering the export's hot paths. ----

const char kHeader[] = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n  TEMPO 120 4 4\n";

// `count` tracks in folders of ten, each with volume, pan and mute, a volume envelope of
// `points` points under a tempo map, and one MIDI item of a few notes; markers and regions.
std::string GeneratedProject(int count, int points) {
    std::string text = kHeader;
    text += "  <TEMPOENVEX\n    ACT 1 -1\n";
    for (int i = 0; i < 16; ++i)
        text += "    PT " + std::to_string(i * 7.5) + " " + std::to_string(100 + i * 3) + " " +
                std::to_string(i % 2) +
                (i % 4 == 0 ? " " + std::to_string((4 << 16) + 3 + i % 3) : "") + "\n";
    text += "  >\n";
    for (int i = 0; i < count; ++i) {
        text += "  MARKER " + std::to_string(i + 1) + " " + std::to_string(i * 1.25) + " \"M " +
                std::to_string(i) + "\" " + std::to_string(i % 2) + "\n";
    }
    for (int i = 0; i < count; ++i) {
        const int place = i % 10;
        const char* isBus = place == 0 ? "1 1" : (place == 9 ? "2 -1" : "0 0");
        text += "  <TRACK\n    NAME \"Track " + std::to_string(i) + "\"\n    PEAKCOL " +
                std::to_string(16777216 + i * 77) + "\n    VOLPAN " +
                std::to_string(0.05 * (i % 20)) + " " + std::to_string((i % 9 - 4) / 4.0) +
                " -1 -1 1\n    MUTESOLO " + std::to_string(i % 5 == 0) + " 0 0\n    ISBUS " +
                isBus + "\n    <VOLENV2\n      ACT 1 -1\n";
        for (int p = 0; p < points; ++p)
            text += "      PT " + std::to_string(p * 0.0625 + i % 3) + " " +
                    std::to_string((p * 37 + i) % 100 * 0.015) + " " + std::to_string(p % 3) + "\n";
        text += "    >\n    <ITEM\n      POSITION " + std::to_string(i % 8) +
                "\n      LENGTH 2\n      NAME \"Item " + std::to_string(i) +
                "\"\n      <SOURCE MIDI\n        HASDATA 1 960 QN\n";
        for (int e = 0; e < 8; ++e) {
            char line[64];
            std::snprintf(line, sizeof line, "        E %d 90 %02x 60\n        E 240 80 %02x 00\n",
                          e ? 240 : 0, 36 + (e * 5 + i) % 48, 36 + (e * 5 + i) % 48);
            text += line;
        }
        text += "      >\n    >\n  >\n";
    }
    return text + ">\n";
}

bool IsProject(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".rpp";
}

// Name (below the corpus folder, or "generated/...") -> digest, as the export gives them now.
std::map<std::string, std::string> CurrentDigests() {
    std::map<std::string, std::string> digests;
    const std::filesystem::path corpus = std::string(VB_CORPUS_DIR) + "/rpp";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || !IsProject(entry.path())) continue;
        const std::string name = std::filesystem::relative(entry.path(), corpus).generic_string();
        digests[name] = ExportDigest(name, ReadText(entry.path().string()),
                                     entry.path().parent_path().string());
    }
    const struct {
        const char* name;
        int tracks, points;
    } generated[] = {{"generated/tracks", 400, 3}, {"generated/points", 20, 1000}};
    for (const auto& g : generated)
        digests[g.name] =
            ExportDigest(g.name, GeneratedProject(g.tracks, g.points), "/nonexistent");
    return digests;
}

// Regenerate with VB_PRINT_DIGESTS=1 (see the top of this file).
#if defined(_WIN32)  // the Windows build's number text ("1e+05") and separators
const std::map<std::string, std::string> kExpected = {
    {"exvertus_bwv879.rpp", "7a9c452f"},
    {"exvertus_test_track.rpp", "8af99554"},
    {"generated/points", "c8c40d3d"},
    {"generated/tracks", "8336be9c"},
    {"griffin_with-external-files.rpp", "a4e408da"},
    {"grim_sample_project.rpp", "3a513a95"},
    {"kk_test2.rpp", "3bb79672"},
    {"kubawolanin_test-file.rpp", "5c47832b"},
    {"owlplug_advanced.rpp", "7a95fce2"},
    {"perlence_empty.RPP", "4059b1b4"},
    {"rppp_audio-file-with-take-fx.RPP", "e4a6fd03"},
    {"rppp_audio-file-x4.RPP", "4832dc6c"},
    {"rppp_empty.RPP", "ab779129"},
    {"rppp_midi-item.RPP", "8ade7a49"},
    {"rppp_send-receive.RPP", "50058ffd"},
    {"rppp_tricky-strings.RPP", "8f0f71aa"},
    {"rppp_tstereo-delay-vst3.RPP", "2c6f9804"},
    {"rppp_two-vst3s.RPP", "e05a2fd5"},
    {"rppp_vst-line-endings.RPP", "ef9d9985"},
    {"rppp_vst2-zebra2.RPP", "2a905d25"},
    {"rppp_vst3-track-and-take-fx.RPP", "95f72a45"},
};
#else
const std::map<std::string, std::string> kExpected = {
    {"exvertus_bwv879.rpp", "7a9c452f"},
    {"exvertus_test_track.rpp", "6d0a8a5b"},
    {"generated/points", "c13d4df9"},
    {"generated/tracks", "dd258d34"},
    {"griffin_with-external-files.rpp", "5e708176"},
    {"grim_sample_project.rpp", "9b84dbfe"},
    {"kk_test2.rpp", "3bb79672"},
    {"kubawolanin_test-file.rpp", "5c47832b"},
    {"owlplug_advanced.rpp", "7a95fce2"},
    {"perlence_empty.RPP", "4059b1b4"},
    {"rppp_audio-file-with-take-fx.RPP", "8b953eb7"},
    {"rppp_audio-file-x4.RPP", "28e37fc9"},
    {"rppp_empty.RPP", "ab779129"},
    {"rppp_midi-item.RPP", "8ade7a49"},
    {"rppp_send-receive.RPP", "50058ffd"},
    {"rppp_tricky-strings.RPP", "8f0f71aa"},
    {"rppp_tstereo-delay-vst3.RPP", "2c6f9804"},
    {"rppp_two-vst3s.RPP", "e05a2fd5"},
    {"rppp_vst-line-endings.RPP", "ef9d9985"},
    {"rppp_vst2-zebra2.RPP", "2a905d25"},
    {"rppp_vst3-track-and-take-fx.RPP", "7ef835c9"},
};
#endif

TEST(ExportDigest, EveryCorpusProjectAndGeneratedProjectExportsAsBefore) {
    const std::map<std::string, std::string> current = CurrentDigests();
    ASSERT_GE(current.size(), 20u) << "the corpus seems incomplete";
    vbtest::ExpectDigests(current, kExpected);
}

}  // namespace
