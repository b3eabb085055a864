// Plug-in states of real REAPER projects: every VST and CLAP block of a project's FX chains is
// exported with its state file, and that file imported back gives the same chunk bytes.

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/number_text.h"
#include "core/rpp.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "export/roundtrip_support.h"
#include "interchange/plugin_chunk.h"
#include "interchange/plugin_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The state lines of one plug-in block, decoded as one byte string.
Bytes DecodeBlock(const dawp::RppNode& block) {
    Bytes out;
    if (block.Token(0) == "VST") {
        for (const dawp::RppNode& line : block.children) {
            if (!line.block) dawp::Base64Decode(std::string(line.line), out);
        }
    } else if (const dawp::RppNode* state = block.Child("STATE")) {
        for (const dawp::RppNode& line : state->children)
            dawp::Base64Decode(std::string(line.line), out);
    }
    return out;
}

// The chunk lines decoded as one byte string; the head line and the closing ">" are left out, and
// so are a CLAP block's "<STATE" and its ">".
Bytes DecodeLines(const std::vector<std::string>& lines) {
    Bytes out;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i] != "<STATE" && lines[i] != ">") dawp::Base64Decode(lines[i], out);
    }
    return out;
}

uint32_t LE32(const Bytes& b, uint64_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// What a state blob carries: the identifier word, the magic word of a VST2 state (chunk or
// parameter list), and the payload, found through the pin counts. The host also keeps its own
// words there (the flag and zero words, the program name after the payload; a VST3 state may
// carry either magic), which no state file holds. A CLAP state is its bytes.
Bytes Carried(const dawp::RppNode& block, const Bytes& blob) {
    if (block.Token(0) == "CLAP") return blob;
    if (blob.size() < 16) return Bytes();
    const uint64_t inputs = LE32(blob, 8);
    const uint64_t sizeAt = 16 + 8 * inputs + 8 * uint64_t(LE32(blob, 12 + 8 * inputs));
    const uint64_t size = LE32(blob, sizeAt);
    const bool vst3 = block.Token(5).find('{') != std::string::npos;
    Bytes out(blob.begin(), blob.begin() + (vst3 ? 4 : 8));
    out.insert(out.end(), blob.begin() + long(sizeAt + 12),
               blob.begin() + long(sizeAt + 12 + size));
    return out;
}

// The plug-in blocks with state lines, in the order of export: the master's chain, then each
// track's chain in file order.
std::vector<const dawp::RppNode*> StatefulPlugins(const dawp::RppNode& root) {
    std::vector<const dawp::RppNode*> chains;
    if (const dawp::RppNode* master = root.Child("MASTERFXLIST")) chains.push_back(master);
    for (const dawp::RppNode* track : root.Children("TRACK")) {
        if (const dawp::RppNode* chain = track->Child("FXCHAIN")) chains.push_back(chain);
    }
    std::vector<const dawp::RppNode*> blocks;
    for (const dawp::RppNode* chain : chains) {
        for (const dawp::RppNode& child : chain->children) {
            const std::string_view kind = child.Token(0);
            if (child.block && (kind == "VST" || kind == "CLAP") && !DecodeBlock(child).empty()) {
                blocks.push_back(&child);
            }
        }
    }
    return blocks;
}

class CorpusPluginStates : public testing::TestWithParam<const char*> {};

TEST_P(CorpusPluginStates, ComeBackIntoTheSameChunkBytes) {
    const std::string text = exporttest::ReadText(exporttest::CorpusPath("rpp") + "/" + GetParam());
    ASSERT_FALSE(text.empty());
    dawp::RppTree tree;
    std::string error;
    ASSERT_TRUE(dawp::ParseRpp(text, tree, error)) << error;
    const dawp::RppNode& root = tree.Root();
    const std::vector<const dawp::RppNode*> blocks = StatefulPlugins(root);
    ASSERT_FALSE(blocks.empty());

    exporttest::TempDir dir;
    const std::string dest = dir / "out.dawproject";
    dawp::ExportOptions options;
    options.embedMedia = false;
    dawp::ExportReport report;
    ASSERT_TRUE(dawp::ExportDawProject(text, dest, options, report, error)) << error;
    std::vector<exporttest::ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    ASSERT_EQ(items.size(), 2 + blocks.size());
    pugi::xml_document project;
    ASSERT_TRUE(project.load_string(items[0].data.c_str()));

    for (size_t n = 0; n < blocks.size(); ++n) {
        const exporttest::ZipItem& entry = items[2 + n];
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.name.rfind("plugins/", 0), 0u);
        EXPECT_NE(entry.name.find("-" + std::to_string(n + 1) + "."), std::string::npos);
        EXPECT_EQ(entry.method, ZIP_CM_DEFLATE);

        // The device that refers to the file, as the import sees it.
        const pugi::xpath_node state =
            project.select_node(("//State[@path='" + entry.name + "']").c_str());
        ASSERT_TRUE(state);
        const pugi::xml_node device = state.node().parent();
        dawp::PluginInfo info;
        const std::string element = device.name();
        info.format = element == "Vst2Plugin"   ? dawp::kPluginVst2
                      : element == "Vst3Plugin" ? dawp::kPluginVst3
                                                : dawp::kPluginClap;
        info.name = device.attribute("deviceName").value();
        info.vendor = device.attribute("deviceVendor").value();
        info.id = device.attribute("deviceID").value();
        info.instrument = std::string(device.attribute("deviceRole").value()) == "instrument";

        std::vector<std::string> lines;
        ASSERT_TRUE(dawp::BuildPluginChunk(info, Bytes(entry.data.begin(), entry.data.end()), lines,
                                           error));
        EXPECT_EQ(error, "");
        const Bytes original = Carried(*blocks[n], DecodeBlock(*blocks[n]));
        EXPECT_GT(original.size(), 8u);
        EXPECT_TRUE(Carried(*blocks[n], DecodeLines(lines)) == original)
            << lines.front() << " vs " << blocks[n]->line;
    }
}

// The whole way: the project exported and imported back holds the same plug-ins with the same
// states, in the same order.
TEST_P(CorpusPluginStates, ImportBackWithTheirStates) {
    const std::string text = exporttest::ReadText(exporttest::CorpusPath("rpp") + "/" + GetParam());
    dawp::RppTree tree;
    std::string error;
    ASSERT_TRUE(dawp::ParseRpp(text, tree, error)) << error;
    const dawp::RppNode& root = tree.Root();
    const std::vector<const dawp::RppNode*> blocks = StatefulPlugins(root);

    dawp::RppTree backTree;
    ASSERT_TRUE(dawp::ParseRpp(exporttest::RoundTrip(text), backTree, error)) << error;
    const dawp::RppNode& back = backTree.Root();
    const std::vector<const dawp::RppNode*> imported = StatefulPlugins(back);
    ASSERT_EQ(imported.size(), blocks.size());
    for (size_t n = 0; n < blocks.size(); ++n) {
        SCOPED_TRACE(blocks[n]->line);
        EXPECT_EQ(imported[n]->Token(0), blocks[n]->Token(0));
        // A VST2 id keeps its number; the digits after '<' are the host's own text about the
        // plug-in, which a DAWproject does not carry, and are made anew on import.
        const auto id = [](const dawp::RppNode& block) {
            const std::string_view token = block.Token(5);
            return token.substr(0, token.find('<'));
        };
        EXPECT_EQ(id(*imported[n]), id(*blocks[n]));
        EXPECT_TRUE(Carried(*imported[n], DecodeBlock(*imported[n])) ==
                    Carried(*blocks[n], DecodeBlock(*blocks[n])));
    }
}

INSTANTIATE_TEST_SUITE_P(Rpp, CorpusPluginStates,
                         testing::Values("rppp_tstereo-delay-vst3.RPP", "rppp_two-vst3s.RPP",
                                         "rppp_vst2-zebra2.RPP", "rppp_vst-line-endings.RPP",
                                         "rppp_vst3-track-and-take-fx.RPP", "owlplug_advanced.rpp",
                                         "kk_test2.rpp", "exvertus_bwv879.rpp",
                                         "exvertus_test_track.rpp",
                                         "griffin_with-external-files.rpp"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
