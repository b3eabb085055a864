// Note lists read from the text before the parse: which lists are taken and what is left of the
// text, and imports that come out line for line as they do from the parsed elements.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/convert.h"
#include "import/lifted_notes.h"
#include "import/timeline_fixture.h"

namespace dawp {
namespace {

// The text Lift leaves of `xml`, and the lists it took.
struct Lifted {
    explicit Lifted(const std::string& xml) : bytes(xml) {
        bytes.resize(notes.Lift(&bytes[0], xml.size()));
    }
    // The notes lifted from the Notes element whose name starts at `at` in the text left.
    std::vector<NoteNumbers> At(size_t at) const {
        LiftedNotes::List list;
        if (!notes.Find(bytes.data() + at, list)) return {};
        return std::vector<NoteNumbers>(list.begin, list.end);
    }
    std::string bytes;
    LiftedNotes notes;
};

// A Note tag of exactly `bytes` bytes, its time written with leading zeros.
std::string LongTag(size_t bytes) {
    const std::string head = "<Note key='60' duration='1' time='";
    return head + std::string(bytes - head.size() - 4, '0') + "1'/>";
}

TEST(LiftedNotes, TakesOnlyListsThatParseToTheSameNotes) {
    const std::string plain = "<Note time='0' duration='1' key='60'/>";
    struct Row {
        const char* what;
        std::string xml;
        std::string left;  // empty: the text as it was
    };
    const std::vector<Row> rows = {
        {"plain", "<A><Notes id='n'>\n  " + plain + "\n  " + plain + "\n</Notes></A>",
         "<A><Notes id='n'></Notes></A>"},
        {"every attribute, double quotes, any order, an empty note",
         "<Notes><Note rel=\"1\" vel=\"0.5\" key=\"1\" channel=\"2\" duration=\"3\" time=\"4\"/>"
         "<Note/><Note\t/></Notes >",
         "<Notes></Notes >"},
        {"two lists, text between them kept",
         "<X a='>'><Notes>" + plain + "</Notes><B/><Notes>" + plain + "</Notes>tail</X>",
         "<X a='>'><Notes></Notes><B/><Notes></Notes>tail</X>"},
        {"utf-8 declaration", "<?xml version='1.0' encoding='UTF-8'?><Notes>" + plain + "</Notes>",
         "<?xml version='1.0' encoding='UTF-8'?><Notes></Notes>"},
        {"byte order mark", "\xEF\xBB\xBF<Notes>" + plain + "</Notes>",
         "\xEF\xBB\xBF<Notes></Notes>"},
        // Content that is not plain stays for the parser.
        {"note with children", "<Notes><Note time='0' duration='1' key='1'><Lanes/></Note></Notes>",
         ""},
        {"other attribute", "<Notes><Note time='0' id='x'/></Notes>", ""},
        {"attribute twice", "<Notes><Note time='0' time='1'/></Notes>", ""},
        {"entity in a value", "<Notes><Note time='&#49;'/></Notes>", ""},
        {"blank in a value", "<Notes><Note time=' 1'/></Notes>", ""},
        {"blank around '='", "<Notes><Note time = '1'/></Notes>", ""},
        {"no blank between attributes", "<Notes><Note time='1'key='2'/></Notes>", ""},
        {"a comment among the notes", "<Notes>" + plain + "<!-- x --></Notes>", ""},
        {"text among the notes", "<Notes>" + plain + "x</Notes>", ""},
        {"another element", "<Notes>" + plain + "<Notes/></Notes>", ""},
        {"no notes", "<Notes> </Notes>", ""},
        {"never closed", "<Notes>" + plain, ""},
        {"empty element", "<Notes/>", ""},
        {"notes after an empty list", "<Notes><Notes a='1'/>" + plain + "</Notes>", ""},
        {"other name", "<NotesX>" + plain + "</NotesX>", ""},
        // A tag of kLiftedNoteTagBytes is taken; one byte more leaves the list.
        {"longest tag", "<Notes>" + LongTag(kLiftedNoteTagBytes) + "</Notes>", "<Notes></Notes>"},
        {"tag too long", "<Notes>" + plain + LongTag(kLiftedNoteTagBytes + 1) + "</Notes>", ""},
        // Markup that only looks like a list.
        {"in a comment", "<A><!-- <Notes>" + plain + "</Notes> --></A>", ""},
        {"in CDATA", "<A><![CDATA[<Notes>" + plain + "</Notes>]]></A>", ""},
        {"in a value", "<A b=\"<Notes>" + plain + "</Notes>\"/>", ""},
        {"in a processing instruction", "<A><?p <Notes>" + plain + "</Notes>?></A>", ""},
        {"after a document type", "<!DOCTYPE A><A><Notes>" + plain + "</Notes></A>", ""},
        // Text the parser converts from another encoding.
        {"latin-1 declaration",
         "<?xml version='1.0' encoding='ISO-8859-1'?><Notes>" + plain + "</Notes>", ""},
        {"utf-16", std::string("\xFF\xFE<\0N\0", 6) + "<Notes>" + plain + "</Notes>", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Lifted lifted(row.xml);
        EXPECT_EQ(lifted.bytes, row.left.empty() ? row.xml : row.left);
        EXPECT_EQ(lifted.notes.empty(), row.left.empty());
    }
}

TEST(LiftedNotes, FoundByTheNameOfTheirElement) {
    const Lifted lifted(
        "<A><Notes><Note time='1.5' duration='2' key='60.9' channel='3' vel='0.5' rel='1e-1'/>"
        "<Note time='x' duration='1e999' key='128' channel='99' vel='-1'/></Notes>"
        "<Notes><Note/></Notes></A>");
    ASSERT_EQ(lifted.bytes, "<A><Notes></Notes><Notes></Notes></A>");
    const std::vector<NoteNumbers> first = lifted.At(4);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].time, 1.5);
    EXPECT_EQ(first[0].duration, 2);
    EXPECT_EQ(first[0].key, 60);
    EXPECT_EQ(first[0].channel, 3);
    EXPECT_EQ(first[0].onVelocity, 64);
    EXPECT_EQ(first[0].offVelocity, 13);
    // Numbers that do not read are absent; the rest is limited.
    EXPECT_TRUE(std::isnan(first[1].time));
    EXPECT_TRUE(std::isnan(first[1].duration));
    EXPECT_EQ(first[1].key, -1);
    EXPECT_EQ(first[1].channel, 15);
    EXPECT_EQ(first[1].onVelocity, 1);
    EXPECT_EQ(first[1].offVelocity, 64);
    EXPECT_EQ(lifted.At(19).size(), 1u);
    EXPECT_TRUE(lifted.At(3).empty());  // not the name of a lifted list
}

// A text that ends inside a tag, a value or a list was read up to the zero bytes that used to
// follow it: without them, or with other bytes there, the scan read past the text's heap block
// (the sanitizer build reports that) or took those bytes for the rest of a list.
TEST(LiftedNotes, ScanStopsAtTheEndOfTheTextWhateverFollowsIt) {
    struct Row {
        std::string text;   // what Lift is given
        std::string after;  // bytes after it in the same block, never read
    };
    const std::vector<Row> rows = {
        {"<Notes/><A b='x", "'/>"},  // 15 bytes, ending inside a quoted value
        {"<Notes><Note time='1", "'/></Notes>"},
        {"<Notes><Note time='1234567890123456789", "'/></Notes>"},
        {"<Notes><Note time='abc", "'/></Notes>"},
        {"<Notes><Note time='1'/><Note ke", "y='1'/></Notes>"},
        {"<Notes><Note", "/></Notes>"},
        {"<Notes><Note time='1'/>", "</Notes>"},
        {"<Notes><Note time='1'/></Notes", ">"},
        {"<Notes><Note time='1'/></", "Notes>"},
        {"<A><Notes", "><Note/></Notes></A>"},
        {"<N", "otes><Note/></Notes>"},
    };
    for (const Row& row : rows) {
        for (const bool followed : {false, true}) {
            SCOPED_TRACE(row.text + (followed ? " + " + row.after : ""));
            // A heap block of exactly the bytes, so that the sanitizer sees any read past them.
            const std::string whole = row.text + (followed ? row.after : "");
            std::unique_ptr<char[]> block(new char[whole.size()]);
            std::memcpy(block.get(), whole.data(), whole.size());
            LiftedNotes notes;
            EXPECT_EQ(notes.Lift(block.get(), row.text.size()), row.text.size());
            EXPECT_TRUE(notes.empty());
            EXPECT_EQ(std::string(block.get(), whole.size()), whole);
        }
    }
}

// An empty project.xml reaches Lift as a null pointer (the data of an empty vector) or as a heap
// block of no bytes. The scan made a pointer 32 bytes beyond it, which on a null pointer is
// undefined behaviour that the sanitizer build reports.
TEST(LiftedNotes, EmptyTextIsLeftAsItIs) {
    LiftedNotes notes;
    EXPECT_EQ(notes.Lift(nullptr, 0), 0u);
    EXPECT_TRUE(notes.empty());
    std::unique_ptr<char[]> block(new char[0]);
    EXPECT_EQ(notes.Lift(block.get(), 0), 0u);
    EXPECT_TRUE(notes.empty());
    // The whole import of an empty project.xml: refused, by the parser.
    vbtest::VectorSink sink;
    const ConvertOptions options;
    ConvertReport report;
    std::string error;
    EXPECT_FALSE(ConvertProjectXml("", "project.xml", sink, options, report, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(sink.lines.empty());
}

// `xml` declared as Latin-1 instead of UTF-8.
std::string Latin1(std::string xml) {
    const size_t at = xml.find("UTF-8");
    return at == std::string::npos ? xml : xml.replace(at, 5, "latin1");
}

// Each project imports to the same lines and warnings whether its notes were lifted or read from
// the parsed elements.
TEST(LiftedNotes, ImportsAsTheParsedElementsDo) {
    const auto clip = [](const std::string& notes, const std::string& unit = "beats") {
        return OnTrack("<Clips><Clip time='0' duration='8'>" + notes + "</Clip></Clips>", unit);
    };
    struct Row {
        const char* what;
        std::string xml;
        bool lifted;
    };
    const std::vector<Row> rows = {
        {"plain notes",
         clip("<Notes>\n<Note time='0' duration='1' channel='0' key='60' vel='0.8' rel='0.5'/>\n"
              "<Note time='3.25' duration='0.5' channel='1' key='64.7' vel='1' rel='0'/>\n"
              "<Note time='1' duration='-1' key='62'/><Note time='9' duration='1' key='1'/>\n"
              "<Note time='0.5' duration='1e300' key='61' channel='17'/>\n"
              "<Note time='+2' duration='1.5e0' key='-3'/><Note time='inf' duration='1' key='5'/>\n"
              "<Note/><Note time='2' duration='1' key='70' vel='nan' rel='2'/></Notes>"),
         true},
        {"seconds", clip("<Notes><Note time='0.25' duration='1' key='60'/></Notes>", "seconds"),
         true},
        {"notes outside a clip", OnTrack("<Notes><Note time='1' duration='2' key='60'/></Notes>"),
         true},
        {"a list beside one that stays",
         clip("<Notes><Note time='0' duration='1' key='60'/></Notes>"
              "<Notes><Note time='1' duration='1' key='61'><Lanes/></Note></Notes>"),
         true},
        {"per-note expressions",
         clip("<Notes><Note time='0' duration='1' key='60'><Points><Target expression='pressure'/>"
              "<RealPoint time='0' value='0.5'/></Points></Note></Notes>"),
         false},
        {"latin-1", Latin1(clip("<Notes><Note time='0' duration='1' key='60'/></Notes>")), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Imported lifted(row.xml);
        const ConvertOptions options;
        ConvertReport report;
        Converter parsed(options, report);
        parsed.liftNotes = false;
        vbtest::VectorSink sink;
        std::string error;
        ASSERT_TRUE(lifted.ok) << lifted.error;
        ASSERT_TRUE(parsed.Convert(EntryBytes(row.xml.begin(), row.xml.end()), {}, sink, error))
            << error;
        EXPECT_EQ(lifted.converter.document.HasLiftedNotes(), row.lifted);
        EXPECT_FALSE(lifted.sink.lines.empty());
        EXPECT_EQ(lifted.sink.lines, sink.lines);
        EXPECT_EQ(lifted.report.warnings, report.warnings);
        EXPECT_EQ(lifted.report.items, report.items);
    }
}

// A list of notes with long tags is not lifted; inside repetition every note pays the same
// whichever way it was read, so a looped clip cut by the bound ends at the same note either way.
TEST(LiftedNotes, LoopedLongTagsAreCutAtTheSameNoteEitherWay) {
    std::string notes;
    for (int i = 0; i < 4; ++i) notes += LongTag(kLiftedNoteTagBytes + 200);
    notes += "<Note time='0.5' duration='0.25' key='61'/>";
    const std::string xml =
        OnTrack("<Clips><Clip time='0' duration='4000' loopStart='0' loopEnd='1'><Notes>" + notes +
                "</Notes></Clip></Clips>");
    std::vector<std::string> outputs[2];
    std::vector<std::string> warnings[2];
    for (const bool lift : {true, false}) {
        SCOPED_TRACE(lift);
        const ConvertOptions options;
        ConvertReport report;
        Converter converter(options, report);
        converter.liftNotes = lift;
        converter.repeatBudget = 40000;
        vbtest::VectorSink sink;
        std::string error;
        ASSERT_TRUE(converter.Convert(EntryBytes(xml.begin(), xml.end()), {}, sink, error))
            << error;
        EXPECT_FALSE(converter.document.HasLiftedNotes());
        outputs[lift] = sink.lines;
        warnings[lift] = report.warnings;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(warnings[0], warnings[1]);
    EXPECT_EQ(warnings[1].size(), 1u);
}

}  // namespace
}  // namespace dawp
