// Song metadata on export: render tags, author and notes to the MetaData elements, their order,
// fallbacks and text that XML would refuse; and the metadata.xml entry of a whole export.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/rpp.h"
#include "export/automation_test_support.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace {

using structuretest::ElementText;

// metadata.xml's MetaData element for a project with the given lines, on one line.
std::string Metadata(const std::string& body) {
    // Only WriteMetadata runs here, not a whole export, so the cases see the element without the
    // archive around it.
    structuretest::Built built(automationtest::Project(body));
    pugi::xml_document metadata;
    built.exporter.WriteMetadata(metadata);
    // First and last child being equal means that nothing stands beside the one top-level element;
    // an empty document would pass this check too.
    EXPECT_EQ(metadata.first_child(), metadata.last_child());
    return ElementText(metadata.child("MetaData"));
}

// Wraps the given lines in a RENDER_METADATA block. Values go in unchanged, so a caller has to
// quote one that holds spaces, as in TAG ID3:COMM "A comment".
std::string Tags(const std::vector<std::string>& lines) {
    std::string text = "<RENDER_METADATA\n";
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text + ">\n";
}

TEST(ExportMetadata, FieldsFromTagsAuthorAndNotes) {
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    };
    // In the notes, the bar before each line is removed. Blank lines before the first text go,
    // while later ones stay as newlines, so "Text   " followed by an empty line gives "Text" and
    // one newline. In the last case the control character 1B is dropped, and the byte FF, which is
    // not valid UTF-8, becomes U+FFFD, written EF BF BD.
    const Case cases[] = {
        {"nothing", "", "<MetaData/>"},
        {"every tag, written in table order whatever the tag order",
         Tags({"TAG ID3:COMM \"A comment\"", "TAG ID3:WXXX https://example.org",
               "TAG ID3:TCOP \"(c) 2024\"", "TAG ID3:TCON Jazz", "TAG ID3:TYER 2024",
               "TAG ID3:TEXT Writer", "TAG ID3:TCOM Bach", "TAG ID3:TOPE Orig",
               "TAG ID3:TALB Album", "TAG ID3:TPE1 Band", "TAG ID3:TIT2 Song"}),
         "<MetaData><Title>Song</Title><Artist>Band</Artist><Album>Album</Album>"
         "<OriginalArtist>Orig</OriginalArtist><Composer>Bach</Composer>"
         "<Songwriter>Writer</Songwriter><Year>2024</Year><Genre>Jazz</Genre>"
         "<Copyright>(c) 2024</Copyright><Website>https://example.org</Website>"
         "<Comment>A comment</Comment></MetaData>"},
        {"a key without a prefix", Tags({"TAG TIT2 Plain"}),
         "<MetaData><Title>Plain</Title></MetaData>"},
        {"the later of two lines wins", Tags({"TAG ID3:TIT2 First", "TAG ID3:TIT2 Second"}),
         "<MetaData><Title>Second</Title></MetaData>"},
        {"the author stands in for the artist", "AUTHOR \"Jane Doe\"\n",
         "<MetaData><Artist>Jane Doe</Artist></MetaData>"},
        {"the artist tag wins over the author", "AUTHOR Jane\n" + Tags({"TAG ID3:TPE1 Band"}),
         "<MetaData><Artist>Band</Artist></MetaData>"},
        {"TDRC stands in for the year", Tags({"TAG ID3:TDRC 1999"}),
         "<MetaData><Year>1999</Year></MetaData>"},
        {"TYER wins over TDRC", Tags({"TAG ID3:TDRC 1999", "TAG ID3:TYER 2001"}),
         "<MetaData><Year>2001</Year></MetaData>"},
        {"the notes stand in for the comment", "<NOTES 0 2\n  |Line one\n  |\n  |Line two\n>\n",
         "<MetaData><Comment>Line one\n\nLine two</Comment></MetaData>"},
        {"empty note lines before the text are dropped, trailing blanks are lost",
         "<NOTES 0 2\n  |\n  |\n  |Text   \n  |\n>\n",
         "<MetaData><Comment>Text\n</Comment></MetaData>"},
        {"the comment tag wins over the notes",
         "<NOTES 0 2\n  |Notes\n>\n" + Tags({"TAG ID3:COMM Tagged"}),
         "<MetaData><Comment>Tagged</Comment></MetaData>"},
        {"an empty tag writes nothing", Tags({"TAG ID3:TIT2 \"\"", "TAG ID3:TALB"}), "<MetaData/>"},
        {"an empty tag falls back", "AUTHOR Jane\n" + Tags({"TAG ID3:TPE1 \"\""}),
         "<MetaData><Artist>Jane</Artist></MetaData>"},
        {"keys no row uses are ignored", Tags({"TAG VORBIS:TITLE Song", "TAG ID3:TPE2 Other"}),
         "<MetaData/>"},
        {"text XML refuses is cleaned, markup escaped", Tags({"TAG ID3:TIT2 \"A\x1b<b>&\xff\""}),
         "<MetaData><Title>A&lt;b&gt;&amp;\xEF\xBF\xBD</Title></MetaData>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole element is compared as one string, so an extra field or a wrong order fails as
        // surely as a wrong value.
        EXPECT_EQ(Metadata(c.body), c.expected);
    }
}

// Goes through ExportDawProject and the archive, which adds what the cases above leave out: the
// entry's place and name, the XML declaration and the indentation.
TEST(ExportMetadata, TheEntryIsWrittenEvenWhenEmpty) {
    exporttest::TempDir dir;
    const std::string dest = dir / "out.dawproject";
    dawp::ExportReport report;
    std::string error;
    ASSERT_TRUE(dawp::ExportDawProject(automationtest::Project("  TEMPO 120 4 4\n"), dest,
                                       dawp::ExportOptions(), report, error))
        << error;
    std::vector<exporttest::ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    // Stops the test before items[1] is read from an archive with fewer entries.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[1].name, "metadata.xml");
    EXPECT_EQ(items[1].data, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetaData />\n");

    // Exports to the same destination again, so this also replaces an existing archive.
    ASSERT_TRUE(dawp::ExportDawProject(
        automationtest::Project("  AUTHOR Me\n" + Tags({"TAG ID3:TIT2 Song"})), dest,
        dawp::ExportOptions(), report, error))
        << error;
    // Emptied so that entries of the first archive cannot be taken for those of the second.
    items.clear();
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    ASSERT_GE(items.size(), 2u);
    // Title comes before Artist although the AUTHOR line precedes the tags in the project.
    EXPECT_EQ(items[1].data,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetaData>\n  <Title>Song</Title>\n"
              "  <Artist>Me</Artist>\n</MetaData>\n");
}

}  // namespace
