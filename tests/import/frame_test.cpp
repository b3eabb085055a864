// The import's entry points and converter frame: opening and checking the
// input, the failure texts, song metadata, the source application, the id
// index and the warning report.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "import/convert.h"
#include "import/converter.h"
#include "support/test_support.h"

namespace dawp {
namespace {

using vbtest::RunOnSmallStack;
using vbtest::VectorSink;

using testing::TempFolder;
using testing::WriteTextFile;
using testing::WriteZip;

// Runs the import end to end and in parts, comparing its error text, report and written lines with
// fixed expectations. Most tests hold a table of rows; for each row they build XML or an archive
// in a temporary folder, convert it into a VectorSink with a fresh report, and check what came
// out. Archives go through ConvertDawProject, bare XML through ConvertProjectXml, and tests that
// need the converter's own state call Converter::Convert directly and then read its members or its
// document. The closing tests convert a corpus folder instead of built input.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// `text` as the converter takes project.xml.
EntryBytes ProjectBytes(const std::string& text) { return EntryBytes(text.begin(), text.end()); }

// The smallest input used here for a successful import; it yields the application text "Test 1.0".
// The damaged-entry test searches an archive for its name="Test", so that spelling has to stay in
// step with the patch there.
const char kMinimalProject[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Project version=\"1.0\"><Application name=\"Test\" version=\"1.0\"/></Project>";

// ---- Failures ----

TEST(ImportFrame, EveryFailureHasItsTextAndWritesNothing) {
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    // This path is only named, never created, so the first row meets a file that does not exist.
    const std::string missing = dir.File("missing.dawproject");
    const std::string text = dir.File("text.dawproject");
    ASSERT_TRUE(WriteTextFile(text, "this is not a zip archive\n"));
    const std::string empty = dir.File("empty.dawproject");
    ASSERT_TRUE(WriteTextFile(empty, ""));

    // A row with no entries uses its path as it stands: the missing file, the folder itself, or
    // one of the two files written above. The other rows get an archive built at their path.
    struct Row {
        const char* what;
        std::string path;
        testing::ZipEntries entries;  // written to `path` when not empty
        std::string error;
    };
    // The first four texts end with the path, the later ones do not. The last three rows pin down
    // what counts as a project: the document's root element must be spelled exactly Project, so a
    // lower-case project fails, and so does a Project one level below Wrapper.
    const std::vector<Row> rows = {
        {"no such file", missing, {}, "File not found: " + missing},
        {"a folder", dir.path, {}, "File not found: " + dir.path},
        {"not a ZIP", text, {}, "Not a valid DAWproject (ZIP) file: " + text},
        {"empty file", empty, {}, "Not a valid DAWproject (ZIP) file: " + empty},
        {"no project.xml",
         dir.File("noproject.dawproject"),
         {{"metadata.xml", "<MetaData/>"}, {"audio/a.wav", "RIFF"}},
         "The file contains no project.xml - is it a DAWproject file?"},
        {"project.xml in a folder only",
         dir.File("nested.dawproject"),
         {{"sub/project.xml", kMinimalProject}},
         "The file contains no project.xml - is it a DAWproject file?"},
        {"empty project.xml",
         dir.File("emptyxml.dawproject"),
         {{"project.xml", ""}},
         "project.xml could not be parsed: No document element found"},
        {"malformed project.xml",
         dir.File("malformed.dawproject"),
         {{"project.xml", "<Project><Structure></Project>"}},
         "project.xml could not be parsed: Start-end tags mismatch"},
        {"wrong root",
         dir.File("wrongroot.dawproject"),
         {{"project.xml", "<?xml version=\"1.0\"?><MetaData><Title>x</Title></MetaData>"}},
         "project.xml has no <Project> element"},
        {"root name in other case",
         dir.File("lowercase.dawproject"),
         {{"project.xml", "<project><Application name=\"Test\"/></project>"}},
         "project.xml has no <Project> element"},
        {"Project below another root",
         dir.File("below.dawproject"),
         {{"project.xml", "<Wrapper><Project/></Wrapper>"}},
         "project.xml has no <Project> element"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.entries.empty()) {
            ASSERT_TRUE(WriteZip(row.path, row.entries));
        }
        VectorSink sink;
        ConvertOptions options;
        ConvertReport report;
        // The old text has to be replaced, not kept or extended; the equality check below would
        // fail on either.
        std::string error = "earlier text";
        EXPECT_FALSE(ConvertDawProject(row.path, sink, options, report, error));
        EXPECT_EQ(error, row.error);
        // Nothing may reach the sink before the input has passed its checks, otherwise a caller
        // would be left with part of a project after a failure.
        EXPECT_TRUE(sink.lines.empty());
        EXPECT_TRUE(report.warnings.empty());
        EXPECT_TRUE(report.application.empty());
        EXPECT_EQ(report.tracks, 0);
        EXPECT_EQ(report.items, 0);
    }
}

TEST(ImportFrame, BareProjectXmlFailsWithTheSameTexts) {
    // Without an archive around it, the same XML fault has to give the same words, so these texts
    // repeat those of the archive test where the faults match.
    struct Row {
        const char* xml;
        const char* error;
    };
    const Row rows[] = {
        {"", "project.xml could not be parsed: No document element found"},
        {"<Project><Arrangement>", "project.xml could not be parsed: Start-end tags mismatch"},
        {"<Project attr=\"unterminated/>",
         "project.xml could not be parsed: Error parsing element attribute"},
        {"<Other/>", "project.xml has no <Project> element"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        VectorSink sink;
        ConvertReport report;
        std::string error;
        // The XML arrives as text in the first argument. The path beside it names no file this
        // test creates, and none of the expected errors mentions it.
        EXPECT_FALSE(
            ConvertProjectXml(row.xml, "/tmp/project.xml", sink, ConvertOptions(), report, error));
        EXPECT_EQ(error, row.error);
        EXPECT_TRUE(sink.lines.empty());
    }
}

TEST(ImportFrame, FailureLeavesEarlierWarningsOutOfTheReport) {
    ConvertOptions options;
    ConvertReport report;
    Converter converter(options, report);
    // The warning is given before Convert runs, so the converter already holds it when the wrong
    // root makes the conversion fail. It may reach the report only through a successful Convert,
    // as the test of flattened warnings shows.
    converter.Warn("counted before the failure");
    VectorSink sink;
    std::string error;
    EXPECT_FALSE(converter.Convert(ProjectBytes("<NotAProject/>"), {}, sink, error));
    EXPECT_TRUE(report.warnings.empty());
}

// ---- Success ----

TEST(ImportFrame, DamagedProjectEntryIsReportedAsDamaged) {
    TempFolder dir;
    const std::string path = dir.File("damaged.dawproject");
    // Storing the entry uncompressed leaves its text readable in the archive, which the patch
    // below needs in order to find it.
    ASSERT_TRUE(WriteZip(path, {{"project.xml", kMinimalProject}}, /*store=*/true));
    // Old and new text are both 11 bytes long, so sizes and offsets in the archive still hold and
    // the XML stays well-formed. Only the entry's checksum can reveal the change, hence the CRC
    // error expected below.
    ASSERT_TRUE(testing::PatchFile(path, "name=\"Test\"", "name=\"Tost\""));
    VectorSink sink;
    ConvertReport report;
    std::string error;
    EXPECT_FALSE(ConvertDawProject(path, sink, ConvertOptions(), report, error));
    EXPECT_EQ(error, "project.xml is damaged in the file and cannot be read: CRC error");
}

TEST(ImportFrame, MetadataIsOptionalAndErrorIsLeftAlone) {
    const std::string withEmbedded =
        "<Project><Application name=\"Test\" version=\"1.0\"/>"
        "<xMetaData><Title>T</Title></xMetaData></Project>";
    // Only the row that sets lost expects a warning: there metadata.xml is malformed and the
    // project has no embedded copy. With an embedded copy, an empty or malformed metadata.xml is
    // passed over silently and the title comes from the project.
    struct Row {
        const char* what;
        testing::ZipEntries entries;
        bool store;
        std::string damage;             // text in the file to damage, if any
        std::vector<std::string> tags;  // the written render tag lines
        bool lost = false;              // the song metadata is lost, and a warning says so
    };
    // Both sources have a title in the third row, "T" embedded and "File" in metadata.xml, which
    // shows the file taking precedence. The last row shows that entry names in the archive match
    // in any letter case, unlike the root element's name.
    const Row rows[] = {
        {"no metadata.xml", {{"project.xml", kMinimalProject}}, false, "", {}},
        {"no metadata.xml: embedded copy",
         {{"project.xml", withEmbedded}},
         false,
         "",
         {"TAG ID3:TIT2 \"T\""}},
        {"metadata.xml wins over the embedded copy",
         {{"project.xml", withEmbedded},
          {"metadata.xml", "<MetaData><Title>File</Title><Album>A</Album></MetaData>"}},
         false,
         "",
         {"TAG ID3:TIT2 \"File\"", "TAG ID3:TALB \"A\""}},
        {"empty metadata.xml",
         {{"project.xml", withEmbedded}, {"metadata.xml", ""}},
         false,
         "",
         {"TAG ID3:TIT2 \"T\""}},
        {"broken metadata.xml",
         {{"project.xml", withEmbedded}, {"metadata.xml", "<MetaData>"}},
         false,
         "",
         {"TAG ID3:TIT2 \"T\""}},
        {"broken metadata.xml, nothing to fall back on",
         {{"project.xml", kMinimalProject}, {"metadata.xml", "<MetaData><Title>T</Title>"}},
         false,
         "",
         {},
         true},
        {"damaged metadata.xml",
         {{"project.xml", kMinimalProject},
          {"metadata.xml", "<MetaData><Title>x</Title></MetaData>"}},
         true,
         "<Title>x",
         {}},
        {"names in other letter case",
         {{"PROJECT.XML", kMinimalProject},
          {"MetaData.xml", "<MetaData><Title>Case</Title></MetaData>"}},
         false,
         "",
         {"TAG ID3:TIT2 \"Case\""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder dir;
        const std::string path = dir.File("ok.dawproject");
        ASSERT_TRUE(WriteZip(path, row.entries, row.store));
        // Only the last character changes, so "<Title>x" becomes "<Title>y" at the same length and
        // the archive's layout is kept. The row must also set store, or the text could not be
        // found in the compressed bytes.
        if (!row.damage.empty()) {
            std::string damaged = row.damage;
            damaged.back() = 'y';
            ASSERT_TRUE(testing::PatchFile(path, row.damage, damaged));
        }
        VectorSink sink;
        ConvertReport report;
        // Success must not touch the error string, so callers have to go by the return value and
        // not by whether the text is empty.
        std::string error = "left as it was";
        ASSERT_TRUE(ConvertDawProject(path, sink, ConvertOptions(), report, error));
        EXPECT_EQ(error, "left as it was");
        // One expectation serves all rows, because both project texts in the table name the
        // application Test with version 1.0.
        EXPECT_EQ(report.application, "Test 1.0");
        if (row.lost) {
            EXPECT_EQ(report.warnings, std::vector<std::string>{
                                           "metadata.xml could not be parsed; the song's title, "
                                           "artist and other details were not imported"});
        } else {
            EXPECT_TRUE(report.warnings.empty());
        }
        std::vector<std::string> tags;
        // Only render tag lines are kept, in the order written. The comparison is therefore also
        // about order: the title's TIT2 line comes before the album's TALB line.
        for (const std::string& line : sink.lines)
            if (line.compare(0, 4, "TAG ") == 0) tags.push_back(line);
        EXPECT_EQ(tags, row.tags);
    }
}

TEST(ImportFrame, ProjectXmlInUtf16IsDetected) {
    // encoding_auto: a UTF-16 project.xml with a byte order mark parses.
    std::string xml = "\xFF\xFE";
    // Each ASCII character becomes its own byte followed by a zero byte, which is the
    // low-byte-first order the mark FF FE announces. The text is then full of zero bytes, so its
    // length has to come from the string and not from a terminator.
    for (char c : std::string("<Project><Application name=\"Wide\"/></Project>")) {
        xml.push_back(c);
        xml.push_back('\0');
    }
    VectorSink sink;
    ConvertReport report;
    std::string error;
    ASSERT_TRUE(ConvertProjectXml(xml, "p.xml", sink, ConvertOptions(), report, error)) << error;
    EXPECT_EQ(report.application, "Wide");
}

TEST(ImportFrame, ReadsApplicationTimeOffsetAndTimeUnit) {
    struct Row {
        const char* what;
        // This text is put straight after "<Project", so it must close the start tag itself. For
        // example, a lone ">" gives "<Project></Project>", and a leading blank begins an
        // attribute.
        const char* inside;     // attributes of Project, then its children
        // Name and version joined by a blank when a version attribute exists, even an empty one:
        // "Cubase" with version="" gives "Cubase ", while "Studio One" without the attribute gets
        // no blank.
        const char* reportApp;  // the report's application
        const char* memberApp;  // Converter::application
        // Letter case matters but position does not: "bitwig studio" is not taken for Bitwig,
        // while "NotBitwigStudio" is.
        bool bitwig;
        double offset;
        // Beats are the default. Only the exact word "seconds" on the outer Lanes of the
        // Arrangement turns this off; "Seconds", a missing unit and a unit on an inner Lanes leave
        // it true.
        bool inBeats;
    };
    const Row rows[] = {
        {"Bitwig with version", "><Application name=\"Bitwig Studio\" version=\"5.1\"/>",
         "Bitwig Studio 5.1", "Bitwig Studio", true, 0, true},
        {"name in lower case", "><Application name=\"bitwig studio\" version=\"5.1\"/>",
         "bitwig studio 5.1", "bitwig studio", false, 0, true},
        {"Bitwig inside the name", "><Application name=\"NotBitwigStudio\"/>", "NotBitwigStudio",
         "NotBitwigStudio", true, 0, true},
        {"no version attribute", "><Application name=\"Studio One\"/>", "Studio One", "Studio One",
         false, 0, true},
        {"empty version", "><Application name=\"Cubase\" version=\"\"/>", "Cubase ", "Cubase",
         false, 0, true},
        {"no Application", ">", "", "", false, 0, true},
        {"time offset", " xTimeOffset=\"1.5\">", "", "", false, 1.5, true},
        {"negative offset", " xTimeOffset=\"-2\">", "", "", false, -2, true},
        {"unparsable offset", " xTimeOffset=\"soon\">", "", "", false, 0, true},
        {"non-finite offset", " xTimeOffset=\"-nan\">", "", "", false, 0, true},
        {"seconds", "><Arrangement><Lanes timeUnit=\"seconds\"/></Arrangement>", "", "", false, 0,
         false},
        {"beats", "><Arrangement><Lanes timeUnit=\"beats\"/></Arrangement>", "", "", false, 0,
         true},
        {"Seconds in other case", "><Arrangement><Lanes timeUnit=\"Seconds\"/></Arrangement>", "",
         "", false, 0, true},
        {"Lanes without unit", "><Arrangement><Lanes/></Arrangement>", "", "", false, 0, true},
        {"unit on a nested Lanes only",
         "><Arrangement><Lanes><Lanes timeUnit=\"seconds\"/></Lanes></Arrangement>", "", "", false,
         0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConvertOptions options;
        ConvertReport report;
        Converter converter(options, report);
        VectorSink sink;
        std::string error;
        ASSERT_TRUE(converter.Convert(
            ProjectBytes(std::string("<Project") + row.inside + "</Project>"), {}, sink, error))
            << error;
        EXPECT_EQ(report.application, row.reportApp);
        EXPECT_EQ(converter.application, row.memberApp);
        EXPECT_EQ(converter.fromBitwig, row.bitwig);
        // An exact comparison is fine here because 0, 1.5 and -2 have exact binary forms. It also
        // catches a NaN that slips through from "-nan", since NaN equals nothing, not even itself.
        EXPECT_EQ(converter.timeOffset, row.offset);
        EXPECT_EQ(converter.arrangementInBeats, row.inBeats);
    }
}

TEST(ImportFrame, WarningsAreFlattenedIntoTheReport) {
    ConvertOptions options;
    ConvertReport report;
    Converter converter(options, report);
    // Three equal texts must become one report line ending in "(3x)". The words "(three times)"
    // belong to the message itself and play no part in the count.
    for (int i = 0; i < 3; ++i) converter.Warn("lower case sorts after (three times)");
    // Given last but expected first: the order is by byte value, where 'U' (0x55) comes before 'l'
    // (0x6C), not by time or by count. A warning given once carries no count.
    converter.Warn("Upper case sorts first");
    VectorSink sink;
    std::string error;
    ASSERT_TRUE(converter.Convert(ProjectBytes(kMinimalProject), {}, sink, error));
    const std::vector<std::string> expected = {"Upper case sorts first",
                                               "lower case sorts after (three times) (3x)"};
    EXPECT_EQ(report.warnings, expected);
}

// ---- Song metadata ----

TEST(ImportFrame, SongMetadataFromFileOrEmbeddedCopy) {
    // The rows below hold pugixml nodes, which are only handles into their document, so both
    // documents must live until the loop is done.
    pugi::xml_document project;
    ASSERT_TRUE(project.load_string(
        "<Project><xMetaData><Title>Embedded</Title><Artist>A</Artist></xMetaData></Project>"));
    pugi::xml_node withEmbedded = project.child("Project");
    pugi::xml_document bare;
    ASSERT_TRUE(bare.load_string("<Project/>"));
    pugi::xml_node withoutEmbedded = bare.child("Project");

    struct Row {
        const char* what;
        pugi::xml_node root;
        std::string file;   // metadata.xml bytes
        const char* title;  // nullptr: no metadata at all
    };
    // The embedded copy steps in only when the file is empty or does not parse. In the last row
    // the file parses but has no MetaData root, so the result is no metadata at all, although an
    // embedded title was there to use.
    const Row rows[] = {
        {"file wins", withEmbedded, "<MetaData><Title>File</Title></MetaData>", "File"},
        {"no file: embedded copy", withEmbedded, "", "Embedded"},
        {"broken file: embedded copy", withEmbedded, "<MetaData><Title>Half", "Embedded"},
        {"broken file, nothing embedded", withoutEmbedded, "<MetaData><Title>Half", nullptr},
        {"nothing at all", withoutEmbedded, "", nullptr},
        {"file with another root", withEmbedded, "<Other/>", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh document for each row keeps one row's tree from showing up in the next. It is
        // declared before the node because a node is valid only as long as the document that owns
        // it.
        pugi::xml_document doc;
        pugi::xml_node metadata = LoadSongMetadata(row.root, Bytes(row.file), doc);
        if (!row.title) {
            EXPECT_FALSE(metadata);
            continue;
        }
        ASSERT_TRUE(metadata);
        // The name is the same for both sources: the embedded element is called xMetaData in the
        // project but has to come back as MetaData, so that later code need not know where it came
        // from.
        EXPECT_STREQ(metadata.name(), "MetaData");
        EXPECT_STREQ(metadata.child("Title").text().get(), row.title);
    }
}

TEST(ImportFrame, EmbeddedMetadataEqualsTheSameFile) {
    pugi::xml_document project;
    ASSERT_TRUE(project.load_string(
        "<Project><xMetaData><Title>T</Title><Comment>a &amp; b</Comment></xMetaData></Project>"));
    pugi::xml_document fromEmbedded;
    pugi::xml_document fromFile;
    // Empty bytes stand for an archive without metadata.xml. The call after it is the mirror case,
    // with a null node in place of the project and the file as the only source.
    pugi::xml_node a = LoadSongMetadata(project.child("Project"), {}, fromEmbedded);
    pugi::xml_node b = LoadSongMetadata(
        pugi::xml_node(),
        Bytes("<MetaData><Title>T</Title><Comment>a &amp; b</Comment></MetaData>"), fromFile);
    // Printing both nodes compares the whole subtree at once: element names, order, text and the
    // escaped ampersand.
    std::ostringstream textA, textB;
    a.print(textA);
    b.print(textB);
    EXPECT_EQ(textA.str(), textB.str());
    // The embedded original stays in the project.
    EXPECT_TRUE(project.child("Project").child("xMetaData"));
}

// ---- Ids ----

TEST(ImportFrame, IdIndexKeepsLastInDocumentOrderAndSkipsEmptyIds) {
    // Below Project there are seven non-empty ids but only four different ones. "dup" occurs three
    // times, on a Track, its Channel and the Arrangement, and "nest" twice, on a parent and its
    // child. The empty id and the XML comment check that the walk passes over them.
    const char* xml =
        "<Project id=\"project\">"
        "<Structure>"
        "<Track id=\"t1\"><Channel id=\"c1\"/></Track>"
        "<Track id=\"\"><Channel/></Track>"
        "<Track id=\"dup\" name=\"first\"><Channel id=\"dup\" name=\"second\"/></Track>"
        "<!-- a comment -->"
        "<Track id=\"nest\" name=\"outer\"><Lanes id=\"nest\" name=\"inner\"/></Track>"
        "</Structure>"
        "<Arrangement id=\"dup\" name=\"third\"/>"
        "</Project>";
    ConvertOptions options;
    ConvertReport report;
    Converter converter(options, report);
    VectorSink sink;
    std::string error;
    ASSERT_TRUE(converter.Convert(ProjectBytes(xml), {}, sink, error));

    ProjectDocument& document = converter.document;
    EXPECT_TRUE(document.IdIndex().empty());   // no clip asked for an id
    EXPECT_FALSE(document.ElementById(""));    // the first lookup indexes the ids
    EXPECT_EQ(document.IdIndex().size(), 4u);  // t1, c1, dup, nest
    EXPECT_EQ(document.IdIndex().count(""), 0u);
    EXPECT_FALSE(document.ElementById("project"));  // Project itself is not indexed
    EXPECT_TRUE(IsElementNamed(document.ElementById("t1"), "Track"));
    EXPECT_TRUE(IsElementNamed(document.ElementById("c1"), "Channel"));
    // The last holder in document order wins, so the Arrangement named "third" replaces both
    // earlier ones. A child comes after its parent in that order, which is why "nest" gives
    // "inner".
    EXPECT_STREQ(document.ElementById("dup").attribute("name").value(), "third");
    EXPECT_STREQ(document.ElementById("nest").attribute("name").value(), "inner");
    EXPECT_FALSE(document.ElementById("missing"));
}

TEST(ImportFrame, IdMapsNeverFindTheEmptyId) {
    std::unordered_map<IdKey, int> ids;
    RegisterId(ids, "", 7);
    EXPECT_TRUE(ids.empty());
    RegisterId(ids, "a", 1);
    RegisterId(ids, "a", 2);  // a later registration replaces the earlier one
    ASSERT_NE(FindId(ids, "a"), nullptr);
    EXPECT_EQ(*FindId(ids, "a"), 2);
    EXPECT_EQ(FindId(ids, "b"), nullptr);
    // Writing through the map itself goes around RegisterId, so an entry under the empty id now
    // really exists. FindId must still refuse it, which means the check belongs in the lookup as
    // well as in the registration.
    ids[""] = 5;  // even if some code stored it directly
    EXPECT_EQ(FindId(ids, ""), nullptr);
    // The same lookup through a const map, so that the const form keeps the rule too.
    const auto& constIds = ids;
    EXPECT_EQ(FindId(constIds, ""), nullptr);
}

TEST(ImportFrame, IsElementNamedComparesTheExactElementName) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<Clips>text</Clips>"));
    EXPECT_TRUE(IsElementNamed(doc.child("Clips"), "Clips"));
    EXPECT_FALSE(IsElementNamed(doc.child("Clips"), "clips"));
    EXPECT_FALSE(IsElementNamed(doc.child("Clips"), "Clip"));
    // In pugixml a null node reports an empty name, so comparing names alone would make it match
    // "". The function has to turn such nodes down; the same goes for the text node below.
    EXPECT_FALSE(IsElementNamed(pugi::xml_node(), ""));
    EXPECT_FALSE(IsElementNamed(doc.child("Clips").first_child(), ""));  // a text node has no name
}

TEST(ImportFrame, DeeplyNestedArchiveImportsOnASmallStack) {
    // Deep enough that code calling itself once per XML level would run out of stack. The depth is
    // used twice, under Arrangement and under xMetaData, so the main tree and the metadata are
    // both put to the test.
    const int kDepth = 100000;
    std::string xml = "<Project><Application name=\"Deep\"/><Arrangement>";
    xml.reserve(size_t(kDepth) * 20 + 200);
    for (int i = 0; i < kDepth; ++i) xml += "<Lanes>";
    // One id sits at the very bottom and another, on Scenes, after the whole nest. Finding both
    // shows that the walk reaches the deepest level and also gets back out to carry on.
    xml += "<Points id=\"deepest\"/>";
    for (int i = 0; i < kDepth; ++i) xml += "</Lanes>";
    xml += "</Arrangement><Scenes id=\"after\"/><xMetaData>";
    for (int i = 0; i < kDepth; ++i) xml += "<M>";
    for (int i = 0; i < kDepth; ++i) xml += "</M>";
    xml += "</xMetaData></Project>";

    TempFolder dir;
    const std::string path = dir.File("deep.dawproject");
    ASSERT_TRUE(WriteZip(path, {{"project.xml", xml}}));
    EXPECT_LT(std::filesystem::file_size(path), 16u * 1024);  // a small file, a deep tree

    bool archiveOk = false;
    bool indexOk = false;
    std::string error;
    std::string application;
    // The documents and the converter are locals of this function, so tearing down the deep trees
    // happens on the small stack too. Results leave through the captured variables and are checked
    // after it returns.
    RunOnSmallStack([&] {
        VectorSink sink;
        ConvertReport report;
        archiveOk = ConvertDawProject(path, sink, ConvertOptions(), report, error);
        application = report.application;

        ConvertOptions options;
        ConvertReport direct;
        // ConvertDawProject hands back no converter, so the same XML is converted once more
        // directly to get at the document and its id index.
        Converter converter(options, direct);
        std::string directError;
        if (converter.Convert(ProjectBytes(xml), {}, sink, directError)) {
            ProjectDocument& document = converter.document;
            // The order of the operands matters: the index is empty until the first ElementById
            // fills it, and && runs left to right, so the size is read only after the lookups. It
            // is 2 because only "deepest" and "after" carry ids.
            indexOk = IsElementNamed(document.ElementById("deepest"), "Points") &&
                      IsElementNamed(document.ElementById("after"), "Scenes") &&
                      document.IdIndex().size() == 2;
        }
    });
    EXPECT_TRUE(archiveOk) << error;
    EXPECT_EQ(application, "Deep");
    EXPECT_TRUE(indexOk);
}

// ---- Files written by other programs ----

std::vector<std::string> CorpusFiles(const std::string& extension) {
    std::vector<std::string> files;
    // The iterator goes into subfolders and throws if the corpus folder does not exist, so a wrong
    // path fails the test instead of giving an empty list.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(VB_CORPUS_DIR "/dawproject")) {
        if (entry.is_regular_file() && entry.path().extension() == extension) {
            files.push_back(entry.path().string());
        }
    }
    // Directory order is unspecified; sorting gives the same sequence of files on every run and
    // machine.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ImportFrame, EveryCorpusArchiveConverts) {
    const std::vector<std::string> files = CorpusFiles(".dawproject");
    // The lower limit keeps the test from passing on an empty or half-copied corpus, where the
    // loop below would have little or nothing to check.
    ASSERT_GE(files.size(), 13u);
    // Embedded media go here, never beside the corpus files.
    const testing::TempFolder media;
    ASSERT_FALSE(media.path.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        VectorSink sink;
        ConvertOptions options;
        options.postLoad = true;
        options.mediaDir = media.path;
        ConvertReport report;
        std::string error;
        ASSERT_TRUE(ConvertDawProject(file, sink, options, report, error)) << error;
        EXPECT_TRUE(error.empty());
        // The file name's prefix selects the expected application, so a new corpus file needs a
        // known prefix or must report "Test 1.0". Here rfind with position 0 can match only at the
        // start, which makes it a starts-with test.
        const std::string name = std::filesystem::path(file).filename().string();
        // Each writer's own name and version; the format's reference library says "Test 1.0".
        if (name.rfind("bitwig-", 0) == 0) {
            EXPECT_EQ(report.application.rfind("Bitwig Studio ", 0), 0u) << report.application;
        } else if (name.rfind("opendaw-", 0) == 0) {
            EXPECT_EQ(report.application, "openDAW 0.1");
        } else if (name.rfind("dawvert-", 0) == 0) {
            // DawVert writes version="": the name, then the blank that joins any version.
            EXPECT_EQ(report.application, "DawVert ");
        } else {
            EXPECT_EQ(report.application, "Test 1.0");
        }
        // A whole project: every block that opens is closed.
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_EQ(sink.lines.front().rfind("<REAPER_PROJECT", 0), 0u);
        // Counts open blocks: a line beginning with '<' opens one and a line that is exactly ">"
        // closes one. The lines "<REAPER_PROJECT", "<TRACK", ">", ">" would give 1, 2, 1, 0.
        long depth = 0;
        for (size_t i = 0; i < sink.lines.size(); ++i) {
            const std::string& line = sink.lines[i];
            if (!line.empty() && line[0] == '<') ++depth;
            if (line == ">") --depth;
            // Before the last line the count must stay above zero; reaching zero early would mean
            // that the project block closed with lines still to come. The last line is left to the
            // check after the loop, which wants exactly zero.
            if (i + 1 < sink.lines.size()) {
                ASSERT_GT(depth, 0L) << "the project closes at line " << i;
            }
        }
        EXPECT_EQ(depth, 0L);
    }
}

TEST(ImportFrame, EveryCorpusProjectXmlConverts) {
    const std::vector<std::string> files = CorpusFiles(".xml");
    ASSERT_GE(files.size(), 20u);
    int projects = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        pugi::xml_document probe;
        // The corpus may hold XML that is not a project, so a file that does not parse or has no
        // Project root is passed over, not counted as a failure.
        if (!probe.load_file(file.c_str()) || !probe.child("Project")) continue;
        ++projects;
        std::string xml;
        {
            // Binary mode keeps the bytes as they are on disk, including line ends and any byte
            // order mark, so the converter does its own detection of the encoding.
            std::ifstream in(file, std::ios::binary);
            xml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        VectorSink sink;
        ConvertReport report;
        std::string error;
        ASSERT_TRUE(ConvertProjectXml(xml, file, sink, ConvertOptions(), report, error)) << error;
        EXPECT_FALSE(report.application.empty());
    }
    // The earlier limit counts XML files of any kind. This one counts those really converted, so
    // the test cannot pass by skipping most of them.
    EXPECT_GE(projects, 20);
}

}  // namespace
}  // namespace dawp
