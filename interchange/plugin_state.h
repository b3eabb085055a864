#pragma once

// Plug-in states: the records that describe a plug-in on either side of a
// conversion, and the byte pieces that REAPER plug-in chunks and DAWproject
// state files are made of.
//
// A plug-in's state travels in two forms. In REAPER project text a plug-in is
// a block whose first line names the plug-in and whose body holds the state as
// Base64 lines (the chunk). In a DAWproject archive the state is a file under
// plugins/ in the plug-in format's own preset format: .fxp/.fxb for VST2,
// .vstpreset for VST3 and .clap-preset for CLAP. The import builds chunks from
// state files (plugin_chunk.h); the export builds state files from chunks.
//
// The host's VST state blob (what the Base64 lines of a VST chunk decode to),
// all integers little-endian:
//   0         4      plug-in identifier: the VST2 unique id, or ReaperVst3Hash
//   4         4      magic: kChunkStateMagic or kParamListMagic
//   8         4      number of input pins N (written 2)
//   12        8 * N  input pin masks (written 1, 2)
//   12+8N     4      number of output pins M (written 2)
//   16+8N     8 * M  output pin masks (written 1, 2)
//   16+8N+8M  4      payload size S
//   20+8N+8M  4      chunk flag: 1 chunk state, 0 parameter list
//   24+8N+8M  4      zero
//   28+8N+8M  S      payload
//   then      6      trailer 00 00 10 00 00 00
// With two pins each way the header is kHeaderSize (60) bytes.
//
// VST3 payload: component size C, 1, component state, controller size K, 0,
// controller state (sizes and markers 32-bit little-endian). VST2 chunk state:
// the plug-in's chunk bytes as they are. VST2 parameter list: 0xDEADBEEF,
// 0xDEADF00D, then one word per parameter holding its 32-bit float bits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dawp {

// Plug-in formats (PluginInfo::format, ReaperPluginState::format).
constexpr int kPluginVst2 = 0;
constexpr int kPluginVst3 = 1;
constexpr int kPluginClap = 2;

// A plug-in to be written as a chunk; the device import fills it from a
// DAWproject plug-in device.
struct PluginInfo {
    int format = kPluginVst3;  // 0 VST2, 1 VST3, 2 CLAP
    std::string name;          // display name
    std::string vendor;        // the maker; may be empty
    // VST2: the unique id as decimal text. VST3: the class id, 32 hexadecimal
    // digits in any case (other characters are ignored). CLAP: the plug-in id.
    std::string id;
    bool instrument = false;
};

// A plug-in read from a chunk, with its state as a complete state file.
struct ReaperPluginState {
    int format = kPluginVst3;
    std::string name;
    std::string vendor;
    std::string id;
    bool instrument = false;
    std::vector<uint8_t> stateFile;  // the complete state file
    std::string extension;           // "fxp", "vstpreset" or "clap-preset", no dot
};

// Magic words of the blob header.
constexpr uint32_t kChunkStateMagic = 0xFEED5EEEu;
constexpr uint32_t kParamListMagic = 0xFEED5EEFu;
// The two words that may open a VST2 parameter list.
constexpr uint32_t kParamListPrefix1 = 0xDEADBEEFu;
constexpr uint32_t kParamListPrefix2 = 0xDEADF00Du;
// Size of the blob header with two pins each way.
constexpr size_t kHeaderSize = 60;
// The six bytes after the payload.
extern const uint8_t kBlobTrailer[6];
// Base64 characters per chunk line.
constexpr size_t kBase64LineLength = 128;

// 32 hexadecimal digits (every other character skipped: braces, dashes,
// blanks) to 16 bytes in text order. False, leaving `out` unwritten, unless
// exactly 32 digits were found.
bool ParseHex16(const std::string& text, uint8_t out[16]);

// The number REAPER writes before a VST3 class id: 32-bit FNV-1a over the
// class id's bytes in GUID order (first four reversed, next two pairs
// swapped), top bit cleared. 0 when the text is no class id.
uint32_t ReaperVst3Hash(const std::string& classId);

// Append a value: 4 bytes least significant first, 8 bytes least significant
// first, 4 bytes most significant first.
void PutLE32(std::vector<uint8_t>& out, uint32_t value);
void PutLE64(std::vector<uint8_t>& out, uint64_t value);
void PutBE32(std::vector<uint8_t>& out, uint32_t value);

// The plug-in name as the host shows it: kind ("VST", "VST3", "CLAP"), "i"
// for an instrument, ": ", the name, and " (vendor)" when there is a vendor.
std::string DisplayName(const PluginInfo& info, const char* kind);

// Appends the Base64 text of the bytes as lines of 128 characters (the last
// one shorter). Each line decodes on its own. No bytes, no lines.
void AddBase64Lines(std::vector<std::string>& lines, const std::vector<uint8_t>& bytes);

// The 60-byte blob header: identifier, magic, two input pins (1, 2), two
// output pins (1, 2), payload size, chunk flag and a zero word.
std::vector<uint8_t> Header(uint32_t identifier, uint32_t magic, uint32_t payloadSize,
                            bool chunkFlag);

}  // namespace dawp
