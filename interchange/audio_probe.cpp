#include "interchange/audio_probe.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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

namespace {

// How much of a file the video check reads. Each container's structure is checked over this head
// (the whole file when it is smaller); nothing beyond it is read, and sizes that point past it are
// checked against the file's length only.
constexpr size_t kVideoHead = 64 * 1024;

// A transport stream is recognised by its sync bytes over at least this many packets.
constexpr size_t kTsPacket = 188;
constexpr size_t kMinTsPackets = 5;

// The bytes read from the start of a file, and the file's length.
struct Head {
    const unsigned char* data;
    size_t size;  // min(length, kVideoHead)
    uint64_t length;

    // Whether the `n` bytes at `offset` were read.
    bool Has(uint64_t offset, uint64_t n) const { return offset <= size && n <= size - offset; }
    // Whether the `n` bytes at `offset` lie within the file.
    bool Fits(uint64_t offset, uint64_t n) const {
        return offset <= length && n <= length - offset;
    }
    // A chain of well-formed elements that reaches past the bytes read: it covered the whole head,
    // which is the file's first kVideoHead bytes only when the file is longer.
    bool LeftTheHead() const { return size < length; }
};

uint32_t Be24(const unsigned char* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

uint64_t Be64(const unsigned char* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

bool Printable(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    }
    return true;
}

// A brand of an ISO file type box: letters, digits and spaces, not all spaces ("isom", "qt  ").
bool Brand(const unsigned char* p) {
    bool letter = false;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = p[i];
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && c != ' ') return false;
        letter = letter || alnum;
    }
    return letter;
}

// The file type box that opens an ISO media file: the major brand, a minor version, and whole
// compatible brands (each a brand, or four zero bytes).
bool FileTypeBox(const Head& h, uint64_t size) {
    if (size < 16 || size > 4096 || (size - 16) % 4 != 0 || !h.Has(0, size)) return false;
    if (!Brand(h.data + 8)) return false;
    for (uint64_t at = 16; at < size; at += 4) {
        static const unsigned char kZero[4] = {};
        if (!Printable(h.data + at, 4) && std::memcmp(h.data + at, kZero, 4) != 0) return false;
    }
    return true;
}

// The boxes that ISO media and QuickTime files hold at their top level, after the file type.
bool TopLevelBox(const unsigned char* type) {
    static const char* const kTypes[] = {"moov", "mdat", "free", "skip", "wide", "uuid",
                                         "pnot", "pdin", "moof", "mfra", "meta", "styp",
                                         "sidx", "ssix", "prft", "emsg"};
    for (const char* known : kTypes) {
        if (IdIs(type, known)) return true;
    }
    return false;
}

// ISO base media (MP4, M4V, 3GP, MOV): a file type box first, then top-level boxes of known types,
// one of them holding media or its description, whose sizes (32-bit, 64-bit, or "to the end")
// chain from one to the next and end exactly at the file's end, or reach past the head.
bool IsoMedia(const Head& h) {
    uint64_t offset = 0;
    bool first = true;
    bool media = false;
    while (offset < h.length) {
        if (!h.Has(offset, 8)) return h.LeftTheHead() && media;
        const unsigned char* box = h.data + offset;
        uint64_t size = Be32(box);
        uint64_t header = 8;
        if (size == 1) {
            if (!h.Has(offset, 16)) return h.LeftTheHead() && media;
            size = Be64(box + 8);
            header = 16;
        } else if (size == 0) {
            size = h.length - offset;  // the last box, to the end of the file
        }
        if (size < header || !h.Fits(offset, size)) return false;
        if (first) {
            // The file type box states its size.
            if (!IdIs(box + 4, "ftyp") || Be32(box) != size || !FileTypeBox(h, size)) return false;
            first = false;
        } else if (!TopLevelBox(box + 4)) {
            return false;
        }
        media = media || IdIs(box + 4, "moov") || IdIs(box + 4, "moof") || IdIs(box + 4, "mdat") ||
                IdIs(box + 4, "meta");
        offset += size;
    }
    return media;
}

// MPEG transport stream: the sync byte at the start of every 188-byte packet of the head, over at
// least a handful of packets.
bool TransportStream(const Head& h) {
    const size_t packets = h.size / kTsPacket;
    if (packets < kMinTsPackets) return false;
    for (size_t i = 0; i < packets; ++i) {
        if (h.data[i * kTsPacket] != 0x47) return false;
    }
    return true;
}

// An EBML element's id (one to four bytes, length marker kept) or size (one to eight bytes, marker
// removed; all ones is "unknown") at `offset`, read only within `end`. False when the first byte
// has no length marker in the allowed range.
bool EbmlNumber(const Head& h, uint64_t offset, uint64_t end, int maxWidth, bool keepMarker,
                uint64_t& width, uint64_t& value, bool& unknown) {
    if (offset >= end || !h.Has(offset, 1)) return false;
    const unsigned char first = h.data[offset];
    int w = 1;
    while (w <= 8 && !(first & (0x80 >> (w - 1)))) ++w;
    if (w > maxWidth || end - offset < uint64_t(w) || !h.Has(offset, w)) return false;
    const unsigned char marker = static_cast<unsigned char>(0x80 >> (w - 1));
    uint64_t v = keepMarker ? first : (first & (marker - 1));
    bool ones = (first & (marker - 1)) == (marker - 1);
    for (int i = 1; i < w; ++i) {
        v = v << 8 | h.data[offset + i];
        ones = ones && h.data[offset + i] == 0xFF;
    }
    width = static_cast<uint64_t>(w);
    value = v;
    unknown = ones && !keepMarker;
    return true;
}

// Matroska and WebM: an EBML header whose children are the header's own elements, tiling it
// exactly and naming the document type "matroska" or "webm"; then a Segment that fits in the file
// (or has an unknown size) and opens with one of the Segment's top-level elements.
bool Matroska(const Head& h) {
    uint64_t width = 0, value = 0;
    bool unknown = false;
    if (!EbmlNumber(h, 0, h.size, 4, true, width, value, unknown) || value != 0x1A45DFA3) {
        return false;
    }
    uint64_t offset = width;
    if (!EbmlNumber(h, offset, h.size, 8, false, width, value, unknown) || unknown) return false;
    offset += width;
    if (!h.Has(offset, value)) return false;
    const uint64_t headerEnd = offset + value;
    bool docType = false;
    while (offset < headerEnd) {
        uint64_t idWidth = 0, id = 0, sizeWidth = 0, size = 0;
        if (!EbmlNumber(h, offset, headerEnd, 4, true, idWidth, id, unknown)) return false;
        if (!EbmlNumber(h, offset + idWidth, headerEnd, 8, false, sizeWidth, size, unknown) ||
            unknown) {
            return false;
        }
        const uint64_t body = offset + idWidth + sizeWidth;
        if (size > headerEnd - body) return false;
        switch (id) {
            case 0x4282: {  // DocType, possibly padded with zero bytes
                std::string type(reinterpret_cast<const char*>(h.data + body), size);
                type.erase(type.find_last_not_of('\0') + 1);
                if (type != "matroska" && type != "webm") return false;
                docType = true;
                break;
            }
            case 0x4286:  // EBMLVersion
            case 0x42F7:  // EBMLReadVersion
            case 0x42F2:  // EBMLMaxIDLength
            case 0x42F3:  // EBMLMaxSizeLength
            case 0x4287:  // DocTypeVersion
            case 0x4285:  // DocTypeReadVersion
            case 0xEC:    // Void
            case 0xBF:    // CRC-32
                break;
            default:
                return false;
        }
        offset = body + size;
    }
    if (!docType) return false;

    if (!EbmlNumber(h, offset, h.size, 4, true, width, value, unknown) || value != 0x18538067) {
        return false;
    }
    offset += width;
    if (!EbmlNumber(h, offset, h.size, 8, false, width, value, unknown)) return false;
    offset += width;
    if (!unknown && !h.Fits(offset, value)) return false;
    uint64_t id = 0;
    if (!EbmlNumber(h, offset, h.size, 4, true, width, id, unknown)) return false;
    static const uint64_t kSegmentChildren[] = {0x114D9B74, 0x1549A966, 0x1654AE6B, 0x1F43B675,
                                                0x1C53BB6B, 0x1941A469, 0x1043A770, 0x1254C367,
                                                0xEC,       0xBF};
    for (uint64_t known : kSegmentChildren) {
        if (id == known) return true;
    }
    return false;
}

// AVI: a RIFF form of type "AVI " that opens with its header list ("LIST" "hdrl"), whose chunks,
// the main header ("avih", at least 56 bytes) first, tile the list exactly. A RIFF size past the
// file's end is that of a file written to a stream, which could not go back to write it.
bool Avi(const Head& h) {
    if (!h.Has(0, 24) || !IdIs(h.data + 12, "LIST") || !IdIs(h.data + 20, "hdrl")) return false;
    const uint64_t riffSize = Le32(h.data + 4);
    const uint64_t riffEnd = h.Fits(8, riffSize) ? 8 + riffSize : h.length;
    const uint64_t listSize = Le32(h.data + 16);
    if (listSize < 4 + 8 + 56 || riffEnd < 20 || listSize > riffEnd - 20) return false;
    const uint64_t listEnd = 20 + listSize;
    uint64_t offset = 24;
    bool first = true;
    while (offset < listEnd) {
        if (listEnd - offset < 8) return false;
        if (!h.Has(offset, 8)) return h.LeftTheHead();
        const unsigned char* chunk = h.data + offset;
        const uint64_t size = Le32(chunk + 4);
        if (!Printable(chunk, 4) || size > listEnd - offset - 8) return false;
        if (first && (!IdIs(chunk, "avih") || size < 56)) return false;
        first = false;
        offset += 8 + size + (size & 1);
    }
    return !first;
}

const unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const unsigned char kAsfData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// ASF (WMV, WMA): a header object that fits in the file and holds as many objects as it says,
// tiling it exactly, followed by the data object.
bool Asf(const Head& h) {
    if (!h.Has(0, 30) || h.data[28] != 0x01 || h.data[29] != 0x02) return false;
    const uint64_t headerSize = Le64(h.data + 16);
    const uint64_t count = Le32(h.data + 24);
    if (headerSize < 30 || count == 0 || !h.Fits(0, headerSize)) return false;
    uint64_t offset = 30;
    uint64_t objects = 0;
    while (offset < headerSize) {
        if (headerSize - offset < 24) return false;
        if (!h.Has(offset, 24)) return h.LeftTheHead();
        const uint64_t size = Le64(h.data + offset + 16);
        if (size < 24 || size > headerSize - offset || ++objects > count) return false;
        offset += size;
    }
    if (objects != count) return false;
    if (!h.Has(offset, 16)) return h.LeftTheHead() && h.Fits(offset, 16);
    return std::memcmp(h.data + offset, kAsfData, 16) == 0;
}

// MPEG program stream: packs (MPEG-1 or MPEG-2, with their marker bits), system headers and PES
// packets, each starting where the last one ended, over the head or the whole file.
bool ProgramStream(const Head& h) {
    uint64_t offset = 0;
    int units = 0;
    while (offset < h.length) {
        if (!h.Has(offset, 4)) return h.LeftTheHead() && units >= 3;
        const unsigned char* p = h.data + offset;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] < 0xB9) return false;
        uint64_t size = 4;  // the end code
        if (p[3] == 0xBA) {
            if (!h.Has(offset, 14)) return h.LeftTheHead() && units >= 3;
            if ((p[4] & 0xC4) == 0x44) {  // MPEG-2
                if (!(p[6] & 0x04) || !(p[8] & 0x04) || !(p[9] & 0x01) || (p[12] & 0x03) != 0x03) {
                    return false;
                }
                size = 14 + (p[13] & 0x07);
            } else if ((p[4] & 0xF1) == 0x21) {  // MPEG-1
                if (!(p[6] & 0x01) || !(p[8] & 0x01) || !(p[9] & 0x80) || !(p[11] & 0x01)) {
                    return false;
                }
                size = 12;
            } else {
                return false;
            }
        } else if (p[3] != 0xB9) {
            if (!h.Has(offset, 6)) return h.LeftTheHead() && units >= 3;
            size = 6 + uint64_t(Be16(p + 4));
        }
        if (!h.Fits(offset, size)) return false;
        offset += size;
        ++units;
    }
    return units >= 3;
}

// An MPEG-1 or MPEG-2 video elementary stream: a sequence header whose fields are in range (a size,
// an aspect ratio and frame rate code, the marker bit), then start codes only a video stream
// holds, among them a picture, over the head.
bool VideoElementaryStream(const Head& h) {
    if (!h.Has(0, 12)) return false;
    const unsigned char* p = h.data;
    const unsigned width = unsigned(p[4]) << 4 | p[5] >> 4;
    const unsigned height = unsigned(p[5] & 0x0F) << 8 | p[6];
    const unsigned aspect = p[7] >> 4;
    const unsigned rate = p[7] & 0x0F;
    if (width == 0 || height == 0 || aspect == 0 || aspect > 14 || rate == 0 || rate > 8 ||
        !(p[10] & 0x20)) {
        return false;
    }
    uint64_t offset = 12;
    bool nonIntra = (p[11] & 0x01) != 0;
    if (p[11] & 0x02) {  // an intra matrix, then the non-intra flag in its last byte
        if (!h.Has(0, 12 + 64)) return false;
        nonIntra = (p[11 + 64] & 0x01) != 0;
        offset += 64;
    }
    if (nonIntra) offset += 64;
    // The next start code follows at once; zero bytes may stuff the stream before it.
    const uint64_t headerEnd = offset;
    while (offset < h.size && h.data[offset] == 0) ++offset;
    if (offset - headerEnd < 2 || offset >= h.size || h.data[offset] != 1) return false;
    bool picture = false;
    for (uint64_t at = offset - 2; at + 3 < h.size; ++at) {
        if (h.data[at] != 0 || h.data[at + 1] != 0 || h.data[at + 2] != 1) continue;
        const unsigned char code = h.data[at + 3];
        const bool video = code <= 0xAF || code == 0xB2 || code == 0xB3 || code == 0xB5 ||
                           code == 0xB7 || code == 0xB8;
        if (!video) return false;
        picture = picture || code == 0x00;
        at += 3;
    }
    return picture;
}

// Flash video: its header (version 1, audio and video flags only), a zero first back-pointer, then
// tags of the three known types, each followed by a back-pointer equal to its size.
bool Flv(const Head& h) {
    if (!h.Has(0, 13) || (h.data[4] & ~0x05) != 0) return false;
    const uint64_t headerSize = Be32(h.data + 5);
    if (headerSize < 9 || !h.Has(headerSize, 4) || Be32(h.data + headerSize) != 0) return false;
    uint64_t offset = headerSize + 4;
    int tags = 0;
    while (offset < h.length) {
        if (!h.Has(offset, 11)) return h.LeftTheHead() && tags > 0;
        const unsigned char* tag = h.data + offset;
        const unsigned type = tag[0] & 0x1F;  // 0x20 marks an encrypted tag
        if ((tag[0] & 0xC0) != 0 || (type != 8 && type != 9 && type != 18)) return false;
        if (Be24(tag + 8) != 0) return false;  // stream id
        const uint64_t size = 11 + uint64_t(Be24(tag + 1));
        if (!h.Fits(offset, size + 4)) return false;
        if (!h.Has(offset + size, 4)) return h.LeftTheHead() && tags > 0;
        if (Be32(h.data + offset + size) != size) return false;
        offset += size + 4;
        ++tags;
    }
    return tags > 0;
}

// The CRC of an Ogg page (polynomial 0x04C11DB7, not reflected, starting from 0), continued from
// `crc` over `n` more bytes.
uint32_t OggCrc(uint32_t crc, const unsigned char* p, size_t n) {
    static const struct Table {
        uint32_t v[256];
        Table() : v() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t r = i << 24;
                for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
                v[i] = r;
            }
        }
    } table;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table.v[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

// Ogg: pages that follow one another to the end of the file or past the head, the first one
// beginning a stream and carrying its checksum.
bool Ogg(const Head& h) {
    uint64_t offset = 0;
    int pages = 0;
    while (offset < h.length) {
        if (!h.Has(offset, 27)) return h.LeftTheHead() && pages > 0;
        const unsigned char* page = h.data + offset;
        if (!IdIs(page, "OggS") || page[4] != 0 || (page[5] & ~0x07) != 0) return false;
        const unsigned segments = page[26];
        if (!h.Has(offset + 27, segments)) return h.LeftTheHead() && pages > 0;
        uint64_t size = 27 + segments;
        for (unsigned i = 0; i < segments; ++i) size += page[27 + i];
        if (!h.Fits(offset, size)) return false;
        if (pages == 0) {
            // A page is at most 65,307 bytes, so a first page that fits in the file fits in the
            // head.
            if (!(page[5] & 0x02) || !h.Has(offset, size)) return false;
            unsigned char header[27 + 255];
            std::memcpy(header, page, 27 + segments);
            std::memset(header + 22, 0, 4);  // the checksum is computed with its own field zero
            uint32_t crc = OggCrc(0, header, 27 + segments);
            crc = OggCrc(crc, page + 27 + segments, static_cast<size_t>(size - 27 - segments));
            if (crc != Le32(page + 22)) return false;
        }
        offset += size;
        ++pages;
    }
    return pages > 0;
}

// PNG: after the signature, an image header chunk with fields in range and its checksum, then
// chunks with letter names whose lengths chain to the image end chunk, or past the head.
bool Png(const Head& h) {
    if (!h.Has(0, 8 + 25)) return false;
    const unsigned char* ihdr = h.data + 8;
    if (Be32(ihdr) != 13 || !IdIs(ihdr + 4, "IHDR")) return false;
    const unsigned char* f = ihdr + 8;
    const uint32_t width = Be32(f);
    const uint32_t height = Be32(f + 4);
    const unsigned depth = f[8];
    const unsigned colour = f[9];
    const bool depthFits =
        colour == 0   ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
        : colour == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
        : (colour == 2 || colour == 4 || colour == 6) ? (depth == 8 || depth == 16)
                                                      : false;
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || !depthFits ||
        f[10] != 0 || f[11] != 0 || f[12] > 1) {
        return false;
    }
    if (crc32(0, ihdr + 4, 4 + 13) != Be32(ihdr + 8 + 13)) return false;
    uint64_t offset = 8 + 25;
    while (offset < h.length) {
        if (!h.Has(offset, 8)) return h.LeftTheHead();
        const unsigned char* chunk = h.data + offset;
        const uint64_t size = Be32(chunk);
        for (int i = 4; i < 8; ++i) {
            const unsigned char c = chunk[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
        }
        if (size > 0x7FFFFFFFu || !h.Fits(offset, 12 + size)) return false;
        if (IdIs(chunk + 4, "IEND")) return size == 0;
        offset += 12 + size;
    }
    return false;  // no image end
}

bool FrameMarker(unsigned char m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// JPEG (and a motion JPEG stream): after the start of image, marker segments whose lengths chain
// from one to the next, up to the first scan, with a frame header (in range) before it; or past
// the head.
bool Jpeg(const Head& h) {
    uint64_t offset = 2;
    bool frame = false;
    for (;;) {
        if (!h.Has(offset, 2)) return h.LeftTheHead();
        if (h.data[offset] != 0xFF) return false;
        // Fill bytes may precede a marker.
        while (h.Has(offset + 1, 1) && h.data[offset + 1] == 0xFF) ++offset;
        if (!h.Has(offset, 4)) return h.LeftTheHead();
        const unsigned char* segment = h.data + offset;
        const unsigned char marker = segment[1];
        // Segments that have a length (restart markers, start and end of image have none and do
        // not come before the first scan).
        if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD9) || marker == 0xFF) return false;
        const uint64_t size = Be16(segment + 2);
        if (size < 2 || !h.Fits(offset + 2, size)) return false;
        if (FrameMarker(marker)) {
            if (!h.Has(offset + 2, size) || size < 8) return false;
            const unsigned precision = segment[4];
            const unsigned components = segment[9];
            if (precision < 2 || precision > 16 || Be16(segment + 7) == 0 || components == 0 ||
                components > 4 || size != 8 + 3 * uint64_t(components)) {
                return false;
            }
            frame = true;
        } else if (marker == 0xDA) {
            if (!h.Has(offset + 2, size) || size < 3) return false;
            const unsigned components = segment[4];
            return frame && components >= 1 && components <= 4 &&
                   size == 6 + 2 * uint64_t(components);
        }
        offset += 2 + size;
    }
}

// GIF: the screen descriptor with its colour table, then image descriptors (with a code size in
// range) and extensions of the known labels, each with its sub-blocks, to the trailer after an
// image, or past the head.
bool Gif(const Head& h) {
    if (!h.Has(0, 13)) return false;
    auto colourTable = [](unsigned char flags) -> uint64_t {
        return (flags & 0x80) ? 3u << ((flags & 0x07) + 1) : 0;
    };
    uint64_t offset = 13 + colourTable(h.data[10]);
    int images = 0;
    // Walks the sub-blocks at `at` to their terminator; false when they leave the head.
    auto subBlocks = [&h](uint64_t& at) {
        while (h.Has(at, 1)) {
            const unsigned n = h.data[at];
            at += 1 + n;
            if (n == 0) return true;
        }
        return false;
    };
    // What a walk that left the head makes of the file: a GIF when it was still within the file
    // and had passed an image.
    auto leftTheHead = [&h, &images](uint64_t at) {
        return h.LeftTheHead() && h.Fits(at, 0) && images > 0;
    };
    for (;;) {
        if (!h.Has(offset, 1)) return leftTheHead(offset);
        const unsigned char block = h.data[offset];
        if (block == 0x3B) return images > 0;
        if (block == 0x21) {
            if (!h.Has(offset, 2)) return false;
            const unsigned char label = h.data[offset + 1];
            if (label != 0xF9 && label != 0xFE && label != 0x01 && label != 0xFF) return false;
            offset += 2;
        } else if (block == 0x2C) {
            if (!h.Has(offset, 10)) return leftTheHead(offset);
            offset += 10 + colourTable(h.data[offset + 9]);
            if (!h.Has(offset, 1)) return leftTheHead(offset);
            const unsigned codeSize = h.data[offset];
            if (codeSize < 2 || codeSize > 8) return false;
            ++offset;
            ++images;
        } else {
            return false;
        }
        if (!subBlocks(offset)) return leftTheHead(offset);
        if (!h.Fits(offset, 0)) return false;
    }
}

}  // namespace

bool IsVideoFile(const std::string& path) {
    const int64_t length = FileSize(path);
    if (length < 4 || !IsRegularFile(path)) return false;
    FILE* f = OpenFile(path, "rb");
    if (f == nullptr) return false;
    ProbeFile file(f, length);
    std::vector<unsigned char> bytes(
        static_cast<size_t>(length < int64_t(kVideoHead) ? length : int64_t(kVideoHead)));
    if (!file.ReadAt(0, bytes.data(), bytes.size())) return false;
    const Head h{bytes.data(), bytes.size(), static_cast<uint64_t>(length)};
    const unsigned char* p = h.data;
    // The first bytes say which container's structure to check; only that check can accept.
    if (h.Has(4, 4) && IdIs(p + 4, "ftyp")) return IsoMedia(h);
    if (std::memcmp(p, "\x1A\x45\xDF\xA3", 4) == 0) return Matroska(h);
    if (h.Has(0, 12) && IdIs(p, "RIFF") && IdIs(p + 8, "AVI ")) return Avi(h);
    if (h.Has(0, 16) && std::memcmp(p, kAsfHeader, 16) == 0) return Asf(h);
    if (std::memcmp(p, "\0\0\x01\xBA", 4) == 0) return ProgramStream(h);
    if (std::memcmp(p, "\0\0\x01\xB3", 4) == 0) return VideoElementaryStream(h);
    if (std::memcmp(p, "FLV\x01", 4) == 0) return Flv(h);
    if (IdIs(p, "OggS")) return Ogg(h);
    if (h.Has(0, 8) && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0) return Png(h);
    if (std::memcmp(p, "\xFF\xD8\xFF", 3) == 0) return Jpeg(h);
    if (h.Has(0, 6) && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) {
        return Gif(h);
    }
    if (p[0] == 0x47) return TransportStream(h);
    return false;
}

}  // namespace dawp
