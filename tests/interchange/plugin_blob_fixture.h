#pragma once
// The body lines of a REAPER VST plug-in block, made the way the host writes them, for tests of
// the state-file reader and of the device export.

#include <cstdint>
#include <string>
#include <vector>

#include "interchange/plugin_state.h"

namespace blobfixture {

// Header (two pins each way), payload and trailer, each encoded as a Base64 text of its own.
inline std::vector<std::string> BlobLines(uint32_t identifier, uint32_t magic,
                                          const std::vector<uint8_t>& payload) {
    std::vector<std::string> lines;
    dawp::AddBase64Lines(lines,
                         dawp::Header(identifier, magic, static_cast<uint32_t>(payload.size()),
                                      magic == dawp::kChunkStateMagic));
    dawp::AddBase64Lines(lines, payload);
    dawp::AddBase64Lines(lines, std::vector<uint8_t>(dawp::kBlobTrailer, dawp::kBlobTrailer + 6));
    return lines;
}

// A VST3 payload: component state, then controller state (left out when empty).
inline std::vector<uint8_t> Vst3Payload(const std::string& component,
                                        const std::string& controller) {
    std::vector<uint8_t> out;
    dawp::PutLE32(out, static_cast<uint32_t>(component.size()));
    dawp::PutLE32(out, 1);
    out.insert(out.end(), component.begin(), component.end());
    if (!controller.empty()) {
        dawp::PutLE32(out, static_cast<uint32_t>(controller.size()));
        dawp::PutLE32(out, 0);
        out.insert(out.end(), controller.begin(), controller.end());
    }
    return out;
}

}  // namespace blobfixture
