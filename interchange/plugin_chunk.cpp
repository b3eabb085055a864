// Plug-in chunks from state files. Every bound below is tested by
// subtraction from the file's length (`at <= n && size <= n - at`), never as
// a sum of values read from the file, which could wrap around.

#include "interchange/plugin_chunk.h"

#include <cstdlib>
#include <cstring>

#include "core/files.h"
#include "core/rpp.h"

namespace dawp {

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t ReadLE32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

uint64_t ReadLE64(const Bytes& b, size_t at) {
    return uint64_t(ReadLE32(b, at)) | uint64_t(ReadLE32(b, at + 4)) << 32;
}

uint32_t ReadBE32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
           uint32_t(b[at + 3]);
}

bool TagAt(const Bytes& b, size_t at, const char tag[4]) {
    return b.size() >= 4 && at <= b.size() - 4 && std::memcmp(b.data() + at, tag, 4) == 0;
}

// True when [at, at + size) lies inside a buffer of n bytes.
bool Inside(uint64_t at, uint64_t size, uint64_t n) { return at <= n && size <= n - at; }

// The payload followed by the six trailer bytes, each a Base64 text of its
// own after the header's.
void AddBlob(std::vector<std::string>& lines, uint32_t identifier, uint32_t magic, bool chunkFlag,
             const Bytes& payload) {
    AddBase64Lines(lines,
                   Header(identifier, magic, static_cast<uint32_t>(payload.size()), chunkFlag));
    AddBase64Lines(lines, payload);
    AddBase64Lines(lines, Bytes(kBlobTrailer, kBlobTrailer + sizeof kBlobTrailer));
}

// The largest payload the blob's 32-bit size field can describe.
constexpr uint64_t kMaxPayload = 0xFFFFFFFFu;

// ---- CLAP ---------------------------------------------------------------------------------------

// Some writers wrap the plug-in's state in a header of their own: "clap", a
// big-endian 32-bit length, and that many bytes holding the plug-in's id. The
// host wants the raw state, so such a header is dropped. Anything else is
// taken as the raw state it should be.
size_t ClapWrapperSize(const Bytes& state, const std::string& id) {
    if (state.size() < 8 || !TagAt(state, 0, "clap")) return 0;
    const uint64_t length = ReadBE32(state, 4);
    if (length != id.size() || !Inside(8, length, state.size())) return 0;
    if (std::memcmp(state.data() + 8, id.data(), id.size()) != 0) return 0;
    return 8 + id.size();
}

bool BuildClap(const PluginInfo& info, const Bytes& state, std::vector<std::string>& lines,
               std::string& error) {
    if (info.id.empty()) {
        error = "missing CLAP id";
        return false;
    }
    lines.push_back("<CLAP " + RppQuote(DisplayName(info, "CLAP")) + " " + RppQuote(info.id) +
                    " \"\"");
    const size_t skip = ClapWrapperSize(state, info.id);
    if (state.size() > skip) {
        lines.push_back("<STATE");
        AddBase64Lines(
            lines,
            skip ? Bytes(state.begin() + static_cast<std::ptrdiff_t>(skip), state.end()) : state);
        lines.push_back(">");
    }
    lines.push_back(">");
    return true;
}

// ---- VST3 ---------------------------------------------------------------------------------------

struct Vst3State {
    Bytes component;
    Bytes controller;
};

// Reads a .vstpreset. False (with the error) when it is none; a file that
// passes the first test always yields a state, even an empty one.
bool ReadVstPreset(const Bytes& file, std::string& fileClassId, Vst3State& out,
                   std::string& error) {
    const uint64_t n = file.size();
    if (n < 48 || !TagAt(file, 0, "VST3")) {
        error = "not a .vstpreset file";
        return false;
    }
    fileClassId.assign(reinterpret_cast<const char*>(file.data()) + 8, 32);

    const uint64_t list = ReadLE64(file, 40);
    // Where the states lie; the bytes are copied once the walk is over, so a
    // list of many entries all naming the whole file costs no copy each.
    bool haveComponent = false;
    uint64_t compAt = 0, compSize = 0, contAt = 0, contSize = 0;
    if (list <= n && n - list >= 8 && TagAt(file, static_cast<size_t>(list), "List")) {
        const uint32_t count = ReadLE32(file, static_cast<size_t>(list) + 4);
        // The walk ends at the counted number of entries or at the end of the
        // file, whichever comes first: a count of 2^32 costs no more than the
        // file's own length.
        uint64_t at = list + 8;
        for (uint32_t i = 0; i < count && n - at >= 20; ++i, at += 20) {
            const size_t entry = static_cast<size_t>(at);
            const uint64_t offset = ReadLE64(file, entry + 4);
            const uint64_t size = ReadLE64(file, entry + 12);
            if (!Inside(offset, size, n)) continue;
            // Other entries (such as "Info", the preset's meta data) are not states.
            if (TagAt(file, entry, "Comp")) {
                compAt = offset;
                compSize = size;
                haveComponent = true;
            } else if (TagAt(file, entry, "Cont")) {
                contAt = offset;
                contSize = size;
            }
        }
    }
    if (!haveComponent) {
        compAt = 48;
        compSize = ((48 < list && list <= n) ? list : n) - 48;
    }
    // The two states are distinct parts of the file. A controller range that
    // shares bytes with the component's (an entry naming the same bytes, or one
    // inside the default component range) is no controller state: taking it
    // would carry those bytes twice, and entries that all name the whole file
    // would make a chunk of twice the file.
    if (contSize > 0 && compSize > 0 && contAt < compAt + compSize && compAt < contAt + contSize) {
        contAt = 0;
        contSize = 0;
    }
    const auto begin = file.begin();
    out.component.assign(begin + static_cast<std::ptrdiff_t>(compAt),
                         begin + static_cast<std::ptrdiff_t>(compAt + compSize));
    out.controller.assign(begin + static_cast<std::ptrdiff_t>(contAt),
                          begin + static_cast<std::ptrdiff_t>(contAt + contSize));
    return true;
}

bool BuildVst3(const PluginInfo& info, const Bytes& state, std::vector<std::string>& lines,
               std::string& error) {
    std::string classId = info.id;
    Vst3State parts;
    bool haveState = false;
    if (!state.empty()) {
        std::string fileClassId;
        haveState = ReadVstPreset(state, fileClassId, parts, error);
        if (haveState && classId.empty()) classId = fileClassId;
    }
    uint8_t parsed[16];
    if (!ParseHex16(classId, parsed)) {
        error = "missing or invalid VST3 class id";
        return false;
    }
    for (char& c : classId)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const uint32_t hash = ReaperVst3Hash(classId);

    lines.push_back("<VST " + RppQuote(DisplayName(info, "VST3")) + " \"\" 0 \"\" " +
                    std::to_string(hash) + "{" + classId + "} \"\"");
    if (haveState) {
        const uint64_t total = 16 + uint64_t(parts.component.size()) + parts.controller.size();
        if (total > kMaxPayload) {
            error = "not a .vstpreset file";
        } else {
            Bytes payload;
            payload.reserve(static_cast<size_t>(total));
            PutLE32(payload, static_cast<uint32_t>(parts.component.size()));
            PutLE32(payload, 1);
            payload.insert(payload.end(), parts.component.begin(), parts.component.end());
            PutLE32(payload, static_cast<uint32_t>(parts.controller.size()));
            PutLE32(payload, 0);
            payload.insert(payload.end(), parts.controller.begin(), parts.controller.end());
            AddBlob(lines, hash, kChunkStateMagic, true, payload);
        }
    }
    lines.push_back(">");
    return true;
}

// ---- VST2 ---------------------------------------------------------------------------------------

struct Vst2State {
    Bytes payload;
    bool chunk = true;  // a chunk state; false for a parameter list
};

// Reads an .fxp/.fxb (every integer big-endian). `uniqueId` is taken from the
// file when it is still 0. False (with the error) when no state comes of it.
bool ReadFxp(const Bytes& file, uint32_t& uniqueId, Vst2State& out, std::string& error) {
    const uint64_t n = file.size();
    if (n < 28 || !TagAt(file, 0, "CcnK")) {
        error = "not an .fxp/.fxb file";
        return false;
    }
    if (uniqueId == 0) uniqueId = ReadBE32(file, 16);

    // Program and bank chunks: a size, then that many bytes.
    auto chunkAt = [&](uint64_t sizeAt) {
        const uint64_t size = ReadBE32(file, static_cast<size_t>(sizeAt));
        const uint64_t from = sizeAt + 4;
        if (!Inside(from, size, n)) {
            if (error.empty()) error = "truncated VST2 preset";
            return false;
        }
        out.payload.assign(file.begin() + static_cast<std::ptrdiff_t>(from),
                           file.begin() + static_cast<std::ptrdiff_t>(from + size));
        out.chunk = true;
        return true;
    };
    if (TagAt(file, 8, "FPCh") && n >= 60) return chunkAt(56);
    if (TagAt(file, 8, "FBCh") && n >= 160) return chunkAt(156);
    if (TagAt(file, 8, "FxCk") && n >= 56) {
        out.chunk = false;
        // The declared count says nothing about the memory needed: the file's
        // length does. A count beyond the file ends the list at its last value.
        const uint32_t count = ReadBE32(file, 24);
        const uint64_t present = (n - 56) / 4;
        const uint64_t take = count < present ? count : present;
        out.payload.reserve(static_cast<size_t>(8 + 4 * take));
        PutLE32(out.payload, kParamListPrefix1);
        PutLE32(out.payload, kParamListPrefix2);
        for (uint64_t i = 0; i < take; ++i)
            PutLE32(out.payload, ReadBE32(file, static_cast<size_t>(56 + 4 * i)));
        return true;
    }
    error = "unsupported VST2 preset kind '" +
            std::string(reinterpret_cast<const char*>(file.data()) + 8, 4) + "'";
    return false;
}

bool BuildVst2(const PluginInfo& info, const Bytes& state, std::vector<std::string>& lines,
               std::string& error) {
    uint32_t uniqueId = static_cast<uint32_t>(std::strtoul(info.id.c_str(), nullptr, 10));
    Vst2State parsed;
    bool haveState = false;
    if (!state.empty()) haveState = ReadFxp(state, uniqueId, parsed, error);
    if (uniqueId == 0) {
        error = "missing VST2 plug-in id";
        return false;
    }

    // The ident REAPER keeps beside the id: "VST", the id big-endian, then the
    // lower-case name, cut or zero-padded to 16 bytes.
    Bytes ident = {'V', 'S', 'T'};
    PutBE32(ident, uniqueId);
    const std::string lower = ToLower(info.name);
    ident.insert(ident.end(), lower.begin(), lower.end());
    ident.resize(16, 0);
    static const char kHex[] = "0123456789ABCDEF";
    std::string identText;
    for (uint8_t b : ident) {
        identText += kHex[b >> 4];
        identText += kHex[b & 15];
    }
    lines.push_back("<VST " + RppQuote(DisplayName(info, "VST")) + " \"\" 0 \"\" " +
                    std::to_string(uniqueId) + "<" + identText + "> \"\"");
    if (haveState && !parsed.payload.empty()) {
        if (parsed.payload.size() > kMaxPayload) {
            error = "truncated VST2 preset";
        } else {
            AddBlob(lines, uniqueId, parsed.chunk ? kChunkStateMagic : kParamListMagic,
                    parsed.chunk, parsed.payload);
        }
    }
    lines.push_back(">");
    return true;
}

}  // namespace

bool BuildPluginChunk(const PluginInfo& info, const std::vector<uint8_t>& state,
                      std::vector<std::string>& lines, std::string& error) {
    // Built aside and appended only on success: a plug-in that cannot be
    // identified leaves no half block behind.
    std::vector<std::string> block;
    bool ok;
    switch (info.format) {
        case kPluginVst2:
            ok = BuildVst2(info, state, block, error);
            break;
        case kPluginVst3:
            ok = BuildVst3(info, state, block, error);
            break;
        case kPluginClap:
            ok = BuildClap(info, state, block, error);
            break;
        default:
            return false;
    }
    if (!ok) return false;
    lines.insert(lines.end(), std::make_move_iterator(block.begin()),
                 std::make_move_iterator(block.end()));
    return true;
}

}  // namespace dawp
