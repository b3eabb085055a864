// The pieces of plug-in chunks: class ids, the number REAPER writes before a
// VST3 class id, display names, Base64 lines and the blob header.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.h"
#include "interchange/plugin_state.h"

namespace dawp {
namespace {

// Checks the functions that build and read plug-in chunk data against literal expected values,
// mostly as tables of rows in which SCOPED_TRACE names the row that failed. The tests share no
// state and can run in any order. Within a test, though, the output vector is often reused,
// because the Put and AddBase64Lines functions append to what they are given. Byte layouts are
// compared with lists built by this helper, which narrows plain ints to bytes.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(ParseHex16, AcceptsExactly32DigitsWhateverSurroundsThem) {
    struct Row {
        const char* text;
        bool ok;
    };
    const Row rows[] = {
        {"000102030405060708090A0B0C0D0E0F", true},
        {"{000102030405060708090a0b0c0d0e0f}", true},
        {"{00010203-0405-0607-0809-0A0B0C0D0E0F}", true},
        {" 00 01 02 03 04 05 06 07 08 09 0a 0B 0c 0D 0e 0F ", true},
        {"000102030405060708090A0B0C0D0E0", false},    // 31 digits
        {"000102030405060708090A0B0C0D0E0F0", false},  // 33 digits
        {"", false},
        {"not a class id at all", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        uint8_t out[16];
        // Prefilled with a value that no successful row can produce (those give 0 to 15), so the
        // loop below also proves that a rejected text leaves the output untouched.
        for (uint8_t& b : out) b = 0xAA;
        EXPECT_EQ(ParseHex16(row.text, out), row.ok);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], row.ok ? i : 0xAA) << i;
    }
}

TEST(ReaperVst3Hash, MatchesWhatReaperWroteInSavedProjects) {
    // Pairs taken from the VST3 lines of projects REAPER saved (corpus/rpp).
    struct Row {
        const char* classId;
        uint32_t hash;
    };
    const Row rows[] = {
        {"565354436F6D702374636F6D70726573", 457774091u},
        {"565354455173722374657175616C6973", 1649990732u},
        {"5653545344656C237473746572656F20", 1997878177u},
        {"5653545344656c237473746572656f20", 1997878177u},  // lower case: same hash
        {"{5653545344656C23-7473746572656F20}", 1997878177u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.classId);
        EXPECT_EQ(ReaperVst3Hash(row.classId), row.hash);
    }
}

// The first three GUID fields (4, 2 and 2 bytes) are hashed with their bytes reversed, the last
// eight as written. Text without 32 hex digits hashes to 0.
TEST(ReaperVst3Hash, HashesTheBytesInGuidOrderAndClearsTheTopBit) {
    // FNV-1a over 03 02 01 00 05 04 07 06 08 .. 0F, written out by hand.
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    uint32_t h = 0x811C9DC5u;
    // Unsigned arithmetic wraps modulo 2^32, which FNV-1a relies on.
    for (uint8_t b : order) h = (h ^ b) * 16777619u;
    EXPECT_EQ(ReaperVst3Hash("000102030405060708090A0B0C0D0E0F"), h & 0x7FFFFFFFu);
    EXPECT_EQ(ReaperVst3Hash(""), 0u);
    EXPECT_EQ(ReaperVst3Hash("1234"), 0u);
    // Every result is a non-negative signed 32-bit number.
    for (int i = 0; i < 256; ++i) {
        char text[33];
        // Since 13 is odd, 16 successive j values reach all 16 digits, and i shifts the starting
        // point: i = 0 begins 0, D, A, 7 and i = 1 begins 7, 4, 1.
        for (int j = 0; j < 32; ++j) text[j] = "0123456789ABCDEF"[(i * 7 + j * 13) % 16];
        text[32] = 0;
        EXPECT_LT(ReaperVst3Hash(text), 0x80000000u);
    }
}

TEST(PutBytes, LittleAndBigEndian) {
    std::vector<uint8_t> out;
    PutLE32(out, 0x01020304u);
    PutLE64(out, 0x0102030405060708ull);
    PutBE32(out, 0x01020304u);
    // All three calls append to one vector, so the expected bytes are 4 + 8 + 4 in call order.
    EXPECT_EQ(out, Bytes({4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 1, 2, 3, 4}));
}

TEST(DisplayName, KindInstrumentNameAndVendor) {
    struct Row {
        const char* kind;
        bool instrument;
        const char* vendor;
        const char* expected;
    };
    const Row rows[] = {
        {"VST3", true, "Maker", "VST3i: Synth (Maker)"},
        {"VST3", false, "", "VST3: Synth"},
        {"CLAP", true, "", "CLAPi: Synth"},
        {"VST", false, "A (B)", "VST: Synth (A (B))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        PluginInfo info;
        info.name = "Synth";
        info.vendor = row.vendor;
        info.instrument = row.instrument;
        // An instrument gets an "i" straight after the kind, and an empty vendor drops the
        // parentheses too.
        EXPECT_EQ(DisplayName(info, row.kind), row.expected);
    }
}

TEST(AddBase64Lines, CutsAt128CharactersAndEachLineDecodesAlone) {
    std::vector<std::string> lines;
    AddBase64Lines(lines, {});
    EXPECT_TRUE(lines.empty());

    // 96 bytes are 32 groups of three, so they give exactly 128 characters and no empty second
    // line.
    AddBase64Lines(lines, std::vector<uint8_t>(96, 0x5A));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 128u);

    lines.clear();
    // One byte more than a full line holds: the 97th byte goes alone into a second line, as two
    // characters and "==".
    std::vector<uint8_t> bytes(97);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
    AddBase64Lines(lines, bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 128u);
    EXPECT_EQ(lines[1].size(), 4u);
    EXPECT_EQ(lines[1].substr(2), "==");
    std::vector<unsigned char> back;
    // Each line is decoded separately because padding may end any of them; the comparison below
    // holds only if Base64Decode appends to its output.
    for (const std::string& line : lines) Base64Decode(line, back);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), bytes);

    lines.clear();
    // Six bytes are two whole groups, hence eight characters without padding.
    AddBase64Lines(lines, std::vector<uint8_t>(kBlobTrailer, kBlobTrailer + 6));
    EXPECT_EQ(lines, std::vector<std::string>{"AAAQAAAA"});
}

TEST(Header, SixtyBytesWithPinsSizeAndFlag) {
    const std::vector<uint8_t> h = Header(1, kChunkStateMagic, 10, true);
    // ASSERT rather than EXPECT, since the iterator ranges below would leave the vector if it were
    // shorter.
    ASSERT_EQ(h.size(), kHeaderSize);
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 12),
              Bytes({0x01, 0, 0, 0, 0xEE, 0x5E, 0xED, 0xFE, 0x02, 0, 0, 0}));
    // The last twelve bytes start at offset 48: the size 10, then the flag at 52, then four zero
    // bytes, each little-endian.
    EXPECT_EQ(std::vector<uint8_t>(h.end() - 12, h.end()),
              Bytes({0x0A, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}));
    // Pins: two in (masks 1 and 2), two out (masks 1 and 2).
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 12, h.begin() + 48),
              Bytes({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0,
                     0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    // An id with four different bytes shows the byte order, which the id 1 above shows less fully.
    const std::vector<uint8_t> list = Header(0x12345678u, kParamListMagic, 0, false);
    EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + 8),
              Bytes({0x78, 0x56, 0x34, 0x12, 0xEF, 0x5E, 0xED, 0xFE}));
    // Offset 52 is the flag's low byte, 1 in the first header and 0 here because false was passed.
    EXPECT_EQ(list[52], 0);
}

}  // namespace
}  // namespace dawp
