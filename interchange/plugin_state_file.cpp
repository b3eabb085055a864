/*
 * Turns the tokens and Base64 lines of one REAPER plug-in block into an identified plug-in with a
 * preset file in memory. The display name is split first, then the first token and the shape of
 * the id token decide the format. CLAP state is decoded straight into the file, while VST state
 * first passes through ReadBlob, which yields a payload and a magic word. Vst3Preset or Vst2Preset
 * then lays that payload out again as a .vstpreset or .fxp. An unreadable VST state still leaves
 * the plug-in identified, only without a file.
 */
#include "interchange/plugin_state_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/number_text.h"

namespace dawp {

namespace {

using Bytes = std::vector<uint8_t>;

// Does no bounds check of its own: the caller must have made sure that at + 4 bytes are there.
uint32_t GetLE32(const Bytes& b, size_t at) {
    // Each byte is widened before its shift, since a plain byte would be promoted to a signed int
    // and a top byte of 128 or more would not fit after shifting by 24.
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutText(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsDigits(const std::string& s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// REAPER appends notes on the plug-in's channel layout or bridging to its display name, after the
// vendor: "(34ch)", "(1->5ch)", "(8 out)", "(x64)", "(x86)", "(mono)". One such note, without the
// parentheses?
bool IsLayoutNote(const std::string& s) {
    if (s == "x64" || s == "x86" || s == "mono") return true;
    size_t i = 0;
    // Moves i past a run of digits and reports whether there was at least one, so the arrow form
    // can use it for both of its numbers.
    const auto digits = [&s, &i] {
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > start;
    };
    if (!digits()) return false;
    const std::string rest = s.substr(i);
    if (rest == "ch" || rest == " out") return true;
    if (rest.compare(0, 2, "->") != 0) return false;
    // For "1->5ch", i goes from 1 to 3 here, the second run of digits ends at 4, and exactly "ch"
    // must remain.
    i += 2;
    return digits() && s.compare(i, std::string::npos, "ch") == 0;
}

// Removes every trailing " (note)" that is a layout note, so that the vendor is read from what
// is left.
void StripLayoutNotes(std::string& name) {
    // Works from the end inwards and stops at the first parentheses that are no layout note, so
    // "Synth (Acme) (8 out) (x64)" becomes "Synth (Acme)".
    while (name.size() >= 4 && name.back() == ')') {
        const size_t open = name.rfind(" (");
        if (open == std::string::npos) return;
        if (!IsLayoutNote(name.substr(open + 2, name.size() - open - 3))) return;
        name.erase(open);
    }
}

// The display name token: an optional label ("VST3i") before ": ", the name, and the vendor in
// the final parentheses.
void SplitDisplayName(const std::string& token, ReaperPluginState& state, std::string& label) {
    const size_t colon = token.find(": ");
    // The limit keeps the label to at most six characters, so a ": " further into a long plug-in
    // name is not taken for the end of a label.
    if (colon != std::string::npos && colon < 7) {
        label = token.substr(0, colon);
        state.name = token.substr(colon + 2);
    } else {
        label.clear();
        state.name = token;
    }
    // Must run before the vendor is looked for, or a note such as "(x64)" would be read as the
    // vendor.
    StripLayoutNotes(state.name);

    std::string& name = state.name;
    if (!name.empty() && name.back() == ')') {
        // Scans backwards counting depth, so that a vendor with parentheses of its own stays
        // whole: "Synth (Acme (UK))" gives the vendor "Acme (UK)" and the name "Synth".
        int depth = 0;
        size_t i = name.size();
        while (i > 0) {
            --i;
            if (name[i] == ')') {
                ++depth;
            } else if (name[i] == '(' && --depth == 0) {
                break;
            }
        }
        // Without a balanced pair that follows a blank, as in "Synth(2)", the whole text stays the
        // name and the vendor is left alone.
        if (depth == 0 && i > 0 && name[i - 1] == ' ') {
            state.vendor = name.substr(i + 1, name.size() - i - 2);
            name.erase(i - 1);
        }
    }
    state.instrument = !label.empty() && label.back() == 'i';
}

// The host's VST state blob: the payload and the header's magic. False when the header does not
// hold together. Sums are taken in 64 bits: counts and sizes come from the file.
bool ReadBlob(const std::vector<std::string>& lines, Bytes& payload, uint32_t& magic) {
    Bytes blob;
    for (const std::string& line : lines) Base64Decode(line, blob);
    const uint64_t n = blob.size();
    // 16 bytes are the least that hold the identifier, the magic and both pin counts when there
    // are no input pins.
    if (n < 16) return false;
    magic = GetLE32(blob, 4);
    if (magic != kChunkStateMagic && magic != kParamListMagic) return false;
    const uint64_t inputs = GetLE32(blob, 8);
    // Guarantees that the four bytes of the output count at 12 + 8 * inputs can be read.
    if (16 + 8 * inputs > n) return false;
    const uint64_t outputs = GetLE32(blob, static_cast<size_t>(12 + 8 * inputs));
    const uint64_t sizeAt = 16 + 8 * inputs + 8 * outputs;
    // The 12 bytes are the payload size, the chunk flag and the zero word. With two pins each way
    // sizeAt is 48 and the payload starts at 60.
    if (sizeAt + 12 > n) return false;
    const uint64_t size = GetLE32(blob, static_cast<size_t>(sizeAt));
    const uint64_t start = sizeAt + 12;
    // Bytes after the payload are allowed and ignored, so the trailer is neither required nor
    // checked.
    if (size > n - start) return false;
    payload.assign(blob.begin() + static_cast<std::ptrdiff_t>(start),
                   blob.begin() + static_cast<std::ptrdiff_t>(start + size));
    return true;
}

// A .vstpreset from the VST3 payload: component size C, a marker, the component state, then
// (when present) controller size K, a marker and the controller state.
bool Vst3Preset(const std::string& classId, const Bytes& payload, Bytes& file) {
    const uint64_t n = payload.size();
    if (n < 8) return false;
    const uint64_t c = GetLE32(payload, 0);
    if (c > n - 8) return false;
    uint64_t k = 0;
    // The controller part is optional: when its size and marker do not fit, or its declared size
    // runs past the end, k stays 0 and the component state is still kept.
    if (16 + c <= n) {
        const uint64_t declared = GetLE32(payload, static_cast<size_t>(8 + c));
        if (declared <= n - 16 - c) k = declared;
    }
    const auto component = payload.begin() + 8;
    const auto controller = payload.begin() + static_cast<std::ptrdiff_t>(16 + c);

    file.clear();
    PutText(file, "VST3");
    PutLE32(file, 1);
    // The header has room for exactly 32 digits. ReadReaperPlugin has checked that count with
    // ParseHex16, and dashes or other characters are dropped here.
    for (char ch : classId) {
        if (IsHexDigit(ch)) file.push_back(static_cast<uint8_t>(ch));
    }
    // The offset of the chunk list. The header takes 48 bytes: 4 for the tag, 4 for the version,
    // 32 for the class id and 8 for this offset. With c = 100 and k = 20 the controller starts at
    // 148 and the list at 168.
    PutLE64(file, 48 + c + k);
    file.insert(file.end(), component, component + static_cast<std::ptrdiff_t>(c));
    file.insert(file.end(), controller, controller + static_cast<std::ptrdiff_t>(k));
    PutText(file, "List");
    PutLE32(file, k > 0 ? 2 : 1);
    PutText(file, "Comp");
    PutLE64(file, 48);
    PutLE64(file, c);
    if (k > 0) {
        PutText(file, "Cont");
        PutLE64(file, 48 + c);
        PutLE64(file, k);
    }
    return true;
}

// An .fxp from the VST2 payload: a program chunk, or a parameter list (with or without its two
// prefix words) as float parameters.
void Vst2Preset(uint32_t uniqueId, uint32_t magic, const Bytes& payload, Bytes& file) {
    Bytes body;
    const bool params = magic == kParamListMagic;
    size_t first = 0;
    uint32_t count = 1;
    if (params) {
        if (payload.size() >= 8 && GetLE32(payload, 0) == kParamListPrefix1 &&
            GetLE32(payload, 4) == kParamListPrefix2) {
            first = 8;
        }
        // A remainder of fewer than four bytes is dropped: 18 bytes with the prefix words give (18
        // - 8) / 4 = 2 parameters.
        count = static_cast<uint32_t>((payload.size() - first) / 4);
    }
    PutText(body, params ? "FxCk" : "FPCh");
    PutBE32(body, 1);
    PutBE32(body, uniqueId);
    PutBE32(body, 1);
    PutBE32(body, count);
    // The program name field, left blank.
    body.insert(body.end(), 28, 0);
    if (params) {
        // Only the byte order changes, from little-endian to big-endian; the float bits stay as
        // they are.
        for (uint32_t i = 0; i < count; ++i) PutBE32(body, GetLE32(payload, first + 4 * i));
    } else {
        PutBE32(body, static_cast<uint32_t>(payload.size()));
        body.insert(body.end(), payload.begin(), payload.end());
    }
    // The body is built first because the size field ahead of it counts everything that follows
    // that field.
    file.clear();
    PutText(file, "CcnK");
    PutBE32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
}

}  // namespace

bool ReadReaperPlugin(const std::vector<std::string>& tokens, const std::vector<std::string>& lines,
                      ReaperPluginState& state, std::string& error) {
    if (tokens.size() <= 2) {
        error = "incomplete plug-in line";
        return false;
    }
    std::string label;
    SplitDisplayName(tokens[1], state, label);

    if (tokens[0] == "CLAP") {
        state.format = kPluginClap;
        state.id = tokens[2];
        state.extension = "clap-preset";
        if (state.id.empty()) {
            error = "missing CLAP id";
            return false;
        }
        // Decoded bytes are added to stateFile line by line, so anything already in it would end
        // up in front of the state.
        for (const std::string& line : lines) Base64Decode(line, state.stateFile);
        return true;
    }
    if (tokens[0] != "VST" || tokens.size() <= 5) {
        error = "unsupported plug-in type";
        return false;
    }

    Bytes payload;
    uint32_t magic = 0;
    bool hasPayload = false;
    if (!lines.empty()) {
        hasPayload = ReadBlob(lines, payload, magic);
        // Not a reason to stop: the id below can still identify the plug-in, and an id error then
        // replaces this text.
        if (!hasPayload) error = "unrecognized state data";
    }

    const std::string& idToken = tokens[5];
    // A brace marks a VST3 class id; VST2 ids are plain decimal digits, optionally followed by a
    // suffix that starts with '<'.
    const size_t brace = idToken.find('{');
    if (brace != std::string::npos) {
        state.format = kPluginVst3;
        const size_t close = idToken.find('}', brace + 1);
        state.id = idToken.substr(
            brace + 1, close == std::string::npos ? std::string::npos : close - brace - 1);
        uint8_t classId[16];
        if (!ParseHex16(state.id, classId)) {
            error = "invalid VST3 class id";
            return false;
        }
        state.extension = "vstpreset";
        if (hasPayload && !Vst3Preset(state.id, payload, state.stateFile)) {
            error = "unrecognized VST3 state";
        }
        return true;
    }

    if (idToken.find('<') == std::string::npos && !IsDigits(idToken)) {
        error = "unrecognized plug-in id";
        return false;
    }
    state.format = kPluginVst2;
    // Parsing stops at the first character that is no digit, so "1234<56" gives 1234. The id is
    // then rewritten from the number, without suffix or leading zeros.
    const uint32_t uniqueId = static_cast<uint32_t>(std::strtoull(idToken.c_str(), nullptr, 10));
    state.id = std::to_string(uniqueId);
    state.extension = "fxp";
    if (hasPayload) Vst2Preset(uniqueId, magic, payload, state.stateFile);
    return true;
}

}  // namespace dawp
