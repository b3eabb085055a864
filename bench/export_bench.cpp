// The export over generated projects of doubling size: tracks in folders (each with a volume and
// a mute envelope), folders each inside the one before (also with sends between the folders and
// a track in the deepest one, which the guard against rings of sends checks), one envelope with
// many points, many markers and regions, and a tempo
// envelope with many points and signature changes; tracks of audio items over ten media files
// (embedded), one media file named in many ways and many media files of one name (embedded), one
// MIDI item with many events, one MIDI pattern pooled by many items, many small pools, and tracks
// whose FX chain holds a VST3 plug-in with its state and an automated parameter. Each run
// goes through ExportDawProject to a temporary archive, media embedding off except for the media
// rows. Prints the time per size and the ratio from each size
// to the next: about 2 means linear work; well above 2 means a lookup by scan inside a loop.
//
// Against the floor (a table of its own): reading the project text from a file and exporting
// it, against what any export of it must do: read the text, deflate (level 6) and CRC the
// project.xml this export wrote:
//  - floor_items: 4,900 to 39,200 tracks each with one audio item (1.25 to 10 MB of text);
//  - floor_points: 50 to 400 tracks each with a volume envelope of 1,000 points (1.25 to 10 MB).
#include "export/export.h"
#include "bench/floor.h"
#include "tests/interchange/plugin_blob_fixture.h"

#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include <stdlib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

const char kHeader[] = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n  TEMPO 120 4 4\n";

// Tracks in folders of ten: a folder track, eight children, and a last child that closes it.
// Every track has a short volume envelope and a mute envelope, so the envelope step runs for
// each.
std::string TracksProject(int count) {
    std::string text = kHeader;
    for (int i = 0; i < count; ++i) {
        const int place = i % 10;
        const char* isBus = place == 0 ? "1 1" : (place == 9 ? "2 -1" : "0 0");
        text += "  <TRACK\n    NAME \"Track " + std::to_string(i) + "\"\n";
        text += "    PEAKCOL " + std::to_string(16777216 + i) + "\n";
        text += "    VOLPAN 0.8 0.1 -1 -1 1\n    MUTESOLO 0 0 0\n";
        text += std::string("    ISBUS ") + isBus + "\n";
        text +=
            "    <VOLENV2\n      ACT 1 -1\n      PT 0 1 0\n      PT 4 0.5 0\n"
            "      PT 8 1 2\n    >\n";
        text += "    <MUTEENV\n      ACT 1 -1\n      PT 0 1 1\n      PT 6 0 1\n    >\n";
        text += "  >\n";
    }
    return text + ">\n";
}

// One track whose volume envelope holds `count` points, under a tempo map of 64 changes, so
// every point's time goes through a real search of the map.
std::string EnvelopeProject(int count) {
    std::string text = kHeader;
    text += "  <TEMPOENVEX\n";
    for (int i = 0; i < 64; ++i) {
        text += "    PT " + std::to_string(i * 30) + " " + std::to_string(100 + i) + " " +
                (i % 2 == 0 ? "0" : "1") + "\n";
    }
    text += "  >\n  <TRACK\n    NAME Automated\n    <VOLENV2\n      ACT 1 -1\n";
    for (int i = 0; i < count; ++i) {
        text += "      PT " + std::to_string(i * 0.02) + " " + std::to_string((i % 100) * 0.01) +
                " " + std::to_string(i % 3) + "\n";
    }
    return text + "    >\n  >\n>\n";
}

// The envelope reader's worst case: the same points written against time order, so they are
// sorted instead of taken as they stand.
std::string ReversedEnvelopeProject(int count) {
    std::string text = kHeader;
    text += "  <TRACK\n    NAME Automated\n    <VOLENV2\n      ACT 1 -1\n";
    for (int i = count - 1; i >= 0; --i) {
        text += "      PT " + std::to_string(i * 0.02) + " " + std::to_string((i % 100) * 0.01) +
                " " + std::to_string(i % 3) + "\n";
    }
    return text + "    >\n  >\n>\n";
}

// Folder tracks each inside the one before: every folder nests its Track element one level
// deeper, the worst case for project.xml's indentation (which stops growing at a fixed depth).
std::string NestedFoldersProject(int count) {
    std::string text = kHeader;
    for (int i = 0; i < count; ++i) {
        text += "  <TRACK\n    NAME \"Folder " + std::to_string(i) + "\"\n    ISBUS 1 1\n  >\n";
    }
    return text + ">\n";
}

// Folder tracks each inside the one before, and a track in the deepest one that receives a send
// from every folder (`sendsToParents` false: each closes a ring through the folders' outputs, and
// is cut) or that sends to the top folder while every folder receives a send from the one
// inside it (true: the sends follow the outputs and are kept, but the one to the top closes a
// ring, so the guard checks every send).
std::string NestedSendsProject(int count, bool sendsToParents) {
    std::string text = kHeader;
    const auto receive = [](int from) {
        return "    AUXRECV " + std::to_string(from) + " 0 0.5 0 0 0 0 0 0 -1:U 0 -1 \"\"\n";
    };
    for (int i = 0; i < count; ++i) {
        text += "  <TRACK\n    NAME \"Folder " + std::to_string(i) + "\"\n    ISBUS 1 1\n";
        if (sendsToParents) text += receive(i + 1 < count ? i + 1 : count);
        text += "  >\n";
    }
    text += "  <TRACK\n    NAME Deep\n    ISBUS 2 -" + std::to_string(count) + "\n";
    for (int i = 0; i < count && !sendsToParents; ++i) text += receive(i);
    if (sendsToParents) text += receive(0);
    return text + "  >\n>\n";
}

// `count` MIDI pools of 20 notes, each played by two items: many pools, each converted once.
std::string ManyPoolsProject(int count) {
    std::string text = kHeader;
    text += "  <TRACK\n    NAME Patterns\n";
    char line[64];
    for (int i = 0; i < 2 * count; ++i) {
        const std::string pool = "{P" + std::to_string(i / 2) + "}";
        text += "    <ITEM\n      POSITION " + std::to_string(i) +
                "\n      LENGTH 1\n      <SOURCE MIDIPOOL\n";
        if (i % 2 == 0) text += "        HASDATA 1 960 QN\n";
        text += "        POOLEDEVTS " + pool + "\n";
        for (int e = 0; e < 20 && i % 2 == 0; ++e) {
            std::snprintf(line, sizeof line, "        E 8 90 %02x 60\n        E 7 80 %02x 00\n",
                          36 + (i + e) % 48, 36 + (i + e) % 48);
            text += line;
        }
        text += "      >\n    >\n";
    }
    return text + "  >\n>\n";
}

// The project text reader's worst case: one track holding blocks nested `count` deep, each with
// a line of its own, so every depth keeps a list of pending lines.
std::string NestedBlocksProject(int count) {
    std::string text = kHeader;
    text += "  <TRACK\n    NAME Nested\n";
    for (int i = 0; i < count; ++i) text += "<EXT\nKEY " + std::to_string(i) + "\n";
    for (int i = 0; i < count; ++i) text += ">\n";
    return text + "  >\n>\n";
}

// `count` marker lines: plain markers and regions (a start and an end line each), with colours.
std::string MarkersProject(int count) {
    std::string text = kHeader;
    for (int i = 0; i < count; ++i) {
        const std::string time = std::to_string(i * 0.5);
        const std::string number = std::to_string(i / 2 + 1);
        if (i % 4 < 2) {
            text += "  MARKER " + number + " " + time + " \"Marker " + std::to_string(i) + "\" 0 " +
                    std::to_string(16777216 + i) + " 1 R\n";
        } else if (i % 4 == 2) {
            text += "  MARKER " + number + " " + time + " \"Region " + std::to_string(i) +
                    "\" 1 0 1 R\n";
        } else {
            text += "  MARKER " + number + " " + time + " \"\" 1\n";
        }
    }
    return text + ">\n";
}

// `count` tracks with 20 audio items each, spread over 10 media files in `mediaFolder` (found
// there by relative path, probed once each and embedded once each), with fades, loops, names and
// every fourth item at another play rate.
std::string AudioItemsProject(int count) {
    std::string text = kHeader;
    for (int t = 0; t < count; ++t) {
        text += "  <TRACK\n    NAME \"Audio " + std::to_string(t) + "\"\n";
        for (int i = 0; i < 20; ++i) {
            const int n = t * 20 + i;
            text += "    <ITEM\n      POSITION " + std::to_string(i * 2) +
                    "\n      LENGTH 1.5\n"
                    "      LOOP 1\n      FADEIN 1 0.01 0\n      NAME \"Take " +
                    std::to_string(n) + "\"\n      SOFFS 0.1\n      PLAYRATE " +
                    (n % 4 == 0 ? "1.25" : "1") + " 1\n      <SOURCE WAVE\n        FILE media" +
                    std::to_string(n % 10) + ".wav\n      >\n    >\n";
        }
        text += "  >\n";
    }
    return text + ">\n";
}

// One MIDI item of `count` events: notes on and off, controllers and pitch bend.
std::string MidiEventsProject(int count) {
    std::string text = kHeader;
    text +=
        "  <TRACK\n    NAME Keys\n    <ITEM\n      POSITION 0\n      LENGTH 60\n"
        "      <SOURCE MIDI\n        HASDATA 1 960 QN\n";
    char line[64];
    for (int i = 0; i < count; ++i) {
        const int key = 36 + (i / 2) % 48;
        switch (i % 5) {
            case 0:
                std::snprintf(line, sizeof line, "        E 24 90 %02x 60\n", key);
                break;
            case 1:
                std::snprintf(line, sizeof line, "        E 24 80 %02x 40\n", key - 1);
                break;
            case 2:
                std::snprintf(line, sizeof line, "        E 0 b0 %02x %02x\n", i % 8, i % 128);
                break;
            case 3:
                std::snprintf(line, sizeof line, "        E 0 e%x 00 %02x\n", i % 16, i % 128);
                break;
            default:
                std::snprintf(line, sizeof line, "        E 12 80 %02x 00\n", key);
                break;
        }
        text += line;
    }
    return text + "      >\n    >\n  >\n>\n";
}

// One 500-event pattern (250 notes) in a pool, played by `count` items.
std::string PooledMidiProject(int count) {
    std::string text = kHeader;
    text += "  <TRACK\n    NAME Pattern\n";
    for (int i = 0; i < count; ++i) {
        text += "    <ITEM\n      POSITION " + std::to_string(i * 2) +
                "\n      LENGTH 2\n      <SOURCE MIDIPOOL\n";
        if (i == 0) {
            text += "        HASDATA 1 960 QN\n";
            text += "        POOLEDEVTS {PATTERN}\n";
            char line[64];
            for (int e = 0; e < 250; ++e) {
                std::snprintf(line, sizeof line, "        E 8 90 %02x 60\n        E 7 80 %02x 00\n",
                              36 + e % 48, 36 + e % 48);
                text += line;
            }
        } else {
            text += "        POOLEDEVTS {PATTERN}\n";
        }
        text += "      >\n    >\n";
    }
    return text + "  >\n>\n";
}

// A tempo envelope of `count` points, ramps and steps, with a signature change every 16th.
std::string TempoProject(int count) {
    std::string text = kHeader;
    text += "  <TEMPOENVEX\n    ACT 1 -1\n";
    for (int i = 0; i < count; ++i) {
        text += "    PT " + std::to_string(i * 2) + " " + std::to_string(90 + (i % 60)) + " " +
                (i % 2 == 0 ? "0" : "1");
        if (i % 16 == 0) text += " " + std::to_string((4 << 16) + 3 + (i / 16) % 5);
        text += "\n";
    }
    return text + "  >\n>\n";
}

struct TempFolder {
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    TempFolder() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vb-export-bench-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) path = buffer.data();
    }
    ~TempFolder() {
        if (path.empty()) return;
        std::remove((path + "/out.dawproject").c_str());
        std::remove((path + "/in.rpp").c_str());
        for (int i = 0; i < 10; ++i)
            std::remove((path + "/media" + std::to_string(i) + ".wav").c_str());
        std::error_code ignored;
        std::filesystem::remove_all(path + "/s", ignored);
        std::filesystem::remove_all(path + "/same", ignored);
        rmdir(path.c_str());
    }
    std::string path;
};

TempFolder& Folder() {
    static TempFolder folder;
    return folder;
}

// Ten small 16-bit stereo WAVE files media0.wav .. media9.wav in the temporary folder.
void WriteMediaFiles() {
    for (int i = 0; i < 10; ++i) {
        const std::string path = Folder().path + "/media" + std::to_string(i) + ".wav";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) continue;
        const uint32_t frames = 4800 * (i + 1);
        const uint32_t dataSize = frames * 4;
        unsigned char header[44] = {'R', 'I', 'F', 'F', 0,    0,    0,   0,   'W', 'A',
                                    'V', 'E', 'f', 'm', 't',  ' ',  16,  0,   0,   0,
                                    1,   0,   2,   0,   0x80, 0xBB, 0,   0,   0,   0xEE,
                                    2,   0,   4,   0,   16,   0,    'd', 'a', 't', 'a'};
        for (int b = 0; b < 4; ++b) {
            header[4 + b] = static_cast<unsigned char>(((36 + dataSize) >> (8 * b)) & 0xFF);
            header[40 + b] = static_cast<unsigned char>((dataSize >> (8 * b)) & 0xFF);
        }
        std::fwrite(header, 1, sizeof header, f);
        const std::vector<unsigned char> silence(dataSize, 0);
        std::fwrite(silence.data(), 1, silence.size(), f);
        std::fclose(f);
    }
}

void RunExport(benchmark::State& state, const std::string& text, bool embedMedia = false) {
    const std::string destination = Folder().path + "/out.dawproject";
    dawp::ExportOptions options;
    options.embedMedia = embedMedia;
    options.mediaDirs = {Folder().path};
    for (auto _ : state) {
        dawp::ExportReport report;
        std::string error;
        if (!dawp::ExportDawProject(text, destination, options, report, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(report.tracks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// Four sizes, each twice the one before, around the sizes that matter (1,000 tracks, 100,000
// points, 10,000 markers or tempo points); the fastest of five repetitions counts, since other
// work on the machine only ever adds time.
template <int kFirst>
void Doubling(benchmark::internal::Benchmark* bench) {
    for (int size = kFirst; size <= 8 * kFirst; size *= 2) bench->Arg(size);
    bench->Unit(benchmark::kMillisecond)->Repetitions(5);
}

void BM_Tracks(benchmark::State& state) {
    RunExport(state, TracksProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Tracks)->Apply(Doubling<250>);

void BM_EnvelopePoints(benchmark::State& state) {
    RunExport(state, EnvelopeProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EnvelopePoints)->Apply(Doubling<25000>);

void BM_EnvelopePointsReversed(benchmark::State& state) {
    RunExport(state, ReversedEnvelopeProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EnvelopePointsReversed)->Apply(Doubling<25000>);

void BM_NestedFolders(benchmark::State& state) {
    RunExport(state, NestedFoldersProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_NestedFolders)->Apply(Doubling<5000>);

void BM_NestedSendsCut(benchmark::State& state) {
    RunExport(state, NestedSendsProject(static_cast<int>(state.range(0)), false));
}
BENCHMARK(BM_NestedSendsCut)->Apply(Doubling<4000>);

void BM_NestedSendsToParents(benchmark::State& state) {
    RunExport(state, NestedSendsProject(static_cast<int>(state.range(0)), true));
}
BENCHMARK(BM_NestedSendsToParents)->Apply(Doubling<4000>);

void BM_NestedBlocks(benchmark::State& state) {
    RunExport(state, NestedBlocksProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_NestedBlocks)->Apply(Doubling<12500>);

void BM_Markers(benchmark::State& state) {
    RunExport(state, MarkersProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Markers)->Apply(Doubling<2500>);

void BM_TempoPoints(benchmark::State& state) {
    RunExport(state, TempoProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_TempoPoints)->Apply(Doubling<2500>);

void BM_AudioItems(benchmark::State& state) {
    WriteMediaFiles();
    RunExport(state, AudioItemsProject(static_cast<int>(state.range(0))), true);
}
BENCHMARK(BM_AudioItems)->Apply(Doubling<125>);

// One media file named `count` ways, one item each: relative paths that reach media0.wav through
// every combination of "./", ".//" and "s/../" (s a folder beside it). It is probed and embedded
// once.
std::string SpellingsProject(int count) {
    static const char* const kPieces[] = {"", "./", ".//", "s/../"};
    std::set<std::string> spellings;
    std::string text = std::string(kHeader) + "  <TRACK\n";
    for (int i = 0; static_cast<int>(spellings.size()) < count; ++i) {
        std::string file;
        for (int digits = i; digits > 0; digits /= 4) file += kPieces[digits % 4];
        file += "media0.wav";
        if (!spellings.insert(file).second) continue;
        text += "    <ITEM\n      POSITION " + std::to_string(spellings.size()) +
                "\n      LENGTH 1\n      <SOURCE WAVE\n        FILE \"" + file +
                "\"\n      >\n    >\n";
    }
    return text + "  >\n>\n";
}

// `count` different media files of one name, same/<i>/same.wav, one item each: they are embedded
// as same.wav, same-2.wav, same-3.wav and so on.
std::string SameNameProject(int count) {
    std::string text = std::string(kHeader) + "  <TRACK\n";
    for (int i = 0; i < count; ++i) {
        text += "    <ITEM\n      POSITION " + std::to_string(i) +
                "\n      LENGTH 1\n      <SOURCE WAVE\n        FILE same/" + std::to_string(i) +
                "/same.wav\n      >\n    >\n";
    }
    return text + "  >\n>\n";
}

// The folder s for the spellings, and same/<i>/same.wav for i below `count`: WAVE files of one
// stereo frame, so that the row measures the export rather than the disk.
void WriteSpellingAndSameNameFiles(int count) {
    std::error_code ignored;
    std::filesystem::create_directories(Folder().path + "/s", ignored);
    const unsigned char wav[48] = {'R',  'I',  'F', 'F', 40, 0,    0, 0, 'W', 'A', 'V', 'E',
                                   'f',  'm',  't', ' ', 16, 0,    0, 0, 1,   0,   2,   0,
                                   0x80, 0xBB, 0,   0,   0,  0xEE, 2, 0, 4,   0,   16,  0,
                                   'd',  'a',  't', 'a', 4,  0,    0, 0, 0,   0,   0,   0};
    for (int i = 0; i < count; ++i) {
        const std::string folder = Folder().path + "/same/" + std::to_string(i);
        if (std::filesystem::exists(folder + "/same.wav", ignored)) continue;
        std::filesystem::create_directories(folder, ignored);
        if (FILE* f = std::fopen((folder + "/same.wav").c_str(), "wb")) {
            std::fwrite(wav, 1, sizeof wav, f);
            std::fclose(f);
        }
    }
}

void BM_MediaSpellings(benchmark::State& state) {
    WriteMediaFiles();
    WriteSpellingAndSameNameFiles(0);
    RunExport(state, SpellingsProject(static_cast<int>(state.range(0))), true);
}
BENCHMARK(BM_MediaSpellings)->Apply(Doubling<1000>);

void BM_SameNameMedia(benchmark::State& state) {
    WriteMediaFiles();
    WriteSpellingAndSameNameFiles(static_cast<int>(state.range(0)));
    RunExport(state, SameNameProject(static_cast<int>(state.range(0))), true);
}
BENCHMARK(BM_SameNameMedia)->Apply(Doubling<1000>);

void BM_MidiEvents(benchmark::State& state) {
    RunExport(state, MidiEventsProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MidiEvents)->Apply(Doubling<12500>);

void BM_PooledMidi(benchmark::State& state) {
    RunExport(state, PooledMidiProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PooledMidi)->Apply(Doubling<125>);

void BM_ManyPools(benchmark::State& state) {
    RunExport(state, ManyPoolsProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ManyPools)->Apply(Doubling<1000>);

// `count` tracks, each with a VST3 plug-in (state in the chunk) whose parameter `i` is automated:
// every plug-in becomes a state file and every envelope a lane matched to its parameter.
std::string DeviceChainsProject(int count) {
    static const std::string kClass = "5653545344656C237473746572656F20";
    std::string state;
    for (const std::string& line : blobfixture::BlobLines(
             1997878177u, dawp::kChunkStateMagic, blobfixture::Vst3Payload("component", "ctl")))
        state += "      " + line + "\n";
    std::string text = kHeader;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "  <TRACK\n    NAME Fx" + n + "\n    <FXCHAIN\n      <VST \"VST3: Plug " + n +
                " (Vendor)\" x.vst3 0 \"\" 1997878177{" + kClass + "} \"\"\n" + state +
                "      >\n      <PARMENV " + std::to_string(i % 64) +
                ":_P 0 1 0.5\n        ACT 1 -1\n        PT 0 0.1 0\n        PT 1 0.9 0\n      >\n"
                "    >\n  >\n";
    }
    return text + ">\n";
}

void BM_DeviceChains(benchmark::State& state) {
    RunExport(state, DeviceChainsProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DeviceChains)->Apply(Doubling<500>);

// ---- Against the floor. ----

// `count` tracks, each with one audio item on one of the ten media files.
std::string TrackItemsProject(int count) {
    std::string text = kHeader;
    for (int t = 0; t < count; ++t) {
        const std::string n = std::to_string(t);
        text += "  <TRACK\n    NAME \"Track " + n + "\"\n    PEAKCOL " +
                std::to_string(16777216 + t) +
                "\n    VOLPAN 0.8 0 -1 -1 1\n"
                "    MUTESOLO 0 0 0\n    <ITEM\n      POSITION " +
                std::to_string(t % 16) +
                "\n      LENGTH 1.5\n      FADEIN 1 0.01 0\n      SOFFS 0.1\n      NAME \"Take " +
                n + "\"\n      <SOURCE WAVE\n        FILE media" + std::to_string(t % 10) +
                ".wav\n      >\n    >\n  >\n";
    }
    return text + ">\n";
}

// `count` tracks, each with a volume envelope of 1,000 points.
std::string TrackPointsProject(int count) {
    std::string text = kHeader;
    for (int t = 0; t < count; ++t) {
        text += "  <TRACK\n    NAME \"Track " + std::to_string(t) +
                "\"\n    <VOLENV2\n"
                "      ACT 1 -1\n";
        for (int i = 0; i < 1000; ++i) {
            text += "      PT " + std::to_string(i * 0.02) + " " +
                    std::to_string((i % 100) * 0.01) + " " + std::to_string(i % 3) + "\n";
        }
        text += "    >\n  >\n";
    }
    return text + ">\n";
}

std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// project.xml of the archive at `path`.
std::string ProjectXmlOf(const std::string& path) {
    int code = 0;
    std::string xml;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (zip == nullptr) return xml;
    if (zip_file_t* file = zip_fopen(zip, "project.xml", 0)) {
        char buffer[1 << 16];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) xml.append(buffer, size_t(n));
        zip_fclose(file);
    }
    zip_close(zip);
    return xml;
}

void ExportFile(const std::string& input) {
    const std::string text = ReadFile(input);
    dawp::ExportOptions options;
    options.embedMedia = false;
    options.mediaDirs = {Folder().path};
    dawp::ExportReport report;
    std::string error;
    if (!dawp::ExportDawProject(text, Folder().path + "/out.dawproject", options, report, error)) {
        std::fprintf(stderr, "export failed: %s\n", error.c_str());
        std::exit(1);
    }
}

void FloorOf(const std::string& input, const std::string& projectXml) {
    const std::string text = ReadFile(input);
    benchmark::DoNotOptimize(text.data());
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&z, projectXml.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(projectXml.data()));
    z.avail_in = static_cast<uInt>(projectXml.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(
        crc32(0, reinterpret_cast<const Bytef*>(projectXml.data()), uInt(projectXml.size())));
}

void AgainstFloor(benchmark::State& state, bool points) {
    WriteMediaFiles();
    const int count = static_cast<int>(state.range(0));
    const std::string input = Folder().path + "/in.rpp";
    const std::string text = points ? TrackPointsProject(count) : TrackItemsProject(count);
    if (FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ExportFile(input);
    const std::string projectXml = ProjectXmlOf(Folder().path + "/out.dawproject");
    vbbench::MeasureAgainstFloor(
        state, points ? "floor_points" : "floor_items", text.size() / 1e6,
        [&input] { ExportFile(input); }, [&input, &projectXml] { FloorOf(input, projectXml); });
}

void BM_FloorItems(benchmark::State& state) { AgainstFloor(state, false); }
void BM_FloorPoints(benchmark::State& state) { AgainstFloor(state, true); }
BENCHMARK(BM_FloorItems)
    ->Arg(4900)
    ->Arg(9800)
    ->Arg(19600)
    ->Arg(39200)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPoints)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

// Shows the usual table, then per family the fastest time of each size and its ratio to the size
// before.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            // GetAdjustedRealTime is in the run's unit: milliseconds here.
            double& best = times_[name.substr(0, slash)][std::stol(name.substr(slash + 1))];
            const double time = run.GetAdjustedRealTime();
            if (best <= 0 || time < best) best = time;
        }
    }
    void PrintRatios() const {
        for (const auto& family : times_) {
            std::printf("%s:\n", family.first.c_str());
            double previous = 0;
            for (const auto& size : family.second) {
                if (previous > 0) {
                    std::printf("  %8ld: %9.2f ms  x%.2f\n", size.first, size.second,
                                size.second / previous);
                } else {
                    std::printf("  %8ld: %9.2f ms\n", size.first, size.second);
                }
                previous = size.second;
            }
        }
    }

private:
    std::map<std::string, std::map<long, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Keep freed memory in the process. By default glibc hands large blocks back to the system
    // and takes them again in the next run, and on virtual machines where a page fault costs tens
    // of microseconds that refaulting, not the export, sets the time of the largest sizes (it
    // grows faster than the memory does once the blocks pass glibc's adaptive thresholds).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    vbbench::PrintFloorTable("text MB");
    benchmark::Shutdown();
    return 0;
}
