// Probes arbitrary bytes as an audio file, and checks them as a video or image container. Besides
// crashes and sanitizer reports it stops on a broken promise: a success whose record is not a
// usable one (a rate outside 1..10^7, no channels, a negative or non-finite duration).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/files.h"
#include "fuzz_scratch.h"
#include "interchange/audio_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    const std::filesystem::path folder = vbfuzz::NextScratchFolder("probe");
    if (folder.empty()) return 0;
    const std::string path = (folder / "input.audio").string();
    if (dawp::WriteFileBytes(path, data, size)) {
        dawp::MediaInfo info{};
        if (dawp::ProbeAudioFile(path, info)) {
            if (info.sampleRate < 1 || info.sampleRate > 10000000) std::abort();
            if (info.channels < 1) std::abort();
            if (!std::isfinite(info.duration) || info.duration < 0) std::abort();
        }
        (void)dawp::IsVideoFile(path);
    }
    std::filesystem::remove_all(folder, ec);
    return 0;
}
