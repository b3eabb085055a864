// Audio and video clips: external and embedded files, the item cut to the clip's window, fades,
// gain envelopes and channel modes; warped audio as stretches of constant rate and warped notes
// moved through the warp map; extraction of embedded media that never overwrites, truncates or
// removes a file it did not create and never writes outside the media folder.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/files.h"
#include "import/archive_fixture.h"
#include "import/converter.h"
#include "import/timeline_fixture.h"
#include "support/test_support.h"

namespace dawp {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteTextFile;
using testing::WriteZip;

const char kWarpedSkipped[] = "Content inside warped clips other than notes was skipped";
const char kExtractFailed[] = "Could not extract media file: ";

// A path as the import writes it: with the build's separators.
std::string Native(const std::string& path) { return NativeSeparators(path); }

std::vector<std::string> NativeAll(std::vector<std::string> paths) {
    for (std::string& p : paths) p = NativeSeparators(p);
    return paths;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One conversion with its records kept: of a bare project.xml standing for `source`, or of the
// archive at `source` when `archive` is set, with embedded media extracted to `mediaDir`.
struct Converted {
    Converted(const std::string& xml, const std::string& source, bool archive = false,
              const std::string& mediaDir = "", int64_t sizeCap = INT64_MAX) {
        options.mediaDir = mediaDir;
        c.sourcePath = source;
        c.mediaSizeCap = sizeCap;
        EntryBytes projectXml(xml.begin(), xml.end());
        if (archive) {
            ok =
                c.container.Open(source, error) && c.container.ReadEntry("project.xml", projectXml);
            c.fromContainer = true;
            if (!ok) return;
        }
        ok = c.Convert(std::move(projectXml), {}, sink, error);
    }
    const std::vector<Item>& Items() const { return c.tracks.at(0).items; }
    ConvertOptions options;
    ConvertReport report;
    Converter c{options, report};
    vbtest::VectorSink sink;
    std::string error;
    bool ok = false;
};

std::string Audio(const std::string& path, const std::string& attributes = "duration='10'",
                  const std::string& file = "external='true'") {
    return "<Audio " + attributes + "><File path='" + path + "' " + file + "/></Audio>";
}

// A seconds lane for track t1 holding `clips`.
std::string Seconds(const std::string& clips) {
    return OnTrack("<Clips>" + clips + "</Clips>", "seconds");
}

struct Expected {
    double position, length, offset, rate, fadeIn, fadeOut;
};

void ExpectItem(const Item& item, const Expected& e) {
    EXPECT_NEAR(item.position, e.position, 1e-9);
    EXPECT_NEAR(item.length, e.length, 1e-9);
    EXPECT_NEAR(item.sourceOffset, e.offset, 1e-9);
    EXPECT_NEAR(item.playRate, e.rate, 1e-9);
    EXPECT_NEAR(item.fadeIn, e.fadeIn, 1e-9);
    EXPECT_NEAR(item.fadeOut, e.fadeOut, 1e-9);
}

TEST(ImportAudio, ItemsFromClipsAndMedia) {
    struct Row {
        const char* what;
        std::string clips;
        std::vector<Expected> items;
    };
    const std::string media = Audio("/abs/take.wav");
    const std::vector<Row> rows = {
        {"media longer than the clip: cut at the window end, fade-out kept",
         "<Clip time='2' duration='4' fadeInTime='0.5' fadeOutTime='1'>" + media + "</Clip>",
         {{2, 4, 0, 1, 0.5, 1}}},
        {"media shorter than the clip ends with the media, without fade-out",
         "<Clip time='2' duration='20' fadeOutTime='1'>" + media + "</Clip>",
         {{2, 10, 0, 1, 0, 0}}},
        {"play start inside the media",
         "<Clip time='2' duration='4' playStart='3'>" + media + "</Clip>",
         {{2, 4, 3, 1, 0, 0}}},
        {"negative play start: the item starts where the media begins, without fade-in",
         "<Clip time='2' duration='4' playStart='-1' fadeInTime='0.5'>" + media + "</Clip>",
         {{3, 3, 0, 1, 0, 0}}},
        {"no duration, clip without length: nothing",
         "<Clip time='2'>" + Audio("/abs/take.wav", "") + "</Clip>",
         {}},
        {"no duration, clip with a length: the clip's window",
         "<Clip time='2' duration='3'>" + Audio("/abs/take.wav", "") + "</Clip>",
         {{2, 3, 0, 1, 0, 0}}},
        {"a bare Audio element in the lane", "</Clips>" + media + "<Clips>", {{0, 10, 0, 1, 0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Converted r(Seconds(row.clips), "/proj/song.dawproject");
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.Items().size(), row.items.size());
        for (size_t i = 0; i < row.items.size(); ++i) ExpectItem(r.Items()[i], row.items[i]);
    }
}

TEST(ImportAudio, FilesNamesTypesAndChannels) {
    struct Row {
        const char* what;
        std::string media;
        std::string file, type, name;
        int channelMode;
        int missingWarnings;
    };
    const std::vector<Row> rows = {
        {"absolute external", Audio("/abs/a.wav"), "/abs/a.wav", "WAVE", "a.wav", 0, 1},
        {"relative external, joined to the project's folder", Audio("../lib\\b.OGG"),
         "/proj/../lib/b.OGG", "VORBIS", "b.OGG", 0, 1},
        {"Windows drive path is absolute", Audio("C:\\m\\c.flac"), "C:/m/c.flac", "FLAC", "c.flac",
         0, 1},
        {"aiff is read as WAVE, xChannel 0", Audio("/abs/d.aiff", "duration='10' xChannel='0'"),
         "/abs/d.aiff", "WAVE", "d.aiff", 3, 1},
        {"xChannel 5", Audio("/abs/e.mp3", "duration='10' xChannel='5'"), "/abs/e.mp3", "MP3",
         "e.mp3", 8, 1},
        {"xChannel out of range", Audio("/abs/f.opus", "duration='10' xChannel='1e300'"),
         "/abs/f.opus", "OPUS", "f.opus", 0, 1},
        {"xChannel negative", Audio("/abs/g", "duration='10' xChannel='-4'"), "/abs/g", "WAVE", "g",
         0, 1},
        {"xChannel not a number", Audio("/abs/h.wav", "duration='10' xChannel='nan'"), "/abs/h.wav",
         "WAVE", "h.wav", 0, 1},
        {"video", "<Video duration='10'><File path='/abs/v.mp4' external='true'/></Video>",
         "/abs/v.mp4", "VIDEO", "v.mp4", 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Converted r(Seconds("<Clip time='0' duration='4'>" + row.media + "</Clip>"),
                    "/proj/song.dawproject");
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.Items().size(), 1u);
        const Item& item = r.Items()[0];
        EXPECT_EQ(item.file, Native(row.file));
        EXPECT_EQ(item.sourceType, row.type);
        EXPECT_EQ(item.name, row.name);
        EXPECT_EQ(item.channelMode, row.channelMode);
        EXPECT_EQ(WarningCount(r.c, "External media file not found: " + Native(row.file)),
                  row.missingWarnings);
    }
    // An embedded reference without an archive, and an empty path: no item, no warning.
    Converted bare(Seconds("<Clip time='0' duration='4'>" + Audio("a.wav", "duration='1'", "") +
                           Audio("", "duration='1'") + "</Clip>"),
                   "/proj/song.xml");
    EXPECT_TRUE(bare.Items().empty());
    EXPECT_TRUE(bare.report.warnings.empty());
}

TEST(ImportAudio, GainShapesAndGainEnvelope) {
    const std::string clip =
        "<Clip time='2' duration='4' xGain='0.5' xFadeInShape='2' xFadeOutShape='9' "
        "fadeInTime='1' fadeOutTime='1'><xGainEnvelope>"
        "<Point time='1' value='0.5' shape='1'/><Point time='0' value='-2' shape='77'/>"
        "<Point value='2' shape='nan'/><Point time='inf' value='1'/></xGainEnvelope>" +
        Audio("/abs/a.wav", "duration='10'") + "</Clip>";
    Converted r(
        Seconds("<Clip time='1' duration='10' xGain='0.5'><Clips>" + clip + "</Clips></Clip>"),
        "/p/s.dawproject");
    ASSERT_EQ(r.Items().size(), 1u);
    const Item& item = r.Items()[0];
    EXPECT_DOUBLE_EQ(item.gain, 0.25);
    EXPECT_EQ(item.fadeInShape, 2);
    EXPECT_EQ(item.fadeOutShape, 0);  // 9 is no fade shape
    ASSERT_EQ(item.gainEnvelope.size(), 4u);
    // Point times count from the clip's start (3 s); the item starts there too.
    EXPECT_DOUBLE_EQ(item.gainEnvelope[0].time, 1);
    EXPECT_DOUBLE_EQ(item.gainEnvelope[0].value, 0.5);
    EXPECT_EQ(item.gainEnvelope[0].shape, 1);
    EXPECT_DOUBLE_EQ(item.gainEnvelope[1].value, 1);  // a negative gain counts as absent
    EXPECT_EQ(item.gainEnvelope[1].shape, 0);         // no point shape 77
    EXPECT_DOUBLE_EQ(item.gainEnvelope[2].time, 0);
    EXPECT_DOUBLE_EQ(item.gainEnvelope[2].value, 2);
    EXPECT_DOUBLE_EQ(item.gainEnvelope[3].time, 0);  // "inf" is no time: absent, 0
}

TEST(ImportAudio, WarpedAudio) {
    struct Row {
        const char* what;
        std::string warps;
        std::vector<Expected> items;
        bool preservePitch;
        double gain;  // stretches do not take the clip's gain; the shifted media does
    };
    const std::string media = Audio("/abs/a.wav", "duration='10'");
    const std::vector<Row> rows = {
        {"two pairs of one rate: one stretch, rate 2",
         "<Warps>" + media +
             "<Warp time='0' contentTime='0'/><Warp time='2' contentTime='4'/>"
             "<Warp time='4' contentTime='8'/></Warps>",
         {{0, 4, 0, 2, 0.25, 0.5}},
         true,
         1},
        {"equal rates merge; markers out of order are sorted",
         "<Warps>" + media +
             "<Warp time='2' contentTime='2'/><Warp time='0' contentTime='0'/>"
             "<Warp time='1' contentTime='1'/></Warps>",
         {{0, 4, 0, 1, 0.25, 0.5}},
         true,
         1},
        {"two rates: two items, each fade on its own side",
         "<Warps>" + media +
             "<Warp time='0' contentTime='0'/><Warp time='1' contentTime='1'/>"
             "<Warp time='3' contentTime='2'/></Warps>",
         {{0, 1, 0, 1, 0.25, 0}, {1, 3, 1, 0.5, 0, 0.5}},
         true,
         1},
        {"one marker shifts the media, rate 1, repitch",
         "<Warps><Audio algorithm='repitch' duration='10'><File path='/abs/a.wav' external='true'/>"
         "</Audio><Warp time='1' contentTime='0'/></Warps>",
         {{1, 3, 0, 1, 0, 0.5}},
         false,
         0.5},
        {"markers that are no numbers, out of range or backwards are left out",
         "<Warps>" + media +
             "<Warp time='1' contentTime='nan'/><Warp time='1e300' contentTime='5'/>"
             "<Warp time='0' contentTime='1e13'/><Warp time='0.5' contentTime='0.5'/>"
             "<Warp time='1' contentTime='0.2'/></Warps>",
         {{0, 4, 0, 1, 0.25, 0.5}},
         true,
         0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Converted r(Seconds("<Clip time='0' duration='4' fadeInTime='0.25' fadeOutTime='0.5' "
                            "xGain='0.5'>" +
                            row.warps + "</Clip>"),
                    "/p/s.dawproject");
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.Items().size(), row.items.size());
        for (size_t i = 0; i < row.items.size(); ++i) {
            ExpectItem(r.Items()[i], row.items[i]);
            EXPECT_EQ(r.Items()[i].preservePitch, row.preservePitch);
        }
        EXPECT_DOUBLE_EQ(r.Items()[0].gain, row.gain);
    }
}

TEST(ImportAudio, WarpedNotes) {
    // Content beats 0..4 map to 0..2 s, then 4..8 to 2..3 s (120 BPM: 2 s = 4 beats).
    const std::string markers =
        "<Warp time='0' contentTime='0'/><Warp time='4' contentTime='4'/>"
        "<Warp time='6' contentTime='8'/>";
    const std::string notes =
        "<Notes><Note time='2' duration='4' key='60'/><Note time='9' duration='1' key='62'/>"
        "</Notes>";
    Converted r(OnTrack("<Clips><Clip time='0' duration='5'><Warps contentTimeUnit='beats'>" +
                        markers + notes + "</Warps></Clip></Clips>"),
                "/p/s.xml");
    ASSERT_TRUE(r.ok) << r.error;
    // Note 60: on at beat 2, off at content 6 = timeline beat 5 = the clip's end, where it stays.
    // Note 62 starts at content 9 = timeline beat 6.5, after the clip: dropped, its off moved to
    // the clip's end.
    ASSERT_EQ(ItemLines(r.c, 0).size(), 1u);
    EXPECT_EQ(ItemLines(r.c, 0)[0],
              MidiItem("0", "2.5",
                       {"E 1920 90 3c 66", "E 2880 80 3c 40", "E 0 80 3e 40", "E 0 b0 7b 00"}));

    // Content that is not notes is skipped with a warning, and nothing lands outside the clip.
    Converted other(
        OnTrack("<Clips><Clip time='8' duration='4'><Warps contentTimeUnit='beats'>" +
                Audio("/abs/beside.wav") + markers +
                "<Lanes><Markers><Marker time='1' name='m'/></Markers>" + Audio("/abs/inside.wav") +
                "<Clips><Clip time='0' duration='4'>" + Audio("/abs/nested.wav") +
                "</Clip><Clip time='0' duration='4'><Notes><Note time='1' duration='1' key='64'/>"
                "</Notes></Clip></Clips>"
                "</Lanes></Warps></Clip></Clips>"),
        "/p/s.xml");
    ASSERT_TRUE(other.ok) << other.error;
    EXPECT_EQ(WarningCount(other.c, kWarpedSkipped), 4);  // beside, markers, inside, nested
    ASSERT_EQ(other.Items().size(), 1u);
    EXPECT_EQ(other.Items()[0].sourceType, "MIDI");
    EXPECT_DOUBLE_EQ(other.Items()[0].position, 4);
    // The nested clip's note is warped too: content beat 1 is 4.5 s, beat 9.
    EXPECT_EQ(other.Items()[0].midiLines[1], "E 960 90 40 66");

    struct Row {
        const char* what;
        std::string warps;
        const char* warning;
    };
    const std::vector<Row> rows = {
        {"audio in beats",
         "<Warps contentTimeUnit='beats'>" + Audio("/a.wav") + markers + "</Warps>",
         "Audio warped in beats is not converted"},
        {"no markers", "<Warps>" + notes + "<Warp time='x' contentTime='0'/></Warps>",
         "Warped content without warp markers was skipped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Converted w(OnTrack("<Clips><Clip time='0' duration='4'>" + row.warps + "</Clip></Clips>"),
                    "/p/s.xml");
        EXPECT_TRUE(w.Items().empty());
        EXPECT_EQ(WarningCount(w.c, row.warning), 1);
    }
}

// ---- Embedded media ------------------------------------------------------------------------

std::string EmbeddedProject(const std::vector<std::string>& paths) {
    std::string clips;
    for (const std::string& path : paths)
        clips += "<Clip time='0' duration='1'>" + Audio(path, "duration='1'", "") + "</Clip>";
    return Seconds(clips);
}

// An archive at `folder`/song.dawproject holding the project for `references` and `entries`.
struct Archive {
    Archive(const TempFolder& folder, const std::vector<std::string>& references,
            const testing::ZipEntries& entries, bool store = false)
        : path(folder.File("song.dawproject")) {
        testing::ZipEntries all = {{"project.xml", EmbeddedProject(references)}};
        all.insert(all.end(), entries.begin(), entries.end());
        WriteZip(path, all, store);
    }
    std::string path;
};

std::vector<std::string> Files(const Converted& r) {
    std::vector<std::string> files;
    for (const Item& item : r.c.tracks.at(0).items) files.push_back(item.file);
    return files;
}

TEST(ImportMedia, ExtractsOnceIntoTheMediaFolder) {
    TempFolder folder;
    const Archive archive(
        folder, {"audio/./sub/../x.wav", "audio\\.\\sub\\..\\x.wav", "/audio/./sub/../x.wav"},
        {{"audio/./sub/../x.wav", "RIFF-data"}});
    const std::string media = folder.File("song-media");
    Converted r("", archive.path, true);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string file = Native(media + "/audio/sub/x.wav");
    EXPECT_EQ(Files(r), std::vector<std::string>(3, file));
    EXPECT_EQ(r.report.mediaDir, Native(media));
    EXPECT_EQ(ReadText(file), "RIFF-data");
    EXPECT_TRUE(r.report.warnings.empty());

    // A second import reuses the file whose bytes match: not written again, no new name. (Its
    // time is set back a day first, so a file written anew would show.)
    const fs::file_time_type dayAgo = fs::last_write_time(file) - std::chrono::hours(24);
    fs::last_write_time(file, dayAgo);
    Converted again("", archive.path, true);
    EXPECT_EQ(Files(again), std::vector<std::string>(3, file));
    EXPECT_EQ(fs::last_write_time(file), dayAgo);
    EXPECT_EQ(fs::directory_iterator(media + "/audio/sub") != fs::directory_iterator(), true);
    size_t count = 0;
    for (auto it = fs::directory_iterator(media + "/audio/sub"); it != fs::directory_iterator();
         ++it)
        ++count;
    EXPECT_EQ(count, 1u);
}

TEST(ImportMedia, NeverReplacesAFileItDidNotCreate) {
    struct Row {
        const char* what;
        std::string userBytes;  // already in the media folder as x.wav
        bool corrupt;           // the entry's bytes are damaged
        std::vector<std::string> files;
        int failures;
    };
    const std::vector<Row> rows = {
        {"same size, other bytes: a new name", "USER-DATA", false, {"x-2.wav"}, 0},
        {"other size: a new name", "user", false, {"x-2.wav"}, 0},
        {"other size, corrupt entry: nothing written, the user's file kept", "user", true, {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const Archive archive(folder, {"x.wav"}, {{"x.wav", "ENTRY-DAT"}}, true);
        if (row.corrupt) {
            ASSERT_TRUE(testing::PatchFile(archive.path, "ENTRY-DAT", "ENTRY-BAD"));
        }
        const std::string media = folder.File("media");
        ASSERT_TRUE(CreateDirectories(media));
        ASSERT_TRUE(WriteTextFile(media + "/x.wav", row.userBytes));
        Converted r("", archive.path, true, media);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<std::string> expected;
        for (const std::string& name : row.files) expected.push_back(Native(media + "/" + name));
        EXPECT_EQ(Files(r), expected);
        for (const std::string& file : expected) EXPECT_EQ(ReadText(file), "ENTRY-DAT");
        EXPECT_EQ(ReadText(media + "/x.wav"), row.userBytes);
        EXPECT_EQ(WarningCount(r.c, std::string(kExtractFailed) + "x.wav"), row.failures);
        // No temporary file stays behind.
        size_t count = 0;
        for (auto it = fs::directory_iterator(media); it != fs::directory_iterator(); ++it) ++count;
        EXPECT_EQ(count, 1 + row.files.size());
    }
}

TEST(ImportMedia, CollidingEntriesGetFilesOfTheirOwn) {
    TempFolder folder;
    const Archive archive(folder, {"audio/X.wav", "audio/x.wav", "audio/X.wav"},
                          {{"audio/X.wav", "upper"}, {"audio/x.wav", "lower"}});
    Converted r("", archive.path, true, folder.File("m"));
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<std::string> files = Files(r);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], Native(folder.File("m") + "/audio/X.wav"));
    EXPECT_EQ(files[1], Native(folder.File("m") + "/audio/x-2.wav"));
    EXPECT_EQ(files[2], files[0]);
    EXPECT_EQ(ReadText(files[0]), "upper");
    EXPECT_EQ(ReadText(files[1]), "lower");
}

TEST(ImportMedia, HostileNamesStayInsideTheMediaFolder) {
    struct Row {
        std::string name;
        std::string file;  // relative to the media folder; "" = refused
    };
    const std::vector<Row> rows = {
        {"../../evil.wav", "evil.wav"},
        {"..\\..\\evil.wav", ""},
        {"/abs/evil.wav", ""},
        {"C:/evil.wav", ""},
        {"x/../../../evil.wav", "x/evil.wav"},
        {"a/ ../evil.wav", ""},
        {"a/.. ./evil.wav", ""},
        {"CON", ""},
        {"sub/AUX.wav", ""},
        {"com1.txt", ""},
        {"lpt9 .wav", ""},
        {"nul/x.wav", ""},
        {"a/b:c.wav", ""},
        {"...", ""},
        {"console.wav", "console.wav"},
        // A control character would end or break the FILE line that names the file.
        {"a\nb.wav", ""},
        {"sub\r/x.wav", ""},
        {"tab\t.wav", ""},
        {"del\x7f.wav", ""},
    };
    // How project.xml names an entry: an attribute's own line feed or tab reads as a space, a
    // character reference keeps it.
    const auto reference = [](const std::string& name) {
        std::string text;
        for (const char c : name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                text += "&#" + std::to_string(int(c)) + ";";
            } else {
                text += c;
            }
        }
        return text;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::string media = folder.File("inner/media");
        const Archive archive(folder, {reference(row.name)}, {{row.name, "bytes"}});
        Converted r("", archive.path, true, media);
        ASSERT_TRUE(r.ok) << r.error;
        // Nothing outside the media folder but the archive.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path)) {
            const std::string p = Native(entry.path().string());
            if (entry.is_regular_file() && p != Native(archive.path)) {
                EXPECT_EQ(p.rfind(Native(media + "/"), 0), 0u) << p;
            }
        }
        if (row.file.empty()) {
            EXPECT_TRUE(Files(r).empty());
            EXPECT_EQ(r.report.warnings.size(), 1u);
            if (reference(row.name) != row.name) {
                // The name's control characters escaped (spelled out in ControlCharactersIn-
                // MediaNames).
                EXPECT_EQ(WarningCount(r.c,
                                       "Embedded media file whose name is not a safe file name "
                                       "was skipped: " +
                                           PrintableName(row.name)),
                          1);
            }
        } else {
            EXPECT_EQ(Files(r), NativeAll({media + "/" + row.file}));
            EXPECT_EQ(ReadText(media + "/" + row.file), "bytes");
        }
    }
}

// Every regular file below `folder`, and every folder (`folders`), as paths relative to it.
std::vector<std::string> Tree(const std::string& folder, bool folders = false) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (folders ? entry.is_directory() : entry.is_regular_file())
            found.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The container finds an entry whatever the letter case of the name asking for it; each spelling
// used to give another extraction of the same bytes ("take-2.wav", "take-3.wav", ...).
TEST(ImportMedia, OneEntryUnderManySpellingsGivesOneFile) {
    TempFolder folder;
    const std::vector<std::string> spellings = {
        "audio/Take.wav",   "AUDIO/take.WAV", "Audio/TAKE.wav", "audio\\tAkE.wav",
        "./audio/take.wav", "audio/TAKE.WAV", "audio/Take.wav"};
    const Archive archive(folder, spellings, {{"audio/Take.wav", "RIFF-take"}});
    const std::string media = folder.File("m");
    Converted r("", archive.path, true, media);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Files(r),
              std::vector<std::string>(spellings.size(), Native(media + "/audio/Take.wav")));
    EXPECT_EQ(Tree(media), std::vector<std::string>{"audio/Take.wav"});
    EXPECT_TRUE(r.report.warnings.empty());
}

// A looped clip reaches its media once per pass. An entry that cannot be extracted used to be
// tried again on every pass: inflated, written and removed again when its CRC-32 is wrong, and
// looked at under all 100,000 suffixes when the system cannot look at its name at all. Each
// attempt that fails says so once, so the count of warnings is the count of attempts.
TEST(ImportMedia, AFailingEntryIsTriedOncePerImport) {
    struct Row {
        const char* what;
        std::string name;
        bool corrupt;  // the stored bytes no longer match the entry's CRC-32
    };
    const std::vector<Row> rows = {
        {"CRC-32 wrong", "x.wav", true},
        {"deep, CRC-32 wrong", "a/b/x.wav", true},
        {"a name piece longer than a file system takes", std::string(252, 'n') + ".wav", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string clip = "<Clip time='0' duration='64' loopStart='0' loopEnd='1'>" +
                                 Audio(row.name, "duration='1'", "") + "</Clip>";
        const std::string path = folder.File("song.dawproject");
        WriteZip(path, {{"project.xml", Seconds(clip)}, {row.name, "ENTRY-DAT"}}, true);
        if (row.corrupt) {
            ASSERT_TRUE(testing::PatchFile(path, "ENTRY-DAT", "ENTRY-BAD"));
        }
        const std::string media = folder.File("m");
        Converted r("", path, true, media);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(Files(r).empty());
        EXPECT_EQ(WarningCount(r.c, std::string(kExtractFailed) + row.name), 1);
        EXPECT_EQ(r.report.warnings.size(), 1u);
        // Nothing stays behind: no temporary file, no folder the extraction made.
        EXPECT_TRUE(fs::is_empty(media));
    }
}

// A failed extraction removes the folders it made on the way to its file, and only those.
TEST(ImportMedia, AFailedDeepExtractionLeavesNoFoldersItMade) {
    TempFolder folder;
    const std::string media = folder.File("m");
    ASSERT_TRUE(CreateDirectories(media + "/kept/old"));
    // A name longer than any path the system takes: the folders run out partway down.
    std::string deep = "kept";
    for (int i = 0; i < 40; ++i) deep += "/" + std::string(200, 'd');
    deep += "/x.wav";
    const std::string clips = "<Clip time='0' duration='1'>" +
                              Audio("kept/new/x.wav", "duration='1'", "") +
                              "</Clip><Clip "
                              "time='0' duration='1'>" +
                              Audio(deep, "duration='1'", "") + "</Clip>";
    const std::string path = folder.File("song.dawproject");
    WriteZip(path,
             {{"project.xml", Seconds(clips)}, {"kept/new/x.wav", "ENTRY-DAT"}, {deep, "deep"}},
             true);
    ASSERT_TRUE(testing::PatchFile(path, "ENTRY-DAT", "ENTRY-BAD"));
    Converted r("", path, true, media);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(Files(r).empty());
    EXPECT_EQ(WarningCount(r.c, std::string(kExtractFailed) + "kept/new/x.wav"), 1);
    EXPECT_EQ(WarningCount(r.c, std::string(kExtractFailed) + deep), 1);
    // The folders that stood before stay, empty or not.
    EXPECT_EQ(Tree(media, true), (std::vector<std::string>{"kept", "kept/old"}));
}

// An entry "a" and an entry "a/b.wav" keep both files in either order: the folder level where a
// file stands takes the next name, as a file does where a folder stands. Before, "a" extracted
// first made the folder impossible and "a/b.wav" was lost.
TEST(ImportMedia, AFileAndAFolderOfOneNameKeepBothInEitherOrder) {
    struct Row {
        std::vector<std::string> references;
        std::vector<std::string> files;  // relative to the media folder, in reference order
    };
    const std::vector<Row> rows = {
        {{"a", "a/b.wav", "a/c.wav"}, {"a", "a-2/b.wav", "a-2/c.wav"}},
        {{"a/b.wav", "a", "a/c.wav"}, {"a/b.wav", "a-2", "a/c.wav"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.references.front());
        TempFolder folder;
        const Archive archive(folder, row.references,
                              {{"a", "FILE"}, {"a/b.wav", "B"}, {"a/c.wav", "C"}});
        const std::string media = folder.File("m");
        std::vector<std::string> expected;
        for (const std::string& file : row.files) expected.push_back(Native(media + "/" + file));
        for (int pass = 0; pass < 2; ++pass) {  // the second import takes the same files again
            Converted r("", archive.path, true, media);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_TRUE(r.report.warnings.empty());
            EXPECT_EQ(Files(r), expected);
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            const std::string& name = row.references[i];
            EXPECT_EQ(ReadText(expected[i]), name == "a" ? "FILE" : name == "a/b.wav" ? "B" : "C");
        }
        EXPECT_EQ(Tree(media).size(), 3u);
    }
}

// Entries deeper than any real archive nests are refused like unsafe names before any folder is
// made; at the limit they are extracted. Eight entries of 2,000 levels took 4.4 s.
TEST(ImportMedia, EntriesDeeperThanTheLimitAreRefused) {
    const auto deep = [](int folders, const std::string& file) {
        std::string name;
        for (int i = 0; i < folders; ++i) name += "d/";
        return name + file;
    };
    TempFolder folder;
    std::vector<std::string> references = {deep(64, "in.wav"), deep(65, "out.wav")};
    testing::ZipEntries entries = {{references[0], "IN"}, {references[1], "OUT"}};
    for (int i = 0; i < 8; ++i) {
        references.push_back("e" + std::to_string(i) + "/" + deep(2000, "x.wav"));
        entries.push_back({references.back(), "X"});
    }
    const Archive archive(folder, references, entries);
    const std::string media = folder.File("m");
    const auto start = std::chrono::steady_clock::now();
    Converted r("", archive.path, true, media);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Files(r), NativeAll({media + "/" + references[0]}));
    EXPECT_EQ(ReadText(media + "/" + references[0]), "IN");
    EXPECT_EQ(r.report.warnings.size(), 9u);
    EXPECT_EQ(WarningCount(r.c,
                           "Embedded media file whose name is not a safe file name was "
                           "skipped: " +
                               references[1]),
              1);
    EXPECT_EQ(Tree(media), std::vector<std::string>{references[0]});
    EXPECT_LT(seconds, 3.0);  // a generous bound: some milliseconds here
}

#if !defined(_WIN32)  // symbolic links planted by the test
TEST(ImportMedia, LinksInTheMediaFolderAreNotFollowed) {
    TempFolder folder;
    const std::string media = folder.File("media");
    const std::string outside = folder.File("outside");
    ASSERT_TRUE(CreateDirectories(media));
    ASSERT_TRUE(CreateDirectories(outside));
    ASSERT_EQ(symlink(outside.c_str(), (media + "/audio").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/target.wav").c_str(), (media + "/x.wav").c_str()), 0);
    const Archive archive(folder, {"audio/a.wav", "x.wav"}, {{"audio/a.wav", "A"}, {"x.wav", "X"}});
    Converted r("", archive.path, true, media);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(WarningCount(r.c, std::string(kExtractFailed) + "audio/a.wav"), 1);
    // The dangling link keeps its name; the file takes the next one.
    EXPECT_EQ(Files(r), std::vector<std::string>{media + "/x-2.wav"});
    EXPECT_EQ(ReadText(media + "/x-2.wav"), "X");
}
#endif

TEST(ImportMedia, MissingEntriesSizeLimitAndFolderFallbacks) {
    TempFolder folder;
    const Archive archive(folder, {"a.wav", "gone.wav", "b.wav"},
                          {{"a.wav", "0123456789"}, {"b.wav", "01"}});
    // A file stands where the preferred folder should be: the folder beside the archive.
    ASSERT_TRUE(WriteTextFile(folder.File("blocked"), ""));
    Converted r("", archive.path, true, folder.File("blocked/media"), 5);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.report.mediaDir, Native(folder.File("song-media")));
    EXPECT_EQ(Files(r), NativeAll({folder.File("song-media") + "/b.wav"}));
    EXPECT_EQ(WarningCount(r.c, "Media file missing from the DAWproject: gone.wav"), 1);
    EXPECT_EQ(WarningCount(r.c, std::string(kExtractFailed) + "a.wav"), 1);  // over the cap
    EXPECT_FALSE(FileExists(folder.File("song-media") + "/a.wav"));

    // Neither the preferred folder nor the one beside the archive: the temporary folder.
    ASSERT_TRUE(WriteTextFile(folder.File("song-media2"), ""));
    const std::string tmp = folder.File("tmp");
    ASSERT_TRUE(CreateDirectories(tmp));  // the system's temporary folder is there already
    TempFolder other;
    {
        // The system's temporary folder for this block only, whatever fails in it.
        const vbtest::ScopedEnv tmpDir(vbtest::kTempVariable, tmp.c_str());
        const std::string path = other.File("song.dawproject");
        fs::copy_file(archive.path, path);
        ASSERT_TRUE(WriteTextFile(other.File("song-media"), ""));
        Converted t("", path, true, folder.File("blocked/x"));
        EXPECT_EQ(t.report.mediaDir, Native(tmp + "/dawproject-import/song"));
        EXPECT_EQ(Files(t), NativeAll({tmp + "/dawproject-import/song/a.wav",
                                       tmp + "/dawproject-import/song/b.wav"}));
        // No folder at all: one warning, every embedded file skipped.
        ASSERT_TRUE(WriteTextFile(tmp + "/dawproject-import/song2", ""));
        const std::string path2 = other.File("song2.dawproject");
        fs::copy_file(archive.path, path2);
        ASSERT_TRUE(WriteTextFile(other.File("song2-media"), ""));
        Converted none("", path2, true, folder.File("blocked/x"));
        EXPECT_TRUE(Files(none).empty());
        EXPECT_EQ(WarningCount(none.c, "Could not create a folder for the embedded audio files"),
                  1);
    }
}

// A looped clip reaches a missing entry once per pass: it is looked up and warned about once, as
// an entry that failed to extract is.
TEST(ImportMedia, AMissingEntryIsLookedUpOncePerImport) {
    TempFolder folder;
    std::string clips;
    for (const char* spelling : {"gone.wav", "GONE.wav"}) {
        clips += "<Clip time='0' duration='64' loopStart='0' loopEnd='1'>" +
                 Audio(spelling, "duration='1'", "") + "</Clip>";
    }
    const std::string path = folder.File("song.dawproject");
    WriteZip(path, {{"project.xml", Seconds(clips)}});
    Converted r("", path, true, folder.File("m"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(Files(r).empty());
    EXPECT_EQ(WarningCount(r.c, "Media file missing from the DAWproject: gone.wav"), 1);
    EXPECT_EQ(r.report.warnings.size(), 1u);
    EXPECT_EQ(r.c.missingMedia.size(), 1u);  // both spellings: one entry the archive lacks
}

// A failed extraction into the folder beside the archive leaves no empty folder behind when the
// import made it; a folder that stood before stays, and one that holds a file stays.
TEST(ImportMedia, AFailedExtractionRemovesTheEmptyMediaFolderItMade) {
    struct Row {
        const char* what;
        std::vector<std::string> references;
        bool folderBefore;                  // song-media stood before the import
        std::vector<std::string> expected;  // files in song-media afterwards; none: no folder
    };
    const std::vector<Row> rows = {
        {"a damaged entry", {"bad.wav"}, false, {}},
        {"a damaged entry, deep", {"a/b/bad.wav"}, false, {}},
        {"a name no file system takes", {"CON"}, false, {}},
        {"a folder that stood before stays", {"bad.wav"}, true, {}},
        {"a good entry after a damaged one", {"bad.wav", "good.wav"}, false, {"good.wav"}},
        {"a damaged entry after a good one", {"good.wav", "bad.wav"}, false, {"good.wav"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string media = folder.File("song-media");
        if (row.folderBefore) {
            ASSERT_TRUE(CreateDirectories(media));
        }
        const Archive archive(folder, row.references,
                              {{"bad.wav", "ENTRY-DAT"},
                               {"a/b/bad.wav", "ENTRY-DAT"},
                               {"CON", "C"},
                               {"good.wav", "GOOD"}},
                              true);
        ASSERT_TRUE(testing::PatchFile(archive.path, "ENTRY-DAT", "ENTRY-BAD"));
        ASSERT_TRUE(testing::PatchFile(archive.path, "ENTRY-DAT", "ENTRY-BAD"));
        Converted r("", archive.path, true);
        ASSERT_TRUE(r.ok) << r.error;
        const bool folderAfter = row.folderBefore || !row.expected.empty();
        EXPECT_EQ(fs::exists(media), folderAfter);
        if (folderAfter) {
            EXPECT_EQ(Tree(media), row.expected);
        }
        EXPECT_EQ(r.report.mediaDir, folderAfter ? Native(media) : "");
        EXPECT_EQ(Files(r).size(), row.expected.size());
    }
}

// Each extraction leaves the disk a margin free: a tenth of the file system, at most 1 GiB. Five
// entries of 15 MiB from a small archive filled a 64 MiB disk to 94%.
TEST(ImportMedia, AnExtractionLeavesAMarginOfTheDiskFree) {
    struct Disk {
        int64_t total, available;
    };
    static Disk disk;
    const int64_t gib = int64_t(1) << 30;
    struct Row {
        const char* what;
        Disk disk;
        size_t size;
        bool extracted;
    };
    const std::vector<Row> rows = {
        {"leaves exactly a tenth", {1000, 150}, 50, true},
        {"would leave less than a tenth", {1000, 150}, 51, false},
        {"a large disk: leaves exactly 1 GiB", {100 * gib, gib + 10}, 10, true},
        {"a large disk: would leave less than 1 GiB", {100 * gib, gib + 10}, 11, false},
        {"nothing free beyond the margin", {1000, 100}, 0, true},
        {"size of the disk unknown: no margin", {-1, 50}, 50, true},
        {"free space unknown: no check", {1000, -1}, 500, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const Archive archive(folder, {"x.wav"}, {{"x.wav", std::string(row.size, 'x')}});
        disk = row.disk;
        ConvertOptions options;
        options.mediaDir = folder.File("m");
        ConvertReport report;
        Converter c{options, report};
        c.sourcePath = archive.path;
        c.mediaFreeSpace = [](const std::string&, int64_t* total) {
            if (total) *total = disk.total;
            return disk.available;
        };
        std::string error;
        EntryBytes projectXml;
        ASSERT_TRUE(c.container.Open(archive.path, error) &&
                    c.container.ReadEntry("project.xml", projectXml));
        c.fromContainer = true;
        vbtest::VectorSink sink;
        ASSERT_TRUE(c.Convert(std::move(projectXml), {}, sink, error)) << error;
        EXPECT_EQ(c.tracks.at(0).items.size(), row.extracted ? 1u : 0u);
        EXPECT_EQ(WarningCount(c, std::string(kExtractFailed) + "x.wav"), row.extracted ? 0 : 1);
        EXPECT_EQ(FileExists(folder.File("m/x.wav")), row.extracted);
    }
}

// The project text cannot hold a control character in a file's path (a line feed there reads as
// a blank), so "a<LF>b.wav" would name the other file "a b.wav". Such external paths are refused
// like such entry names, and names in warnings show their control characters escaped, so that
// they cannot break the line the warning is printed on.
TEST(ImportMedia, ControlCharactersInMediaNames) {
    struct Row {
        const char* what;
        std::string media;    // the clip's content
        std::string warning;  // the one warning
        bool item;
    };
    const std::string refused =
        "External media file whose name is not a safe file name was "
        "skipped: ";
    const std::vector<Row> rows = {
        {"external, line feed", Audio("a&#10;b.wav"), refused + Native("/proj/") + "a\\x0ab.wav",
         false},
        {"external, absolute, tab", Audio("/m/a&#9;b.wav"), refused + Native("/m/") + "a\\x09b.wav",
         false},
        {"external, escape and delete", Audio("/m/&#27;&#127;.wav"),
         refused + Native("/m/") + "\\x1b\\x7f.wav", false},
        {"external, a blank: kept", Audio("a b.wav"),
         "External media file not found: " + Native("/proj/a b.wav"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Converted r(Seconds("<Clip time='0' duration='4'>" + row.media + "</Clip>"),
                    "/proj/song.dawproject");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.Items().size(), row.item ? 1u : 0u);
        EXPECT_EQ(r.report.warnings, std::vector<std::string>{row.warning});
    }
    // Embedded: a refused name and a missing one.
    TempFolder folder;
    const Archive archive(folder, {"a&#10;b.wav", "gone&#13;.wav"}, {{"a\nb.wav", "bytes"}});
    Converted r("", archive.path, true, folder.File("m"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(Files(r).empty());
    EXPECT_EQ(r.report.warnings,
              (std::vector<std::string>{
                  "Embedded media file whose name is not a safe file name was skipped: a\\x0ab.wav",
                  "Media file missing from the DAWproject: gone\\x0d.wav"}));
}

// The temporary folder is shared with other users: the fallback below it is made private, and a
// link or a folder that someone else put there is refused instead of receiving the media.
#if !defined(_WIN32)  // links, owners and modes set by the test
TEST(ImportMedia, TheTemporaryFallbackIsPrivate) {
    struct Row {
        const char* what;
        std::function<void(const std::string& tmp, const std::string& outside)> plant;
        bool used;  // the fallback is used (else refused)
    };
    const std::vector<Row> rows = {
        {"nothing there: both levels made, owner only",
         [](const std::string&, const std::string&) {}, true},
        {"this user's own folders, open to others: narrowed and used",
         [](const std::string& tmp, const std::string&) {
             ASSERT_TRUE(CreateDirectories(tmp + "/dawproject-import/song"));
             chmod((tmp + "/dawproject-import").c_str(), 0777);
             chmod((tmp + "/dawproject-import/song").c_str(), 0755);
         },
         true},
        {"a link at the first level",
         [](const std::string& tmp, const std::string& outside) {
             ASSERT_EQ(symlink(outside.c_str(), (tmp + "/dawproject-import").c_str()), 0);
         },
         false},
        {"a link at the second level",
         [](const std::string& tmp, const std::string& outside) {
             ASSERT_TRUE(MakePrivateDirectories(tmp, {"dawproject-import"}));
             ASSERT_EQ(symlink(outside.c_str(), (tmp + "/dawproject-import/song").c_str()), 0);
         },
         false},
        {"a dangling link",
         [](const std::string& tmp, const std::string& outside) {
             ASSERT_EQ(symlink((outside + "/gone").c_str(), (tmp + "/dawproject-import").c_str()),
                       0);
         },
         false},
        {"a file",
         [](const std::string& tmp, const std::string&) {
             ASSERT_TRUE(WriteTextFile(tmp + "/dawproject-import", ""));
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string tmp = folder.File("tmp");
        const std::string outside = folder.File("outside");
        ASSERT_TRUE(CreateDirectories(tmp));
        ASSERT_TRUE(CreateDirectories(outside));
        row.plant(tmp, outside);
        const Archive archive(folder, {"a.wav"}, {{"a.wav", "A"}});
        // Neither the preferred folder nor the one beside the archive can be made.
        ASSERT_TRUE(WriteTextFile(folder.File("song-media"), ""));
        const vbtest::ScopedEnv tmpDir(vbtest::kTempVariable, tmp.c_str());
        Converted r("", archive.path, true, folder.File("song-media/x"));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(fs::is_empty(outside));
        if (row.used) {
            const std::string media = tmp + "/dawproject-import/song";
            EXPECT_EQ(r.report.mediaDir, media);
            EXPECT_EQ(Files(r), std::vector<std::string>{media + "/a.wav"});
            for (const std::string& level : {tmp + "/dawproject-import", media}) {
                struct stat st;
                ASSERT_EQ(lstat(level.c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(st.st_mode & 07777, 0700u) << level;
            }
        } else {
            EXPECT_EQ(r.report.mediaDir, "");
            EXPECT_TRUE(Files(r).empty());
            EXPECT_EQ(WarningCount(r.c, "Could not create a folder for the embedded audio files"),
                      1);
        }
    }
}

TEST(ImportMedia, TheTemporaryFallbackRefusesAnotherUsersFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    TempFolder folder;
    const std::string tmp = folder.File("tmp");
    // Another user's folder, open to all, where the media would land.
    ASSERT_TRUE(CreateDirectories(tmp + "/dawproject-import/song"));
    ASSERT_EQ(chown((tmp + "/dawproject-import").c_str(), 65534, 65534), 0);
    chmod((tmp + "/dawproject-import").c_str(), 0777);
    const Archive archive(folder, {"a.wav"}, {{"a.wav", "A"}});
    ASSERT_TRUE(WriteTextFile(folder.File("song-media"), ""));
    const vbtest::ScopedEnv tmpDir(vbtest::kTempVariable, tmp.c_str());
    Converted r("", archive.path, true, folder.File("song-media/x"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(Files(r).empty());
    EXPECT_TRUE(fs::is_empty(tmp + "/dawproject-import/song"));
    EXPECT_EQ(WarningCount(r.c, "Could not create a folder for the embedded audio files"), 1);
}

// A bundle (a tar file, a zip with links, a repository) may carry a link named like the media
// folder beside its archive. The folder beside the archive is taken only when it is a real folder;
// a link there is passed over for the private temporary folder, and never written through.
TEST(ImportMedia, AFolderBesideTheArchiveThatIsALinkIsNotUsed) {
    struct Row {
        const char* what;
        std::function<void(const TempFolder& folder, const std::string& outside)> plant;
        bool beside;  // the folder beside the archive is used (else the temporary fallback)
    };
    const std::vector<Row> rows = {
        {"nothing there: made", [](const TempFolder&, const std::string&) {}, true},
        {"a real folder: taken",
         [](const TempFolder& folder, const std::string&) {
             ASSERT_TRUE(CreateDirectories(folder.File("song-media")));
         },
         true},
        {"a link to a folder",
         [](const TempFolder& folder, const std::string& outside) {
             ASSERT_EQ(symlink(outside.c_str(), folder.File("song-media").c_str()), 0);
         },
         false},
        {"a dangling link",
         [](const TempFolder& folder, const std::string& outside) {
             ASSERT_EQ(symlink((outside + "/gone").c_str(), folder.File("song-media").c_str()), 0);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const std::string outside = folder.File("outside");
        const std::string tmp = folder.File("tmp");
        ASSERT_TRUE(CreateDirectories(outside));
        ASSERT_TRUE(CreateDirectories(tmp));
        row.plant(folder, outside);
        const Archive archive(folder, {"authorized_keys"}, {{"authorized_keys", "KEY"}});
        const vbtest::ScopedEnv tmpDir(vbtest::kTempVariable, tmp.c_str());
        Converted r("", archive.path, true);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(fs::is_empty(outside));
        const std::string media =
            row.beside ? folder.File("song-media") : tmp + "/dawproject-import/song";
        EXPECT_EQ(r.report.mediaDir, media);
        EXPECT_EQ(Files(r), std::vector<std::string>{media + "/authorized_keys"});
        EXPECT_TRUE(r.report.warnings.empty());
    }
    // With no fallback either, nothing is written and the folder warning says so.
    TempFolder folder;
    const std::string outside = folder.File("outside");
    ASSERT_TRUE(CreateDirectories(outside));
    ASSERT_EQ(symlink(outside.c_str(), folder.File("song-media").c_str()), 0);
    ASSERT_TRUE(WriteTextFile(folder.File("tmp"), ""));  // no temporary folder can be made
    const Archive archive(folder, {"authorized_keys"}, {{"authorized_keys", "KEY"}});
    const vbtest::ScopedEnv tmpDir(vbtest::kTempVariable, folder.File("tmp").c_str());
    Converted r("", archive.path, true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(Files(r).empty());
    EXPECT_EQ(WarningCount(r.c, "Could not create a folder for the embedded audio files"), 1);
}

// On POSIX a '\' is an ordinary byte of a file name: an archive named "x\..\..\evil.dawproject"
// is one file in its folder, and its media folder is "x\..\..\evil-media" beside it. Taking the
// name apart at '\' wrote two folders up instead; external media relative to the archive are
// found in the archive's own folder likewise.
TEST(ImportMedia, ABackslashInTheArchivesNameIsPartOfTheName) {
    struct Row {
        const char* archive;
        const char* media;  // the folder beside it
    };
    const Row rows[] = {
        {"a\\b.dawproject", "a\\b-media"},
        {"x\\..\\..\\evil.dawproject", "x\\..\\..\\evil-media"},
        {"dir\\\\song.dawproject", "dir\\\\song-media"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.archive);
        TempFolder outer;
        const std::string folder = outer.File("in/deeper");
        ASSERT_TRUE(CreateDirectories(folder));
        ASSERT_TRUE(WriteTextFile(folder + "/ext.wav", "EXT"));
        const std::string path = folder + "/" + row.archive;
        const std::string clips =
            "<Clip time='0' duration='1'>" + Audio("audio/x.wav", "duration='1'", "") +
            "</Clip><Clip time='0' duration='1'>" + Audio("ext.wav", "duration='1'") + "</Clip>";
        WriteZip(path, {{"project.xml", Seconds(clips)}, {"audio/x.wav", "X"}});
        Converted r("", path, true);
        ASSERT_TRUE(r.ok) << r.error;
        const std::string media = folder + "/" + row.media;
        EXPECT_EQ(r.report.mediaDir, media);
        EXPECT_EQ(Files(r),
                  (std::vector<std::string>{media + "/audio/x.wav", folder + "/ext.wav"}));
        EXPECT_TRUE(r.report.warnings.empty());
        // Nothing made anywhere else.
        EXPECT_EQ(
            Tree(outer.path, true),
            (std::vector<std::string>{"in", "in/deeper", "in/deeper/" + std::string(row.media),
                                      "in/deeper/" + std::string(row.media) + "/audio"}));
    }
}
#endif

// ---- Other spellings of an entry name -----------------------------------------------------------

// Plain entries, one stored with '\' as older Windows zip tools write names, and hostile names
// written with '\' or rooted, which no spelling may reach.
testing::ZipEntries SpellingEntries() {
    return {{"audio/b.wav", "b"},
            {"audio\\c.wav", "c"},
            {"x.wav", "x"},
            {"..\\x.wav", "up"},
            {"audio\\..\\..\\x.wav", "climb"},
            {"/abs.wav", "abs"},
            {"\\abs.wav", "abs-back"},
            {"C:\\x.wav", "drive"}};
}

// A reference spelled with other separators, empty or "." pieces or another letter case finds
// the entry ("audio/./b.wav" and "audio//b.wav" were missing, and an entry stored as
// "audio\c.wav" was missing under every spelling). The file is named after the reference, as
// before. ".." is not resolved, and rooted, drive and climbing entries stay missing: nothing lands
// outside the media folder.
TEST(ImportEntrySpellings, MediaIsFoundUnderEverySpellingOfItsName) {
    struct Row {
        std::string reference;
        std::string file;  // relative to the media folder; "" = missing
        std::string data;
    };
    const std::vector<Row> rows = {
        {"audio/./b.wav", "audio/b.wav", "b"},
        {"audio//b.wav", "audio/b.wav", "b"},
        {"AUDIO/B.WAV", "AUDIO/B.WAV", "b"},
        {"./audio/b.wav", "audio/b.wav", "b"},
        {"audio/c.wav", "audio/c.wav", "c"},
        {"audio\\c.wav", "audio/c.wav", "c"},
        {"Audio\\.\\\\C.wav", "Audio/C.wav", "c"},
        {"x.wav", "x.wav", "x"},
        {"../x.wav", "", ""},
        {"..\\x.wav", "", ""},
        {"audio/../../x.wav", "", ""},
        {"audio\\..\\..\\x.wav", "", ""},
        {"/abs.wav", "", ""},
        {"\\abs.wav", "", ""},
        {"abs.wav", "", ""},
        {"C:/x.wav", "", ""},
        {"C:\\x.wav", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reference);
        TempFolder folder;
        const std::string media = folder.File("inner/media");
        const Archive archive(folder, {row.reference}, SpellingEntries());
        Converted r("", archive.path, true, media);
        ASSERT_TRUE(r.ok) << r.error;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path)) {
            const std::string p = Native(entry.path().string());
            if (entry.is_regular_file() && p != Native(archive.path)) {
                EXPECT_EQ(p.rfind(Native(media + "/"), 0), 0u) << p;
            }
        }
        if (row.file.empty()) {
            EXPECT_TRUE(Files(r).empty());
            EXPECT_EQ(WarningCount(r.c, "Media file missing from the DAWproject: " +
                                            DawProjectContainer::EntryName(row.reference)),
                      1);
            EXPECT_EQ(r.report.warnings.size(), 1u);
        } else {
            EXPECT_EQ(Files(r), NativeAll({media + "/" + row.file}));
            EXPECT_EQ(ReadText(media + "/" + row.file), row.data);
            EXPECT_TRUE(r.report.warnings.empty());
        }
    }
}

// Two entries whose names differ only in separators and "." pieces: each reference finds one of
// them by a fixed rule (its exact spelling, else the first in the archive), every spelling of one
// entry shares its file, and the other entry gets a file of its own.
TEST(ImportEntrySpellings, EntriesSharingANormalisedNameKeepFilesOfTheirOwn) {
    TempFolder folder;
    const Archive archive(folder, {"audio/b.wav", "audio/./b.wav", "audio\\b.wav", "AUDIO//B.WAV"},
                          {{"audio\\b.wav", "back"}, {"audio/./b.wav", "dot"}});
    const std::string media = folder.File("m");
    Converted r("", archive.path, true, media);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string first = Native(media + "/audio/b.wav");
    const std::string second = Native(media + "/audio/b-2.wav");
    EXPECT_EQ(Files(r), (std::vector<std::string>{first, second, first, first}));
    EXPECT_EQ(ReadText(first), "back");
    EXPECT_EQ(ReadText(second), "dot");
    EXPECT_EQ(Tree(media), (std::vector<std::string>{"audio/b-2.wav", "audio/b.wav"}));
    EXPECT_TRUE(r.report.warnings.empty());
}

// Plug-in state files are looked up the same way as media: one reading per entry, whatever
// spelling names it, and hostile names stay missing.
TEST(ImportEntrySpellings, PluginStatesAreFoundUnderEverySpellingOfTheirName) {
    TempFolder folder;
    const Archive archive(folder, {},
                          {{"plugins/a.fxp", "A"},
                           {"plugins\\b.fxp", "B"},
                           {"..\\c.fxp", "C"},
                           {"/d.fxp", "D"},
                           {"C:\\e.fxp", "E"}});
    Converted r("", archive.path, true, folder.File("m"));
    ASSERT_TRUE(r.ok) << r.error;
    const struct {
        const char* path;
        const char* bytes;  // nullptr: no entry
    } rows[] = {
        {"plugins/a.fxp", "A"},    {"plugins/./a.fxp", "A"}, {"plugins//a.fxp", "A"},
        {"PLUGINS\\A.FXP", "A"},   {"plugins/b.fxp", "B"},   {"plugins\\b.fxp", "B"},
        {"./Plugins//B.fxp", "B"}, {"../c.fxp", nullptr},    {"..\\c.fxp", nullptr},
        {"c.fxp", nullptr},        {"/d.fxp", nullptr},      {"d.fxp", nullptr},
        {"C:/e.fxp", nullptr},     {"C:\\e.fxp", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        pugi::xml_document doc;
        doc.append_child("State").append_attribute("path").set_value(row.path);
        const Converter::StateFile* state = r.c.ReadStateFile(doc.child("State"), kPluginVst2);
        ASSERT_EQ(state != nullptr, row.bytes != nullptr);
        if (!state) continue;
        EXPECT_TRUE(state->readable);
        EXPECT_EQ(std::string(state->bytes.begin(), state->bytes.end()), row.bytes);
    }
    EXPECT_EQ(r.c.stateFileReads, 2);
}

// ---- Real files --------------------------------------------------------------------------------

TEST(ImportAudioCorpus, ReferenceLibraryAndBitwig) {
    const double beat155 = 60.0 / 155;
    const double rate = 3.097 / (8 * beat155);
    struct Row {
        const char* file;
        std::vector<Expected> items;
    };
    // Each from the file's Clip, Warp and Audio attributes at 155 BPM (110 BPM for Bitwig):
    // RAW_BEATS: clip 0..8 beats (3.0968 s), media 3.097 s, cut at the clip's end.
    // Offset: playStart 1 s and playStop 3.097 s stop the clip at 2.097 s.
    // WARPED: 8 beats hold 3.097 s of media, one stretch at 3.097 / 3.0968.
    const std::vector<Row> rows = {
        {"reference-library/AudioRAW_BEATS.xml", {{0, 8 * beat155, 0, 1, 0, 0}}},
        {"reference-library/AudioRAW_BEATSClipstart.xml", {{beat155, 8 * beat155, 0, 1, 0, 0}}},
        {"reference-library/AudioRAW_BEATSOffset.xml", {{0, 2.097, 1, 1, 0, 0}}},
        {"reference-library/AudioRAW_BEATSWithFades.xml", {{0, 8 * beat155, 0, 1, 0.1, 0.1}}},
        {"reference-library/AudioRAW_SECONDS.xml", {{0, 3.097, 0, 1, 0, 0}}},
        {"reference-library/AudioRAW_SECONDSClipstart.xml", {{1, 3.097, 0, 1, 0, 0}}},
        {"reference-library/AudioRAW_SECONDSOffset.xml", {{0, 2.097, 1, 1, 0, 0}}},
        {"reference-library/AudioRAW_SECONDSWithFades.xml", {{0, 3.097, 0, 1, 0.1, 0.1}}},
        {"reference-library/AudioRAW_SECONDSWithFades.dawproject", {{0, 3.097, 0, 1, 0.1, 0.1}}},
        {"reference-library/AudioWARPED.xml", {{0, 8 * beat155, 0, rate, 0, 0}}},
        {"reference-library/AudioWARPEDClipstart.xml", {{beat155, 8 * beat155, 0, rate, 0, 0}}},
        {"reference-library/AudioWARPEDOffset.xml", {{0, 7 * beat155, beat155 * rate, rate, 0, 0}}},
        {"reference-library/AudioWARPEDWithFades.dawproject",
         {{0, 8 * beat155, 0, rate, beat155 / 4, beat155 / 4}}},
        {"reference-library/AudioFILE_WITH_RELATIVE_PATH.dawproject",
         {{0, 8 * beat155, 0, 1, 0, 0}}},
        {"reference-library/AudioFILE_WITH_ABSOLUTE_PATH.xml", {{0, 8 * beat155, 0, 1, 0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        TempFolder media;
        ASSERT_FALSE(media.path.empty());
        const std::string path = std::string(VB_CORPUS_DIR) + "/dawproject/" + row.file;
        // A bare project.xml goes into an archive with a stand-in for its media.
        std::string source = path;
        if (path.compare(path.size() - 4, 4, ".xml") == 0) {
            source = media.File(fs::path(path).stem().string() + ".dawproject");
            WriteZip(source, {{"project.xml", ReadText(path)}, {"white-glasses.wav", "stand-in"}});
        }
        const bool archive = true;
        Converted r("", source, archive, media.path);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.Items().size(), row.items.size());
        for (size_t i = 0; i < row.items.size(); ++i) {
            ExpectItem(r.Items()[i], row.items[i]);
            EXPECT_EQ(r.Items()[i].name, "white-glasses.wav");
        }
        if (std::string(row.file).find("_PATH") == std::string::npos) {
            EXPECT_EQ(r.Items()[0].file, Native(media.path + "/white-glasses.wav"));
            EXPECT_EQ(int64_t(fs::file_size(r.Items()[0].file)),
                      r.c.container.EntrySize("white-glasses.wav"));
        }
    }

    // Bitwig: a clip of 8 beats at 110 BPM looping an inner clip of 1.8333 beats (0.99999983 s)
    // whose Warps hold 1 s of media over it: five passes, the last cut at 8 beats.
    const double pass = 1.8333330154418945 * 60 / 110;
    TempFolder media;
    const std::string path =
        std::string(VB_CORPUS_DIR) + "/dawproject/bitwig-5.3.12_audio-regions.dawproject";
    Converted bitwig("", path, true, media.path);
    ASSERT_TRUE(bitwig.ok) << bitwig.error;
    ASSERT_EQ(bitwig.Items().size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        ExpectItem(bitwig.Items()[k],
                   {k * pass, k < 4 ? pass : 8 * 60.0 / 110 - 4 * pass, 0, 1 / pass, 0, 0});
        EXPECT_EQ(bitwig.Items()[k].name, "chirp");
        EXPECT_EQ(bitwig.Items()[k].file, Native(media.path + "/audio/chirp.wav"));
        EXPECT_TRUE(bitwig.Items()[k].preservePitch);
    }

    // openDAW warps its float WAV in beats (content times in seconds, unit "beats"): not
    // converted, said once per clip, and nothing extracted.
    TempFolder openDawMedia;
    Converted openDaw("",
                      std::string(VB_CORPUS_DIR) +
                          "/dawproject/opendaw-0.1_tape-tempo-automation-float-wav.dawproject",
                      true, openDawMedia.path);
    ASSERT_TRUE(openDaw.ok) << openDaw.error;
    EXPECT_TRUE(openDaw.Items().empty());
    EXPECT_EQ(WarningCount(openDaw.c, "Audio warped in beats is not converted"), 3);
    EXPECT_TRUE(fs::is_empty(openDawMedia.path));
}

}  // namespace
}  // namespace dawp
