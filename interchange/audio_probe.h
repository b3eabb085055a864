#pragma once
// The audio file probe: duration, sample rate and channel count read from a file's header,
// without decoding any audio. It knows WAVE (RIFF and RF64), AIFF and AIFC, and FLAC.
//
// It answers only where the header alone gives the length in frames: uncompressed WAVE (PCM, IEEE
// float, A-law, mu-law, and WAVE_FORMAT_EXTENSIBLE with one of those), AIFF, AIFC with an
// uncompressed or companded sample type, and FLAC with a known length. For anything else (ADPCM,
// GSM or MP3 inside WAVE, AIFC "ima4", other formats) it returns false, and the exporter asks the
// host's prober, which decodes.

#include <string>

namespace dawp {

// The probed facts about one audio file. Zero it before probing.
struct MediaInfo {
    double duration = 0;  // length in seconds
    int sampleRate = 0;   // frames per second
    int channels = 0;     // channel count
};

// True when all three fields of `info` were set and `duration` is meaningful. The probe may have
// written `sampleRate` and `channels` and still fail: a caller that falls back to another prober
// must not rely on the record after a failed probe. Only regular files are opened: a FIFO, a
// device or a folder is refused without being opened. The file is closed on every path; nothing
// is printed.
bool ProbeAudioFile(const std::string& path, MediaInfo& info);

// True when `path` names a regular file (links followed). Only regular files are probed or
// embedded: opening a FIFO blocks until something writes to it, and a device has no size.
bool IsRegularFile(const std::string& path);

}  // namespace dawp
