// State files from REAPER plug-in chunks: the display name split into name, vendor and
// instrument flag; the results and texts for blocks that cannot be read; and the bytes of the
// .fxp, .vstpreset and .clap-preset files built from the host's state blob.

#include "interchange/plugin_state_file.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/rpp.h"
#include "interchange/plugin_blob_fixture.h"
#include "interchange/plugin_chunk.h"
#include "interchange/plugin_state.h"
#include "interchange/zip_fixture.h"

namespace dawp {
namespace {

using Bytes = std::vector<uint8_t>;

// The same 32 characters serve twice: between the braces of the plug-in line's id token and as
// plain text in the .vstpreset header. The length matters, because 4 + 4 + 32 + 8 bytes make the
// 48-byte header that the expected offsets start from.
const char kClassId[] = "5653545344656C237473746572656F20";

// The length comes from strlen, so the terminating zero is not part of the result and text with an
// embedded zero would be cut there.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Joins the parts in argument order, so an expected file can be written down field by field in its
// byte layout.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// PutLE32 appends to a buffer; returning a fresh one lets a single number stand as a part inside
// Concat. The same goes for LE64 and BE32.
Bytes LE32(uint32_t v) {
    Bytes b;
    PutLE32(b, v);
    return b;
}
Bytes LE64(uint64_t v) {
    Bytes b;
    PutLE64(b, v);
    return b;
}
// The fields of an .fxp file are big-endian, while the words in the host's blob and in a
// .vstpreset are little-endian. A parameter therefore appears as LE32 in a payload and as BE32 in
// the expected file.
Bytes BE32(uint32_t v) {
    Bytes b;
    PutBE32(b, v);
    return b;
}

using blobfixture::BlobLines;

// Seven tokens, with the id in the sixth. The braces after the number carry the class id, which is
// what the VST3 tests expect back as the state's id.
std::vector<std::string> Vst3Head(const std::string& name, const std::string& classId = kClassId) {
    return {"VST", name, "x.vst3", "0", "", "1997878177{" + classId + "}", ""};
}

// Only the digits before '<' follow the id argument; the text inside the angle brackets stays the
// same. Tests that pass "77" or "9" thus depend on the reader taking the leading number.
std::vector<std::string> Vst2Head(const std::string& name, const std::string& id = "1234") {
    return {"VST", name, "x.so", "0", "", id + "<56535400000004D2726576657262000000>", ""};
}

// ok and error are independent: a block can be accepted while error says that its state was
// unreadable, so tests check both.
struct Result {
    bool ok = false;
    std::string error;
    ReaperPluginState state;
};

// Each call starts from a fresh Result, so no text or state bytes carry over between table rows.
// Leaving out the lines means a block without saved state.
Result Read(const std::vector<std::string>& tokens, const std::vector<std::string>& lines = {}) {
    Result r;
    r.ok = ReadReaperPlugin(tokens, lines, r.state, r.error);
    return r;
}

// The VST rows all use the VST3 head, whatever label the display name carries, because only the
// split of the name is under test here.
TEST(ReadReaperPlugin, DisplayNameGivesNameVendorAndInstrumentFlag) {
    struct Case {
        const char* kind;
        const char* token;
        const char* name;
        const char* vendor;
        bool instrument;
    };
    // Notes are dropped from the end first, then the last balanced group after a space becomes the
    // vendor. In "VST: Up (Co) (1->5ch) (x64)" the notes (x64) and (1->5ch) go, Co is the vendor
    // and Up the name. A note needs its number: (34ch) is dropped, but (ch) is kept as a vendor. A
    // group directly after the label stays the name, since nothing would be left in front of it.
    const Case cases[] = {
        {"VST", "VST3i: Synth (Maker)", "Synth", "Maker", true},
        {"VST", "VST3: #TStereo Delay (Tracktion)", "#TStereo Delay", "Tracktion", false},
        {"VST", "My Plug: v2", "My Plug: v2", "", false},  // ": " at index 7 is no label
        {"VST", "VST: (Word)", "(Word)", "", false},
        {"VST", "VST: Name(Maker)", "Name(Maker)", "", false},
        {"VST", "VST: Tool (a (b) c)", "Tool", "a (b) c", false},
        {"VST", "VST: Odd (a) b)", "Odd (a) b)", "", false},  // no '(' matches the final ')'
        {"VST", "VST: Plain", "Plain", "", false},
        // REAPER's notes on channel layout and bridging are not the vendor.
        {"VST", "VST: Synth (Maker) (x64)", "Synth", "Maker", false},
        {"VST", "VSTi: Absynth 5 (x86) (Native Instruments GmbH) (2->6ch)", "Absynth 5 (x86)",
         "Native Instruments GmbH", true},
        {"VST", "VST3: #TEqualiser (Tracktion) (mono)", "#TEqualiser", "Tracktion", false},
        {"VST", "VSTi: MT-PowerDrumKit (MANDA AUDIO) (16 out)", "MT-PowerDrumKit", "MANDA AUDIO",
         true},
        {"VST", "VST: Mixer (34ch)", "Mixer", "", false},
        {"VST", "VST: Up (Co) (1->5ch) (x64)", "Up", "Co", false},
        {"VST", "VST: Wide (Co) (stereo)", "Wide (Co)", "stereo", false},  // no layout note
        {"VST", "VST: Bare (ch)", "Bare", "ch", false},
        {"CLAP", "CLAPi: Synth (Maker)", "Synth", "Maker", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // A CLAP line has four tokens with the id in the third, so it cannot share the VST head.
        const Result r = std::string(c.kind) == "CLAP"
                             ? Read({"CLAP", c.token, "com.maker.synth", ""})
                             : Read(Vst3Head(c.token));
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.state.name, c.name);
        EXPECT_EQ(r.state.vendor, c.vendor);
        EXPECT_EQ(r.state.instrument, c.instrument);
    }
}

// Two outcomes are kept apart. A block whose type or id is unusable gives ok false; a block with a
// usable id but a damaged state gives ok true and a text in error. A block with no state lines at
// all is neither, and leaves error empty.
TEST(ReadReaperPlugin, BlocksThatCannotBeReadAndUnreadableStates) {
    std::vector<std::string> shortLines;
    AddBase64Lines(shortLines, Bytes(15, 1));  // fewer than 16 bytes
    std::vector<std::string> hugePins;
    {
        // Each pin takes an 8-byte mask, and only 40 bytes follow the count. Count times 8 in 32
        // bits would wrap to 0xFFFFFFF8, so the bounds check must hold for the largest count as
        // well.
        Bytes blob = Concat({LE32(1), LE32(kChunkStateMagic), LE32(0xFFFFFFFFu), Bytes(40, 0)});
        AddBase64Lines(hugePins, blob);
    }
    std::vector<std::string> hugeSize;
    {
        // Only 10 bytes follow a declared size of 0xFFFFFFF0. Adding as little as 16 to that size
        // in 32 bits wraps to 0, so a check built on such a sum would let it through.
        Bytes blob = Header(1, kChunkStateMagic, 0xFFFFFFF0u, true);
        blob.resize(blob.size() + 10);
        AddBase64Lines(hugeSize, blob);
    }
    std::vector<std::string> badMagic;
    {
        Bytes blob = Header(1, 0x12345678u, 0, true);
        AddBase64Lines(badMagic, blob);
    }
    struct Case {
        const char* what;
        std::vector<std::string> tokens;
        std::vector<std::string> lines;
        bool ok;
        const char* error;
        const char* name;  // the name is set even for a rejected block
    };
    // Order of the checks shows in the rows. Two tokens fail before the name is read, so the name
    // stays empty; later failures keep it. The 31-digit class id comes with a well-formed state,
    // so only the id can cause the rejection. In the component size row, 9 bytes are declared and
    // 8 follow the two leading words, which is one byte short.
    const Case cases[] = {
        {"two tokens", {"VST", "VST: A"}, {}, false, "incomplete plug-in line", ""},
        {"a JSFX", {"JS", "JS: x", ""}, {}, false, "unsupported plug-in type", "x"},
        {"VST with five tokens",
         {"VST", "VST: A", "a.so", "0", ""},
         {},
         false,
         "unsupported plug-in type",
         "A"},
        {"AU",
         {"AU", "AU: Verb (Apple)", "x", "0", "", "1", ""},
         {},
         false,
         "unsupported plug-in type",
         "Verb"},
        {"VST2 id that is no number",
         {"VST", "VST: A", "a.so", "0", "", "12ab", ""},
         {},
         false,
         "unrecognized plug-in id",
         "A"},
        {"VST3 class id of 31 digits", Vst3Head("VST3: A", "5653545344656C237473746572656F2"),
         BlobLines(1, kChunkStateMagic, Concat({LE32(0), LE32(1), LE32(0), LE32(0)})), false,
         "invalid VST3 class id", "A"},
        {"invalid class id replaces unreadable state", Vst3Head("VST3: A", "xyz"), shortLines,
         false, "invalid VST3 class id", "A"},
        {"CLAP without id",
         {"CLAP", "CLAP: Synth (Maker)", "", ""},
         {},
         false,
         "missing CLAP id",
         "Synth"},
        {"fewer than 16 bytes", Vst3Head("VST3: A"), shortLines, true, "unrecognized state data",
         "A"},
        {"pin count past the end", Vst3Head("VST3: A"), hugePins, true, "unrecognized state data",
         "A"},
        {"payload size past the end", Vst2Head("VST: A"), hugeSize, true, "unrecognized state data",
         "A"},
        {"unknown magic", Vst2Head("VST: A"), badMagic, true, "unrecognized state data", "A"},
        {"VST3 payload below 8 bytes", Vst3Head("VST3: A"),
         BlobLines(1, kChunkStateMagic, Bytes(7, 0)), true, "unrecognized VST3 state", "A"},
        {"VST3 component size past the end", Vst3Head("VST3: A"),
         BlobLines(1, kChunkStateMagic, Concat({LE32(9), LE32(1), Bytes(8, 0)})), true,
         "unrecognized VST3 state", "A"},
        {"VST3 without state lines", Vst3Head("VST3: A"), {}, true, "", "A"},
        {"VST2 without state lines", Vst2Head("VST: A"), {}, true, "", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Read(c.tokens, c.lines);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.state.name, c.name);
        // Holds for accepted rows too: an unreadable state must not leave a partly built file
        // behind for the caller to save.
        EXPECT_TRUE(r.state.stateFile.empty());
    }
}

TEST(ReadReaperPlugin, Vst2ChunkBecomesAProgramFile) {
    const Bytes chunk = Text("0123456789");
    const Result r =
        Read(Vst2Head("VSTi: Reverb (Maker)"), BlobLines(1234, kChunkStateMagic, chunk));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.state.format, kPluginVst2);
    EXPECT_EQ(r.state.id, "1234");
    EXPECT_EQ(r.state.extension, "fxp");
    // The size field leaves out the first 8 bytes of the file: 60 bytes of header plus 10 of chunk
    // make 70, and 70 - 8 = 62. The 28 zero bytes are the program name, which the host's blob does
    // not supply.
    const Bytes expected = Concat({Text("CcnK"), BE32(62), Text("FPCh"), BE32(1), BE32(1234),
                                   BE32(1), BE32(1), Bytes(28, 0), BE32(10), chunk});
    EXPECT_EQ(r.state.stateFile.size(), 70u);
    EXPECT_EQ(r.state.stateFile, expected);
}

TEST(ReadReaperPlugin, Vst2ParameterListWithOrWithoutPrefixWords) {
    // As floats these words are 1.0, 0.5 and 0.0. The bits stay the same on the way into the file;
    // only the byte order changes.
    const Bytes values = Concat({LE32(0x3F800000u), LE32(0x3F000000u), LE32(0)});
    const Bytes expected =
        Concat({Text("CcnK"), BE32(60), Text("FxCk"), BE32(1), BE32(77), BE32(1), BE32(3),
                Bytes(28, 0), BE32(0x3F800000u), BE32(0x3F000000u), BE32(0)});
    // Both prefix words must be dropped. Kept, they would turn the 20-byte payload into five
    // parameters instead of three and raise the size field, which is 68 - 8 = 60 for three.
    const Bytes prefixed = Concat({LE32(kParamListPrefix1), LE32(kParamListPrefix2), values});
    for (const Bytes& payload : {prefixed, values}) {
        SCOPED_TRACE(payload.size());
        const Result r = Read(Vst2Head("VST: P", "77"), BlobLines(77, kParamListMagic, payload));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.state.stateFile, expected);
    }
    // A trailing partial word is no parameter.
    Bytes ragged = values;
    // 13 bytes hold three whole words with one byte over, so the count and the size field must
    // match those of the clean list.
    ragged.push_back(0xFF);
    const Result r = Read(Vst2Head("VST: P", "77"), BlobLines(77, kParamListMagic, ragged));
    EXPECT_EQ(r.state.stateFile, expected);
}

TEST(ReadReaperPlugin, Vst2IdFromTheLeadingNumber) {
    // Digits only, or empty, are accepted as well as a '<' suffix.
    for (const char* token : {"4321", "", "4321<00>"}) {
        SCOPED_TRACE(token);
        const Result r = Read({"VST", "VST: A", "a.so", "0", "", token, ""});
        EXPECT_TRUE(r.ok);
        // An empty token is accepted and reads as id 0, whereas "12ab" is rejected in the table of
        // unreadable blocks.
        EXPECT_EQ(r.state.id, token[0] == '\0' ? "0" : "4321");
    }
}

TEST(ReadReaperPlugin, Vst3PayloadBecomesAPresetWithItsChunkList) {
    const Bytes component = Text("COMPONENT");
    const Bytes controller = Text("CTRL");
    struct Case {
        const char* what;
        Bytes payload;
        Bytes expected;
    };
    // The payload is component size, a word, the component, then controller size, a word and the
    // controller. In the file the data starts at 48, so with 9 and 4 bytes the list begins at 61
    // and the controller at 57. Without a controller there is no Cont entry and the count is 1. A
    // controller size of 400 with 4 bytes left only drops the controller, with no error, while a
    // component size past the end makes the whole state unreadable.
    const Case cases[] = {
        {"component and controller",
         Concat({LE32(9), LE32(1), component, LE32(4), LE32(0), controller}),
         Concat({Text("VST3"), LE32(1), Text(kClassId), LE64(48 + 9 + 4), component, controller,
                 Text("List"), LE32(2), Text("Comp"), LE64(48), LE64(9), Text("Cont"), LE64(48 + 9),
                 LE64(4)})},
        {"component only, no controller size", Concat({LE32(9), LE32(1), component}),
         Concat({Text("VST3"), LE32(1), Text(kClassId), LE64(48 + 9), component, Text("List"),
                 LE32(1), Text("Comp"), LE64(48), LE64(9)})},
        {"empty controller", Concat({LE32(9), LE32(1), component, LE32(0), LE32(0)}),
         Concat({Text("VST3"), LE32(1), Text(kClassId), LE64(48 + 9), component, Text("List"),
                 LE32(1), Text("Comp"), LE64(48), LE64(9)})},
        {"controller size past the end: no controller",
         Concat({LE32(9), LE32(1), component, LE32(400), LE32(0), controller}),
         Concat({Text("VST3"), LE32(1), Text(kClassId), LE64(48 + 9), component, Text("List"),
                 LE32(1), Text("Comp"), LE64(48), LE64(9)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r =
            Read(Vst3Head("VST3: Delay (Co)"), BlobLines(1997878177u, kChunkStateMagic, c.payload));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.state.format, kPluginVst3);
        EXPECT_EQ(r.state.id, kClassId);
        EXPECT_EQ(r.state.extension, "vstpreset");
        EXPECT_EQ(r.state.stateFile, c.expected);
    }
}

TEST(ReadReaperPlugin, BlobWithOtherPinCountsAndLinesOfAnyLength) {
    // Three input pins and one output pin: the payload moves, and the reader follows the counts.
    // The whole blob is encoded as one text cut at odd places.
    const Bytes chunk = Text("xyz");
    // The payload starts at byte 60: 12 for the first three words, 24 for the input masks, 4 for
    // the output count, 8 for its mask and 12 for the size and the two words after it.
    const Bytes blob =
        Concat({LE32(9), LE32(kChunkStateMagic), LE32(3), LE64(1), LE64(2), LE64(4), LE32(1),
                LE64(3), LE32(3), LE32(1), LE32(0), chunk, Bytes(kBlobTrailer, kBlobTrailer + 6)});
    std::vector<std::string> one;
    AddBase64Lines(one, blob);
    const Result r = Read(Vst2Head("VST: A", "9"), one);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, "");
    // A program file ends with its chunk, so the last three bytes show both a wrong payload start
    // and any trailer bytes taken along.
    EXPECT_EQ(Bytes(r.state.stateFile.end() - 3, r.state.stateFile.end()), chunk);
}

TEST(ReadReaperPlugin, ClapStateIsTheRawBytes) {
    const Bytes raw = Text("any state bytes at all");
    std::vector<std::string> lines;
    // Twelve bytes are a multiple of three, so this part encodes without '=' padding and the lines
    // still form one continuous base64 text with those of the second part.
    AddBase64Lines(lines, Bytes(raw.begin(), raw.begin() + 12));
    AddBase64Lines(lines, Bytes(raw.begin() + 12, raw.end()));
    const Result r = Read({"CLAP", "CLAPi: Synth (Maker)", "com.maker.synth", ""}, lines);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.state.format, kPluginClap);
    EXPECT_EQ(r.state.id, "com.maker.synth");
    EXPECT_EQ(r.state.extension, "clap-preset");
    EXPECT_EQ(r.state.stateFile, raw);
}

// The lines of one plug-in block read as the export reads a block of the project: head tokens,
// then the body lines of a VST block or the lines of a CLAP block's STATE child.
Result ReadChunk(const std::vector<std::string>& chunk) {
    // The chunk is wrapped in a project element so that the parser yields it as the first child of
    // the root.
    std::string text = "<REAPER_PROJECT\n";
    for (const std::string& line : chunk) text += line + "\n";
    RppTree tree;
    std::string error;
    // A fatal ASSERT is only possible in a function returning void, so a parse failure is recorded
    // here and the function goes on.
    EXPECT_TRUE(ParseRpp(text + ">\n", tree, error)) << error;
    const RppNode& root = tree.Root();
    // Guards front() against an empty list. The default Result has ok false, so the caller's
    // ASSERT_TRUE stops the test.
    if (root.children.empty()) return Result();
    const RppNode& block = root.children.front();
    std::vector<std::string> lines;
    // VST state lines are direct children of the block, CLAP ones sit one level deeper. A CLAP
    // block without a STATE child is read with no lines.
    if (block.Token(0) == "VST") {
        for (const RppNode& line : block.children) lines.emplace_back(line.line);
    } else if (const RppNode* state = block.Child("STATE")) {
        for (const RppNode& line : state->children) lines.emplace_back(line.line);
    }
    return Read(std::vector<std::string>(block.tokens.begin(), block.tokens.end()), lines);
}

// A state file from another program becomes a chunk on import; that chunk read back here gives a
// state file that the import turns into the very same chunk again.
TEST(ReadReaperPlugin, StateFilesOfEveryFormatComeBackIntoTheSameChunk) {
    struct Row {
        const char* what;
        int format;
        const char* id;
        Bytes file;
        bool sameFile;  // the state file comes back byte for byte
    };
    const std::string presets = std::string(VB_CORPUS_DIR) + "/presets/";
    // sameFile is false where the chunk cannot carry everything: a bank returns as a program, and
    // an empty Cont or an Info entry is not written again. In the controller row the list starts
    // at 48 + 4 + 2 = 54 and Cont at 52, directly after the four component bytes.
    const Row rows[] = {
        {"VST2 program chunk", kPluginVst2, "",
         vbtest::ReadBytes(presets + "demberto-fxp_serum_init.fxp"),
         false},  // the program name is not kept
        {"VST2 bank chunk", kPluginVst2, "1986230833",
         vbtest::ReadBytes(presets + "bitwig-export_VirtualCZ_bank.fxb"), false},  // now a program
        {"VST2 parameters", kPluginVst2, "77",
         Concat({Text("CcnK"), BE32(56), Text("FxCk"), BE32(1), BE32(77), BE32(1), BE32(2),
                 Bytes(28, 0), BE32(0x3F800000u), BE32(0x3E800000u)}),
         true},
        {"VST3 with only Comp", kPluginVst3, "",
         vbtest::ReadBytes(presets + "pedalboard_CHOWTapeModel.vst3.vstpreset"), true},
        {"VST3 with Comp and an empty Cont", kPluginVst3, "",
         vbtest::ReadBytes(presets + "synthai_serum-wrapped_lala.vstpreset"), false},
        {"VST3 with Comp, empty Cont and Info", kPluginVst3, "",
         vbtest::ReadBytes(presets + "vst3host-unknown_vepro-event_comp-cont0-info.vstpreset"),
         false},
        {"VST3 with a controller state", kPluginVst3, kClassId,
         Concat({Text("VST3"), LE32(1), Text(kClassId), LE64(48 + 4 + 2), Text("compct"),
                 Text("List"), LE32(2), Text("Comp"), LE64(48), LE64(4), Text("Cont"), LE64(52),
                 LE64(2)}),
         true},
        {"CLAP", kPluginClap, "com.maker.synth", Text("raw clap state"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An empty input ends the whole test here, including the rows after it, rather than
        // comparing two chunks built from nothing.
        ASSERT_FALSE(row.file.empty());
        PluginInfo info;
        info.format = row.format;
        // The parentheses inside the name check that only the closing group, here the vendor, is
        // split off when the chunk is read back.
        info.name = "Plug (x) in";
        info.vendor = "Maker";
        info.id = row.id;
        info.instrument = true;
        std::vector<std::string> chunk;
        std::string error;
        ASSERT_TRUE(BuildPluginChunk(info, row.file, chunk, error));
        ASSERT_EQ(error, "");

        const Result r = ReadChunk(chunk);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.state.format, row.format);
        EXPECT_EQ(r.state.name, info.name);
        EXPECT_EQ(r.state.vendor, info.vendor);
        EXPECT_TRUE(r.state.instrument);
        if (row.sameFile) {
            EXPECT_TRUE(r.state.stateFile == row.file);
        }

        // Filled only from what was read back, so a field lost on the way shows up in the second
        // chunk. Rows with an empty id build the first chunk without one and the second with the
        // id that was read, and both must agree.
        PluginInfo back;
        back.format = r.state.format;
        back.name = r.state.name;
        back.vendor = r.state.vendor;
        back.id = r.state.id;
        back.instrument = r.state.instrument;
        std::vector<std::string> again;
        ASSERT_TRUE(BuildPluginChunk(back, r.state.stateFile, again, error));
        EXPECT_EQ(error, "");
        // This is the check that also covers rows whose file changes: a bank and the program file
        // made from it must still lead to the same chunk.
        EXPECT_TRUE(again == chunk);
    }
}

}  // namespace
}  // namespace dawp
