// project.xml saved in pieces and deflated from them: the pieces join to the very text of
// DocumentText, and the archive holds them as one entry whatever their sizes.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "export/archive.h"
#include "export/export_test_support.h"
#include "export/exporter.h"

namespace {

// A document whose text is `elements` lines long, each with a number and a name.
void Fill(pugi::xml_document& doc, int elements) {
    pugi::xml_node root = doc.append_child("Project");
    for (int i = 0; i < elements; ++i) {
        pugi::xml_node point = root.append_child("RealPoint");
        dawp::AppendNumberAttribute(point, "time", i * 0.25);
        dawp::SetTextAttribute(point, "name", "point \xC3\xA9 " + std::to_string(i));
    }
}

std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

TEST(DocumentPieces, JoinToTheDocumentTextInFullPieces) {
    // 0 elements: the declaration alone; 60,000: about 3.5 pieces.
    for (const int elements : {0, 1, 60000}) {
        SCOPED_TRACE(elements);
        pugi::xml_document a;
        pugi::xml_document b;
        Fill(a, elements);
        Fill(b, elements);
        const std::vector<std::string> pieces = dawp::DocumentPieces(a);
        EXPECT_EQ(Join(pieces), dawp::DocumentText(b));
        ASSERT_FALSE(pieces.empty());
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].size(), dawp::kDocumentPieceSize);
        }
        EXPECT_GT(pieces.back().size(), 0u);
        if (elements == 60000) {
            EXPECT_GT(pieces.size(), 2u);
        }
    }
}

TEST(DocumentPieces, ArchiveHoldsThePiecesAsOneEntry) {
    const std::string big(3 * dawp::kDocumentPieceSize / 2, 'x');
    const std::vector<std::vector<std::string>> cases = {
        {},                       // no text at all
        {"", ""},                 // only empty pieces
        {"<A>", "", "</A>\n"},    // an empty piece between two
        {big, "<B />", big, ""},  // pieces larger than the deflater's buffers
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        exporttest::TempDir dir;
        const std::string dest = dir / "out.dawproject";
        std::string error;
        ASSERT_TRUE(dawp::WriteDawProjectArchive(dest, cases[c], "<MetaData />\n", {}, error))
            << error;
        std::vector<exporttest::ZipItem> items;
        ASSERT_TRUE(exporttest::ReadZip(dest, items));
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].name, "project.xml");
        EXPECT_TRUE(items[0].data == Join(cases[c]));
        EXPECT_EQ(items[1].data, "<MetaData />\n");
    }
}

}  // namespace
