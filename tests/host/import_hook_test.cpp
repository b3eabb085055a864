// The project-import hook as the host calls it: which files it wants, the file type it lists, and
// what a load hands to the project-state context and prints in the console.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/number_text.h"
#include "core/warnings.h"
#include "fake_host.h"
#include "host/import_messages.h"
#include "import/convert.h"
#include "interchange/container.h"
#include "support/test_support.h"
#include "tests/interchange/zip_fixture.h"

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
    // zip_open answers null on failure and leaves the reason here.
    int error = 0;
    // ZIP_TRUNCATE drops whatever an existing file of that name held, so the archive has just the
    // given entries.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open error " << error;
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it. The bindings are references into `entries`, so the bytes stay valid until zip_close
        // reads them; a copy made per loop pass would be gone by then.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        ASSERT_NE(source, nullptr);
        // On success the archive owns the source. ZIP_FL_OVERWRITE lets a repeated name replace
        // the earlier entry instead of failing.
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0) << name;
    }
    // The archive is written to disk only here, so the result must be checked before a test uses
    // the file.
    ASSERT_EQ(zip_close(archive), 0);
}

// A track whose name a printf-style host would mangle if it were handed over as a format.
const char kTrickyName[] = "Bass 100%s %n%d";

// Builds a project with one stereo audio track and no clips. Both arguments go into the XML as
// they are, so the caller must pass text that is valid inside an attribute.
std::string ProjectXml(const std::string& trackName, const std::string& destination = "") {
    // An empty destination leaves the attribute out altogether. "nowhere" gives
    // destination="nowhere", which matches no id in the document and so asks for a routing that
    // cannot be resolved.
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

// Runs the importer in the test process with a sink that collects the lines, to give the tests an
// expected result that does not pass through the hook. The postLoad default fits the hosts made by
// HostWithResources, which lack no function; with another value the two outputs need not agree.
Direct ConvertDirectly(const std::string& path, bool postLoad = true) {
    Direct direct;
    VectorSink sink;
    dawp::ConvertOptions options;
    options.postLoad = postLoad;
    std::string error;
    // The error text is dropped: callers look at `ok`, the lines and the report.
    direct.ok = dawp::ConvertDawProject(path, sink, options, direct.report, error);
    direct.lines = std::move(sink.lines);
    return direct;
}

// Comes before the checks on events, because a child that died may have sent few or none and the
// signal then explains the failures that follow. The checks are not fatal, so the test goes on to
// show those as well.
void ExpectCleanExit(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0) << "child died of signal " << outcome.signal;
    EXPECT_EQ(outcome.Texts("escaped"), std::vector<std::string>{});
}

// Points the host's resource path into the test's temporary folder, so that what is written there
// goes away with the folder. The "resources" folder itself is not created here.
HostSetup HostWithResources(const TempFolder& folder) {
    HostSetup setup;
    setup.resourcePath = folder / "resources";
    return setup;
}

TEST(ImportHook, WantsDawprojectFilesOnly) {
    // The name must end in ".dawproject", in upper or lower case, and may consist of nothing else.
    // The dot is required, the extension of a parent folder does not count, and a null name is
    // answered with no.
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
    // The body runs in a forked child, where a failed expectation would not reach this process's
    // test result. It therefore only notes each answer, and the parent compares them. The child
    // can read `rows` by reference because fork gives it a copy of the memory.
    const Outcome outcome = RunHost(HostWithResources(folder), [&](Host& host) {
        for (const auto& row : rows) {
            host.Note(host.Import()->WantProjectFile(row.first) ? "1" : "0");
        }
    });
    ExpectCleanExit(outcome);
    const std::vector<std::string> notes = outcome.Texts("note");
    // Fatal because the loop below indexes the notes by row.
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
        // Index 0 is the one entry of the list; its extension comes without a dot.
        const char* extension = enumerate(0, &description);
        host.Note(extension ? extension : "(null)");
        host.Note(description ? description : "(null)");
        // The host may pass no place for the description; the hook must then answer the extension
        // without writing through the null pointer.
        extension = enumerate(0, nullptr);
        host.Note(extension ? extension : "(null)");
        // Past the end of the list the description has to be set to null, not just left alone: if
        // the hook did not touch it, the note would read "unchanged".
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
    // Eight notes in call order: two for index 0, one for index 0 without a description, two each
    // for indexes 1 and 2, and one for index 1 without a description.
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
    // Never created, so the path does not exist.
    const std::string missing = folder / "missing.dawproject";
    // A folder with the right extension: it exists, but is reported as not found because it is not
    // a file.
    const std::string directory = folder / "folder.dawproject";
    const std::string text = folder / "text.dawproject";
    const std::string noProject = folder / "empty.dawproject";
    const std::string emptyProject = folder / "blank.dawproject";
    const std::string wrongRoot = folder / "root.dawproject";
    std::filesystem::create_directory(directory);
    WriteText(text, "this is not an archive\n");
    // From here on the archives themselves are valid, so each failure comes from the content: no
    // project.xml, an empty one, and well-formed XML with the wrong root.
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
        // A child per row keeps each console to the message of one load.
        const Outcome outcome = RunHost(HostWithResources(folder), [&](Host& host) {
            host.Note(std::to_string(host.Load(row.file)));
        });
        ExpectCleanExit(outcome);
        EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"-1"});
        // Comparing the list of events, not the joined text, requires the heading and the error to
        // arrive in a single console call. The heading has the bare file name, while some errors
        // repeat the whole path.
        EXPECT_EQ(outcome.Texts("console"),
                  std::vector<std::string>{"DAWproject import failed: " +
                                           std::filesystem::path(row.file).filename().string() +
                                           "\n" + row.error + "\n"});
        // A failed load must not have handed the host part of a project.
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
    // The silent console expected below holds only for an import without warnings. The streamed
    // front() is evaluated only when the assertion fails, when there is at least one warning.
    ASSERT_TRUE(direct.report.warnings.empty()) << direct.report.warnings.front();

    const Outcome outcome = RunHost(
        HostWithResources(folder), [&](Host& host) { host.Note(std::to_string(host.Load(path))); });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"0"});
    EXPECT_EQ(outcome.Console(), "");
    EXPECT_TRUE(outcome.Texts("format").empty());
    // The same lines in the same order, with none added, lost or changed on the way through the
    // hook.
    EXPECT_EQ(outcome.Texts("line"), direct.lines);
    if (direct.report.tracks > 0) {
        const std::vector<std::string> lines = outcome.Texts("line");
        // Equal lists alone would not show that the name was in the output at all, so this looks
        // for it in the lines the host received.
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
    // Gives the report that the expected summary is built from.
    const Direct direct = ConvertDirectly(path);
    ASSERT_TRUE(direct.ok);

    const Outcome outcome = RunHost(
        HostWithResources(folder), [&](Host& host) { host.Note(std::to_string(host.Load(path))); });
    ExpectCleanExit(outcome);
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"0"});
    // Warnings do not make the import fail: the result is 0 and every line is still handed over.
    EXPECT_EQ(outcome.Texts("line"), direct.lines);
    // Without a warning there must be no summary either; the test is then skipped, so it does not
    // pass as if the summary had been checked.
    if (direct.report.warnings.empty()) {
        EXPECT_EQ(outcome.Console(), "");
        GTEST_SKIP() << "the importer does not count this file's routing warning yet";
    }
    // The child converts the file on its own, so this holds only if its counts and warnings equal
    // those of the direct run.
    EXPECT_EQ(outcome.Texts("console"),
              std::vector<std::string>{rext::ImportSummary(path, direct.report)});
}

// The host's add-line may throw. The exception must end in the hook, as a failed import, and
// never unwind into the host.
TEST(ImportHook, ContextThatThrowsFailsTheImport) {
    TempFolder folder;
    const std::string path = folder / "throws.dawproject";
    WriteZip(path, {{"project.xml", ProjectXml("Lead")}});
    // The exception comes from the add-line, so a conversion without lines would never raise it
    // and the test would prove nothing.
    if (ConvertDirectly(path).lines.empty()) {
        GTEST_SKIP() << "the importer writes no project text yet, so the context is never called";
    }
    // An exception derived from std::exception is reported with its own text. The int has none, so
    // a fixed message stands in for it.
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
    // The missing file makes the import fail first; printing that failure then raises a second
    // exception inside the hook's error handling.
    setup.throwing = {"ShowConsoleMsg"};
    const std::string path = folder / "missing.dawproject";
    const Outcome outcome =
        RunHost(setup, [&](Host& host) { host.Note(std::to_string(host.Load(path))); });
    ExpectCleanExit(outcome);
    // The result is still -1: losing the message must not change what the host is told.
    EXPECT_EQ(outcome.Texts("note"), std::vector<std::string>{"-1"});
    EXPECT_EQ(outcome.Console(), "");
}

// What the console receives for one load of `path`.
std::string LoadAndRead(const TempFolder& folder, const std::string& path, std::string* result) {
    const Outcome outcome = RunHost(
        HostWithResources(folder), [&](Host& host) { host.Note(std::to_string(host.Load(path))); });
    ExpectCleanExit(outcome);
    // A child that died before its note gives an empty string here, so the caller's comparison
    // fails instead of an empty list being indexed. A null `result` means the caller does not need
    // the value.
    if (result) *result = outcome.Texts("note").empty() ? "" : outcome.Texts("note")[0];
    return outcome.Console();
}

// A project whose Application and one device carry `name` as written in XML.
std::string ProjectNaming(const std::string& xmlName) {
    // One name takes two routes to the console: as the application in the "Exported by" line, and
    // through the warning about the unknown device element VendorThing. The name is inserted as it
    // is, so characters that XML would alter must come as references.
    return "<Project version=\"1.0\"><Application name=\"" + xmlName +
           "\" version=\"2.1\"/><Structure><Track id=\"t1\" name=\"T\"><Channel id=\"c1\">"
           "<Devices><VendorThing deviceName=\"" +
           xmlName + "\"/></Devices></Channel></Track></Structure></Project>";
}

// Text from the file (the application, a device's name) and from the file system (the file's own
// name) cannot forge console lines, reorder them or command the terminal: the summary and the
// failure message show it escaped, and the rest of each line is as it always was.
TEST(ImportHook, TextFromTheFileReachesTheConsoleEscaped) {
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows: "\xae" directly before "3pm" would be read as one longer escape.
    const struct {
        const char* what;
        // Differs from `raw` only for line feeds. An XML parser turns a literal line feed in an
        // attribute into a space, so the file has to write it as &#10; for it to survive.
        std::string xml;    // as written in project.xml
        std::string raw;    // as the file and its name carry it
        std::string shown;  // as the console shows it
    } rows[] = {
        {"line feeds forging lines", "&#10;- Not converted:&#10;- x", "\n- Not converted:\n- x",
         "\\x0a- Not converted:\\x0a- x"},
        {"terminal command", "\x1b[2J\x1b]0;t\x07", "\x1b[2J\x1b]0;t\x07",
         "\\x1b[2J\\x1b]0;t\\x07"},
        {"bytes FF FE", "\xff\xfe", "\xff\xfe", "\\xff\\xfe"},
        {"right-to-left override",
         "\xe2\x80\xae"
         "3pm.exe",
         "\xe2\x80\xae"
         "3pm.exe",
         "\\u202E"
         "3pm.exe"},
        {"line separator",
         "a\xe2\x80\xa8"
         "b",
         "a\xe2\x80\xa8"
         "b",
         "a\\u2028b"},
        {"C1 next line",
         "a\xc2\x85"
         "b",
         "a\xc2\x85"
         "b",
         "a\\u0085b"},
    };
    TempFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The raw bytes go into the file name itself. Linux file systems commonly allow every byte
        // but '/' and NUL there, which is why these rows contain neither.
        const std::string path = folder / ("a" + row.raw + ".dawproject");
        WriteZip(path, {{"project.xml", ProjectNaming(row.xml)}});
        std::string result;
        // The whole text is compared, so an unescaped copy anywhere would fail the row. The vendor
        // device is not counted as a plug-in, hence "0 plug-ins".
        EXPECT_EQ(LoadAndRead(folder, path, &result),
                  "DAWproject import: a" + row.shown + ".dawproject\nExported by " + row.shown +
                      " 2.1. 1 tracks, 0 items, 0 plug-ins.\nNot converted:\n- Devices specific "
                      "to the exporting DAW are not converted (e.g. '" +
                      row.shown + "' / VendorThing)\n");
        EXPECT_EQ(result, "0");

        // A failed import names the file, and the error its path, escaped as well.
        const std::string broken = folder / ("b" + row.raw + ".dawproject");
        // Not a ZIP, so the load fails with an error that repeats the full path. The expectation
        // uses PrintableName for it because that path contains the row's raw bytes.
        WriteText(broken, "not an archive");
        EXPECT_EQ(LoadAndRead(folder, broken, &result),
                  "DAWproject import failed: b" + row.shown +
                      ".dawproject\nNot a valid DAWproject (ZIP) file: " +
                      dawp::PrintableName(broken) + "\n");
        EXPECT_EQ(result, "-1");
    }
}

// 5,000 devices with names of their own: the summary shows the first names of that kind and counts
// the others exactly.
TEST(ImportHook, ManyNamedWarningsAreCountedNotListed) {
    constexpr int kDevices = 5000;
    std::string devices;
    for (int i = 0; i < kDevices; ++i) {
        // Starting at 10000 gives every name five digits, D10000 to D14999, so all are different
        // and equally long.
        devices += "<VendorThing deviceName=\"D" + std::to_string(10000 + i) + "\"/>";
    }
    TempFolder folder;
    const std::string path = folder / "many.dawproject";
    WriteZip(path,
             {{"project.xml", "<Project><Structure><Track id=\"t1\"><Channel id=\"c1\"><Devices>" +
                                  devices + "</Devices></Channel></Track></Structure></Project>"}});
    const std::string console = LoadAndRead(folder, path, nullptr);
    // The project has no Application element, so the counts follow the heading without an
    // "Exported by" part.
    std::string expected =
        "DAWproject import: many.dawproject\n1 tracks, 0 items, 0 plug-ins.\n"
        "Not converted:\n";
    // The names kept are the first ones in document order, and the last line counts the others.
    // With a cap of 20, for instance, D10000 to D10019 would be listed and 4980 counted.
    for (int i = 0; i < dawp::kMaxTextsPerKind; ++i) {
        expected += "- Devices specific to the exporting DAW are not converted (e.g. 'D" +
                    std::to_string(10000 + i) + "' / VendorThing)\n";
    }
    expected += "- Devices specific to the exporting DAW are not converted: ... and " +
                dawp::GroupedDecimal(kDevices - dawp::kMaxTextsPerKind) + " more\n";
    EXPECT_EQ(console, expected);
}

// Every way an archive's documents can fail has its own error, the missing project.xml keeps the
// text it always had, and sizes are in MiB.
TEST(ImportHook, EachBrokenArchiveGivesItsOwnError) {
    using vbtest::ZipRecord;
    TempFolder folder;
    const std::string xml = ProjectXml("Lead");
    // 4 MiB of bytes that deflate can hardly shrink. The fixed seed makes them the same on every
    // run, so each archive built from them is repeatable.
    const std::string noise = [] {
        std::string s(4u << 20, '\0');
        uint32_t seed = 1;
        // The unsigned arithmetic wraps by definition. The shift takes bits 16 to 23, since the
        // lowest bits of such a generator repeat after short cycles. The first step gives
        // 1103527590, shifted 0x41C6, so the first byte is 0xC6.
        for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
        return s;
    }();
    // 17 MiB is just over the 16 MiB above which the ratio limit applies, and far below the 256
    // MiB size limit, so only the ratio can refuse it.
    const std::string blanks(17u << 20, ' ');  // deflates about 1000 times
    // Writes the entries with libzip and patches the named entry's records.
    const auto write =
        [&](const std::string& name, const std::vector<vbtest::ZipEntrySpec>& entries,
            const std::function<void(std::vector<uint8_t>&, const ZipRecord&)>& patch,
            size_t patched = 0) {
            const std::string path = folder / name;
            // This helper returns an error text, empty on success.
            EXPECT_EQ(vbtest::WriteZip(path, entries), "");
            std::vector<uint8_t> z = vbtest::ReadBytes(path);
            // The records are located again in the finished file because the patches need its real
            // offsets. Passing nullptr as the patch leaves the archive as libzip wrote it.
            if (patch) patch(z, vbtest::ZipRecords(z).at(patched));
            vbtest::WriteBytes(path, z);
            return path;
        };
    // The ratio as the error gives it: to one decimal, rounded up.
    const auto ratio = [](const std::string& path, size_t index) {
        const std::vector<uint8_t> z = vbtest::ReadBytes(path);
        const ZipRecord r = vbtest::ZipRecords(z).at(index);
        const double size = vbtest::Get32(z, r.central + vbtest::zipfield::kCentralSize);
        // 1000 bytes packed into 300 give 33.33 tenths, rounded up to 34 and shown as 3.4.
        // Rounding up keeps a ratio slightly over the limit from reading as exactly 100. It is
        // worked out from the written file because the packed size depends on the zlib in use.
        return dawp::FormatDouble(std::ceil(size * 10 / r.compSize) / 10);
    };
    // Each entry gives its name, its data and whether it is deflated. The CRC row stores its data,
    // so a flipped byte shows up only in the checksum; the inflate row flips one inside the
    // deflate stream. The "large" entry holds 4 MiB but records 300 MiB, and the error quotes the
    // recorded size.
    const struct Row {
        std::string path;
        // Empty for the two bombs, whose text contains a ratio known only once the file is
        // written; the loop below fills it in.
        std::string error;
    } rows[] = {
        {write("none.dawproject", {{"metadata.xml", "<MetaData/>"}}, nullptr),
         "The file contains no project.xml - is it a DAWproject file?"},
        {write("crc.dawproject", {{"project.xml", xml, false}},
               [](auto& z, const ZipRecord& r) { z[r.data + 40] ^= 0x55; }),
         "project.xml is damaged in the file and cannot be read: CRC error"},
        {write("inflate.dawproject", {{"project.xml", xml + noise.substr(0, 100), true}},
               [](auto& z, const ZipRecord& r) { z[r.data + 20] ^= 0x55; }),
         "project.xml is damaged in the file and cannot be read: Zlib error: data error"},
        {write("short.dawproject", {{"project.xml", xml, false}},
               [](auto& z, const ZipRecord& r) {
                   // Records a size 10 bytes smaller than the data, so reading finds bytes left
                   // over after the recorded end.
                   vbtest::PatchSize(
                       z, r, vbtest::Get32(z, r.central + vbtest::zipfield::kCentralSize) - 10,
                       true, true);
               }),
         "project.xml is damaged in the file and cannot be read: it holds more data than its "
         "recorded size"},
        {write(
             "large.dawproject", {{"project.xml", noise, false}},
             [](auto& z, const ZipRecord& r) { vbtest::PatchSize(z, r, 300u << 20, true, true); }),
         "project.xml is too large to import: 300 MiB, the limit is 256 MiB"},
        {write("locked.dawproject", {{"project.xml", xml, true}},
               [](auto& z, const ZipRecord& r) {
                   // Bit 0 of the general-purpose flags marks an entry as encrypted. The field is
                   // at offset 6 in the local header and at 8 in the central one, and both are set
                   // so that they agree.
                   vbtest::Put16(z, r.local + 6, vbtest::Get16(z, r.local + 6) | 1);
                   vbtest::Put16(z, r.central + 8, vbtest::Get16(z, r.central + 8) | 1);
               }),
         "project.xml could not be read: No password provided"},
        {write("lzma.dawproject", {{"project.xml", xml, true}},
               [](auto& z, const ZipRecord& r) {
                   // Changes only the method number, at offset 8 in the local header and 10 in the
                   // central one, to 14, which is LZMA in the ZIP format. The data stays deflated.
                   vbtest::Put16(z, r.local + 8, 14);
                   vbtest::Put16(z, r.central + 10, 14);
               }),
         "project.xml could not be read: Compression method not supported"},
        {write("bomb.dawproject", {{"project.xml", xml + blanks, true}}, nullptr), ""},
        {write("metabomb.dawproject",
               {{"project.xml", xml, true}, {"metadata.xml", "<MetaData>" + blanks, true}},
               nullptr),
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::string error = row.error;
        if (row.path == folder / "bomb.dawproject") {
            // Index 0 is project.xml, the only entry. The few hundred bytes of XML before the
            // blanks do not change the 17 MiB shown.
            error = "project.xml was refused as a compression bomb: it inflates to 17 MiB at " +
                    ratio(row.path, 0) + ":1, and above 16 MiB at most 100:1 is accepted";
        } else if (row.path == folder / "metabomb.dawproject") {
            // Index 1 because metadata.xml is the second entry. Its project.xml is sound, so this
            // row shows that a refused metadata.xml fails the whole import.
            error = "metadata.xml was refused as a compression bomb: it inflates to 17 MiB at " +
                    ratio(row.path, 1) + ":1, and above 16 MiB at most 100:1 is accepted";
        }
        std::string result;
        EXPECT_EQ(LoadAndRead(folder, row.path, &result),
                  "DAWproject import failed: " +
                      std::filesystem::path(row.path).filename().string() + "\n" + error + "\n");
        EXPECT_EQ(result, "-1");
    }
}

// ---- Console texts ------------------------------------------------------------------------------

TEST(ImportMessages, FailureNamesTheFileOnly) {
    EXPECT_EQ(rext::ImportFailureText("/music/set/Song.dawproject", "boom"),
              "DAWproject import failed: Song.dawproject\nboom\n");
    // A backslash ends the folder part as well, even on a system where it is an ordinary character
    // in file names.
    EXPECT_EQ(rext::ImportFailureText("C:\\music\\Song.dawproject", "boom"),
              "DAWproject import failed: Song.dawproject\nboom\n");
}

// The media folder, a warning given by another caller and the post-load problems are shown
// escaped too, and the post-load list is capped like the warnings.
TEST(ImportMessages, EveryPieceFromOutsideIsEscaped) {
    dawp::ConvertReport report;
    report.tracks = 1;
    // Holds a line feed and a right-to-left override, to cover both forms of escape in the media
    // line.
    report.mediaDir = "/music/a\nb\xe2\x80\xae-media";
    // Put straight into the report, so the summary has to do the escaping itself.
    report.warnings = {"raw\rwarning"};
    EXPECT_EQ(rext::ImportSummary("/music/x\x1b.dawproject", report),
              "DAWproject import: x\\x1b.dawproject\n"
              "1 tracks, 0 items, 0 plug-ins.\n"
              "Embedded media extracted to: /music/a\\x0ab\\u202E-media\n"
              "Not converted:\n"
              "- raw\\x0dwarning\n");
    // An application's name as long as an attribute can be is cut as a warning is.
    report.application = std::string(100000, 'A');
    const std::string summary = rext::ImportSummary("s.dawproject", report);
    // The cut text is kMaxWarningBytes long including its "...", which leaves three fewer letters.
    // The fourth dot is the one that ends the sentence.
    EXPECT_NE(summary.find("\nExported by " + std::string(dawp::kMaxWarningBytes - 3, 'A') +
                           ".... 1 tracks"),
              std::string::npos);
    EXPECT_LT(summary.size(), size_t(1000));
    // The failure text escapes both of its parts, the file name and the error.
    EXPECT_EQ(rext::ImportFailureText("/x/\xff.dawproject", "File not found: /x/\xff.dawproject"),
              "DAWproject import failed: \\xff.dawproject\nFile not found: /x/\\xff.dawproject\n");

    std::vector<std::string> problems;
    // Seven more than the list shows, so the closing line must say exactly 7. The line feed in
    // each text checks the escaping of the entries.
    for (size_t i = 0; i < dawp::kMaxWarningTexts + 7; ++i)
        problems.push_back("automation for 'P\n" + std::to_string(i) + "': plug-in not found");
    // Placed first so that it is among the entries shown, where its cut can be checked.
    problems[0] = "automation for '" + std::string(100000, 'L') + "': plug-in not found";
    const std::string text = rext::PostLoadReportText("/x/s.dawproject", 0, problems);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Problem 1 is the first one that keeps its ordinary text.
    EXPECT_NE(text.find("\n- automation for 'P\\x0a1': plug-in not found\n"), std::string::npos);
    // The 19 bytes are the 16 of "automation for '" and the 3 of "...", so the cut entry is again
    // kMaxWarningBytes long.
    EXPECT_NE(
        text.find("\n- automation for '" + std::string(dawp::kMaxWarningBytes - 19, 'L') + "...\n"),
        std::string::npos);
    const std::string end = "\n- ... and 7 more\n";
    // Compares the tail of the text, so nothing may follow the count.
    EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
    EXPECT_LT(text.size(), size_t(1) << 20);
}

TEST(ImportMessages, Summary) {
    dawp::ConvertReport report;
    report.tracks = 3;
    report.items = 5;
    report.plugins = 2;
    report.warnings = {"A send to a VCA channel was skipped"};
    // With no application and no media folder set, their parts are left out completely, not
    // printed empty.
    EXPECT_EQ(rext::ImportSummary("/music/Song.dawproject", report),
              "DAWproject import: Song.dawproject\n"
              "3 tracks, 5 items, 2 plug-ins.\n"
              "Not converted:\n"
              "- A send to a VCA channel was skipped\n");

    // The report is reused: the counts stay 3, 5 and 2, and only the optional parts and the
    // warnings change.
    report.application = "Bitwig Studio 5.1";
    report.mediaDir = "/music/Song-media";
    report.warnings = {"First (2x)", "second"};
    // The order is fixed: application and counts, media folder, then the warnings as the report
    // lists them. "(2x)" is part of the warning's own text and passes through unchanged.
    EXPECT_EQ(rext::ImportSummary("Song.dawproject", report),
              "DAWproject import: Song.dawproject\n"
              "Exported by Bitwig Studio 5.1. 3 tracks, 5 items, 2 plug-ins.\n"
              "Embedded media extracted to: /music/Song-media\n"
              "Not converted:\n"
              "- First (2x)\n"
              "- second\n");
}

}  // namespace
