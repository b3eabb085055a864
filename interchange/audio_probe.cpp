#include "interchange/audio_probe.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/files.h"

namespace dawp {

namespace {

// Sample rates outside this range are no audio file's, whatever its header says; they are refused
// before anything is rounded or narrowed to an int.
constexpr double kMaxSampleRate = 1e7;

bool RateInRange(double rate) { return rate >= 1 && rate <= kMaxSampleRate; }  // false for NaN

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t Be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool IdIs(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The open file and its length, closed on every path.
class ProbeFile {
public:
    ProbeFile(FILE* f, int64_t size) : file(f), length(size) {}
    ~ProbeFile() { std::fclose(file); }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    int64_t Length() const { return length; }

    // Reads exactly `n` bytes at `offset`; false when the file has fewer.
    bool ReadAt(int64_t offset, void* out, size_t n) {
        if (offset < 0 || offset > length) return false;
        if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        return std::fread(out, 1, n, file) == n;
    }

private:
    FILE* file;
    int64_t length;
};

// WAVE format tags whose data is a whole number of fixed-size frames.
bool FrameFormat(uint16_t tag) {
    return tag == 1      // PCM
           || tag == 3   // IEEE float
           || tag == 6   // A-law
           || tag == 7;  // mu-law
}

// The fmt chunk's format, given its first min(size, 40) bytes: one of the frame formats, or
// WAVE_FORMAT_EXTENSIBLE whose sub-format GUID is one of them
// (xxxxxxxx-0000-0010-8000-00AA00389B71 with the tag in the first two bytes).
bool FrameFormatChunk(const unsigned char* fmt, uint32_t size) {
    const uint16_t tag = Le16(fmt);
    if (FrameFormat(tag)) return true;
    if (tag != 0xFFFE || size < 40) return false;
    static const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return FrameFormat(Le16(fmt + 24)) && std::memcmp(fmt + 26, kGuidTail, 14) == 0;
}

ProbeResult ProbeWave(ProbeFile& file, bool rf64, MediaInfo& info) {
    const int64_t length = file.Length();
    uint64_t dataSize = 0;
    uint64_t ds64DataSize = 0;
    uint32_t blockAlign = 0;
    uint32_t rate = 0;
    int channels = 0;
    bool fmtSeen = false;
    bool dataSeen = false;
    bool frameFormat = false;

    // Every step moves at least 8 bytes on, so the walk ends within length / 8 chunks.
    int64_t offset = 12;
    while (offset + 8 <= length) {
        unsigned char header[8];
        if (!file.ReadAt(offset, header, 8)) break;
        const uint32_t size = Le32(header + 4);
        if (IdIs(header, "fmt ") && size >= 16) {
            unsigned char fmt[40];
            const size_t want = size >= 40 ? 40 : 16;
            if (!file.ReadAt(offset + 8, fmt, want)) return ProbeResult::Unknown;
            frameFormat = FrameFormatChunk(fmt, static_cast<uint32_t>(want));
            channels = Le16(fmt + 2);
            rate = Le32(fmt + 4);
            blockAlign = Le16(fmt + 12);
            fmtSeen = true;
        } else if (IdIs(header, "ds64") && size >= 16) {
            unsigned char ds64[16];
            if (!file.ReadAt(offset + 8, ds64, 16)) return ProbeResult::Unknown;
            ds64DataSize = Le64(ds64 + 8);
        } else if (IdIs(header, "data")) {
            // The first data chunk is the audio. Its size is limited to the bytes that follow its
            // header, so a header that claims more than the file holds counts only what is there.
            if (!dataSeen) {
                uint64_t claimed = (rf64 && size == 0xFFFFFFFFu) ? ds64DataSize : size;
                const uint64_t available = static_cast<uint64_t>(length - 8 - offset);
                dataSize = claimed < available ? claimed : available;
                dataSeen = true;
            }
            if (fmtSeen) break;
        }
        // In an RF64 file a chunk whose 32-bit size is all ones has its real size elsewhere:
        // nothing after it can be found.
        if (rf64 && size == 0xFFFFFFFFu) break;
        offset += 8 + int64_t(size) + (size & 1);
    }

    if (!fmtSeen || !dataSeen || channels <= 0 || !RateInRange(rate)) return ProbeResult::Unknown;
    info.sampleRate = static_cast<int>(rate);
    info.channels = channels;
    // A compressed format's data is no whole number of fixed-size frames.
    if (!frameFormat || blockAlign == 0) return ProbeResult::RateAndChannels;
    const uint64_t frames = dataSize / blockAlign;
    info.duration = static_cast<double>(frames) / info.sampleRate;
    return ProbeResult::Complete;
}

// AIFC sample types whose frames have a fixed size, so the COMM chunk's frame count is the length.
bool FrameCompression(const unsigned char* type) {
    static const char* const kTypes[] = {"NONE", "twos", "sowt", "raw ", "in24", "in32",
                                         "fl32", "FL32", "fl64", "FL64", "ulaw", "alaw"};
    for (const char* known : kTypes) {
        if (IdIs(type, known)) return true;
    }
    return false;
}

ProbeResult ProbeAiff(ProbeFile& file, bool aifc, MediaInfo& info) {
    const int64_t length = file.Length();
    int64_t offset = 12;
    unsigned char header[8];
    if (!file.ReadAt(offset, header, 8)) return ProbeResult::Unknown;
    for (;;) {
        const uint32_t size = Be32(header + 4);
        // AIFC adds the compression type after the 18 bytes of AIFF's COMM chunk.
        const uint32_t commSize = aifc ? 22 : 18;
        if (IdIs(header, "COMM") && size >= 18) {
            // An AIFC COMM without its compression type is refused.
            if (size < commSize) return ProbeResult::Unknown;
            unsigned char comm[22];
            if (!file.ReadAt(offset + 8, comm, commSize)) return ProbeResult::Unknown;
            const int channels = Be16(comm);
            const uint32_t frames = Be32(comm + 2);
            // 80-bit IEEE extended: sign, 15-bit exponent, 64-bit mantissa with an explicit
            // integer bit.
            const unsigned char* ext = comm + 8;
            const int exponent = (ext[0] & 0x7F) << 8 | ext[1];
            uint64_t mantissa = 0;
            for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | ext[i];
            double rate = 0;
            if (exponent != 0 || mantissa != 0) {
                rate = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
                if (ext[0] & 0x80) rate = -rate;
            }
            if (!RateInRange(rate) || channels <= 0) return ProbeResult::Unknown;
            info.sampleRate = static_cast<int>(std::lround(rate));
            info.channels = channels;
            // The frame count of a compressed type counts packets, not frames.
            if (aifc && !FrameCompression(comm + 18)) return ProbeResult::RateAndChannels;
            info.duration = static_cast<double>(frames) / info.sampleRate;
            return ProbeResult::Complete;
        }
        offset += 8 + int64_t(size) + (size & 1);
        if (offset + 8 > length) return ProbeResult::Unknown;
        if (!file.ReadAt(offset, header, 8)) return ProbeResult::Unknown;
    }
}

ProbeResult ProbeFlac(ProbeFile& file, MediaInfo& info) {
    unsigned char head[26];
    if (!file.ReadAt(0, head, sizeof head)) return ProbeResult::Unknown;
    // The first metadata block must be STREAMINFO.
    if ((head[4] & 0x7F) != 0) return ProbeResult::Unknown;
    const uint32_t rate = uint32_t(head[18]) << 12 | uint32_t(head[19]) << 4 | head[20] >> 4;
    if (rate == 0) return ProbeResult::Unknown;
    info.sampleRate = static_cast<int>(rate);  // 20 bits: always within the range of an int
    info.channels = ((head[20] >> 1) & 7) + 1;
    const uint64_t samples = uint64_t(head[21] & 0x0F) << 32 | Be32(head + 22);
    if (samples == 0) return ProbeResult::RateAndChannels;  // the length is not given
    info.duration = static_cast<double>(samples) / rate;
    return ProbeResult::Complete;
}

}  // namespace

ProbeResult ProbeAudio(const std::string& path, MediaInfo& info) {
    const int64_t length = FileSize(path);
    if (length < 12 || !IsRegularFile(path)) return ProbeResult::Unknown;
    FILE* f = OpenFile(path, "rb");
    if (f == nullptr) return ProbeResult::Unknown;
    ProbeFile file(f, length);
    unsigned char head[12];
    if (!file.ReadAt(0, head, 12)) return ProbeResult::Unknown;
    // The readers write into a record of their own, so a header refused half-way leaves the
    // caller's record as it was.
    MediaInfo read{};
    ProbeResult result = ProbeResult::Unknown;
    if ((IdIs(head, "RIFF") || IdIs(head, "RF64")) && IdIs(head + 8, "WAVE")) {
        result = ProbeWave(file, IdIs(head, "RF64"), read);
    } else if (IdIs(head, "FORM") && (IdIs(head + 8, "AIFF") || IdIs(head + 8, "AIFC"))) {
        if (length >= 20) result = ProbeAiff(file, IdIs(head + 8, "AIFC"), read);
    } else if (IdIs(head, "fLaC")) {
        result = ProbeFlac(file, read);
    }
    if (result == ProbeResult::Complete) {
        info = read;
    } else if (result == ProbeResult::RateAndChannels) {
        info.sampleRate = read.sampleRate;
        info.channels = read.channels;
    }
    return result;
}

bool ProbeAudioFile(const std::string& path, MediaInfo& info) {
    return ProbeAudio(path, info) == ProbeResult::Complete;
}

bool IsVideoFile(const std::string& path) {
    const int64_t length = FileSize(path);
    if (length < 4 || !IsRegularFile(path)) return false;
    FILE* f = OpenFile(path, "rb");
    if (f == nullptr) return false;
    ProbeFile file(f, length);
    unsigned char head[12] = {};
    if (!file.ReadAt(0, head, length < 12 ? static_cast<size_t>(length) : 12)) return false;
    // ISO base media (MP4, M4V, 3GP, MOV) and QuickTime: a box type after the first box's size.
    static const char* const kBoxes[] = {"ftyp", "moov", "mdat", "wide", "free"};
    for (const char* box : kBoxes) {
        if (IdIs(head + 4, box)) return true;
    }
    static const struct {
        unsigned char bytes[8];
        size_t size;
    } kSignatures[] = {
        {{0x1A, 0x45, 0xDF, 0xA3}, 4},                          // Matroska, WebM (EBML)
        {{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}, 8},  // ASF (WMV)
        {{0x00, 0x00, 0x01, 0xBA}, 4},                          // MPEG program stream
        {{0x00, 0x00, 0x01, 0xB3}, 4},                          // MPEG video sequence
        {{'F', 'L', 'V', 0x01}, 4},                             // Flash video
        {{'O', 'g', 'g', 'S'}, 4},                              // Ogg
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 8},     // PNG
        {{0xFF, 0xD8, 0xFF}, 3},                                // JPEG
        {{'G', 'I', 'F', '8'}, 4},                              // GIF
    };
    for (const auto& signature : kSignatures) {
        if (std::memcmp(head, signature.bytes, signature.size) == 0) return true;
    }
    if (IdIs(head, "RIFF") && IdIs(head + 8, "AVI ")) return true;
    // MPEG transport stream: a sync byte at the start of two 188-byte packets.
    unsigned char sync = 0;
    return head[0] == 0x47 && file.ReadAt(188, &sync, 1) && sync == 0x47;
}

}  // namespace dawp
