// The limits on what one import makes and parses: every record is counted against one limit as
// it is made (the larger of its text and its memory), so that a cheap element stated millions of
// times stops at the limit with one warning; the parsed document is bounded before the parse;
// a built-in device's record holds less than its text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/converter.h"
#include "import/converter_fixture.h"
#include "import/limits_generator.h"
#include "interchange/zip_fixture.h"

namespace dawp {
namespace {

using Lines = std::vector<std::string>;

using vbtest::CountingSink;

// One conversion of `xml` with the limit on what the import makes lowered to `limit`.
struct Limited : CountedImport {
    Limited(const std::string& xml, long long limit)
        : CountedImport(xml, [limit](Converter& c) { c.projectLimit = limit; }) {}
};

bool HasWarning(const ConvertReport& report, const std::string& text) {
    for (const std::string& w : report.warnings)
        if (w == text) return true;
    return false;
}

// Each kind of record, stated once but asking for about four times the (lowered) limit: the
// import ends at the limit, says so once, and writes no more than the limit, but a good part of
// it; the lists were not sized past the limit either. With the real limit the same file
// converts in full, without a warning.
TEST(ImportLimits, EachKindOfRecordStopsAtTheLimitWithOneWarning) {
    constexpr long long kLimit = 1000000;
    struct Row {
        const char* what;
        std::string xml;
        double written;  // at least this part of the limit becomes text
    };
    const std::vector<Row> rows = {
        {"empty tracks", vbtest::EmptyTracksProject(15000), 0.2},
        {"limiters", vbtest::DevicesProject("<Limiter/>", 16000), 0.5},
        {"equalizers", vbtest::DevicesProject("<Equalizer/>", 16000), 0.5},
        {"markers", vbtest::MarkersProject(64000), 0.15},
        {"notes", vbtest::NotesProject(125000), 0.4},
        {"points", vbtest::PointsProject(100000), 0.2},
        {"clips of one note", vbtest::ClipsProject(15000), 0.3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Limited run(row.xml, kLimit);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_TRUE(HasWarning(run.report, kProjectLimitCut));
        EXPECT_LE(run.sink.bytes, kLimit);
        EXPECT_GE(run.sink.bytes, row.written * kLimit);
        EXPECT_LE(run.c.tracks.capacity() * sizeof(Track), size_t(kLimit) + sizeof(Track));
        for (const Track& track : run.c.tracks)
            EXPECT_LE(track.fx.capacity() * sizeof(Fx), size_t(kLimit));

        Limited full(row.xml, kMaxProjectBytes);
        ASSERT_TRUE(full.ok) << full.error;
        EXPECT_EQ(full.report.warnings, Lines{});
        EXPECT_GT(full.sink.bytes, 2 * run.sink.bytes);
    }
}

// Plug-in states count too, before their chunk is built: of eight devices each with a state of
// its own (300 KB of Base64 text and 75 KB of line records each), those past the limit are left
// out, and the limit's warning is the only one.
TEST(ImportLimits, PluginStatesCountBeforeTheirChunkIsBuilt) {
    vbtest::TempFolder folder;
    std::vector<vbtest::ZipEntrySpec> entries = {{"project.xml", ""}};
    std::string devices;
    for (int i = 0; i < 8; ++i) {
        const std::string path = "plugins/s" + std::to_string(i) + ".clap-preset";
        entries.push_back({path, std::string(225000, char('a' + i))});
        devices += "<ClapPlugin deviceName='Synth' deviceID='com.maker.synth'><State path='" +
                   path + "'/></ClapPlugin>";
    }
    entries[0].data = vbtest::OneTrackProject(devices, "");
    const std::string archive = folder.File("p.dawproject");
    ASSERT_EQ(vbtest::WriteZip(archive, entries), "");
    for (const long long limit : {1000000LL, kMaxProjectBytes}) {
        SCOPED_TRACE(limit);
        ConvertOptions options;
        ConvertReport report;
        Converter c{options, report};
        c.projectLimit = limit;
        c.sourcePath = archive;
        std::string error;
        ASSERT_TRUE(c.container.Open(archive, error)) << error;
        c.fromContainer = true;
        EntryBytes bytes;
        ASSERT_TRUE(c.container.ReadEntry("project.xml", bytes));
        CountingSink sink;
        ASSERT_TRUE(c.Convert(std::move(bytes), {}, sink, error)) << error;
        if (limit == kMaxProjectBytes) {
            EXPECT_EQ(c.tracks.at(0).fx.size(), 8u);
            EXPECT_EQ(report.warnings, Lines{});
        } else {
            EXPECT_EQ(c.tracks.at(0).fx.size(), 2u);
            EXPECT_EQ(report.warnings, Lines{kProjectLimitCut});
            EXPECT_LE(sink.bytes, limit);
        }
    }
}

// A built-in device's record keeps its BYPASS line and the sliders that differ from their
// defaults; the JSFX block with its 64 slider fields is made when it is written.
TEST(ImportLimits, BuiltinDeviceRecordsHoldLessThanTheirText) {
    Imported run(vbtest::DevicesProject(
        "<Limiter/><Compressor><Threshold id='th' value='-30' unit='decibel'/></Compressor>", 1));
    ASSERT_TRUE(run.ok) << run.error;
    const std::vector<Fx>& fx = run.converter.tracks.at(0).fx;
    ASSERT_EQ(fx.size(), 2u);
    EXPECT_EQ(fx[0].lines, Lines{"BYPASS 0 0 0"});
    EXPECT_TRUE(fx[0].sliders.empty());
    ASSERT_EQ(fx[1].sliders.size(), 1u);
    EXPECT_EQ(fx[1].sliders[0].slider, 0);
    EXPECT_EQ(fx[1].sliders[0].value, -30);
    const Lines limiter = FxLines(fx[0]);
    ASSERT_EQ(limiter.size(), 4u);
    EXPECT_EQ(limiter[1], "<JS \"DAWproject/dawproject_limiter.jsfx\" \"\"");
    EXPECT_EQ(RppTokenize(limiter[2]).size(), 64u);
}

TEST(ImportLimits, ParsedDocumentIsEstimatedFromTagsAndAttributes) {
    struct Row {
        const char* text;
        uint64_t bytes;
    };
    const Row rows[] = {
        {"", 0},
        {"x<a/>", kParsedTagBytes},
        {"<a b='1' c=\"2\"/>", kParsedTagBytes + 2 * kParsedAttributeBytes},
        {"<a><b/></a>", 3 * kParsedTagBytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParsedBytes(row.text, std::char_traits<char>::length(row.text)), row.bytes);
    }
    // Long runs are counted in blocks: every one of them counts.
    const std::string many = vbtest::Times("<a b=''/>", 1000);
    EXPECT_EQ(ParsedBytes(many.data(), many.size()),
              1000 * (kParsedTagBytes + kParsedAttributeBytes));
}

// Text whose document would take more than the bound is refused before the parse, with an
// error that names the bound; metadata.xml gets only what project.xml leaves, and past it is
// left out with a warning of its own.
TEST(ImportLimits, OversizedDocumentsAreRefusedBeforeTheParse) {
    const std::string junk = vbtest::JunkProject(10000);
    {
        ConvertOptions options;
        ConvertReport report;
        Converter c{options, report};
        c.document.maxParsedBytes = 1000000;
        CountingSink sink;
        std::string error;
        EXPECT_FALSE(c.Convert(EntryBytes(junk.begin(), junk.end()), {}, sink, error));
        EXPECT_EQ(error,
                  "project.xml is too large to import: once parsed, its elements and attributes "
                  "would take more than 0.001 GB of memory");
        EXPECT_EQ(sink.lines, 0);
    }
    const std::string project = vbtest::EmptyTracksProject(1);
    const std::string small = "<MetaData><Title>Song</Title></MetaData>";
    const std::string large =
        "<MetaData><Title>Song</Title>" + vbtest::Times("<x a=''/>", 10000) + "</MetaData>";
    for (const std::string* metadata : {&small, &large}) {
        ConvertOptions options;
        ConvertReport report;
        Converter c{options, report};
        c.document.maxParsedBytes = 1000000;
        vbtest::VectorSink sink;
        std::string error;
        ASSERT_TRUE(c.Convert(EntryBytes(project.begin(), project.end()),
                              std::vector<uint8_t>(metadata->begin(), metadata->end()), sink,
                              error))
            << error;
        bool titled = false;
        for (const std::string& line : sink.lines) titled |= line == "TAG ID3:TIT2 \"Song\"";
        EXPECT_EQ(titled, metadata == &small);
        EXPECT_EQ(report.warnings,
                  metadata == &small
                      ? Lines{}
                      : Lines{"metadata.xml is too large to read; the song's title, artist and "
                              "other details were not imported"});
    }
}

}  // namespace
}  // namespace dawp
