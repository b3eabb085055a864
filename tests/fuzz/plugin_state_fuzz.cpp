// Puts arbitrary bytes through the state-file readers as an .fxp/.fxb, a .vstpreset and a
// .clap-preset, each with the plug-in's id given and with it left to the file. Besides crashes
// and sanitizer reports it stops on broken promises: a block that is not closed, a result that
// contradicts the lines written, or a chunk that decodes to more than the file could hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "interchange/plugin_chunk.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void Run(int format, const std::string& id, const std::vector<uint8_t>& state) {
    dawp::PluginInfo info;
    info.format = format;
    info.name = "Fuzz";
    info.id = id;
    std::vector<std::string> lines;
    std::string error;
    const bool ok = dawp::BuildPluginChunk(info, state, lines, error);
    if (!ok) {
        Check(lines.empty());
        return;
    }
    Check(lines.size() >= 2 && lines.front()[0] == '<' && lines.back() == ">");
    // Everything between the head and the close decodes to at most the file's bytes plus the
    // blob's header, the VST3 payload's four words and the trailer (parameter lists are no
    // larger than the file either: each 4-byte value comes from 4 bytes of it).
    std::vector<unsigned char> decoded;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        Check(lines[i].size() <= 128);
        if (lines[i][0] == '<' || lines[i] == ">") continue;
        // One line at a time into a buffer of its own: Base64Decode reserves exactly what it
        // appends, so appending line after line to one vector would copy it every time.
        std::vector<unsigned char> line;
        dawp::Base64Decode(lines[i], line);
        decoded.insert(decoded.end(), line.begin(), line.end());
    }
    Check(decoded.size() <= state.size() + 60 + 16 + 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> state(data, data + size);
    Run(dawp::kPluginVst2, "", state);
    Run(dawp::kPluginVst2, "1234", state);
    Run(dawp::kPluginVst3, "", state);
    Run(dawp::kPluginVst3, "000102030405060708090A0B0C0D0E0F", state);
    Run(dawp::kPluginClap, "com.maker.synth", state);
    return 0;
}
