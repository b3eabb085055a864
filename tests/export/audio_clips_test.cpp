// Audio and video clips on export: item settings, takes and the active take, sections, loops,
// fades, play rate as warps, the media probe with its fallbacks, and the media files embedded
// under "audio/" or referenced by path.

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/files.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "export/items_test_support.h"
#include "interchange/audio_probe.h"

namespace {

using exporttest::MakeWav;
using exporttest::TempDir;
using exporttest::WriteText;
using itemstest::ClipsText;
using itemstest::OneItem;
using itemstest::RunItems;
using itemstest::Warnings;
using itemstest::WithDir;

using Strings = std::vector<std::string>;

// A media folder with a one-second 48 kHz stereo kick.wav and a clip.mp4 no probe reads, searched
// first as the project's own, and an empty folder standing for the temporary folder.
class AudioClips : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteText(dir / "kick.wav", MakeWav(48000, 2, 48000)));
        ASSERT_TRUE(WriteText(dir / "clip.mp4", "not a file the probe knows"));
        ASSERT_TRUE(dawp::CreateDirectories(dir / "tmp"));
    }
    void Media(dawp::ExportOptions& options) const {
        options.mediaDirs = {dir.path(), dir / "tmp"};
    }
    TempDir dir;
};

const char kKickFile[] = "<File path=\"DIR/kick.wav\" external=\"true\"/>";

std::string Clips(const std::string& content) {
    return "<Clips id=\"id16\">" + content + "</Clips>";
}

std::string Source(const std::string& kind, const std::string& file) {
    return "<SOURCE " + kind + "\nFILE \"" + file + "\"\n>\n";
}

TEST_F(AudioClips, ItemsBecomeClips) {
    struct Row {
        const char* name;
        std::string item;
        std::string clips;  // DIR stands for the media folder
        Strings warnings;
    };
    const std::string kick = Source("WAVE", "kick.wav");
    const std::string audio =
        "<Audio channels=\"2\" duration=\"1\" sampleRate=\"48000\" id=\"id17\">" +
        std::string(kKickFile) + "</Audio>";
    const std::string plain = "contentTimeUnit=\"seconds\" fadeTimeUnit=\"seconds\"";
    const std::vector<Row> rows = {
        {"an item at 2 s, 1 s long, at 120 bpm",
         "POSITION 2\nLENGTH 1\n" + kick,
         Clips("<Clip time=\"4\" duration=\"2\" " + plain + ">" + audio + "</Clip>"),
         {}},
        {"name and colour",
         "POSITION 0\nLENGTH 1\nCOLOR 33521728 B\nNAME \"Take 1\"\n" + kick,
         Clips("<Clip time=\"0\" duration=\"2\" name=\"Take 1\" color=\"#4080ff\" " + plain + ">" +
               audio + "</Clip>"),
         {}},
        {"a colour without its flag is no colour",
         "POSITION 0\nLENGTH 1\nCOLOR 16744512\n" + kick,
         Clips("<Clip time=\"0\" duration=\"2\" " + plain + ">" + audio + "</Clip>"),
         {}},
        {"fades, the automatic length first, limited to the item; muted",
         "POSITION 0\nLENGTH 2\nFADEIN 1 0.5 0.01\nFADEOUT 1 5 0\nMUTE 1 0\n" + kick,
         Clips("<Clip time=\"0\" duration=\"4\" " + plain +
               " fadeInTime=\"0.01\" fadeOutTime=\"2\" enable=\"false\">" + audio + "</Clip>"),
         {}},
        {"a fade without automatic length",
         "POSITION 0\nLENGTH 1\nFADEIN 1 0.5 0\n" + kick,
         Clips("<Clip time=\"0\" duration=\"2\" " + plain + " fadeInTime=\"0.5\">" + audio +
               "</Clip>"),
         {}},
        {"the selected take of three",
         "POSITION 0\nLENGTH 1\nNAME first\n" + Source("WAVE", "one.wav") +
             "TAKE SEL\nNAME second\n" + kick + "TAKE\nNAME third\n" + Source("WAVE", "three.wav"),
         Clips("<Clip time=\"0\" duration=\"2\" name=\"second\" " + plain + ">" + audio +
               "</Clip>"),
         {"Only the active take of items with several takes was exported"}},
        {"the last selected take wins",
         "POSITION 0\nLENGTH 1\nNAME first\n" + Source("WAVE", "one.wav") +
             "TAKE SEL\nNAME second\n" + Source("WAVE", "two.wav") + "TAKE SEL\nNAME third\n" +
             kick,
         Clips("<Clip time=\"0\" duration=\"2\" name=\"third\" " + plain + ">" + audio + "</Clip>"),
         {"Only the active take of items with several takes was exported"}},
        {"no take selected: the first",
         "POSITION 0\nLENGTH 1\nNAME first\n" + kick + "TAKE\nNAME second\n" +
             Source("WAVE", "two.wav"),
         Clips("<Clip time=\"0\" duration=\"2\" name=\"first\" " + plain + ">" + audio + "</Clip>"),
         {"Only the active take of items with several takes was exported"}},
        {"play rate 2 without pitch preservation",
         "POSITION 0\nLENGTH 0.5\nPLAYRATE 2 0 0 -1 0 0.0025\n" + kick,
         Clips("<Clip time=\"0\" duration=\"1\" " + plain +
               "><Warps contentTimeUnit=\"seconds\" id=\"id17\"><Audio algorithm=\"repitch\" "
               "channels=\"2\" duration=\"1\" sampleRate=\"48000\" id=\"id18\">" +
               kKickFile +
               "</Audio><Warp time=\"0\" contentTime=\"0\"/><Warp time=\"0.5\" contentTime=\"1\"/>"
               "</Warps></Clip>"),
         {}},
        {"play rate 0.5 with pitch preservation and a start offset",
         "POSITION 0\nLENGTH 1\nSOFFS 0.25\nPLAYRATE 0.5 1 0 -1 0 0.0025\n" + kick,
         Clips("<Clip time=\"0\" duration=\"2\" " + plain +
               " playStart=\"0.5\"><Warps contentTimeUnit=\"seconds\" id=\"id17\"><Audio "
               "algorithm=\"stretch\" channels=\"2\" duration=\"1\" sampleRate=\"48000\" "
               "id=\"id18\">" +
               kKickFile +
               "</Audio><Warp time=\"0\" contentTime=\"0\"/><Warp time=\"2\" contentTime=\"1\"/>"
               "</Warps></Clip>"),
         {}},
        {"a play rate of 0 counts as 1",
         "POSITION 0\nLENGTH 1\nPLAYRATE 0 1\n" + kick,
         Clips("<Clip time=\"0\" duration=\"2\" " + plain + ">" + audio + "</Clip>"),
         {}},
        {"a loop within 1 ms of the source is no loop",
         "POSITION 0\nLENGTH 1.0005\nLOOP 1\n" + kick,
         Clips("<Clip time=\"0\" duration=\"2.001\" " + plain + ">" + audio + "</Clip>"),
         {}},
        {"a loop beyond the source",
         "POSITION 0\nLENGTH 1.5\nLOOP 1\n" + kick,
         Clips("<Clip time=\"0\" duration=\"3\" " + plain + " loopStart=\"0\" loopEnd=\"1\">" +
               audio + "</Clip>"),
         {}},
        // A looping item's offset is taken within the source it repeats.
        {"a loop with an offset of the whole source",
         "POSITION 0\nLENGTH 1.5\nLOOP 1\nSOFFS 1\n" + kick,
         Clips("<Clip time=\"0\" duration=\"3\" " + plain + " loopStart=\"0\" loopEnd=\"1\">" +
               audio + "</Clip>"),
         {}},
        {"a loop with an offset past the source",
         "POSITION 0\nLENGTH 0.5\nLOOP 1\nSOFFS 2.75\n" + kick,
         Clips("<Clip time=\"0\" duration=\"1\" " + plain +
               " playStart=\"0.75\" loopStart=\"0\" "
               "loopEnd=\"1\">" +
               audio + "</Clip>"),
         {}},
        {"a loop with an offset before the source",
         "POSITION 0\nLENGTH 0.5\nLOOP 1\nSOFFS -0.5\n" + kick,
         Clips("<Clip time=\"0\" duration=\"1\" " + plain + " playStart=\"0.5\">" + audio +
               "</Clip>"),
         {}},
        {"no loop, an offset past the source",
         "POSITION 0\nLENGTH 0.5\nSOFFS 2.75\n" + kick,
         Clips("<Clip time=\"0\" duration=\"1\" " + plain + " playStart=\"2.75\">" + audio +
               "</Clip>"),
         {}},
        {"a reversed section, looped",
         "POSITION 0\nLENGTH 12\nLOOP 1\n<SOURCE SECTION\nLENGTH 5\nSTARTPOS 10\nMODE 2\n" + kick +
             ">\n",
         Clips("<Clip time=\"0\" duration=\"24\" " + plain +
               " playStart=\"10\" loopStart=\"10\" loopEnd=\"15\">" + audio + "</Clip>"),
         {"Reversed items were exported playing forwards"}},
        {"video that no probe reads",
         "POSITION 0\nLENGTH 2.5\n" + Source("VIDEO", "clip.mp4"),
         Clips("<Clip time=\"0\" duration=\"5\" " + plain +
               "><Video channels=\"2\" duration=\"2.5\" sampleRate=\"48000\" id=\"id17\"><File "
               "path=\"DIR/clip.mp4\" external=\"true\"/></Video></Clip>"),
         {"Could not read the format of clip.mp4 (assumed 48 kHz stereo)"}},
        {"a missing file is placed in the project's folder",
         "POSITION 0\nLENGTH 1\nSOFFS 0.5\nPLAYRATE 2 1\n" + Source("WAVE", "sub/missing.wav"),
         Clips("<Clip time=\"0\" duration=\"2\" " + plain +
               " playStart=\"0.25\"><Warps contentTimeUnit=\"seconds\" id=\"id17\"><Audio "
               "algorithm=\"stretch\" channels=\"2\" duration=\"2.5\" sampleRate=\"48000\" "
               "id=\"id18\"><File path=\"DIR/sub/missing.wav\" external=\"true\"/></Audio><Warp "
               "time=\"0\" contentTime=\"0\"/><Warp time=\"1.25\" contentTime=\"2.5\"/></Warps>"
               "</Clip>"),
         {"Media file not found, referenced by path only: DIR/sub/missing.wav"}},
        {"an empty source: no clip, silently",
         "POSITION 0\nLENGTH 1\n<SOURCE EMPTY\n>\n",
         "<Clips id=\"id16\"/>",
         {}},
        {"a click source: no clip",
         "POSITION 0\nLENGTH 1\n<SOURCE CLICK\nCLICK 1000\n>\n",
         "<Clips id=\"id16\"/>",
         {"Items with CLICK sources were not exported"}},
        // REAPER's empty items (text notes) have no take; they are counted, not converted.
        {"an item without a take: no clip, counted",
         "POSITION 0\nLENGTH 1\n<NOTES\n|a note\n>\nIMGRESOURCEFLAGS 0\n",
         "",
         {"Empty items (without a take) were not exported"}},
        {"a take without a source: no clip, counted",
         "POSITION 0\nLENGTH 1\nNAME x\n",
         "",
         {"Empty items (without a take) were not exported"}},
        {"length 0: no clip, only the volume warned",
         "POSITION 0\nLENGTH 0\nVOLPAN 0.5 0 1 -1\n<TAKEFX\n>\nSM 0 0\n" + kick,
         "",
         {"Item volume was not exported (DAWproject clips have no gain)"}},
        {"what a take carries beyond its source",
         "POSITION 0\nLENGTH 1\nVOLPAN 0.5 0 1 -1\n" + kick +
             "<TAKEFX\n>\n<TAKEFX\n>\nSM 0 0 + 0.5 0.6\nSM 1 1\n<VOLENV\nPT 0 1 0\n>\n"
             "<PANENV\nPT 0 0 0\n>\n<MUTEENV\nPT 0 1 1\n>\n<PITCHENV\nPT 0 0 0\n>\n",
         Clips("<Clip time=\"0\" duration=\"2\" " + plain + ">" + audio + "</Clip>"),
         {"Item volume was not exported (DAWproject clips have no gain)",
          "Stretch markers were not exported", "Take FX were not exported (2x)",
          "Take mute envelopes were not exported", "Take pan envelopes were not exported",
          "Take pitch envelopes were not exported", "Take volume envelopes were not exported"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto built =
            RunItems(OneItem(row.item), [this](dawp::ExportOptions& o) { Media(o); });
        EXPECT_EQ(ClipsText(*built), WithDir(row.clips, dir.path()));
        Strings warnings;
        for (const std::string& w : row.warnings) warnings.push_back(WithDir(w, dir.path()));
        EXPECT_EQ(Warnings(*built), warnings);
        const int clips = row.clips.find("<Clip ") == std::string::npos ? 0 : 1;
        EXPECT_EQ(built->report.clips, clips);
        EXPECT_EQ(built->report.mediaFiles, 0);
    }
}

// The host's prober answers for what the built-in probe cannot read, once per file however many
// items use it; where it cannot either, the rate and channels of a header the built-in probe read
// stay in the fallback, and the warning says so.
TEST_F(AudioClips, HostProberAndFallbacks) {
    int calls = 0;
    const auto hostProbe = [&calls](const std::string& path, dawp::MediaInfo& info) {
        ++calls;
        if (dawp::FileName(path) != "clip.mp4") return false;
        info.duration = 3;
        info.sampleRate = 44100;
        info.channels = 1;
        return true;
    };
    const std::string body = "<TRACK\n<ITEM\nPOSITION 0\nLENGTH 1\n" + Source("VIDEO", "clip.mp4") +
                             ">\n<ITEM\nPOSITION 1\nLENGTH 1\n" + Source("VIDEO", "clip.mp4") +
                             ">\n>\n";
    const auto built = RunItems(body, [&](dawp::ExportOptions& o) {
        Media(o);
        o.probe = hostProbe;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Warnings(*built).empty());
    EXPECT_EQ(ClipsText(*built),
              WithDir(Clips("<Clip time=\"0\" duration=\"2\" contentTimeUnit=\"seconds\" "
                            "fadeTimeUnit=\"seconds\"><Video channels=\"1\" duration=\"3\" "
                            "sampleRate=\"44100\" id=\"id17\"><File path=\"DIR/clip.mp4\" "
                            "external=\"true\"/></Video></Clip><Clip time=\"2\" duration=\"2\" "
                            "contentTimeUnit=\"seconds\" fadeTimeUnit=\"seconds\"><Video "
                            "channels=\"1\" duration=\"3\" sampleRate=\"44100\" id=\"id18\"><File "
                            "path=\"DIR/clip.mp4\" external=\"true\"/></Video></Clip>"),
                      dir.path()));
    EXPECT_EQ(built->report.clips, 2);

    // A FLAC header without a length: the probe fails after reading 96 kHz and 6 channels.
    std::string flac = "fLaC";
    const unsigned char streamInfo[38] = {0x80, 0, 0, 34,   0x10, 0,    0x10, 0, 0, 0, 0,
                                          0,    0, 0, 0x17, 0x70, 0x0A, 0xF0, 0, 0, 0, 0};
    flac.append(reinterpret_cast<const char*>(streamInfo), sizeof streamInfo);
    ASSERT_TRUE(WriteText(dir / "open.flac", flac));
    const auto fallback =
        RunItems(OneItem("POSITION 0\nLENGTH 1.5\n" + Source("FLAC", "open.flac")),
                 [this](dawp::ExportOptions& o) { Media(o); });
    EXPECT_EQ(ClipsText(*fallback),
              WithDir(Clips("<Clip time=\"0\" duration=\"3\" contentTimeUnit=\"seconds\" "
                            "fadeTimeUnit=\"seconds\"><Audio channels=\"6\" duration=\"1.5\" "
                            "sampleRate=\"96000\" id=\"id17\"><File path=\"DIR/open.flac\" "
                            "external=\"true\"/></Audio></Clip>"),
                      dir.path()));
    EXPECT_EQ(Warnings(*fallback),
              (Strings{"Could not read the format of open.flac (sample rate and channels taken "
                       "from its header)"}));
}

// The File paths of project.xml in document order.
Strings FilePaths(const std::string& projectXml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(projectXml.c_str()));
    Strings paths;
    for (pugi::xpath_node file : doc.select_nodes("//File")) {
        std::string text = file.node().attribute("path").value();
        if (file.node().attribute("external")) text += " (external)";
        paths.push_back(text);
    }
    return paths;
}

// A compressed WAVE (IMA ADPCM): the built-in probe reads its rate and channel count but cannot
// count its frames.
std::string ImaAdpcmWav(int sampleRate, int channels) {
    std::string wav = MakeWav(sampleRate, channels, 4410);
    wav[20] = 0x11;  // format tag
    wav[32] = 0;     // block alignment 1024
    wav[33] = 4;
    wav[34] = 4;  // bits per sample
    return wav;
}

// An ISO media file of three boxes: a file type, a movie box and the media data.
std::string SmallMp4() {
    const std::string ftyp(
        "\0\0\0\x18"
        "ftypmp42\0\0\0\0mp42isom",
        24);
    const std::string moov(
        "\0\0\0\x10"
        "moov\0\0\0\x08skip",
        16);
    return ftyp + moov + std::string("\0\0\0\x30mdat", 8) + std::string(40, '\x07');
}

// Only what a probe recognises as media is embedded: audio the built-in probe or the host's prober
// reads, a compressed WAVE whose header the built-in probe reads, and video files by the structure
// of their container. Anything else a project names (a private key, the process's environment, a
// video name on something else, text that begins like a video container) is referenced by path
// only, written as 48 kHz stereo as its warning says. A compressed WAVE keeps its header's rate
// and channels beside the warning that says so: its length comes from the item, and the rate the
// reader takes for the file's must be its own.
TEST_F(AudioClips, OnlyWhatAProbeRecognisesIsEmbedded) {
    const std::string kickWav = MakeWav(48000, 2, 48000);
    const std::string adpcm = ImaAdpcmWav(44100, 1);
    const std::string mp4 = SmallMp4();
    ASSERT_TRUE(WriteText(dir / "adpcm.wav", adpcm));
    ASSERT_TRUE(WriteText(dir / "movie.mp4", mp4));
    ASSERT_TRUE(WriteText(dir / "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
    ASSERT_TRUE(WriteText(dir / "take.mp3", "ID3 read by the host only"));
    // Text with "free" at bytes 4 to 7, and text with a 'G' at bytes 0 and 188, as a transport
    // stream's first two packets have.
    ASSERT_TRUE(WriteText(dir / "notes.mov", "The free evenings: the door code is 4711.\n"));
    ASSERT_TRUE(WriteText(dir / "diary.ts", "Good morning." + std::string(174, ' ') + "\n" +
                                                "Gate code 4711, spare key under the mat.\n"));
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"WAVE", "kick.wav"},
        {"WAVE", "adpcm.wav"},
        {"VIDEO", "movie.mp4"},
        {"WAVE", "id_rsa"},
        {"MP3", "take.mp3"},
        {"VIDEO", "clip.mp4"},
        {"VIDEO", "notes.mov"},
        {"VIDEO", "diary.ts"},
#if !defined(_WIN32)
        {"WAVE", "/proc/self/environ"},
#endif
    };
    std::string body = "<TRACK\n";
    for (const auto& source : sources) {
        body += "<ITEM\nPOSITION 0\nLENGTH 2\n" + Source(source.first, source.second) + ">\n";
    }
    const std::string text = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n" + body + ">\n>\n";
    dawp::ExportOptions options;
    Media(options);
    options.probe = [](const std::string& path, dawp::MediaInfo& info) {
        if (dawp::FileName(path) != "take.mp3") return false;
        info = dawp::MediaInfo{3, 44100, 2};
        return true;
    };
    dawp::ExportReport report;
    std::string error;
    const std::string dest = dir / "out.dawproject";
    ASSERT_TRUE(dawp::ExportDawProject(text, dest, options, report, error)) << error;

    std::vector<exporttest::ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    Strings names;
    for (const auto& item : items) names.push_back(item.name);
    EXPECT_EQ(names, (Strings{"project.xml", "metadata.xml", "audio/kick.wav", "audio/adpcm.wav",
                              "audio/movie.mp4", "audio/take.mp3"}));
    EXPECT_EQ(items[2].data, kickWav);
    EXPECT_EQ(items[3].data, adpcm);
    EXPECT_EQ(items[4].data, mp4);
    EXPECT_EQ(report.mediaFiles, 4);
    EXPECT_EQ(report.clips, static_cast<int>(sources.size()));

    Strings expectedPaths = {"audio/kick.wav",
                             "audio/adpcm.wav",
                             "audio/movie.mp4",
                             WithDir("DIR/id_rsa", dir.path()) + " (external)",
                             "audio/take.mp3",
                             WithDir("DIR/clip.mp4", dir.path()) + " (external)",
                             WithDir("DIR/notes.mov", dir.path()) + " (external)",
                             WithDir("DIR/diary.ts", dir.path()) + " (external)"};
    Strings expectedWarnings = {
        "Could not read the format of adpcm.wav (sample rate and channels taken from its header)",
        "Could not read the format of clip.mp4 (assumed 48 kHz stereo)",
        "Could not read the format of diary.ts (assumed 48 kHz stereo)",
        "Could not read the format of id_rsa (assumed 48 kHz stereo)",
        "Could not read the format of movie.mp4 (assumed 48 kHz stereo)",
        "Could not read the format of notes.mov (assumed 48 kHz stereo)"};
#if !defined(_WIN32)
    expectedPaths.push_back("/proc/self/environ (external)");
    expectedWarnings.insert(expectedWarnings.begin() + 3,
                            "Could not read the format of environ (assumed 48 kHz stereo)");
#endif
    EXPECT_EQ(FilePaths(items[0].data), expectedPaths);
    EXPECT_EQ(report.warnings, expectedWarnings);

    // What each media element says of its file.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(items[0].data.c_str()));
    Strings media;
    for (pugi::xpath_node node : doc.select_nodes("//*[self::Audio or self::Video]")) {
        const pugi::xml_node m = node.node();
        media.push_back(std::string(m.name()) + " " + m.attribute("channels").value() + " " +
                        m.attribute("sampleRate").value() + " " + m.attribute("duration").value());
    }
    Strings expectedMedia = {"Audio 2 48000 1", "Audio 1 44100 2", "Video 2 48000 2",
                             "Audio 2 48000 2", "Audio 2 44100 3", "Video 2 48000 2",
                             "Video 2 48000 2", "Video 2 48000 2"};
#if !defined(_WIN32)
    expectedMedia.push_back("Audio 2 48000 2");
#endif
    EXPECT_EQ(media, expectedMedia);
}

TEST_F(AudioClips, EmbeddedMediaGetUniqueNamesAndAreStoredOnce) {
    // KICK.WAV stands in a folder of its own: where letter case does not tell files apart
    // (Windows), it would be kick.wav again, and one file is embedded once.
    const std::string a = dir / "a";
    const std::string b = dir / "b";
    const std::string c = dir / "c";
    ASSERT_TRUE(dawp::CreateDirectories(a));
    ASSERT_TRUE(dawp::CreateDirectories(b));
    ASSERT_TRUE(dawp::CreateDirectories(c));
    const std::string wav = MakeWav(8000, 1, 800);
    for (const std::string& path :
         {a + "/kick.wav", b + "/kick.wav", c + "/KICK.WAV", a + "/noext", b + "/noext"}) {
        ASSERT_TRUE(WriteText(path, wav));
    }
    // Media that is no regular file: a FIFO (it would block a read) and a device.
#if defined(_WIN32)
    // No FIFOs: a folder by a media file's name, and the NUL device, found in the media folder.
    // Neither exists as a file there.
    const std::string special = dir / "folder.wav";
    ASSERT_TRUE(dawp::CreateDirectories(special));
    const std::string device = "NUL";
    const std::string deviceSeen = dir / "NUL";
    const std::string kByPathOnly = "Media file not found, referenced by path only: ";
#else
    const std::string special = dir / "pipe.wav";
    ASSERT_EQ(mkfifo(special.c_str(), 0600), 0);
    const std::string device = "/dev/null";
    const std::string deviceSeen = device;
    const std::string kByPathOnly =
        "Media that is not a regular file was referenced by path only: ";
#endif

    std::string body = "<TRACK\n";
    const Strings files = {a + "/kick.wav", "b/kick.wav", c + "/KICK.WAV", a + "/kick.wav",
                           a + "/noext",    b + "/noext", special,         device};
    for (const std::string& file : files) {
        body += "<ITEM\nPOSITION 0\nLENGTH 0.1\n" + Source("WAVE", file) + ">\n";
    }
    body += ">\n";
    const std::string text = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n" + body + ">\n";

    dawp::ExportOptions options;
    options.embedMedia = true;
    options.mediaDirs = {dir.path(), dir / "tmp"};
    dawp::ExportReport report;
    std::string error;
    const std::string dest = dir / "out.dawproject";
    ASSERT_TRUE(dawp::ExportDawProject(text, dest, options, report, error)) << error;
    EXPECT_EQ(report.clips, 8);
    EXPECT_EQ(report.mediaFiles, 5);
    EXPECT_EQ(report.warnings, (Strings{kByPathOnly + deviceSeen, kByPathOnly + special}));

    std::vector<exporttest::ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    Strings names;
    for (const auto& item : items) {
        names.push_back(item.name);
        if (item.name.compare(0, 6, "audio/") == 0) {
            EXPECT_EQ(item.method, ZIP_CM_STORE) << item.name;
            EXPECT_EQ(item.data, wav) << item.name;
        }
    }
    EXPECT_EQ(names, (Strings{"project.xml", "metadata.xml", "audio/kick.wav", "audio/kick-2.wav",
                              "audio/KICK-3.wav", "audio/noext", "audio/noext-2."}));
    EXPECT_EQ(FilePaths(items[0].data),
              (Strings{"audio/kick.wav", "audio/kick-2.wav", "audio/KICK-3.wav", "audio/kick.wav",
                       "audio/noext", "audio/noext-2.", special + " (external)",
                       deviceSeen + " (external)"}));
}

}  // namespace
