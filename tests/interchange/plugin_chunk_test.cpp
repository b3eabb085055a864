// Plug-in chunks from state files: real presets from other programs, the
// cases of each format, and crafted headers whose offsets and sizes would
// wrap around or point far outside the file.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.h"
#include "interchange/plugin_chunk.h"
#include "interchange/zip_fixture.h"

namespace dawp {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads four bytes from offset `at`, lowest first, so EF 5E ED FE gives 0xFEED5EEF. Nothing checks
// the range: the caller must know that at + 4 bytes exist. Each byte is widened to uint32_t before
// its shift, since a byte of 0x80 or more moved up 24 bits would not fit a signed int.
uint32_t LE32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Appends to the end of b, so the order of calls is the layout of the file or payload being built.
// 0xDEADBEEF becomes EF BE AD DE.
void LE32To(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void LE64To(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Counts the shift down from 24 to 0, which puts the highest byte first: 15 becomes 00 00 00 0F.
// The .fxp fields and the length in the CLAP header are written this way, while .vstpreset fields
// go through the little-endian writers.
void BE32To(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
void Text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Copies without clamping, so at + size must not pass the end of b. A size of 0 gives an empty
// result, which the preset rows without a controller state rely on.
Bytes Slice(const Bytes& b, size_t at, size_t size) {
    return Bytes(b.begin() + long(at), b.begin() + long(at + size));
}

// The blob of a chunk, decoded line by line as the host does. `lines` are
// the chunk's lines; the head line and the closing ">" are left out.
struct Blob {
    // A 60-byte header, then size() bytes of payload, then the trailer. The accessors read at
    // fixed offsets and need the whole header to be there.
    Bytes bytes;
    uint32_t identifier() const { return LE32(bytes, 0); }
    uint32_t magic() const { return LE32(bytes, 4); }
    uint32_t size() const { return LE32(bytes, 48); }
    uint32_t flag() const { return LE32(bytes, 52); }
    Bytes payload() const { return Slice(bytes, 60, size()); }
    // Takes whatever follows the declared payload, so a size word that disagrees with the bytes
    // written shows up as a trailer different from kTrailer.
    Bytes trailer() const { return Bytes(bytes.begin() + 60 + long(size()), bytes.end()); }
};

Blob Decode(const std::vector<std::string>& lines) {
    Blob blob;
    std::vector<unsigned char> out;
    // Starts after the head line and stops before the closing line. Writing the bound as i + 1 <
    // size() keeps an empty list from wrapping the unsigned size around. With head and ">" alone
    // the loop does not run and the blob stays empty.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        // 128 Base64 characters carry at most 96 bytes, so a longer part has to be spread over
        // several lines.
        EXPECT_LE(lines[i].size(), 128u);
        // Each line by itself, as the host decodes them (and without Base64Decode
        // reserving the growing whole once per line).
        std::vector<unsigned char> line;
        Base64Decode(lines[i], line);
        out.insert(out.end(), line.begin(), line.end());
    }
    blob.bytes.assign(out.begin(), out.end());
    return blob;
}

// Checks the header words every blob shares: pins and the zero word.
void ExpectPins(const Blob& blob) {
    // Stops here on a short blob, before the reads below would run past its end.
    ASSERT_GE(blob.bytes.size(), 60u);
    // Ten words from offset 8 to 47: the last one, i = 9, sits at 44, just ahead of the size word
    // at 48. The same five words appear twice, once for each direction.
    const uint32_t words[] = {2, 1, 0, 2, 0, 2, 1, 0, 2, 0};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(LE32(blob.bytes, 8 + 4 * i), words[i]) << i;
    EXPECT_EQ(LE32(blob.bytes, 56), 0u);
}

const Bytes kTrailer = {0, 0, 0x10, 0, 0, 0};

// Vendor and instrument flag both shape the head line: "Synth" with vendor "Maker" and the flag
// set is written "VST3i: Synth (Maker)", while "P" with the defaults is written "VST3: P".
PluginInfo Info(int format, const std::string& name, const std::string& id,
                const std::string& vendor = "", bool instrument = false) {
    PluginInfo info;
    info.format = format;
    info.name = name;
    info.id = id;
    info.vendor = vendor;
    info.instrument = instrument;
    return info;
}

// ---- Real presets -------------------------------------------------------------------------------

TEST(PluginChunkCorpus, Vst2ProgramAndBankFilesCarryTheirChunkBytes) {
    struct Row {
        const char* file;
        const char* id;  // the device's deviceID; "" takes the file's
        uint32_t expectedId;
        size_t chunkAt, chunkSize;  // where the file holds the chunk
    };
    // The chunk offsets follow from the layouts. A program has its 56-byte header and a 4-byte
    // size, so its chunk starts at 60; a bank has 100 more bytes before the size, so its chunk
    // starts at 160.
    const Row rows[] = {
        {"demberto-fxp_serum_init.fxp", "", 1483109208u, 60, 6299},
        {"bitwig-export_VirtualCZ_bank.fxb", "1986230833", 1986230833u, 160, 349729},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Bytes file = vbtest::ReadBytes(std::string(VB_CORPUS_DIR) + "/presets/" + row.file);
        // The chunk must run exactly to the end of the file, which confirms the row's offset and
        // size before they are used to cut out the expected payload.
        ASSERT_EQ(file.size(), row.chunkAt + row.chunkSize);
        const PluginInfo info = Info(kPluginVst2, "Plug", row.id);
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(BuildPluginChunk(info, file, lines, error));
        EXPECT_EQ(error, "");
        ASSERT_GE(lines.size(), 3u);
        // rfind with position 0 can match at the start alone, so this tests for a prefix. It ends
        // with 565354, the hex of "VST"; the digits after it depend on the id and name, and
        // Vst2Cases compares those in full.
        EXPECT_EQ(
            lines.front().rfind(
                "<VST \"VST: Plug\" \"\" 0 \"\" " + std::to_string(row.expectedId) + "<565354", 0),
            0u)
            << lines.front();
        EXPECT_EQ(lines.back(), ">");
        const Blob blob = Decode(lines);
        ExpectPins(blob);
        EXPECT_EQ(blob.identifier(), row.expectedId);
        EXPECT_EQ(blob.magic(), 0xFEED5EEEu);
        EXPECT_EQ(blob.flag(), 1u);
        EXPECT_EQ(blob.size(), row.chunkSize);
        EXPECT_TRUE(blob.payload() == Slice(file, row.chunkAt, row.chunkSize));
        EXPECT_EQ(blob.trailer(), kTrailer);
    }
}

TEST(PluginChunkCorpus, Vst2ProgramWithAnEmptyChunkGivesThePlugInWithoutState) {
    // DawVert wrote Vital's program as an FPCh with a chunk size of 0.
    const Bytes file = vbtest::ReadBytes(std::string(VB_CORPUS_DIR) +
                                         "/presets/dawvert-36419bb_vital-fpch-empty-chunk.fxp");
    // 56 bytes of header and the 4-byte chunk size, with nothing behind them.
    ASSERT_EQ(file.size(), 60u);
    const PluginInfo info = Info(kPluginVst2, "Vital", "1449751649");
    std::vector<std::string> lines;
    std::string error;
    // A declared size of 0 is no error: the call succeeds, the error stays empty and the chunk is
    // just its head and closing line. A size larger than the remaining bytes is reported as
    // truncated instead, as Vst2Cases shows.
    ASSERT_TRUE(BuildPluginChunk(info, file, lines, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "<VST \"VST: Vital\" \"\" 0 \"\" 1449751649<56535456697461766974616C00000000> \"\"",
            ">"}));
}

TEST(PluginChunkCorpus, Vst3PresetsCarryComponentAndControllerStates) {
    struct Row {
        const char* file;
        const char* id;  // "" takes the file's class id
        const char* classId;
        size_t compAt, compSize;
        size_t contAt, contSize;
    };
    // Component data starts at 48, right after the preset header, and an empty controller entry
    // points just behind it: 48 + 3509 = 3557 and 48 + 7756 = 7804. The row without a controller
    // entry has 0 for both fields, which makes its expected slice empty.
    const Row rows[] = {
        // Comp and an empty Cont.
        {"synthai_serum-wrapped_lala.vstpreset", "", "56535458667358736572756D00000000", 48, 3509,
         3557, 0},
        // Only Comp.
        {"pedalboard_CHOWTapeModel.vst3.vstpreset", "abcdef019182faeb43686f774a646f78",
         "ABCDEF019182FAEB43686F774A646F78", 48, 1624, 0, 0},
        // Comp, an empty Cont and an Info entry, which is no state.
        {"vst3host-unknown_vepro-event_comp-cont0-info.vstpreset", "",
         "AE6C5A1D474345A684AFE06B58D6AEBF", 48, 7756, 7804, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Bytes file = vbtest::ReadBytes(std::string(VB_CORPUS_DIR) + "/presets/" + row.file);
        // An empty state is valid input that yields a chunk without a blob, so the test makes sure
        // here that it has a preset to work on.
        ASSERT_FALSE(file.empty());
        const PluginInfo info = Info(kPluginVst3, "Synth", row.id, "Maker", true);
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(BuildPluginChunk(info, file, lines, error));
        EXPECT_EQ(error, "");
        // The hash is taken from the upper-case class id even where the row passes it in lower
        // case. The head line and the blob's identifier must both carry this same number.
        const uint32_t hash = ReaperVst3Hash(row.classId);
        EXPECT_EQ(lines.front(), "<VST \"VST3i: Synth (Maker)\" \"\" 0 \"\" " +
                                     std::to_string(hash) + "{" + row.classId + "} \"\"");
        EXPECT_EQ(lines.back(), ">");
        const Blob blob = Decode(lines);
        ExpectPins(blob);
        EXPECT_EQ(blob.identifier(), hash);
        EXPECT_EQ(blob.magic(), 0xFEED5EEEu);
        EXPECT_EQ(blob.flag(), 1u);
        // The payload is two parts, each with 8 bytes (size and one more word) ahead of its data,
        // hence 16 + compSize + contSize. This has to hold before the checks below, which index
        // into the payload with the row's sizes.
        ASSERT_EQ(blob.size(), 16 + row.compSize + row.contSize);
        const Bytes payload = blob.payload();
        EXPECT_EQ(LE32(payload, 0), row.compSize);
        EXPECT_EQ(LE32(payload, 4), 1u);
        EXPECT_TRUE(Slice(payload, 8, row.compSize) == Slice(file, row.compAt, row.compSize));
        // The controller part starts at 8 + compSize. With a component of 3509 bytes its size word
        // is at 3517, its zero word at 3521 and its data would start at 3525. The two words are
        // present even when the controller state is empty.
        EXPECT_EQ(LE32(payload, 8 + row.compSize), row.contSize);
        EXPECT_EQ(LE32(payload, 12 + row.compSize), 0u);
        EXPECT_TRUE(Slice(payload, 16 + row.compSize, row.contSize) ==
                    Slice(file, row.contAt, row.contSize));
        EXPECT_EQ(blob.trailer(), kTrailer);
    }
}

// ---- Hand-made state files ----------------------------------------------------------------------

struct Entry {
    // Must be four characters, as it is written without padding. An entry then takes 20 bytes:
    // tag, 64-bit offset and 64-bit size. Offsets count from the start of the file, not from the
    // body.
    std::string tag;
    uint64_t offset;
    uint64_t size;
};

// A .vstpreset: header, the given body from offset 48, then a list at `list`
// (appended at the end of the body when `list` is 0 and entries are given).
Bytes VstPreset(const std::string& classId, const Bytes& body, const std::vector<Entry>& entries,
                uint64_t listOffset, uint32_t count) {
    // The header is 4 + 4 + 32 + 8 = 48 bytes, provided classId has 32 characters; another length
    // would shift the body and every offset in the entries. listOffset is written exactly as
    // passed while the list itself goes right behind the body, so a well-formed file needs 48 +
    // body.size(): 56 for a body of 8 bytes.
    Bytes b;
    Text(b, "VST3");
    LE32To(b, 1);
    Text(b, classId);
    LE64To(b, listOffset);
    b.insert(b.end(), body.begin(), body.end());
    // With no entries and a count of 0 no list is written at all. The count is independent of the
    // entries, so a test can declare more of them than the file holds, or a list with none.
    if (!entries.empty() || count) {
        Text(b, "List");
        LE32To(b, count);
        for (const Entry& e : entries) {
            Text(b, e.tag);
            LE64To(b, e.offset);
            LE64To(b, e.size);
        }
    }
    return b;
}

// Exactly 32 characters, to fill the header's class id field. The upper-case letters matter to the
// case that passes the same id in lower case.
const char kClass[] = "000102030405060708090A0B0C0D0E0F";

// An .fxp/.fxb: magic, size, kind, version, id, version, count, 28-byte name,
// then the body.
Bytes Fxp(const std::string& kind, uint32_t id, uint32_t count, const Bytes& body) {
    Bytes b;
    Text(b, "CcnK");
    // The size field leaves out the magic and itself: the file has 56 + body bytes, and 8 less
    // than that is 48 + body.
    BE32To(b, uint32_t(48 + body.size()));
    Text(b, kind);
    BE32To(b, 1);
    BE32To(b, id);
    BE32To(b, 1);
    BE32To(b, count);
    // Seven 4-byte fields make 28 bytes so far; padding to 56 adds the 28-byte name as zeros. The
    // body therefore starts at 56, as long as kind has four characters.
    b.resize(56, 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The declared size is separate from the bytes, so a case can make them disagree: SizedChunk(4,
// chunk) announces 4 bytes and supplies 3.
Bytes SizedChunk(uint32_t size, const Bytes& bytes) {
    Bytes b;
    BE32To(b, size);
    b.insert(b.end(), bytes.begin(), bytes.end());
    return b;
}

struct Case {
    const char* what;
    // In the tables 0 stands for VST2 and 1 for VST3.
    int format;
    std::string id;
    std::string name;
    Bytes state;
    // Independent of error: true together with an error text means that the plug-in is still
    // written, but without its state. False means that no chunk is written.
    bool ok;
    std::string error;
    std::string head;  // the first line; "" = not checked
    bool hasBlob;      // lines between head and ">"
    uint32_t magic;    // when hasBlob
    Bytes payload;     // when hasBlob
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PluginInfo info = Info(c.format, c.name, c.id);
        // A line already in the list shows that the builder appends to it, and that a failing call
        // leaves it as it was.
        std::vector<std::string> lines = {"before"};
        std::string error;
        EXPECT_EQ(BuildPluginChunk(info, c.state, lines, error), c.ok);
        EXPECT_EQ(error, c.error);
        if (!c.ok) {
            EXPECT_EQ(lines, std::vector<std::string>{"before"});
            continue;
        }
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "before");
        // Decode skips the first line as the head, so the extra line must go before it is called.
        lines.erase(lines.begin());
        if (!c.head.empty()) {
            EXPECT_EQ(lines.front(), c.head);
        }
        EXPECT_EQ(lines.back(), ">");
        if (!c.hasBlob) {
            EXPECT_EQ(lines.size(), 2u);
            continue;
        }
        const Blob blob = Decode(lines);
        ExpectPins(blob);
        EXPECT_EQ(blob.magic(), c.magic);
        // The flag follows the kind of payload: 1 for an opaque chunk (magic 0xFEED5EEE), 0 for a
        // parameter list (0xFEED5EEF).
        EXPECT_EQ(blob.flag(), c.magic == 0xFEED5EEEu ? 1u : 0u);
        EXPECT_EQ(blob.payload(), c.payload);
        EXPECT_EQ(blob.trailer(), kTrailer);
    }
}

// Builds the expected payload with the test's own writers. The controller part is written even
// when cont is empty, so a 5-byte component alone gives 8 + 5 + 8 = 21 bytes.
Bytes Vst3Payload(const Bytes& comp, const Bytes& cont) {
    Bytes p;
    LE32To(p, uint32_t(comp.size()));
    LE32To(p, 1);
    p.insert(p.end(), comp.begin(), comp.end());
    LE32To(p, uint32_t(cont.size()));
    LE32To(p, 0);
    p.insert(p.end(), cont.begin(), cont.end());
    return p;
}

TEST(PluginChunk, Vst3Cases) {
    const Bytes comp = {1, 2, 3, 4, 5};
    const Bytes cont = {9, 8, 7};
    // The 8 bytes fill file offsets 48 to 55: the component is 48 to 52, the controller 53 to 55,
    // and the list begins at 56.
    Bytes both = comp;
    both.insert(both.end(), cont.begin(), cont.end());
    const std::string head = "<VST \"VST3: P\" \"\" 0 \"\" " +
                             std::to_string(ReaperVst3Hash(kClass)) + "{" + kClass + "} \"\"";
    // Overlap is decided to the byte. A Cont of 4 bytes at 52 shares byte 52 with a Comp covering
    // 48 to 52 and is dropped, while a Cont covering 48 to 50 just touches a Comp that starts at
    // 51 and is kept. An unreadable preset costs only the state as long as the device gives a
    // class id; without one there is no plug-in to name, and the call fails.
    const std::vector<Case> cases = {
        {"Comp and Cont", 1, kClass, "P",
         VstPreset(kClass, both, {{"Comp", 48, 5}, {"Cont", 53, 3}}, 56, 2), true, "", head, true,
         0xFEED5EEEu, Vst3Payload(comp, cont)},
        {"only Comp: empty controller", 1, kClass, "P",
         VstPreset(kClass, comp, {{"Comp", 48, 5}}, 53, 1), true, "", head, true, 0xFEED5EEEu,
         Vst3Payload(comp, {})},
        {"list offset 0: the component is everything after the header", 1, kClass, "P",
         VstPreset(kClass, comp, {}, 0, 0), true, "", head, true, 0xFEED5EEEu,
         Vst3Payload(comp, {})},
        // The controller and component states are distinct bytes of the file: a Cont range that
        // shares any byte with the component's is no controller state.
        {"no Comp entry: the bytes up to the list, a Cont inside them is no controller", 1, kClass,
         "P", VstPreset(kClass, both, {{"Cont", 53, 3}}, 56, 1), true, "", head, true, 0xFEED5EEEu,
         Vst3Payload(both, {})},
        {"Comp and Cont naming the same bytes: no controller", 1, kClass, "P",
         VstPreset(kClass, both, {{"Comp", 48, 8}, {"Cont", 48, 8}}, 56, 2), true, "", head, true,
         0xFEED5EEEu, Vst3Payload(both, {})},
        {"Cont sharing the component's last byte: no controller", 1, kClass, "P",
         VstPreset(kClass, both, {{"Comp", 48, 5}, {"Cont", 52, 4}}, 56, 2), true, "", head, true,
         0xFEED5EEEu, Vst3Payload(comp, {})},
        {"Cont before Comp, touching it: both kept", 1, kClass, "P",
         VstPreset(kClass, both, {{"Comp", 51, 5}, {"Cont", 48, 3}}, 56, 2), true, "", head, true,
         0xFEED5EEEu, Vst3Payload(Slice(both, 3, 5), Slice(both, 0, 3))},
        {"class id from the file", 1, "", "P", VstPreset(kClass, comp, {{"Comp", 48, 5}}, 53, 1),
         true, "", head, true, 0xFEED5EEEu, Vst3Payload(comp, {})},
        {"lower-case class id is written upper-case",
         1,
         "{00010203-0405-0607-0809-0a0b0c0d0e0f}",
         "P",
         {},
         true,
         "",
         "<VST \"VST3: P\" \"\" 0 \"\" " + std::to_string(ReaperVst3Hash(kClass)) +
             "{{00010203-0405-0607-0809-0A0B0C0D0E0F}} \"\"",
         false,
         0,
         {}},
        {"no state at all", 1, kClass, "P", {}, true, "", head, false, 0, {}},
        {"not a preset",
         1,
         kClass,
         "P",
         Bytes(60, 'x'),
         true,
         "not a .vstpreset file",
         head,
         false,
         0,
         {}},
        {"47 bytes",
         1,
         kClass,
         "P",
         Slice(VstPreset(kClass, {}, {}, 0, 0), 0, 47),
         true,
         "not a .vstpreset file",
         head,
         false,
         0,
         {}},
        {"no class id anywhere",
         1,
         "",
         "P",
         {},
         false,
         "missing or invalid VST3 class id",
         "",
         false,
         0,
         {}},
        {"not a preset and no class id",
         1,
         "",
         "P",
         Bytes(60, 'x'),
         false,
         "missing or invalid VST3 class id",
         "",
         false,
         0,
         {}},
        {"the file's class id is no class id",
         1,
         "",
         "P",
         VstPreset("not hex digits at all, not them.", comp, {}, 0, 0),
         false,
         "missing or invalid VST3 class id",
         "",
         false,
         0,
         {}},
    };
    RunCases(cases);
}

TEST(PluginChunk, Vst2Cases) {
    const Bytes chunk = {0xC0, 0xFF, 0xEE};
    // A parameter list opens with two fixed words, followed by the values. The file has the floats
    // big-endian and the payload little-endian: 1.0 (0x3F800000) is read as 3F 80 00 00 and
    // written as 00 00 80 3F. Three floats make 8 + 12 = 20 bytes.
    Bytes paramList;
    LE32To(paramList, 0xDEADBEEFu);
    LE32To(paramList, 0xDEADF00Du);
    Bytes params;  // three floats, big-endian in the file
    const uint32_t floats[] = {0x3F800000u, 0x3F000000u, 0x00000000u};
    for (uint32_t f : floats) {
        BE32To(params, f);
        LE32To(paramList, f);
    }
    Bytes bank(100, 0);  // the bank's 100 further header bytes before its chunk size
    const Bytes bankBody = [&] {
        Bytes b = bank;
        Bytes sized = SizedChunk(3, chunk);
        b.insert(b.end(), sized.begin(), sized.end());
        return b;
    }();
    // The hex text is 16 bytes: "VST", the id as four bytes (1234 is 000004D2), then the name in
    // lower case, cut or zero-padded to 9 bytes.
    const std::string reverbHead =
        "<VST \"VST: Reverb\" \"\" 0 \"\" 1234<565354000004D2726576657262000000> \"\"";
    // The short files test different limits. 27 bytes end inside the count field, the last before
    // the name, and are not taken as a preset at all. 40 bytes have a readable kind but end inside
    // the name, and are reported as an unsupported kind. An id of "abc" counts as no id, and so
    // does a 0 in the file, so together they make the call fail.
    const std::vector<Case> cases = {
        {"program chunk", 0, "1234", "Reverb", Fxp("FPCh", 1234, 1, SizedChunk(3, chunk)), true, "",
         reverbHead, true, 0xFEED5EEEu, chunk},
        {"bank chunk", 0, "1234", "Reverb", Fxp("FBCh", 1234, 1, bankBody), true, "", reverbHead,
         true, 0xFEED5EEEu, chunk},
        {"parameters: 10 declared, 3 present", 0, "1234", "Reverb", Fxp("FxCk", 1234, 10, params),
         true, "", reverbHead, true, 0xFEED5EEFu, paramList},
        {"id 0 takes the file's", 0, "0", "Reverb", Fxp("FPCh", 1234, 1, SizedChunk(3, chunk)),
         true, "", reverbHead, true, 0xFEED5EEEu, chunk},
        {"empty id takes the file's", 0, "", "Reverb", Fxp("FPCh", 1234, 1, SizedChunk(3, chunk)),
         true, "", reverbHead, true, 0xFEED5EEEu, chunk},
        {"the device's id wins over the file's", 0, "1234", "Reverb",
         Fxp("FPCh", 99, 1, SizedChunk(3, chunk)), true, "", reverbHead, true, 0xFEED5EEEu, chunk},
        {"no state", 0, "1234", "Reverb", {}, true, "", reverbHead, false, 0, {}},
        {"no id and no state",
         0,
         "",
         "Reverb",
         {},
         false,
         "missing VST2 plug-in id",
         "",
         false,
         0,
         {}},
        {"no id anywhere",
         0,
         "abc",
         "Reverb",
         Fxp("FPCh", 0, 1, SizedChunk(3, chunk)),
         false,
         "missing VST2 plug-in id",
         "",
         false,
         0,
         {}},
        {"not an fxp",
         0,
         "1234",
         "Reverb",
         Bytes(64, 'x'),
         true,
         "not an .fxp/.fxb file",
         reverbHead,
         false,
         0,
         {}},
        {"27 bytes",
         0,
         "1234",
         "Reverb",
         Slice(Fxp("FPCh", 1, 1, {}), 0, 27),
         true,
         "not an .fxp/.fxb file",
         reverbHead,
         false,
         0,
         {}},
        {"40-byte FPCh",
         0,
         "1234",
         "Reverb",
         Slice(Fxp("FPCh", 1, 1, {}), 0, 40),
         true,
         "unsupported VST2 preset kind 'FPCh'",
         reverbHead,
         false,
         0,
         {}},
        {"unknown kind",
         0,
         "1234",
         "Reverb",
         Fxp("FxBk", 1, 1, Bytes(8, 0)),
         true,
         "unsupported VST2 preset kind 'FxBk'",
         reverbHead,
         false,
         0,
         {}},
        {"chunk larger than the file",
         0,
         "1234",
         "Reverb",
         Fxp("FPCh", 1234, 1, SizedChunk(4, chunk)),
         true,
         "truncated VST2 preset",
         reverbHead,
         false,
         0,
         {}},
        {"long name is cut to 16 bytes",
         0,
         "1179726704",
         "FabFilter Pro-Q 3",
         {},
         true,
         "",
         // As REAPER itself wrote it.
         "<VST \"VST: FabFilter Pro-Q 3\" \"\" 0 \"\" 1179726704<5653544651337066616266696C746572> "
         "\"\"",
         false,
         0,
         {}},
    };
    RunCases(cases);
}

TEST(PluginChunk, ClapCases) {
    const Bytes raw = {'s', 't', 'a', 't', 'e'};
    Bytes wrapped;
    // The wrapper is "clap", a big-endian length and the plug-in id, then the state. The length's
    // low byte is at offset 7, the id starts at 8, and the header ends at 4 + 4 + 15 = 23; the
    // variants below rely on these positions.
    Text(wrapped, "clap");
    BE32To(wrapped, 15);
    Text(wrapped, "com.maker.synth");
    wrapped.insert(wrapped.end(), raw.begin(), raw.end());
    Bytes otherId = wrapped;
    otherId[8] = 'x';  // "xom.maker.synth": not this plug-in's header
    Bytes longer = wrapped;
    longer[7] = 16;  // the length does not match the id
    Bytes onlyHeader(wrapped.begin(), wrapped.begin() + 23);

    const std::string head = "<CLAP \"CLAPi: Synth (Maker)\" \"com.maker.synth\" \"\"";
    struct Row {
        const char* what;
        std::string id;
        Bytes state;
        bool ok;
        std::string error;
        Bytes expected;  // decoded STATE bytes; empty: no STATE block
    };
    // The header is stripped when its length and id both match the plug-in. Otherwise the bytes
    // count as the plug-in's own state and are kept whole, with no error. A state with nothing
    // left after stripping is treated like an empty one.
    const Row rows[] = {
        {"raw state", "com.maker.synth", raw, true, "", raw},
        {"wrapped state: header dropped", "com.maker.synth", wrapped, true, "", raw},
        {"header of another plug-in: kept whole", "com.maker.synth", otherId, true, "", otherId},
        {"length that does not match: kept whole", "com.maker.synth", longer, true, "", longer},
        {"header and nothing after it", "com.maker.synth", onlyHeader, true, "", {}},
        {"empty state: no STATE block", "com.maker.synth", {}, true, "", {}},
        {"no id", "", raw, false, "missing CLAP id", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PluginInfo info = Info(kPluginClap, "Synth", row.id, "Maker", true);
        std::vector<std::string> lines;
        std::string error;
        EXPECT_EQ(BuildPluginChunk(info, row.state, lines, error), row.ok);
        EXPECT_EQ(error, row.error);
        if (!row.ok) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), head);
        if (row.expected.empty()) {
            EXPECT_EQ(lines.size(), 2u);
        } else {
            // The fewest lines with a state: the head, "<STATE", one line of Base64 and two
            // closing lines.
            ASSERT_GE(lines.size(), 5u);
            EXPECT_EQ(lines[1], "<STATE");
            EXPECT_EQ(lines[lines.size() - 2], ">");
            std::vector<unsigned char> out;
            // Skips the head and "<STATE" in front and both closing lines at the end. Base64Decode
            // appends to out, so the lines join up in order.
            for (size_t i = 2; i + 2 < lines.size(); ++i) Base64Decode(lines[i], out);
            EXPECT_EQ(Bytes(out.begin(), out.end()), row.expected);
        }
        EXPECT_EQ(lines.back(), ">");
    }
}

TEST(PluginChunk, UnknownFormatWritesNothingAndKeepsTheError) {
    PluginInfo info;
    info.format = 3;
    info.id = "x";
    std::vector<std::string> lines;
    // Starts with text in it to show that this path returns false without touching the string. A
    // caller cannot take a changed error as the sign of failure.
    std::string error = "earlier";
    EXPECT_FALSE(BuildPluginChunk(info, {1, 2, 3}, lines, error));
    EXPECT_EQ(error, "earlier");
    EXPECT_TRUE(lines.empty());
}

// ---- Crafted headers ----------------------------------------------------------------------------

// Offsets and sizes at their largest: sums of them wrap around in 64 bits, so
// every bound must hold by subtraction. Each file is small; whatever it
// declares, the chunk never holds more than the file's own bytes.
TEST(PluginChunk, CraftedHeadersWithMaximalFieldsStayInsideTheFile) {
    const uint64_t kMax64 = ~uint64_t(0);
    // With these 32 bytes a list starts at 48 + 32 = 80 and takes 8 bytes plus 20 per entry. Two
    // entries make a file of exactly 128 bytes, the size that the whole-file row names.
    const Bytes body(32, 0x42);
    struct Row {
        const char* what;
        int format;
        Bytes state;
        std::string error;
        // An upper limit, not the exact size: for VST3 the 16 bytes of part headers plus the file
        // bytes that could be taken as state, for parameters the 8 opening bytes plus the values
        // present.
        size_t payloadAtMost;  // 0: no state in the chunk
    };
    // The values are chosen so that a plain sum would look harmless. Offset 64 with size 2^64 - 61
    // adds up to 3, and offset 2^64 - 1 with size 2 adds up to 1, both well inside the file.
    const Row rows[] = {
        {"list offset 2^64-8 (offset + 8 wraps to 0)", 1,
         VstPreset(kClass, body, {{"Comp", 48, 4}}, kMax64 - 7, 1), "", 16 + 32 + 40},
        {"list offset 2^64-1", 1, VstPreset(kClass, body, {}, kMax64, 1), "", 16 + 32 + 8},
        {"list offset 7 bytes before the end", 1, VstPreset(kClass, Bytes(7, 1), {}, 48, 0), "",
         16 + 7},
        {"entry offset 2^64-1", 1,
         VstPreset(kClass, body, {{"Comp", kMax64, 2}, {"Cont", kMax64 - 1, 2}}, 80, 2), "",
         16 + 32},
        {"entry size 2^64-1", 1,
         VstPreset(kClass, body, {{"Comp", 48, kMax64}, {"Cont", 50, kMax64 - 1}}, 80, 2), "",
         16 + 32},
        {"entry offset + size wraps to a small number", 1,
         VstPreset(kClass, body, {{"Comp", 64, kMax64 - 60}}, 80, 1), "", 16 + 32},
        {"Comp and Cont both naming the whole file", 1,
         VstPreset(kClass, body, {{"Comp", 0, 128}, {"Cont", 0, 128}}, 80, 2), "", 16 + 128},
        {"many Cont entries inside the default component range", 1,
         VstPreset(kClass, body, std::vector<Entry>(8, Entry{"Cont", 48, 32}), 80, 8), "", 16 + 32},
        {"entry count 2^32-1 with one entry", 1,
         VstPreset(kClass, body, {{"Comp", 48, 32}}, 80, 0xFFFFFFFFu), "", 16 + 32},
        {"program chunk size 2^32-1", 0, Fxp("FPCh", 7, 1, SizedChunk(0xFFFFFFFFu, body)),
         "truncated VST2 preset", 0},
        {"bank chunk size 2^32-1", 0,
         Fxp("FBCh", 7, 1,
             [&] {
                 // The 100 header bytes of a bank put the oversized size field where a bank's
                 // chunk size is read, at 56 + 100 = 156.
                 Bytes b(100, 0);
                 Bytes s = SizedChunk(0xFFFFFFFFu, body);
                 b.insert(b.end(), s.begin(), s.end());
                 return b;
             }()),
         "truncated VST2 preset", 0},
        {"parameter count 2^32-1 with 8 present", 0, Fxp("FxCk", 7, 0xFFFFFFFFu, body), "", 8 + 32},
        {"parameter count 2^32-1 with none present", 0, Fxp("FxCk", 7, 0xFFFFFFFFu, {}), "", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The id always comes from the device, so the call succeeds for each row, even where the
        // state is rejected with an error.
        const PluginInfo info = Info(row.format, "P", row.format == 1 ? kClass : "7");
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(BuildPluginChunk(info, row.state, lines, error));
        EXPECT_EQ(error, row.error);
        if (row.payloadAtMost == 0) {
            EXPECT_EQ(lines.size(), 2u);
            continue;
        }
        const Blob blob = Decode(lines);
        ExpectPins(blob);
        EXPECT_LE(blob.size(), row.payloadAtMost);
        // Header, declared payload and 6-byte trailer must account for every decoded byte, so the
        // size word cannot promise more than the blob holds.
        EXPECT_EQ(blob.bytes.size(), 60 + blob.size() + 6);
    }
}

}  // namespace
}  // namespace dawp
