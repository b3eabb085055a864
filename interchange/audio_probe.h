#pragma once
// The audio file probe: duration, sample rate and channel count read from a file's header,
// without decoding any audio. It knows WAVE (RIFF and RF64), AIFF and AIFC, and FLAC.
//
// It gives the length only where the header alone gives it in frames: uncompressed WAVE (PCM,
// IEEE float, A-law, mu-law, and WAVE_FORMAT_EXTENSIBLE with one of those), AIFF, AIFC with an
// uncompressed or companded sample type, and FLAC with a known length. For the other shapes of
// those files (ADPCM, GSM or MP3 inside WAVE, AIFC "ima4", FLAC without a length) it reads only
// the rate and channel count, and the exporter asks the host's prober, which decodes.
//
// What the probe recognises is also what the export may embed: a file named as media that no
// probe recognises is referenced by path only, so a project cannot carry any other file out.

#include <string>

namespace dawp {

// The probed facts about one audio file. Zero it before probing.
struct MediaInfo {
    double duration = 0;  // length in seconds
    int sampleRate = 0;   // frames per second
    int channels = 0;     // channel count
};

// What the probe made of a file.
enum class ProbeResult {
    Unknown,          // no audio file the probe knows, or one whose header does not hold together
    RateAndChannels,  // an audio file whose header gives its rate and channel count (both in
                      // range) but not its length: a compressed WAVE or AIFC, a FLAC without one
    Complete,         // duration, rate and channel count
};

// Probes the file at `path`. `info` is written only as the result says: all three fields for
// Complete, `sampleRate` and `channels` for RateAndChannels, nothing for Unknown. Only regular
// files are opened: a FIFO, a device or a folder is Unknown without being opened. The file is
// closed on every path; nothing is printed.
ProbeResult ProbeAudio(const std::string& path, MediaInfo& info);

// ProbeAudio's Complete: true when all three fields of `info` were set and `duration` is
// meaningful. A failed probe may still have written `sampleRate` and `channels`
// (RateAndChannels): a caller that falls back to another prober must not rely on the record after
// a failed probe.
bool ProbeAudioFile(const std::string& path, MediaInfo& info);

// True when `path` is a regular file whose first bytes hold the structure of a video container
// (ISO base media and QuickTime, Matroska and WebM, AVI, ASF, MPEG program and transport streams,
// MPEG video, FLV, Ogg) or of an image format the host shows as a video item (PNG, JPEG, GIF):
// not only its signature, which a text file can begin with too, but the chain of boxes, chunks,
// pages or packets that follows, over the file's first 64 KiB or the whole of a smaller file.
// Nothing past that head is read. It says the file is media, not what it holds.
bool IsVideoFile(const std::string& path);

// True when `path` names a regular file (links followed). Only regular files are probed or
// embedded: opening a FIFO blocks until something writes to it, and a device has no size.
bool IsRegularFile(const std::string& path);

}  // namespace dawp
