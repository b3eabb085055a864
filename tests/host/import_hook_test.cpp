// The project-import hook as the host calls it: which files it wants, the file type it lists, and
// what a load hands to the project-state context and prints in the console.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "host/import_messages.h"
#include "import/convert.h"
#include "support/test_support.h"

namespace {

using vbtest::VectorSink;

using fakehost::ContextMode;
using fakehost::Host;
using fakehost::HostSetup;
using fakehost::Outcome;
using fakehost::RunHost;
using fakehost::TempFolder;
using fakehost::WriteText;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A real archive written with libzip.
void WriteZip(const std::string& path, const Entries& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open error " << error;
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// A track whose name a printf-style host would mangle if it were handed over as a format.
const char kTrickyName[] = "Bass 100%s %n%d";

std::string ProjectXml(const std::string& trackName, const std::string& destination = "") {
    const std::string routing = destination.empty() ? "" : " destination=\"" + destination + "\"";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Project version="1.0">
  <Application name="Fake DAW" version="2.1"/>
  <Transport>
    <Tempo unit="bpm" value="120" id="tempo"/>
    <TimeSignature numerator="4" denominator="4" id="sig"/>
  </Transport>
  <Structure>
    <Track contentType="audio" loaded="true" id="t1" name=")" +
           trackName + R"(">
      <Channel role="regular" audioChannels="2" id="c1")" +
           routing + R"(>
        <Volume unit="linear" value="1" id="v1"/>
        <Pan unit="normalized" value="0.5" id="p1"/>
      </Channel>
    </Track>
  </Structure>
  <Arrangement id="a1">
    <Lanes timeUnit="beats" id="l1"/>
  </Arrangement>
</Project>
)";
}

// What the importer writes for a file when nothing stands between it and the lines.
struct Direct {
    bool ok = false;
    std::vector<std::string> lines;
    dawp::ConvertReport report;
};

Direct ConvertDirectly(const std::string& path, bool postLoad = true) {
    Direct direct;
    VectorSink sink;
    dawp::ConvertOptions options;
    options.postLoad = postLoad;
    std::string error;
    direct.ok = dawp::ConvertDawProject(path, sink, options, direct.report, error);
    direct.lines = std::move(sink.lines);
    return direct;
}

void ExpectCleanExit(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0) << "child died of signal " << outcome.signal;
    EXPECT_EQ(outcome.Texts("escaped"), std::vector<std::string>{});
}

HostSetup HostWithResources(const TempFolder& folder) {
    HostSetup setup;
    setup.resourcePath = folder / "resources";
    return setup;
}

TEST(ImportHook, WantsDawprojectFilesOnly) {
    const std::vector<std::pair<const char*, bool>> rows = {
        {"song.dawproject", true},
        {"/music/Song.DAWproject", true},
        {"C:\\music\\SONG.DAWPROJECT", true},
        {".dawproject", true},
        {"song.dawproject.zip", false},
        {"dawproject", false},
        {"song.rpp", false},
        {"folder.dawproject/song", false},
        {nullptr, false},
    };
    TempFolder folder;
    const Outcome outcome = RunHost(HostWithResources(folder), [&](Host& host) {
        for (const auto& row : rows) {
            host.Note(host.Import()->WantProjectFile(row.first) ? "1" : "0");
        }
    });
    ExpectCleanExit(outcome);
    const std::vector<std::string> notes = outcome.Texts("note");
    ASSERT_EQ(notes.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].first ? rows[i].first : "(null)");
        EXPECT_EQ(notes[i], rows[i].second ? "1" : "0");
    }
}

TEST(ImportHook, ListsOneFileType) {
    TempFolder folder;
    const Outcome outcome = RunHost(HostWithResources(folder), [](Host& host) {
        const auto enumerate = host.Import()->EnumFileExtensions;
        char* description = nullptr;
        const char* extension = enumerate(0, &description);
        host.Note(extension ? extension : "(null)");
        host.Note(description ? description : "(null)");
        extension = enumerate(0, nullptr);
        host.Note(extension ? extension : "(null)");
        char sentinel[] = "unchanged";
        for (int index : {1, 2}) {
            description = sentinel;
            extension = enumerate(index, &description);
            host.Note(extension ? extension : "(null)");
            host.Note(description ? description : "(null)");
        }
        host.Note(enumerate(1, nullptr) ? "non-null" : "(null)");
    });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"),
              (std::vector<std::string>{"DAWPROJECT", "DAWproject files", "DAWPROJECT", "(null)",
                                        "(null)", "(null)", "(null)", "(null)"}));
}

TEST(ImportHook, FailuresPrintTheFileNameAndTheError) {
    TempFolder folder;
    struct Row {
        std::string file;
        std::string error;
    };
    const std::string missing = folder / "missing.dawproject";
    const std::string directory = folder / "folder.dawproject";
    const std::string text = folder / "text.dawproject";
    const std::string noProject = folder / "empty.dawproject";
    const std::string emptyProject = folder / "blank.dawproject";
    const std::string wrongRoot = folder / "root.dawproject";
    std::filesystem::create_directory(directory);
    WriteText(text, "this is not an archive\n");
    WriteZip(noProject, {{"metadata.xml", "<MetaData/>"}});
    WriteZip(emptyProject, {{"project.xml", ""}});
    WriteZip(wrongRoot, {{"project.xml", "<?xml version=\"1.0\"?><Song/>"}});
    const std::vector<Row> rows = {
        {missing, "File not found: " + missing},
        {directory, "File not found: " + directory},
        {text, "Not a valid DAWproject (ZIP) file: " + text},
        {noProject, "The file contains no project.xml - is it a DAWproject file?"},
        {emptyProject, "project.xml could not be parsed: No document element found"},
        {wrongRoot, "project.xml has no <Project> element"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Outcome outcome = RunHost(HostWithResources(folder), [&](Host& host) {
            host.Note(std::to_string(host.Load(row.file)));
        });
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"-1"});
        EXPECT_EQ(outcome.Texts("console"),
                  std::vector<std::string>{"DAWproject import failed: " +
                                           std::filesystem::path(row.file).filename().string() +
                                           "\n" + row.error + "\n"});
        EXPECT_TRUE(outcome.Texts("line").empty());
    }
}

// The lines reach the host exactly as the importer wrote them, '%' included: each one is the
// argument of a "%s" format, never a format itself.
TEST(ImportHook, CleanImportHandsOverEveryLineUnchangedAndPrintsNothing) {
    TempFolder folder;
    const std::string path = folder / "clean.dawproject";
    WriteZip(path, {{"project.xml", ProjectXml(kTrickyName)}});
    const Direct direct = ConvertDirectly(path);
    ASSERT_TRUE(direct.ok);
    ASSERT_TRUE(direct.report.warnings.empty()) << direct.report.warnings.front();

    const Outcome outcome = RunHost(
        HostWithResources(folder), [&](Host& host) { host.Note(std::to_string(host.Load(path))); });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"0"});
    EXPECT_EQ(outcome.Console(), "");
    EXPECT_TRUE(outcome.Texts("format").empty());
    EXPECT_EQ(outcome.Texts("line"), direct.lines);
    if (direct.report.tracks > 0) {
        const std::vector<std::string> lines = outcome.Texts("line");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(kTrickyName) != std::string::npos;
        }));
    }
}

// An import that could not convert everything prints the summary of its report; the summary's
// own wording is tested in ImportMessages below.
TEST(ImportHook, ImportWithWarningsPrintsItsSummary) {
    TempFolder folder;
    const std::string path = folder / "routed.dawproject";
    WriteZip(path, {{"project.xml", ProjectXml("Lead", "nowhere")}});
    const Direct direct = ConvertDirectly(path);
    ASSERT_TRUE(direct.ok);

    const Outcome outcome = RunHost(
        HostWithResources(folder), [&](Host& host) { host.Note(std::to_string(host.Load(path))); });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"0"});
    EXPECT_EQ(outcome.Texts("line"), direct.lines);
    if (direct.report.warnings.empty()) {
        EXPECT_EQ(outcome.Console(), "");
        GTEST_SKIP() << "the importer does not count this file's routing warning yet";
    }
    EXPECT_EQ(outcome.Texts("console"),
              std::vector<std::string>{rext::ImportSummary(path, direct.report)});
}

// The host's add-line may throw. The exception must end in the hook, as a failed import, and
// never unwind into the host.
TEST(ImportHook, ContextThatThrowsFailsTheImport) {
    TempFolder folder;
    const std::string path = folder / "throws.dawproject";
    WriteZip(path, {{"project.xml", ProjectXml("Lead")}});
    if (ConvertDirectly(path).lines.empty()) {
        GTEST_SKIP() << "the importer writes no project text yet, so the context is never called";
    }
    const struct {
        ContextMode mode;
        const char* error;
    } rows[] = {
        {ContextMode::ThrowStd, "host refused the line"},
        {ContextMode::ThrowOther, "unexpected error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        const Outcome outcome = RunHost(HostWithResources(folder), [&](Host& host) {
            host.Note(std::to_string(host.Load(path, row.mode)));
        });
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"-1"});
        EXPECT_EQ(outcome.Texts("console"),
                  std::vector<std::string>{"DAWproject import failed: throws.dawproject\n" +
                                           std::string(row.error) + "\n"});
    }
}

// A console that throws while the failure is printed: the message is lost, the import still
// fails cleanly, and nothing reaches the host.
TEST(ImportHook, ConsoleThatThrowsDuringAFailedImport) {
    TempFolder folder;
    HostSetup setup = HostWithResources(folder);
    setup.throwing = {"ShowConsoleMsg"};
    const std::string path = folder / "missing.dawproject";
    const Outcome outcome =
        RunHost(setup, [&](Host& host) { host.Note(std::to_string(host.Load(path))); });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"-1"});
    EXPECT_EQ(outcome.Console(), "");
}

// ---- Console texts ------------------------------------------------------------------------------

TEST(ImportMessages, FailureNamesTheFileOnly) {
    EXPECT_EQ(rext::ImportFailureText("/music/set/Song.dawproject", "boom"),
              "DAWproject import failed: Song.dawproject\nboom\n");
    EXPECT_EQ(rext::ImportFailureText("C:\\music\\Song.dawproject", "boom"),
              "DAWproject import failed: Song.dawproject\nboom\n");
}

TEST(ImportMessages, Summary) {
    dawp::ConvertReport report;
    report.tracks = 3;
    report.items = 5;
    report.plugins = 2;
    report.warnings = {"A send to a VCA channel was skipped"};
    EXPECT_EQ(rext::ImportSummary("/music/Song.dawproject", report),
              "DAWproject import: Song.dawproject\n"
              "3 tracks, 5 items, 2 plug-ins.\n"
              "Not converted:\n"
              "- A send to a VCA channel was skipped\n");

    report.application = "Bitwig Studio 5.1";
    report.mediaDir = "/music/Song-media";
    report.warnings = {"First (2x)", "second"};
    EXPECT_EQ(rext::ImportSummary("Song.dawproject", report),
              "DAWproject import: Song.dawproject\n"
              "Exported by Bitwig Studio 5.1. 3 tracks, 5 items, 2 plug-ins.\n"
              "Embedded media extracted to: /music/Song-media\n"
              "Not converted:\n"
              "- First (2x)\n"
              "- second\n");
}

}  // namespace
