// Video files and images that ffmpeg writes, in every container the export recognises as video:
// each is recognised by its structure and embedded in the archive as it is. ffmpeg runs through a
// shell.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/export.h"
#include "export/export_test_support.h"
#include "interchange/audio_probe.h"

namespace {

using exporttest::ReadText;
using exporttest::RunCommand;
using exporttest::ShellQuote;
using exporttest::TempDir;

struct Made {
    const char* name;     // the file's name; its extension picks the muxer unless the options do
    std::string options;  // ffmpeg's options after the inputs
};

const std::string kPicture = "-f lavfi -i testsrc=d=1:s=64x48:r=25 ";
const std::string kSound = "-f lavfi -i sine=d=1 ";

// Files of every container, small ones and ones longer than the 64 KiB the check reads.
const std::vector<Made>& MadeFiles() {
    static const std::vector<Made> files = {
        {"movie.mp4", "-c:v libx264 -c:a aac"},
        {"faststart.mp4", "-c:v libx264 -c:a aac -movflags +faststart"},
        {"fragments.mp4", "-c:v libx264 -c:a aac -movflags +frag_keyframe+empty_moov"},
        {"long.mp4", "-c:v mpeg4 -q:v 1 -s 640x480 -c:a aac"},
        {"movie.mov", "-c:v mpeg4 -c:a pcm_s16le"},
        {"movie.mkv", "-c:v libx264 -c:a aac"},
        {"live.mkv", "-c:v libx264 -c:a aac -live 1"},
        {"movie.webm", "-c:v libvpx -c:a libvorbis"},
        {"movie.ts", "-c:v mpeg2video -c:a mp2"},
        {"long.ts", "-c:v mpeg2video -q:v 1 -s 640x480 -c:a mp2"},
        {"movie.avi", "-c:v mpeg4 -c:a pcm_s16le"},
        {"long.avi", "-c:v mjpeg -q:v 1 -s 640x480 -c:a pcm_s16le"},
        {"movie.wmv", "-c:v wmv2 -c:a wmav2"},
        {"movie.mpg", "-c:v mpeg1video -c:a mp2 -f mpeg"},
        {"movie.vob", "-c:v mpeg2video -c:a mp2 -f vob"},
        {"movie.m2v", "-map 0:v -c:v mpeg2video -f mpeg2video"},
        {"movie.flv", "-c:v flv -c:a libmp3lame"},
        {"movie.ogv", "-c:v libtheora -c:a libvorbis"},
        {"still.png", "-map 0:v -frames:v 1"},
        {"still.jpg", "-map 0:v -frames:v 1"},
        {"moving.gif", "-map 0:v"},
    };
    return files;
}

class VideoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string out;
        ASSERT_EQ(RunCommand("command -v ffmpeg", out), 0) << "ffmpeg is missing: tools/deps.sh "
                                                              "installs it";
        // One run writes every file: the options before each output name are that output's.
        std::string command = "ffmpeg -v error -y " + kPicture + kSound;
        for (const Made& made : MadeFiles()) {
            command += made.options + " " + ShellQuote(dir / made.name) + " ";
        }
        ASSERT_EQ(RunCommand(command, out), 0) << command << "\n" << out;
        for (const char* name : {"long.mp4", "long.ts", "long.avi"}) {
            ASSERT_GT(ReadText(dir / name).size(), 64u * 1024) << name;
        }
    }
    TempDir dir;
};

TEST_F(VideoFiles, EveryContainerFfmpegWritesIsEmbedded) {
    std::string body = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n<TRACK\n";
    for (const Made& made : MadeFiles()) {
        SCOPED_TRACE(made.name);
        EXPECT_TRUE(dawp::IsVideoFile(dir / made.name));
        body += "<ITEM\nPOSITION 0\nLENGTH 1\n<SOURCE VIDEO\nFILE \"" + std::string(made.name) +
                "\"\n>\n>\n";
    }
    body += ">\n>\n";
    dawp::ExportOptions options;
    options.mediaDirs = {dir.path()};
    dawp::ExportReport report;
    std::string error;
    const std::string dest = dir / "out.dawproject";
    ASSERT_TRUE(dawp::ExportDawProject(body, dest, options, report, error)) << error;
    EXPECT_EQ(report.mediaFiles, static_cast<int>(MadeFiles().size()));

    std::vector<exporttest::ZipItem> items;
    ASSERT_TRUE(exporttest::ReadZip(dest, items));
    ASSERT_EQ(items.size(), 2 + MadeFiles().size());
    for (size_t i = 0; i < MadeFiles().size(); ++i) {
        const std::string name = MadeFiles()[i].name;
        SCOPED_TRACE(name);
        EXPECT_EQ(items[2 + i].name, "audio/" + name);
        EXPECT_TRUE(items[2 + i].data == ReadText(dir / name));
    }
}

// The audio probe's fuzz seeds hold a small file of every container and image format the video
// check knows, each one the check accepts, so that every fuzzing run (and the replay of the seeds
// in every build) starts inside each check rather than at its first byte.
TEST(VideoFuzzSeeds, HoldOneFileTheCheckAcceptsForEveryContainer) {
    const std::string seeds = std::string(VB_SOURCE_DIR) + "/tests/fuzz/seeds/audio_probe/";
    for (const char* name : {"movie.mp4", "movie.mov", "movie.mkv", "movie.webm", "movie.ts",
                             "movie.avi", "movie.wmv", "movie.mpg", "movie.vob", "movie.m2v",
                             "movie.flv", "movie.ogv", "still.png", "still.jpg", "moving.gif"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(dawp::IsVideoFile(seeds + name));
        EXPECT_LE(ReadText(seeds + name).size(), 8u * 1024);
    }
}

}  // namespace
