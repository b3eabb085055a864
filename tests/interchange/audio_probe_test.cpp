// The audio file probe, against ffprobe's reading of files that sox, flac and ffmpeg write, and
// against headers built here byte by byte for the shapes those programs do not write.

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "export/export_test_support.h"
#include "interchange/audio_probe.h"

namespace {

using dawp::MediaInfo;
using dawp::ProbeAudioFile;
using exporttest::TempDir;

// ---- Byte building ------------------------------------------------------------------------------

void Le(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Be(std::string& s, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A RIFF chunk: id, little-endian size, body, and the pad byte an odd size needs.
std::string LeChunk(const std::string& id, const std::string& body, uint32_t size) {
    std::string c = id;
    Le(c, size, 4);
    c += body;
    if (body.size() % 2 == 1) c += '\0';
    return c;
}
std::string LeChunk(const std::string& id, const std::string& body) {
    return LeChunk(id, body, static_cast<uint32_t>(body.size()));
}

// An AIFF chunk: id, big-endian size, body, pad byte.
std::string BeChunk(const std::string& id, const std::string& body) {
    std::string c = id;
    Be(c, body.size(), 4);
    c += body;
    if (body.size() % 2 == 1) c += '\0';
    return c;
}

// The body of a 16-byte fmt chunk.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                uint16_t bits) {
    std::string f;
    Le(f, tag, 2);
    Le(f, channels, 2);
    Le(f, rate, 4);
    Le(f, uint64_t(rate) * blockAlign, 4);
    Le(f, blockAlign, 2);
    Le(f, bits, 2);
    return f;
}

// A 40-byte WAVE_FORMAT_EXTENSIBLE fmt body whose sub-format GUID carries `subTag`.
std::string FmtExtensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                          uint16_t bits) {
    std::string f = Fmt(0xFFFE, channels, rate, blockAlign, bits);
    Le(f, 22, 2);    // cbSize
    Le(f, bits, 2);  // valid bits
    Le(f, 3, 4);     // channel mask
    Le(f, subTag, 2);
    f += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return f;
}

std::string Riff(const std::string& chunks, const char* magic = "RIFF") {
    std::string w = magic;
    Le(w, 4 + chunks.size(), 4);
    return w + "WAVE" + chunks;
}

// The 80-bit IEEE extended bytes of a rate: sign, 15-bit exponent, mantissa with its integer bit.
std::string Extended(double rate) {
    std::string e;
    if (rate == 0) return std::string(10, '\0');
    int exp2 = 0;
    const double m = std::frexp(std::fabs(rate), &exp2);  // rate = m * 2^exp2, 0.5 <= m < 1
    const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    Be(e, (rate < 0 ? 0x8000 : 0) | (exp2 - 1 + 16383), 2);
    Be(e, mantissa, 8);
    return e;
}

std::string CommBody(uint16_t channels, uint32_t frames, const std::string& rateBytes,
                     const std::string& compression = "") {
    std::string c;
    Be(c, channels, 2);
    Be(c, frames, 4);
    Be(c, 16, 2);
    return c + rateBytes + compression;
}

std::string Form(const char* kind, const std::string& chunks) {
    std::string f = "FORM";
    Be(f, 4 + chunks.size(), 4);
    return f + kind + chunks;
}

// A FLAC file's magic and first metadata block header, then the STREAMINFO body.
std::string Flac(uint8_t firstBlockType, uint32_t rate, int channels, uint64_t samples) {
    std::string f = "fLaC";
    f += static_cast<char>(firstBlockType);
    Be(f, 34, 3);
    Be(f, 4096, 2);  // block sizes
    Be(f, 4096, 2);
    Be(f, 0, 3);  // frame sizes
    Be(f, 0, 3);
    // 20 bits rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits samples
    const uint64_t packed = uint64_t(rate) << 44 | uint64_t(channels - 1) << 41 |
                            uint64_t(15) << 36 | (samples & 0xFFFFFFFFFull);
    Be(f, packed, 8);
    f += std::string(16, '\0');  // MD5
    return f;
}

// ---- The oracle ---------------------------------------------------------------------------------
// sox, flac and ffmpeg write the files and ffprobe reads them, run through a shell.
#if !defined(_WIN32)
using exporttest::RunCommand;
using exporttest::ShellQuote;

struct Oracle {
    bool ok = false;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;
};

// ffprobe's reading of the first audio stream.
Oracle FfprobeReading(const std::string& path) {
    Oracle o;
    std::string out;
    if (RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                   "stream=sample_rate,channels,duration -of default=noprint_wrappers=1 " +
                       ShellQuote(path),
                   out) != 0) {
        return o;
    }
    std::istringstream lines(out);
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "sample_rate") o.sampleRate = std::atoi(value.c_str()), ++found;
        if (key == "channels") o.channels = std::atoi(value.c_str()), ++found;
        if (key == "duration" && value != "N/A") o.duration = std::atof(value.c_str()), ++found;
    }
    o.ok = found == 3;
    return o;
}

void ExpectMatchesOracle(const std::string& path) {
    const Oracle oracle = FfprobeReading(path);
    ASSERT_TRUE(oracle.ok) << "ffprobe cannot read " << path;
    MediaInfo info{};
    ASSERT_TRUE(ProbeAudioFile(path, info));
    EXPECT_EQ(info.sampleRate, oracle.sampleRate);
    EXPECT_EQ(info.channels, oracle.channels);
    // ffprobe prints six decimals.
    EXPECT_NEAR(info.duration, oracle.duration, 1.5e-6);
}

bool Tool(const std::string& name) {
    std::string out;
    return RunCommand("command -v " + name, out) == 0;
}

class AudioProbeOracle : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "flac", "ffmpeg", "ffprobe"}) {
            ASSERT_TRUE(Tool(tool)) << tool << " is missing: tools/deps.sh installs it";
        }
        ASSERT_FALSE(dir.path().empty());
    }
    // Runs the command with {out} replaced by the quoted output path; the path.
    std::string Make(const std::string& name, std::string command) {
        const std::string path = dir / name;
        const size_t at = command.find("{out}");
        command.replace(at, 5, ShellQuote(path));
        std::string output;
        EXPECT_EQ(RunCommand(command, output), 0) << command << "\n" << output;
        return path;
    }
    TempDir dir;
};

const char kSox[] = "sox -n ";

struct ToolRow {
    const char* name;     // output file name; its extension picks the format
    std::string command;  // with {out} for the output path
    std::string marker;   // bytes that must appear in the first 64 bytes (what the row tests)
};

TEST_F(AudioProbeOracle, FilesWrittenBySoxFlacAndFfmpegReadAsFfprobeReadsThem) {
    const std::string sine = " synth 1.37 sine 440";
    const std::string lavfi = "ffmpeg -v error -y -f lavfi -i sine=d=1.25:r=48000 ";
    const std::vector<ToolRow> rows = {
        {"pcm8.wav", kSox + std::string("-r 8000 -c 1 -b 8 -e unsigned {out}") + sine,
         std::string("\x01\x00\x01\x00", 4)},
        {"pcm16.wav", kSox + std::string("-r 44100 -c 2 -b 16 -e signed {out}") + sine,
         std::string("\x01\x00\x02\x00", 4)},
        {"pcm24.wav", "sox -n -t wavpcm -r 96000 -c 2 -b 24 -e signed {out}" + sine,
         std::string("\x01\x00\x02\x00", 4)},
        {"pcm32.wav", "sox -n -t wavpcm -r 48000 -c 1 -b 32 -e signed {out}" + sine,
         std::string("\x01\x00\x01\x00", 4)},
        {"float32.wav", kSox + std::string("-r 44100 -c 2 -b 32 -e floating-point {out}") + sine,
         std::string("\x03\x00\x02\x00", 4)},
        {"float64.wav", kSox + std::string("-r 32000 -c 1 -b 64 -e floating-point {out}") + sine,
         std::string("\x03\x00\x01\x00", 4)},
        {"alaw.wav", kSox + std::string("-r 22050 -c 1 -b 8 -e a-law {out}") + sine,
         std::string("\x06\x00\x01\x00", 4)},
        {"mulaw.wav", kSox + std::string("-r 8000 -c 2 -b 8 -e u-law {out}") + sine,
         std::string("\x07\x00\x02\x00", 4)},
        {"extensible24.wav", kSox + std::string("-r 44100 -c 2 -b 24 -e signed {out}") + sine,
         std::string("\xFE\xFF\x02\x00", 4)},
        {"extensible6ch.wav", lavfi + "-ac 6 -c:a pcm_s16le {out}",
         std::string("\xFE\xFF\x06\x00", 4)},
        {"extensiblefloat.wav", lavfi + "-ac 3 -c:a pcm_f32le {out}",
         std::string("\xFE\xFF\x03\x00", 4)},
        {"rf64.wav", lavfi + "-ac 2 -rf64 always {out}", "ds64"},
        {"sox.aiff", kSox + std::string("-r 44100 -c 2 -b 16 {out}") + sine, "AIFF"},
        {"odd.aiff", kSox + std::string("-r 22050.5 -c 1 -b 24 {out}") + sine, "COMM"},
        {"sox.aifc", kSox + std::string("-r 48000 -c 2 -b 16 {out}") + sine, "NONE"},
        {"sowt.aifc", lavfi + "-c:a pcm_s16le -f aiff {out}", "sowt"},
        {"fl32.aifc", lavfi + "-c:a pcm_f32be -f aiff {out}", "fl32"},
        {"fl64.aifc", lavfi + "-c:a pcm_f64be -f aiff {out}", "fl64"},
        {"alaw.aifc", lavfi + "-c:a pcm_alaw -f aiff {out}", "alaw"},
        {"ulaw.aifc", lavfi + "-c:a pcm_mulaw -f aiff {out}", "ulaw"},
        {"sox.flac", kSox + std::string("-r 44100 -c 2 -b 16 {out}") + sine, "fLaC"},
        {"flac.flac", "sox -n -r 96000 -c 1 -b 24 -t wav -" + sine + " | flac -s -o {out} -",
         "fLaC"},
        {"ffmpeg.flac", lavfi + "-ac 2 {out}", "fLaC"},
    };
    for (const ToolRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Make(row.name, row.command);
        const std::string head = exporttest::ReadText(path).substr(0, 64);
        ASSERT_NE(head.find(row.marker), std::string::npos) << "the tool wrote another shape";
        ExpectMatchesOracle(path);
    }
}

// Formats whose length the header does not give in frames: the probe gives only their rate and
// channel count, so the host's prober (which decodes) answers instead of a wrong length. ffprobe
// reads every one of them.
TEST_F(AudioProbeOracle, CompressedWaveAndAifcAreLeftToTheHostProber) {
    const std::string lavfi = "ffmpeg -v error -y -f lavfi -i sine=d=1:r=44100 ";
    const std::vector<ToolRow> rows = {
        {"ima.wav", lavfi + "-c:a adpcm_ima_wav {out}", std::string("\x11\x00", 2)},
        {"msadpcm.wav", lavfi + "-c:a adpcm_ms {out}", std::string("\x02\x00", 2)},
        {"gsm.wav", "sox -n -r 8000 -c 1 -e gsm-full-rate {out} synth 1 sine 300",
         std::string("\x31\x00", 2)},
        {"mp3.wav", lavfi + "-c:a libmp3lame -f wav {out}", std::string("\x55\x00", 2)},
        {"ima4.aifc", lavfi + "-c:a adpcm_ima_qt -f aiff {out}", "ima4"},
    };
    for (const ToolRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Make(row.name, row.command);
        ASSERT_NE(exporttest::ReadText(path).substr(0, 64).find(row.marker), std::string::npos);
        const Oracle oracle = FfprobeReading(path);
        ASSERT_TRUE(oracle.ok);
        MediaInfo info{};
        EXPECT_FALSE(ProbeAudioFile(path, info));
        // The header's rate and channel count are what ffprobe reads.
        info = MediaInfo{};
        EXPECT_EQ(dawp::ProbeAudio(path, info), dawp::ProbeResult::RateAndChannels);
        EXPECT_EQ(info.sampleRate, oracle.sampleRate);
        EXPECT_EQ(info.channels, oracle.channels);
    }
}

// The chunks of a RIFF file after its 12-byte header, as (id, whole chunk with pad) pairs.
std::vector<std::pair<std::string, std::string>> SplitChunks(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> chunks;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data() + at + 4);
        const uint32_t size = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
        const size_t whole = 8 + size + (size & 1);
        chunks.emplace_back(file.substr(at, 4), file.substr(at, whole));
        at += whole;
    }
    return chunks;
}

// sox's file rearranged: the reading must not change, and ffprobe still agrees.
TEST_F(AudioProbeOracle, RearrangedChunksReadAsTheOriginal) {
    const std::string original = Make(
        "plain.wav", "sox -n -t wavpcm -r 44100 -c 2 -b 16 -e signed {out} synth 0.9 sine 440");
    const std::string bytes = exporttest::ReadText(original);
    std::string fmt, data;
    for (const auto& chunk : SplitChunks(bytes)) {
        if (chunk.first == "fmt ") fmt = chunk.second;
        if (chunk.first == "data") data = chunk.second;
    }
    ASSERT_FALSE(fmt.empty());
    ASSERT_FALSE(data.empty());
    MediaInfo expected{};
    ASSERT_TRUE(ProbeAudioFile(original, expected));
    EXPECT_NEAR(expected.duration, 0.9, 1e-9);

    const std::string junk = LeChunk("JUNK", std::string(28, '\0'));
    const std::string odd = LeChunk("LIST", std::string("INFOISFT\x05\0\0\0abcd\0", 17));
    ASSERT_EQ(odd.size(), 8u + 18u);  // 17 bytes and the pad byte
    struct Row {
        const char* name;
        std::string file;
        bool ffprobeReadsIt;  // ffmpeg's reader wants fmt before data
    } rows[] = {
        {"data before fmt", Riff(data + fmt), false},
        {"JUNK first", Riff(junk + fmt + data), true},
        {"odd chunk before fmt", Riff(odd + fmt + data), true},
        {"odd chunk between", Riff(fmt + odd + data), true},
        {"chunks after data", Riff(fmt + data + odd + junk), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / "rearranged.wav";
        ASSERT_TRUE(exporttest::WriteText(path, row.file));
        MediaInfo info{};
        ASSERT_TRUE(ProbeAudioFile(path, info));
        EXPECT_EQ(info.sampleRate, expected.sampleRate);
        EXPECT_EQ(info.channels, expected.channels);
        EXPECT_DOUBLE_EQ(info.duration, expected.duration);
        if (row.ffprobeReadsIt) ExpectMatchesOracle(path);
    }
}

// An RF64 file longer than 4 GiB, made sparse with a seek: the 64-bit size of ds64 counts.
TEST_F(AudioProbeOracle, SparseRf64BeyondFourGibibytes) {
    const uint64_t frames = 48000ull * 24000;  // 400 minutes of 16-bit stereo
    const uint64_t dataSize = frames * 4;      // 4.6e9 bytes > 2^32
    ASSERT_GT(dataSize, 0x100000000ull);
    std::string ds64;
    Le(ds64, 0, 8);  // RIFF size (unused here)
    Le(ds64, dataSize, 8);
    Le(ds64, frames, 8);
    Le(ds64, 0, 4);  // table length
    const std::string header = LeChunk("ds64", ds64) + LeChunk("fmt ", Fmt(1, 2, 48000, 4, 16)) +
                               "data" + std::string("\xFF\xFF\xFF\xFF", 4);
    const std::string file = Riff(header, "RF64");
    const std::string path = dir / "huge.wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    // The file ends where the data does; everything in between is a hole.
    ASSERT_EQ(fseeko(f, static_cast<off_t>(file.size() + dataSize - 1), SEEK_SET), 0);
    ASSERT_EQ(std::fputc(0, f), 0);
    ASSERT_EQ(std::fclose(f), 0);

    MediaInfo info{};
    ASSERT_TRUE(ProbeAudioFile(path, info));
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_DOUBLE_EQ(info.duration, 24000.0);
    ExpectMatchesOracle(path);

    // Cut short by a gibibyte: only the bytes that are there count.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(file.size() + dataSize - (1ull << 30))), 0);
    info = MediaInfo{};
    ASSERT_TRUE(ProbeAudioFile(path, info));
    EXPECT_DOUBLE_EQ(info.duration, double((dataSize - (1ull << 30)) / 4) / 48000);
}

#endif

// ---- Headers built here
// ---------------------------------------------------------------------------

struct HeaderRow {
    const char* name;
    std::string bytes;
    bool result;
    double duration;
    int sampleRate;  // checked only when the result is true
    int channels;
};

TEST(AudioProbe, HeadersBuiltByteByByte) {
    const std::string fmt16 = LeChunk("fmt ", Fmt(1, 2, 48000, 4, 16));
    const std::string second(192000, '\x11');
    std::string rf64NoDs64 =
        Riff(fmt16 + "data" + std::string("\xFF\xFF\xFF\xFF", 4) + std::string(400, '\0'), "RF64");
    std::string ds64;
    Le(ds64, 0, 8);
    Le(ds64, 4000, 8);
    Le(ds64, 1000, 8);
    const std::string rf64Small =
        Riff(LeChunk("ds64", ds64) + fmt16 + "data" + std::string("\xFF\xFF\xFF\xFF", 4) +
                 std::string(4000, '\0'),
             "RF64");
    const std::string aiffRate48k("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10);
    const std::vector<HeaderRow> rows = {
        // WAVE
        {"canonical header whose data is missing", Riff(fmt16 + LeChunk("data", "", 192000)), true,
         0, 48000, 2},
        {"canonical with one second", Riff(fmt16 + LeChunk("data", second)), true, 1.0, 48000, 2},
        {"data claims more than the file holds", Riff(fmt16 + LeChunk("data", second, 400000)),
         true, 1.0, 48000, 2},
        {"frames are whole", Riff(fmt16 + LeChunk("data", std::string(7, '\0'))), true, 1.0 / 48000,
         48000, 2},
        {"RF64 without ds64", rf64NoDs64, true, 0, 48000, 2},
        {"RF64 with a small ds64 size", rf64Small, true, 1000.0 / 48000, 48000, 2},
        {"no data chunk", Riff(fmt16), false, 0, 0, 0},
        {"no fmt chunk", Riff(LeChunk("data", second)), false, 0, 0, 0},
        {"fmt shorter than 16 bytes is skipped",
         Riff(LeChunk("fmt ", Fmt(1, 2, 48000, 4, 16).substr(0, 14)) + LeChunk("data", second)),
         false, 0, 0, 0},
        {"fmt cut off by the end of the file", Riff("fmt " + std::string("\x10\0\0\0\x01\0", 6)),
         false, 0, 0, 0},
        {"block alignment 0",
         Riff(LeChunk("fmt ", Fmt(1, 2, 48000, 0, 16)) + LeChunk("data", second)), false, 0, 0, 0},
        {"0 channels", Riff(LeChunk("fmt ", Fmt(1, 0, 48000, 4, 16)) + LeChunk("data", second)),
         false, 0, 0, 0},
        {"rate 0", Riff(LeChunk("fmt ", Fmt(1, 2, 0, 4, 16)) + LeChunk("data", second)), false, 0,
         0, 0},
        {"rate 10^7", Riff(LeChunk("fmt ", Fmt(1, 1, 10000000, 2, 16)) + LeChunk("data", second)),
         true, 0.0096, 10000000, 1},
        {"rate above 10^7",
         Riff(LeChunk("fmt ", Fmt(1, 1, 10000001, 2, 16)) + LeChunk("data", second)), false, 0, 0,
         0},
        {"rate above the range of an int",
         Riff(LeChunk("fmt ", Fmt(1, 1, 0xFFFFFFF0u, 2, 16)) + LeChunk("data", second)), false, 0,
         0, 0},
        {"MS ADPCM", Riff(LeChunk("fmt ", Fmt(2, 1, 44100, 1024, 4)) + LeChunk("data", second)),
         false, 0, 0, 0},
        {"IMA ADPCM", Riff(LeChunk("fmt ", Fmt(0x11, 1, 44100, 1024, 4)) + LeChunk("data", second)),
         false, 0, 0, 0},
        {"MP3", Riff(LeChunk("fmt ", Fmt(0x55, 1, 44100, 1, 0)) + LeChunk("data", second)), false,
         0, 0, 0},
        {"EXTENSIBLE PCM",
         Riff(LeChunk("fmt ", FmtExtensible(1, 2, 48000, 4, 16)) + LeChunk("data", second)), true,
         1.0, 48000, 2},
        {"EXTENSIBLE float",
         Riff(LeChunk("fmt ", FmtExtensible(3, 1, 48000, 4, 32)) + LeChunk("data", second)), true,
         1.0, 48000, 1},
        {"EXTENSIBLE ADPCM",
         Riff(LeChunk("fmt ", FmtExtensible(2, 2, 48000, 4, 16)) + LeChunk("data", second)), false,
         0, 0, 0},
        {"EXTENSIBLE with a foreign GUID",
         Riff(LeChunk("fmt ", FmtExtensible(1, 2, 48000, 4, 16).substr(0, 39) + "x") +
              LeChunk("data", second)),
         false, 0, 0, 0},
        {"EXTENSIBLE without its extension",
         Riff(LeChunk("fmt ", Fmt(0xFFFE, 2, 48000, 4, 16)) + LeChunk("data", second)), false, 0, 0,
         0},
        {"BW64", Riff(fmt16 + LeChunk("data", second), "BW64"), false, 0, 0, 0},
        {"RIFF that is not WAVE", "RIFF\x10\0\0\0AVI " + fmt16, false, 0, 0, 0},
        {"11 bytes", std::string("RIFF\0\0\0\0WAV", 11), false, 0, 0, 0},
        // AIFF and AIFC
        {"AIFF 48 kHz", Form("AIFF", BeChunk("COMM", CommBody(2, 96000, aiffRate48k))), true, 2.0,
         48000, 2},
        {"AIFF COMM after an odd chunk",
         Form("AIFF", BeChunk("NAME", "abc") + BeChunk("COMM", CommBody(1, 48000, aiffRate48k))),
         true, 1.0, 48000, 1},
        {"AIFF rate rounded half away from zero",
         Form("AIFF", BeChunk("COMM", CommBody(1, 22051, Extended(22050.5)))), true, 1.0, 22051, 1},
        {"AIFF rate below 1 before rounding",
         Form("AIFF", BeChunk("COMM", CommBody(1, 100, Extended(0.6)))), false, 0, 0, 0},
        {"AIFF rate above 10^7", Form("AIFF", BeChunk("COMM", CommBody(1, 100, Extended(2e7)))),
         false, 0, 0, 0},
        {"AIFF negative rate", Form("AIFF", BeChunk("COMM", CommBody(1, 100, Extended(-48000)))),
         false, 0, 0, 0},
        {"AIFF infinite rate",
         Form("AIFF",
              BeChunk("COMM", CommBody(1, 100, std::string("\x7F\xFF\x80\0\0\0\0\0\0\0", 10)))),
         false, 0, 0, 0},
        {"AIFF 0 channels", Form("AIFF", BeChunk("COMM", CommBody(0, 100, aiffRate48k))), false, 0,
         0, 0},
        {"AIFF without COMM", Form("AIFF", BeChunk("SSND", std::string(64, '\0'))), false, 0, 0, 0},
        {"AIFF of 19 bytes",
         std::string("FORM\0\0\0\x0B"
                     "AIFFCOMM\0\0\0",
                     19),
         false, 0, 0, 0},
        {"AIFC NONE", Form("AIFC", BeChunk("COMM", CommBody(2, 48000, aiffRate48k, "NONE"))), true,
         1.0, 48000, 2},
        {"AIFC raw", Form("AIFC", BeChunk("COMM", CommBody(2, 48000, aiffRate48k, "raw "))), true,
         1.0, 48000, 2},
        {"AIFC FL32", Form("AIFC", BeChunk("COMM", CommBody(2, 48000, aiffRate48k, "FL32"))), true,
         1.0, 48000, 2},
        {"AIFC in24", Form("AIFC", BeChunk("COMM", CommBody(2, 48000, aiffRate48k, "in24"))), true,
         1.0, 48000, 2},
        {"AIFC ima4", Form("AIFC", BeChunk("COMM", CommBody(2, 48000, aiffRate48k, "ima4"))), false,
         0, 0, 0},
        {"AIFC MAC6", Form("AIFC", BeChunk("COMM", CommBody(2, 48000, aiffRate48k, "MAC6"))), false,
         0, 0, 0},
        {"AIFC COMM without its type",
         Form("AIFC", BeChunk("COMM", CommBody(2, 48000, aiffRate48k))), false, 0, 0, 0},
        // FLAC
        {"FLAC", Flac(0x80, 44100, 2, 88200), true, 2.0, 44100, 2},
        {"FLAC, more blocks follow", Flac(0x00, 96000, 6, 48000), true, 0.5, 96000, 6},
        {"FLAC whose first block is no STREAMINFO", Flac(0x04, 44100, 2, 88200), false, 0, 0, 0},
        {"FLAC with rate 0", Flac(0x80, 0, 2, 88200), false, 0, 0, 0},
        {"FLAC cut short", Flac(0x80, 44100, 2, 88200).substr(0, 25), false, 0, 0, 0},
        // Other
        {"Ogg", "OggS" + std::string(60, '\0'), false, 0, 0, 0},
    };
    TempDir dir;
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / "probe.bin";
        ASSERT_TRUE(exporttest::WriteText(path, row.bytes));
        MediaInfo info{};
        EXPECT_EQ(ProbeAudioFile(path, info), row.result);
        if (!row.result) continue;
        EXPECT_DOUBLE_EQ(info.duration, row.duration);
        EXPECT_EQ(info.sampleRate, row.sampleRate);
        EXPECT_EQ(info.channels, row.channels);
    }
}

// A header that gives the rate and channel count but not the length (a compressed format, a FLAC
// without a length) is told apart from one that gives nothing: only the first writes, and only
// those two fields. The export keeps them and embeds the file; for the second it writes what it
// assumes.
TEST(AudioProbe, HeadersWithoutALengthGiveOnlyRateAndChannels) {
    using dawp::ProbeAudio;
    using dawp::ProbeResult;
    const std::string second(192000, '\x11');
    const std::string aiffRate44k("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);
    struct Row {
        const char* name;
        std::string bytes;
        ProbeResult result;
        int sampleRate;  // as written; -7 when untouched
        int channels;
    } rows[] = {
        {"IMA ADPCM", Riff(LeChunk("fmt ", Fmt(0x11, 1, 44100, 1024, 4)) + LeChunk("data", second)),
         ProbeResult::RateAndChannels, 44100, 1},
        {"MS ADPCM", Riff(LeChunk("fmt ", Fmt(2, 2, 22050, 1024, 4)) + LeChunk("data", second)),
         ProbeResult::RateAndChannels, 22050, 2},
        {"EXTENSIBLE ADPCM",
         Riff(LeChunk("fmt ", FmtExtensible(2, 2, 48000, 4, 16)) + LeChunk("data", second)),
         ProbeResult::RateAndChannels, 48000, 2},
        {"PCM with block alignment 0",
         Riff(LeChunk("fmt ", Fmt(1, 2, 48000, 0, 16)) + LeChunk("data", second)),
         ProbeResult::RateAndChannels, 48000, 2},
        {"AIFC ima4", Form("AIFC", BeChunk("COMM", CommBody(2, 4800, aiffRate44k, "ima4"))),
         ProbeResult::RateAndChannels, 44100, 2},
        {"FLAC without a length", Flac(0x80, 48000, 2, 0), ProbeResult::RateAndChannels, 48000, 2},
        {"PCM", Riff(LeChunk("fmt ", Fmt(1, 2, 48000, 4, 16)) + LeChunk("data", second)),
         ProbeResult::Complete, 48000, 2},
        // Nothing written: the header does not hold together, or it is no audio file.
        {"rate above 10^7",
         Riff(LeChunk("fmt ", Fmt(1, 1, 20000000, 2, 16)) + LeChunk("data", second)),
         ProbeResult::Unknown, -7, -7},
        {"ADPCM with 0 channels",
         Riff(LeChunk("fmt ", Fmt(0x11, 0, 44100, 1024, 4)) + LeChunk("data", second)),
         ProbeResult::Unknown, -7, -7},
        {"ADPCM without a data chunk", Riff(LeChunk("fmt ", Fmt(0x11, 1, 44100, 1024, 4))),
         ProbeResult::Unknown, -7, -7},
        {"AIFC ima4 with rate 0",
         Form("AIFC", BeChunk("COMM", CommBody(2, 4800, Extended(0), "ima4"))),
         ProbeResult::Unknown, -7, -7},
        {"FLAC with rate 0 and no length", Flac(0x80, 0, 2, 0), ProbeResult::Unknown, -7, -7},
        {"Ogg", "OggS" + std::string(60, '\0'), ProbeResult::Unknown, -7, -7},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / "probe.bin";
        ASSERT_TRUE(exporttest::WriteText(path, row.bytes));
        MediaInfo info{-7, -7, -7};
        EXPECT_EQ(ProbeAudio(path, info), row.result);
        EXPECT_EQ(info.sampleRate, row.sampleRate);
        EXPECT_EQ(info.channels, row.channels);
        if (row.result != ProbeResult::Complete) {
            EXPECT_EQ(info.duration, -7);
        }
        info = MediaInfo{};
        EXPECT_EQ(ProbeAudioFile(path, info), row.result == ProbeResult::Complete);
    }
}

// ---- Video containers, built byte by byte -------------------------------------------------------

// An ISO media box with a 32-bit size.
std::string Box(const std::string& type, const std::string& body) {
    std::string b;
    Be(b, 8 + body.size(), 4);
    return b + type + body;
}

std::string FileType() { return Box("ftyp", std::string("isom\0\0\x02\0isomiso2avc1mp41", 24)); }

// An MP4 as a muxer writes it: file type, free space, media data, then the movie box.
std::string Mp4(size_t mediaBytes = 64) {
    return FileType() + Box("free", "") + Box("mdat", std::string(mediaBytes, '\x11')) +
           Box("moov", Box("mvhd", std::string(100, '\0')));
}

// `n` transport stream packets: null packets, the sync byte first.
std::string TsPackets(size_t n) {
    std::string packet("\x47\x1F\xFF\x10", 4);
    packet += std::string(184, '\xFF');
    std::string s;
    for (size_t i = 0; i < n; ++i) s += packet;
    return s;
}

// An EBML element with a one-byte size.
std::string Ebml(const std::string& id, const std::string& body) {
    return id + static_cast<char>(0x80 | body.size()) + body;
}

std::string Matroska(const std::string& docType) {
    const std::string header = Ebml("\x42\x86", "\x01") + Ebml("\x42\xF7", "\x01") +
                               Ebml("\x42\xF2", "\x04") + Ebml("\x42\xF3", "\x08") +
                               Ebml("\x42\x82", docType) + Ebml("\x42\x87", "\x04") +
                               Ebml("\x42\x85", "\x02");
    const std::string segment = Ebml("\x15\x49\xA9\x66", Ebml("\x2A\xD7\xB1", "\x0F\x42\x40"));
    std::string s = Ebml("\x1A\x45\xDF\xA3", header) + "\x18\x53\x80\x67";
    Be(s, 0x0100000000000000ull | segment.size(), 8);  // an eight-byte size
    return s + segment;
}

// AVI: the header list with the main header and one stream's list, then the frames.
std::string Avi() {
    const std::string hdrl = "hdrl" + LeChunk("avih", std::string(56, '\0')) +
                             LeChunk("LIST", "strl" + LeChunk("strh", std::string(56, '\0')) +
                                                 LeChunk("strf", std::string(40, '\0')));
    const std::string body =
        "AVI " + LeChunk("LIST", hdrl) + LeChunk("LIST", "movi" + LeChunk("00dc", "frame"));
    std::string s = "RIFF";
    Le(s, body.size(), 4);
    return s + body;
}

const char kAsfHeaderGuid[] = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
const char kAsfDataGuid[] = "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";

// An ASF object: its GUID and 64-bit size.
std::string AsfObject(const std::string& guid, const std::string& body) {
    std::string o = guid;
    Le(o, 24 + body.size(), 8);
    return o + body;
}

std::string Asf() {
    const std::string objects = AsfObject(std::string(16, '\x01'), std::string(80, '\0')) +
                                AsfObject(std::string(16, '\x02'), std::string(10, '\0'));
    std::string body;
    Le(body, 2, 4);  // objects
    body += "\x01\x02";
    return AsfObject(std::string(kAsfHeaderGuid, 16), body + objects) +
           AsfObject(std::string(kAsfDataGuid, 16), std::string(26, '\0'));
}

// A PES packet of the stream `id`.
std::string Pes(unsigned char id, const std::string& body) {
    std::string p("\0\0\x01", 3);
    p += static_cast<char>(id);
    Be(p, body.size(), 2);
    return p + body;
}

// An MPEG program stream: MPEG-2 packs (or MPEG-1 ones), a system header, video packets, the end
// code.
std::string ProgramStream(bool mpeg1) {
    const std::string pack = mpeg1 ? std::string("\0\0\x01\xBA\x21\x00\x01\x00\x01\xA1\xA1\xAD", 12)
                                   : std::string(
                                         "\0\0\x01\xBA\x44\x00\x04\x00\x04\x01\x43\x43"
                                         "\x5B\xF8",
                                         14);
    return pack + Pes(0xBB, std::string(12, '\x01')) + Pes(0xE0, std::string(100, '\x02')) + pack +
           Pes(0xE0, std::string(100, '\x03')) + std::string("\0\0\x01\xB9", 4);
}

// An MPEG-1 video stream: sequence header, group of pictures, a picture with a slice, the end.
std::string VideoStream() {
    return std::string(
        "\0\0\x01\xB3\x04\x00\x30\x13\xFF\xFF\xE0\x18"
        "\0\0\x01\xB8\x00\x08\x00\x40"
        "\0\0\x01\x00\x00\x0F\xFF\xF8"
        "\0\0\x01\x01\x1B\xF8\x7D\xF5\xE0"
        "\0\0\x01\xB7",
        37);
}

// An FLV tag of `type` and its back-pointer.
std::string FlvTag(unsigned type, const std::string& data) {
    std::string t(1, static_cast<char>(type));
    Be(t, data.size(), 3);
    t += std::string(7, '\0');  // time stamp and stream id
    t += data;
    Be(t, 11 + data.size(), 4);
    return t;
}

std::string Flv() {
    return std::string("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13) + FlvTag(18, "\x02\x00\x0AonMetaData") +
           FlvTag(9, std::string(30, '\x17')) + FlvTag(8, std::string(20, '\x2F'));
}

// Ogg's page checksum: CRC-32 with the polynomial 0x04C11DB7, not reflected.
uint32_t OggChecksum(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char c : page) {
        crc ^= uint32_t(c) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// An Ogg page of one packet, with its checksum.
std::string OggPage(unsigned char flags, uint32_t sequence, const std::string& packet) {
    std::string p = "OggS";
    p += '\0';
    p += static_cast<char>(flags);
    Le(p, 0, 8);  // granule position
    Le(p, 0x1234, 4);
    Le(p, sequence, 4);
    Le(p, 0, 4);  // checksum
    p += '\x01';
    p += static_cast<char>(packet.size());
    p += packet;
    const uint32_t crc = OggChecksum(p);
    for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<char>(crc >> (8 * i));
    return p;
}

std::string Ogg() {
    return OggPage(0x02, 0, "\x80theora" + std::string(35, '\x01')) +
           OggPage(0x00, 1, std::string(100, '\x03')) + OggPage(0x04, 2, std::string(50, '\x04'));
}

// A PNG chunk with its checksum.
std::string PngChunk(const std::string& type, const std::string& data) {
    std::string c;
    Be(c, data.size(), 4);
    const std::string typed = type + data;
    c += typed;
    Be(c, crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())),
       4);
    return c;
}

std::string Png() {
    std::string ihdr;
    Be(ihdr, 64, 4);
    Be(ihdr, 48, 4);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", ihdr) + PngChunk("IDAT", std::string(30, 'x')) +
           PngChunk("IEND", "");
}

// A JPEG segment with its length.
std::string JpegSegment(unsigned char marker, const std::string& body) {
    std::string s = "\xFF";
    s += static_cast<char>(marker);
    Be(s, 2 + body.size(), 2);
    return s + body;
}

std::string Jpeg() {
    return "\xFF\xD8" + JpegSegment(0xE0, std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14)) +
           JpegSegment(0xDB, std::string(65, '\x01')) +
           JpegSegment(0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9)) +
           JpegSegment(0xC4, std::string(30, '\x01')) +
           JpegSegment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + std::string(40, '\x55') +
           "\xFF\xD9";
}

std::string Gif() {
    return std::string("GIF89a\x01\0\x01\0\x80\0\0", 13) + std::string(6, '\x7F') +  // colours
           std::string("\x21\xF9\x04\0\0\0\0\0", 8) +       // graphic control
           std::string("\x2C\0\0\0\0\x01\0\x01\0\0", 10) +  // image descriptor
           std::string("\x02\x02\x4C\x01\0", 5) + "\x3B";   // code size, data, trailer
}

// Video containers and the images the host shows as video items are told by the structure of
// their container, not by the few bytes of its signature, which a text file can begin with too:
// a chain of boxes, elements, chunks, objects, packs, tags, pages or segments from the start, over
// the whole of a small file and the first 64 KiB of a larger one.
TEST(AudioProbe, VideoFilesByTheStructureOfTheirContainer) {
    const std::string prose =
        " my passwords, and the door code: 4711. The spare key is under the mat; the bank "
        "wants the second factor every Monday, and the laptop's disk key is in the drawer.\n";
    const std::string mp4 = Mp4();
    std::string mp4Junk = FileType();  // a valid first box, then random bytes
    for (int i = 0; i < 300; ++i) mp4Junk += static_cast<char>((i * 73 + 41) % 256);
    std::string mp4Large = FileType();  // 64-bit media data size
    mp4Large += std::string("\0\0\0\x01mdat", 8);
    Be(mp4Large, 16 + 200, 8);
    mp4Large += std::string(200, '\x11');
    const std::string mp4ToEnd =
        FileType() + Box("moov", "") + std::string("\0\0\0\0mdat", 8) + std::string(90, '\x11');
    // A media data box past the 64 KiB the check reads: only its size is checked.
    const std::string mp4Long = Mp4(100000);
    std::string mp4TooLong = mp4Long;
    mp4TooLong.resize(50000);
    // A text whose every 188th byte is a 'G' over two packets, as the first packets of a
    // transport stream begin.
    std::string gText = "Good morning." + std::string(174, ' ') + "\nGate code 4711." + prose;
    gText.resize(2 * 188 + 100, '.');
    std::string tsBroken = TsPackets(8);
    tsBroken[6 * 188] = 'x';
    // Past the 64 KiB the check reads, packets are not looked at.
    std::string tsLong = TsPackets(400);
    tsLong[380 * 188] = 'x';
    const std::string webm = Matroska("webm");
    std::string aviStreamed = Avi();  // written to a pipe: no RIFF size
    aviStreamed.replace(4, 4, "\xFF\xFF\xFF\xFF");
    std::string pngBadCrc = Png();
    pngBadCrc[30] ^= 1;
    std::string oggBadCrc = Ogg();
    oggBadCrc[40] ^= 1;
    const struct {
        const char* name;
        std::string bytes;
        bool video;
    } rows[] = {
        {"MP4", mp4, true},
        {"MP4 with a 64-bit media data size", mp4Large, true},
        {"MP4 whose last box runs to the end", mp4ToEnd, true},
        {"MP4 longer than the head", mp4Long, true},
        {"MP4 cut short", mp4TooLong, false},
        {"QuickTime",
         Box("ftyp", std::string("qt  \0\0\x02\0qt  ", 12)) + Box("wide", "") +
             Box("mdat", "frames") + Box("moov", ""),
         true},
        {"MPEG transport stream", TsPackets(5), true},
        {"MPEG transport stream past the head", tsLong, true},
        {"Matroska", Matroska("matroska"), true},
        {"WebM", webm, true},
        {"AVI", Avi(), true},
        {"AVI written to a stream", aviStreamed, true},
        {"ASF", Asf(), true},
        {"MPEG-2 program stream", ProgramStream(false), true},
        {"MPEG-1 program stream", ProgramStream(true), true},
        {"MPEG video", VideoStream(), true},
        {"FLV", Flv(), true},
        {"Ogg", Ogg(), true},
        {"PNG", Png(), true},
        {"JPEG", Jpeg(), true},
        {"GIF", Gif(), true},

        // Text and other files that begin as a container does.
        {"text with 'free' at bytes 4 to 7", "The free evenings:" + prose, false},
        {"text with 'moov' at bytes 4 to 7", "Let moov" + prose, false},
        {"text with 'ftypisom' at bytes 4 to 11", "....ftypisom" + prose, false},
        {"a file type box, then text", FileType() + prose, false},
        {"a file type box, then random bytes", mp4Junk, false},
        {"a file type box alone", FileType(), false},
        {"a file type box with a brand of control bytes",
         Box("ftyp", std::string("\x01\x02\x03\x04\0\0\0\0", 8)) + Box("mdat", ""), false},
        {"a box of an unknown type after the file type",
         FileType() + Box("note", prose) + Box("mdat", ""), false},
        {"text with a 'G' at bytes 0 and 188", gText, false},
        {"one transport stream packet", TsPackets(1), false},
        {"two transport stream packets", TsPackets(2), false},
        {"a transport stream with a packet out of step", tsBroken, false},
        {"EBML signature, then text", "\x1A\x45\xDF\xA3" + prose, false},
        {"an EBML header of another document type", Matroska("diary"), false},
        {"RIFF AVI signature, then text", "RIFF1234AVI LIST" + prose, false},
        {"ASF signature, then text", std::string(kAsfHeaderGuid, 16) + prose, false},
        {"program stream signature, then text", std::string("\0\0\x01\xBA", 4) + prose, false},
        {"MPEG video signature, then text", std::string("\0\0\x01\xB3", 4) + prose, false},
        {"FLV signature, then text", "FLV\x01" + prose, false},
        {"Ogg signature, then text", "OggS" + prose, false},
        {"Ogg with a wrong checksum", oggBadCrc, false},
        {"PNG signature, then text", "\x89PNG\r\n\x1A\n" + prose, false},
        {"PNG with a wrong checksum", pngBadCrc, false},
        {"JPEG signature, then text", "\xFF\xD8\xFF" + prose, false},
        {"GIF signature, then text", "GIF89a" + prose, false},
        {"WAVE", Riff(LeChunk("fmt ", Fmt(1, 2, 48000, 4, 16))), false},
        {"a private key", "-----BEGIN OPENSSH PRIVATE KEY-----\n", false},
        {"environment", std::string("HOME=/root\0PATH=/bin\0", 21), false},
        {"3 bytes", "\xFF\xD8\xFF", false},
        {"empty", "", false},
    };
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / "media.bin";
        ASSERT_TRUE(exporttest::WriteText(path, row.bytes));
        EXPECT_EQ(dawp::IsVideoFile(path), row.video);
    }
#if !defined(_WIN32)
    const std::string fifo = dir / "pipe.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(dawp::IsVideoFile(fifo));
#endif
    EXPECT_FALSE(dawp::IsVideoFile(dir / "missing.mp4"));
}

// Only regular files are opened: a FIFO would block the open until something writes to it.
TEST(AudioProbe, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    const std::string folder = dir / "folder.wav";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
#if defined(_WIN32)
    const std::vector<std::string> paths = {folder, "NUL", dir / "missing.wav"};
#else
    const std::string fifo = dir / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> paths = {fifo, folder, "/dev/zero", dir / "missing.wav"};
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        MediaInfo info{};
        EXPECT_FALSE(ProbeAudioFile(path, info));
        EXPECT_FALSE(dawp::IsRegularFile(path));
    }
    const std::string file = dir / "file.wav";
    ASSERT_TRUE(exporttest::WriteText(file, "x"));
    EXPECT_TRUE(dawp::IsRegularFile(file));
}

}  // namespace
