// The export entry and the exporter frame: parse and check, the project.xml skeleton and its ids,
// the documents as text, the report, the pool index, deep nesting and text made XML-safe.

#include "export/export.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "export/export_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace {

using dawp::ExportDawProject;
using dawp::Exporter;
using dawp::ExportOptions;
using dawp::ExportReport;
using exporttest::Exists;
using exporttest::TempDir;
using exporttest::ZipItem;

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string Header(const std::string& version) {
    return "<REAPER_PROJECT 0.1 \"" + version + "\" 1700000000\n";
}

// Exports `text` and returns the archive's entries (empty when the export failed).
std::vector<ZipItem> Export(const std::string& text, ExportReport& report, std::string& error) {
    TempDir dir;
    const std::string dest = dir / "out.dawproject";
    std::vector<ZipItem> items;
    if (ExportDawProject(text, dest, ExportOptions(), report, error)) {
        EXPECT_TRUE(exporttest::ReadZip(dest, items));
    }
    return items;
}

std::string ElementText(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

TEST(ExportEntry, RejectsTextThatIsNoReaperProject) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"another first block", "<TRACK\n>\n<REAPER_PROJECT 0.1\n>\n", "Not a REAPER project"},
        {"name in lower case", "<reaper_project 0.1\n>\n", "Not a REAPER project"},
        {"longer name", "<REAPER_PROJECTS 0.1\n>\n", "Not a REAPER project"},
        {"no block", "REAPER_PROJECT 0.1\n", "No REAPER project data found"},
        {"empty text", "", "No REAPER project data found"},
        {"surplus close", "<REAPER_PROJECT 0.1\n>\n>\n", "Unbalanced '>' in the project"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string dest = dir / "out.dawproject";
        ExportReport report;
        std::string error;
        EXPECT_FALSE(ExportDawProject(c.text, dest, ExportOptions(), report, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(Exists(dest));
        EXPECT_FALSE(Exists(dest + ".part"));
        EXPECT_EQ(report.tracks, 0);
        EXPECT_TRUE(report.warnings.empty());
    }
}

TEST(ExportEntry, ProjectWithoutTracksGivesACompleteArchive) {
    ExportReport report;
    std::string error;
    const std::vector<ZipItem> items =
        Export(Header("7.27/macOS-arm64") + "  TEMPO 120 4 4\n>\n", report, error);
    ASSERT_EQ(items.size(), 2u) << error;
    EXPECT_EQ(items[0].name, "project.xml");
    EXPECT_EQ(items[1].name, "metadata.xml");
    EXPECT_EQ(report.tracks, 0);
    EXPECT_TRUE(report.warnings.empty());

    // The text: a declaration on its own line, no byte order mark, two spaces per level.
    const std::string& xml = items[0].data;
    EXPECT_EQ(
        xml.rfind(std::string(kDeclaration) +
                      "<Project version=\"1.0\">\n"
                      "  <Application name=\"REAPER\" version=\"7.27\" />\n"
                      "  <Transport>\n"
                      "    <Tempo unit=\"bpm\" min=\"20\" max=\"960\" value=\"120\" id=\"id1\" />\n"
                      "    <TimeSignature numerator=\"4\" denominator=\"4\" id=\"id2\" />\n"
                      "  </Transport>\n",
                  0),
        0u)
        << xml;

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node project = doc.child("Project");
    std::vector<std::string> children;
    for (pugi::xml_node child : project.children()) children.push_back(child.name());
    EXPECT_EQ(children,
              (std::vector<std::string>{"Application", "Transport", "Structure", "Arrangement"}));
    // Structure: only the master's Track.
    const pugi::xml_node structure = project.child("Structure");
    ASSERT_TRUE(structure.first_child());
    EXPECT_STREQ(structure.first_child().name(), "Track");
    EXPECT_STREQ(structure.first_child().attribute("name").value(), "Master");
    EXPECT_STREQ(structure.first_child().attribute("id").value(), "id5");
    EXPECT_EQ(structure.first_child().next_sibling(), pugi::xml_node());
    const pugi::xml_node arrangement = project.child("Arrangement");
    EXPECT_STREQ(arrangement.attribute("id").value(), "id3");
    EXPECT_EQ(ElementText(arrangement.first_child()), "<Lanes timeUnit=\"beats\" id=\"id4\"/>");
    EXPECT_EQ(arrangement.first_child().next_sibling(), pugi::xml_node());

    // metadata.xml is a whole document even without song metadata: an empty MetaData element.
    EXPECT_EQ(items[1].data, std::string(kDeclaration) + "<MetaData />\n");
}

TEST(ExportEntry, ApplicationVersionIsTheSavingReaperVersion) {
    struct Case {
        std::string header;
        const char* version;
    };
    const Case cases[] = {
        {Header("7.27/macOS-arm64"), "7.27"},
        {Header("6.83"), "6.83"},
        {Header("/x"), "unknown"},
        {Header(""), "unknown"},
        {"<REAPER_PROJECT 0.1\n", "unknown"},
        {"<REAPER_PROJECT\n", "unknown"},
        // Text from the file enters the document only as well-formed XML text.
        {Header("7.0\x1b\x01/win64"), "7.0"},
        {Header("\x1b\x01/win64"), "unknown"},
        {Header("7.\xff\xfe"), "7.\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ExportReport report;
        std::string error;
        const std::vector<ZipItem> items = Export(c.header + ">\n", report, error);
        ASSERT_FALSE(items.empty()) << error;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(items[0].data.c_str()));
        const pugi::xml_node app = doc.child("Project").child("Application");
        EXPECT_STREQ(app.attribute("name").value(), "REAPER");
        EXPECT_STREQ(app.attribute("version").value(), c.version);
    }
}

// Warnings are reported once each in ascending byte order, a repeated one with its count, after
// what the caller's report already held; and only when the archive was written.
TEST(ExportEntry, ReportsTheWarningTallyOnlyForAWrittenArchive) {
    TempDir dir;
    const std::string text = Header("7.0/x64") + ">\n";
    {
        ExportOptions options;
        ExportReport report;
        report.warnings.push_back("earlier");
        dawp::ExportOutput output;
        {
            Exporter exporter(options, report, structuretest::ParsedProject(text), output);
            exporter.Warn("zebra");
            exporter.Warn("Zebra");
            exporter.Warn("zebra");
            exporter.Warn("zebra");
            exporter.Run();
        }
        std::string error;
        ASSERT_TRUE(dawp::WriteExport(output, dir / "a.dawproject", report, error)) << error;
        EXPECT_EQ(report.warnings, (std::vector<std::string>{"earlier", "Zebra", "zebra (3x)"}));
        EXPECT_EQ(report.tracks, 0);
    }
    {
        ExportOptions options;
        ExportReport report;
        dawp::ExportOutput output;
        {
            Exporter exporter(options, report, structuretest::ParsedProject(text), output);
            exporter.Warn("zebra");
            exporter.Run();
        }
        std::string error;
        EXPECT_FALSE(dawp::WriteExport(output, dir / "missing/a.dawproject", report, error));
        EXPECT_EQ(error, "Cannot write " + (dir / "missing/a.dawproject"));
        EXPECT_TRUE(report.warnings.empty());
        EXPECT_EQ(report.tracks, 0);
    }
}

// The archive step writes what the steps before it queued: state files from memory, then media
// from disk, after the two XML files.
TEST(ExportEntry, WritesQueuedStateAndMediaEntriesAfterTheXml) {
    TempDir dir;
    const std::string wav = exporttest::MakeWav(44100, 2, 1000);
    ASSERT_TRUE(exporttest::WriteText(dir / "kick.wav", wav));
    ExportOptions options;
    ExportReport report;
    dawp::ExportOutput output;
    dawp::ZipEntry state;
    state.name = "plugins/Synth.vstpreset";
    state.data = {'V', 'S', 'T', '3'};
    output.entries.push_back(state);
    dawp::ZipEntry media;
    media.name = "audio/kick.wav";
    media.sourcePath = dir / "kick.wav";
    output.entries.push_back(media);
    Exporter(options, report, structuretest::ParsedProject(Header("7.0/x64") + ">\n"), output)
        .Run();

    const std::string dest = dir / "out.dawproject";
    std::string error;
    ASSERT_TRUE(dawp::WriteExport(output, dest, report, error)) << error;
    std::vector<ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].name, "plugins/Synth.vstpreset");
    EXPECT_EQ(items[2].data, "VST3");
    EXPECT_EQ(items[3].name, "audio/kick.wav");
    EXPECT_EQ(items[3].method, ZIP_CM_STORE);
    EXPECT_EQ(items[3].data, wav);
    std::string unzipSays;
    EXPECT_TRUE(exporttest::UnzipAccepts(dest, unzipSays)) << unzipSays;
}

TEST(ExportDocuments, DocumentTextIsIndentedWithADeclaration) {
    pugi::xml_document doc;
    pugi::xml_node a = doc.append_child("A");
    a.append_child("B").append_attribute("x") = "1";
    dawp::SetTextContent(a.append_child("C"), "text & <more>");
    EXPECT_EQ(dawp::DocumentText(doc), std::string(kDeclaration) +
                                           "<A>\n"
                                           "  <B x=\"1\" />\n"
                                           "  <C>text &amp; &lt;more&gt;</C>\n"
                                           "</A>\n");
    pugi::xml_document empty;
    EXPECT_EQ(dawp::DocumentText(empty), kDeclaration);
}

// A chain of Folder elements from the Project down to level `depth`, each named with leading
// blanks and a line break, and beside each link an empty element, one holding text that starts
// with a line break and ends in blanks, and one holding two elements (the deepest lines, at level
// `depth` + 1).
void DeepDocument(pugi::xml_document& doc, int depth) {
    pugi::xml_node link = doc.append_child("Project");
    for (int level = 1; level <= depth; ++level) {
        link.append_child("Empty");
        dawp::SetTextContent(link.append_child("Text"),
                             "\n      line " + std::to_string(level) + "\n        ");
        pugi::xml_node pair = link.append_child("Pair");
        pair.append_child("A").append_attribute("x") = level;
        pair.append_child("B");
        link = link.append_child("Folder");
        dawp::SetTextAttribute(link, "name", "  Folder\n    " + std::to_string(level));
        link.parent().append_child("After");
    }
}

// What DocumentText must give: pugixml's own text of the document, the declaration prepended,
// with every line's leading blanks cut to those of kMaxIndentLevels levels. Only valid for
// documents whose text content has no line of more blanks.
std::string PugixmlTextCapped(pugi::xml_document& doc) {
    pugi::xml_node declaration = doc.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    std::ostringstream saved;
    doc.save(saved, "  ", pugi::format_indent, pugi::encoding_utf8);
    const std::string text = saved.str();
    std::string capped;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const size_t blanks = text.find_first_not_of(' ', start) - start;
        const size_t keep = std::min(blanks, 2 * dawp::kMaxIndentLevels);
        capped.append(keep, ' ').append(text, start + blanks, end - start - blanks);
        start = end;
    }
    return capped;
}

// The leading blanks of the text's most indented line.
size_t MostLeadingBlanks(const std::string& text) {
    size_t most = 0;
    for (size_t start = 0; start < text.size();) {
        most = std::max(most, text.find_first_not_of(' ', start) - start);
        const size_t end = text.find('\n', start);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return most;
}

// Indentation stops growing past kMaxIndentLevels levels, and that is all that changes: every
// line within the cap, text and attribute values included, is pugixml's own, on either side of
// the cap (a document within it is saved by pugixml whole, a deeper one walked level by level).
TEST(ExportDocuments, DocumentTextCapsOnlyTheIndentationOfDeepLines) {
    const int cap = static_cast<int>(dawp::kMaxIndentLevels);
    // Up to cap - 1 every line is within the cap; from cap on the deepest lines are beyond it.
    for (const int depth : {3, cap - 1, cap, 3 * cap}) {
        SCOPED_TRACE(depth);
        pugi::xml_document doc;
        pugi::xml_document reference;
        DeepDocument(doc, depth);
        DeepDocument(reference, depth);
        const std::string text = dawp::DocumentText(doc);
        EXPECT_EQ(text, PugixmlTextCapped(reference));
        EXPECT_EQ(MostLeadingBlanks(text), 2 * static_cast<size_t>(std::min(depth + 1, cap)));

        // Text and attribute values read back unchanged at every level.
        pugi::xml_document back;
        ASSERT_TRUE(back.load_string(text.c_str()));
        pugi::xml_node link = back.child("Project");
        for (int level = 1; level <= depth && link; ++level) {
            EXPECT_STREQ(link.child_value("Text"),
                         ("\n      line " + std::to_string(level) + "\n        ").c_str());
            link = link.child("Folder");
            EXPECT_STREQ(link.attribute("name").value(),
                         ("  Folder\n    " + std::to_string(level)).c_str());
        }
        ASSERT_TRUE(link);
        EXPECT_FALSE(link.child("Folder"));
    }
}

// ---- Pools
// ----------------------------------------------------------------------------------------

std::unordered_map<std::string, std::string> PoolsOf(const std::string& body) {
    structuretest::Built built("<REAPER_PROJECT 0.1\n" + body + ">\n");
    built.exporter.CollectPools();
    // Each pool's data block, named by its NAME-like marker line "M <text>".
    std::unordered_map<std::string, std::string> found;
    for (const auto& pool : built.exporter.pools) {
        const dawp::RppNode* marker = pool.second->Child("M");
        found[std::string(pool.first)] = marker ? std::string(marker->Token(1)) : "?";
    }
    return found;
}

TEST(ExportPools, FirstSourceWithDataInFileOrderHoldsThePool) {
    const std::string body =
        "<TRACK\n"
        "<ITEM\n"
        "<SOURCE MIDIPOOL\nPOOLEDEVTS {A}\nM no-data\n>\n"  // no HASDATA: no entry
        "<SOURCE MIDI\nHASDATA 1 960 QN\nPOOLEDEVTS {A}\nM first\n>\n"
        "TAKE SEL\n"
        "<SOURCE SECTION\n<SOURCE MIDI\nHASDATA 1 960 QN\nPOOLEDEVTS {B}\nM in-section\n>\n>\n"
        ">\n"
        "<ITEM\n<SOURCE MIDI\nHASDATA 1 960 QN\nPOOLEDEVTS {A}\nM second\n>\n>\n"
        ">\n"
        "HASDATA 1\nPOOLEDEVTS {C}\n"  // lines of the project itself, not a SOURCE block
        "<SOURCE MIDI\nHASDATA 1 960 QN\nM no-pool\n>\n";
    const auto pools = PoolsOf(body);
    EXPECT_EQ(pools.size(), 2u);
    EXPECT_EQ(pools.at("{A}"), "first");
    EXPECT_EQ(pools.at("{B}"), "in-section");
}

// 100,000 nested blocks on a thread with the stack of a Windows main thread: nothing walks the
// tree by recursion. The pool lookup keeps file order: of two blocks with one
// identifier, the outer one, met first, holds the pool.
TEST(ExportPools, HundredThousandNestedBlocksOnAOneMegabyteStack) {
    const int kDepth = 100000;
    std::string text = Header("7.0/x64");
    text.reserve(static_cast<size_t>(kDepth) * 48);
    for (int i = 0; i < kDepth; ++i) {
        text += "<SOURCE MIDI\nHASDATA 1 960 QN\nPOOLEDEVTS {" + std::to_string(i % 50000) +
                "}\nM " + std::to_string(i) + "\n";
    }
    for (int i = 0; i < kDepth; ++i) text += ">\n";
    text += ">\n";

    TempDir dir;
    bool exported = false;
    std::string error;
    size_t poolCount = 0;
    std::string firstOf49999;
    ASSERT_TRUE(exporttest::RunOnSmallStack([&] {
        ExportReport report;
        exported = ExportDawProject(text, dir / "deep.dawproject", ExportOptions(), report, error);

        structuretest::Built built(text);
        built.exporter.CollectPools();
        poolCount = built.exporter.pools.size();
        auto it = built.exporter.pools.find("{49999}");
        if (it != built.exporter.pools.end()) firstOf49999 = it->second->Child("M")->Token(1);
    }));
    EXPECT_TRUE(exported) << error;
    EXPECT_EQ(poolCount, 50000u);
    EXPECT_EQ(firstOf49999, "49999");  // the first in file order, not the one at depth 99999
}

// ---- Text entering the documents
// ------------------------------------------------------------------

TEST(ExportText, XmlSafeTextDropsControlsAndReplacesBrokenUtf8) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "Lead vox <1> & \"2\"", "Lead vox <1> & \"2\""},
        {"tab, line feed, carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"other C0 controls go", std::string("a\x1b[0m\x01\x1f", 6) + std::string(1, '\0') + "z",
         "a[0mz"},
        {"DEL and C1 are XML characters", "\x7f\xC2\x85", "\x7f\xC2\x85"},
        {"two, three, four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"U+FFFD itself stays", R, R},
        {"lone continuation byte", "a\x80z", "a" + R + "z"},
        {"invalid bytes", "\xC0\xAF\xF5\xFF", R + R + R + R},
        {"sequence cut by the end", "ok\xE2\x82", "ok" + R},
        {"sequence cut by ASCII",
         "\xC3"
         "A\xF0\x9F\x98"
         "B",
         R + "A" + R + "B"},
        {"encoded surrogate", "\xED\xA0\x80", R + R + R},
        {"overlong", "\xE0\x80\xAF", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"noncharacters U+FFFE, U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", R + R},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dawp::XmlSafeText(c.in), c.out);
    }
}

// pugixml would write ESC as "&#27;" and pass broken UTF-8 through; through SetTextAttribute and
// SetTextContent the saved document is well-formed for a strict reader.
TEST(ExportText, DocumentsWithHostileTextStayWellFormed) {
    const std::string hostile = std::string("Drums\x1b\x02 \xff\xC3 ", 11) + "\xEF\xBF\xBF end";
    pugi::xml_document doc;
    pugi::xml_node track = doc.append_child("Track");
    dawp::SetTextAttribute(track, "name", hostile);
    dawp::SetTextContent(track.append_child("Comment"), hostile);
    const std::string text = dawp::DocumentText(doc);
    EXPECT_EQ(text.find("&#"), std::string::npos) << text;

    TempDir dir;
    ASSERT_TRUE(exporttest::WriteText(dir / "doc.xml", text));
    std::string output;
    EXPECT_TRUE(exporttest::XmllintAccepts(dir / "doc.xml", "", output)) << output;
    pugi::xml_document back;
    ASSERT_TRUE(back.load_string(text.c_str()));
    EXPECT_STREQ(back.child("Track").attribute("name").value(),
                 "Drums \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD end");
}

}  // namespace
