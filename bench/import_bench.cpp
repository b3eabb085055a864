// The import of generated projects of growing size through ConvertProjectXml, into a sink that
// discards the lines, against pugixml parsing the same project.xml alone:
//  - tracks: 1,000 to 20,000 tracks in folders nested ten deep, each with a Bitwig-like Channel
//    (Volume, Pan, Mute, all with ids);
//  - tempo: 10,000 and 20,000 tempo points and as many time-signature points;
//  - routing: N nested folders, each routed to the folder inside it and sending to the first of
//    a chain of N tracks routed one to the next (no loop; the worst case of loop detection that
//    walks the paths once per route, which took minutes at N = 4,000).
//  - descend: 1,000 to 32,000 nested folders, the first half each routed to the folder half the
//    nest further in (interlocking loops through the main sends: the worst case of breaking them
//    one round at a time; the routes left out are counted, the only warning expected here);
//  - sendsin, sendsrev: 1,000 to 32,000 nested folders, the outermost sending to every folder
//    inside it, the Send elements in document order and from the deepest out (each send closes a
//    loop through the main sends back up, and all are counted; listed deepest first, they took
//    the loop breaker one round per two sends);
//  - notes: one clip of 50,000 and 100,000 notes;
//  - clips: 5,000 and 10,000 clips of four notes on 100 tracks;
//  - loop: a looping clip expanded into 25,000 and 50,000 items (one nested clip per pass, each
//    paid from the bound on repetition);
//  - cc: a controller lane of 500,000 and 1,000,000 points, every other one ramping;
//  - automation: 100 lanes of 5,000 and 10,000 points each, on the volume (linear), pan
//    (normalized) and mute (BoolPoint) of 100 tracks;
//  - audio: 5,000 and 10,000 audio clips sharing 10 files embedded in an archive (extracted by
//    the first run, found again by their CRC-32 in later ones);
//  - warped: 50,000 and 100,000 notes under 5,000 and 10,000 warp markers of changing rate;
//  - deep: 12,500 to 100,000 folders, each inside the one before (the worst case of the walks
//    over the structure: counting, building the tracks, routing through the folders);
//  - sameid: 12,500 to 100,000 Notes elements that all carry one id, and a clip that refers to it
//    (the worst case of the id index, built at the first lookup: every id a repeat);
//  - reversed: one clip of 50,000 and 100,000 notes written from the last to the first (the
//    worst case of ordering a MIDI item's events, which notes in order pass without a sort);
//  - sameparam: 12,500 to 100,000 tracks whose tracks, channels and parameters all carry one id,
//    and a lane on that track automating that parameter (the worst case of the id maps, which
//    take their registrations in at the first lookup: every registration a repeat);
//  - unordered: one clip of 50,000 and 100,000 notes whose attributes are written from the last
//    to the first (the worst case of reading a note's attributes, which in the usual order take
//    one compare each: here the first compare fails, and every name is matched anew);
//  - longnum: one clip of 50,000 and 100,000 notes whose numbers carry 17 significant digits (the
//    worst case of the short reading of numbers, which scans each to its end and then hands it
//    to the full reading);
//  - refused: one clip of 50,000 and 100,000 notes whose last note carries an id (the worst case
//    of reading note lists before the parse: the whole list is read from the text, refused at
//    its last note, and then parsed and read as elements);
//  - onelist: 25,000 and 50,000 tracks and one clip of one note after them (the search for note
//    lists goes through every tag of the text for a single list);
//  - capitals: 2 and 4 million capital N in an element's text and no note list (the worst case
//    of looking for "<Notes" before that search: every byte a candidate);
//  - dashes: a comment of 1 and 2 million "- " before a note list (the worst case of looking for
//    a comment's end: every other byte a candidate);
// and the files that ask for work by repetition (tests/import/repetition_generator.h), cut by the
// bound on repetition with a warning, and the large ones that state all of their content once:
//  - looppts: a clip looping a beat 100,000 times over a volume lane of 1,000 to 4,000 points;
//  - loopmark: the same over 100 to 400 markers;
//  - refchain: twelve levels of three clips each referring to the next lanes, 10 to 40 points at
//    the bottom;
//  - nestloop: three loops inside each other around an external audio clip, 100 and 200 outer
//    passes (of 16,000 inner ones each);
//  - ramp: a controller ramp between two points 10^6 and 2*10^6 beats apart (all converted: its
//    128 values, found by bisection, whatever its length);
//  - cctracks: 50 tracks, each a clip of one note and three linear controller lanes with a point
//    every beat, over 1,000 and 2,000 beats (all converted: every ramp step is the file's);
//  - manynotes: 10 tracks of 40 and 80 clips of 1,000 notes (all converted);
//  - blanks: the looppts file of 1,000 points with a comment of 1 to 8 MiB of blanks (which buy
//    no repetition: the time stays that of the file without them, and the parse's);
//  - oneclips: 5,000 to 20,000 clips of one note, each looping 100,000 times;
//  - longmark: a marker named with 16 to 64 KiB in a clip looping 100,000 times;
//  - longclip: a clip named with 16 to 64 KiB looping 100,000 times over a clip of one note;
//  - junk: two nested loops of 100,000 passes around lanes of 250,000 to 1,000,000 empty
//    children;
//  - longid: the same around empty lanes whose track id has 32 to 128 KiB;
//  - gainenv: a loop of 100,000 passes over an item whose gain envelope has 2,500 to 10,000
//    points;
//  - loopnotes: one clip looping 100,000 times over 100 to 400 notes (one list of events for all
//    the passes);
//  - ramps: a pitch-bend lane of 7,500 to 30,000 points 16 beats apart, each ramping to the
//    next (all converted: 511 steps a ramp, each a value of its own);
//  - liveset: 16 to 64 tracks, each looping a bar of 16 notes and 64 controller points for an
//    hour (all converted: some 11 million lines at 64 tracks);
//  - swells: 4 to 16 tracks of four controller lanes swelling linearly over an hour, points a bar
//    apart (all converted: 126 steps a ramp);
// and inside two nested loops of 100,000 passes, which repetition reads once, so that they spend
// the budget in the same time at every size:
//  - junkattr: a marker with 2,500 to 10,000 empty junk attributes;
//  - longexpr: a lane whose target's expression has 256 KiB to 1 MiB (a warning each pass);
//  - lanesattr: an empty Lanes with 25,000 to 100,000 junk attributes;
//  - longtime: a marker whose time has 250,000 to 1,000,000 digits (no number);
// and the ids built to share one std::hash value (tests/import/hash_collision_generator.h), which
// the keyed hash of the id maps takes apart:
//  - hashloop: 1,024 to 4,096 tracks with colliding ids, and two nested loops of 100,000 passes
//    around a lane naming the last (std::hash took 19 s at 1,024 and 68 s at 4,096; the loop is
//    cut by the bound on repetition, so the time stays about the same per doubling);
//  - hashonce: 16,384 to 65,536 tracks with colliding ids, stated once, and one lane naming the
//    last (std::hash took 0.5 s at 16,384 and 8.4 s at 65,536, x4 per doubling);
// and warped notes nested in warped notes (tests/import/warps_generator.h), stated once:
//  - warpdepth: 250,000 notes under 1, 15, 30 and 60 levels of Warps (each level moved every
//    event of the levels inside it: the time grew with the depth times the notes);
//  - warpnotes: 250,000 to 1,000,000 notes under 60 levels;
//  - warpclips: 250,000 notes under 1, 10 and 20 Warps each holding a clip (each clip copied
//    every event into its level's list, and each level moved them into the clip around it:
//    49, 120 and 532 ms, x4.5 from 10 to 20; added straight to the level's list, 44, 61 and
//    86 ms, x1.4);
//  - warpjunk: a clip looping 100,000 passes inside warped notes, each pass playing a clip whose
//    lanes hold 250 to 1,000 empty elements beside one note (all converted);
// and cheap elements stated once, millions of times (tests/import/limits_generator.h), which the
// limit on what one import makes (kMaxProjectBytes) bounds:
//  - limiters: 500,000 to 2,000,000 Limiter elements in one channel (all converted: 394 MB of
//    text at 2,000,000), and 5,000,000 and 10,000,000 (cut at the limit: past it, the time grows
//    only with the parse);
//  - emptytrk: 500,000 to 2,000,000 empty Track elements (all converted);
//  - markers: 250,000 to 1,000,000 markers (all converted);
// and warnings:
//  - named: 62,500 to 250,000 devices of one track, each of a kind the import does not know and
//    with a name of its own (each a warning text of its own: the tally shows 50 and counts the
//    rest, holding one hash per text it does not show);
// and embedded media in deep folders:
//  - deepmedia: 8 embedded media entries, each in a chain of 16 to 2,048 folders of its own
//    (extracted into a fresh media folder at each run; beyond 64 levels each is refused);
//  - manydeep: 1,000 to 4,000 embedded media entries 64 folders deep, in 8 chains that the
//    references take in turn (each entry leaves the chain the one before it used).
// The rows that are cut spend the same budget at every size, so their time stays about the
// same per doubling; the live set's grows with its tracks.
// Prints, for each size, the import's time relative to the parse alone, and the growth of the
// time when the input doubles (about 2 means linear).
//
// Against the floor (a table of its own): the import of an archive, lines written to /dev/null,
// against what any import of it must do: libzip inflates project.xml, pugixml parses it into a
// document (load_buffer) and fwrite writes as many lines and bytes as the import wrote:
//  - floor_tracks: 16,000 and 32,000 tracks with channels (10 and 20 MB of project.xml);
//  - floor_notes: 400 to 3,200 tracks with channels, each with a clip of 100 notes and a volume
//    lane of 50 points (5 to 40 MB).
#include "import/convert.h"
#include "interchange/container.h"
#include "tests/import/hash_collision_generator.h"
#include "tests/import/limits_generator.h"
#include "tests/import/repetition_generator.h"
#include "tests/import/routing_generator.h"
#include "tests/import/warps_generator.h"
#include "bench/floor.h"

#include "core/files.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <zip.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

class NullSink : public dawp::RppSink {
public:
    void Line(const std::string& line) override {
        benchmark::DoNotOptimize(line.data());
        ++lines;
    }
    long long lines = 0;
};

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Project version=\"1.0\">\n"
    "  <Application name=\"Bench\" version=\"1.0\"/>\n";

void AppendTrack(std::string& xml, int& id, const char* contentType, const char* role, bool close) {
    const std::string n = std::to_string(id);
    xml += "<Track contentType=\"" + std::string(contentType) + "\" loaded=\"true\" id=\"id" + n +
           "\" name=\"Track " + n + "\" color=\"#a0b0c0\">\n";
    xml += "  <Channel audioChannels=\"2\" role=\"" + std::string(role) +
           "\" solo=\"false\" id=\"id" + std::to_string(id + 1) + "\">\n";
    xml += "    <Mute value=\"false\" id=\"id" + std::to_string(id + 2) + "\" name=\"Mute\"/>\n";
    xml +=
        "    <Pan max=\"1.000000\" min=\"0.000000\" unit=\"normalized\" value=\"0.500000\" "
        "id=\"id" +
        std::to_string(id + 3) + "\" name=\"Pan\"/>\n";
    xml +=
        "    <Volume max=\"2.000000\" min=\"0.000000\" unit=\"linear\" value=\"0.800000\" id=\"id" +
        std::to_string(id + 4) + "\" name=\"Volume\"/>\n";
    xml += "  </Channel>\n";
    if (close) xml += "</Track>\n";
    id += 5;
}

// `count` tracks (a multiple of 100): chains of ten folders, each inside the one before and
// holding nine tracks besides the next folder.
std::string TracksProject(int count) {
    std::string xml = kHeader;
    xml +=
        "  <Transport><Tempo unit=\"bpm\" value=\"120\" id=\"tempo\"/>"
        "<TimeSignature numerator=\"4\" denominator=\"4\" id=\"sig\"/></Transport>\n"
        "  <Structure>\n";
    int id = 0;
    AppendTrack(xml, id, "audio notes", "master", true);
    for (int chain = 0; chain < count / 100; ++chain) {
        for (int level = 0; level < 10; ++level) {
            AppendTrack(xml, id, "tracks", "regular", false);
            for (int leaf = 0; leaf < 9; ++leaf) AppendTrack(xml, id, "audio", "regular", true);
        }
        for (int level = 0; level < 10; ++level) xml += "</Track>\n";
    }
    xml += "  </Structure>\n  <Arrangement><Lanes timeUnit=\"beats\"/></Arrangement>\n</Project>\n";
    return xml;
}

// `count` tempo points (ramps and holds) and `count` time-signature points, in beats.
std::string TempoProject(int count) {
    std::string xml = kHeader;
    xml +=
        "  <Transport><Tempo unit=\"bpm\" value=\"120\" min=\"20\" max=\"666\" id=\"tempo\"/>"
        "<TimeSignature numerator=\"4\" denominator=\"4\" id=\"sig\"/></Transport>\n"
        "  <Structure><Track name=\"Master\"><Channel role=\"master\"/></Track></Structure>\n"
        "  <Arrangement>\n    <TempoAutomation unit=\"bpm\">\n";
    for (int i = 0; i < count; ++i) {
        xml += "      <RealPoint time=\"" + std::to_string(i * 2) + "\" value=\"" +
               std::to_string(90 + i % 60) + "\" interpolation=\"" + (i % 3 ? "linear" : "hold") +
               "\"/>\n";
    }
    xml += "    </TempoAutomation>\n    <TimeSignatureAutomation>\n";
    for (int i = 0; i < count; ++i) {
        xml += "      <TimeSignaturePoint time=\"" + std::to_string(i * 3 + 1) + "\" numerator=\"" +
               std::to_string(2 + i % 6) + "\" denominator=\"" + (i % 2 ? "8" : "4") + "\"/>\n";
    }
    xml +=
        "    </TimeSignatureAutomation>\n    <Lanes timeUnit=\"beats\"/>\n  </Arrangement>\n"
        "</Project>\n";
    return xml;
}

// The master and `count` note tracks "t0", "t1", ... around the Arrangement's `lanes`.
std::string TimelineProject(int count, const std::string& lanes) {
    std::string xml = kHeader;
    xml +=
        "  <Transport><Tempo unit=\"bpm\" value=\"120\"/></Transport>\n  <Structure>\n"
        "    <Track name=\"Master\"><Channel role=\"master\" id=\"m\"/></Track>\n";
    for (int t = 0; t < count; ++t) {
        const std::string n = std::to_string(t);
        xml += "    <Track contentType=\"notes\" id=\"t" + n + "\" name=\"Track " + n +
               "\"><Channel id=\"c" + n + "\"/></Track>\n";
    }
    xml += "  </Structure>\n  <Arrangement>\n    <Lanes timeUnit=\"beats\">\n" + lanes +
           "    </Lanes>\n  </Arrangement>\n</Project>\n";
    return xml;
}

// printf's text as a string, for the elements of the generated inputs (each under 256 bytes).
__attribute__((format(printf, 1, 2))) std::string Printed(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Note(double time, int key) {
    return Printed(
        "<Note time=\"%.17g\" duration=\"0.2\" channel=\"0\" key=\"%d\" vel=\"0.8\" "
        "rel=\"0.5\"/>",
        time, key);
}

// One clip on one track, `beats` long, of the `count` notes that `note(i)` writes for i from 0.
template <class NoteText>
std::string OneClipProject(int count, int beats, NoteText note) {
    std::string lanes = "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"" +
                        std::to_string(beats) + "\"><Notes>\n";
    for (int i = 0; i < count; ++i) lanes += note(i) + "\n";
    lanes += "</Notes></Clip></Clips></Lanes>\n";
    return TimelineProject(1, lanes);
}

// One clip of `count` notes, a sixteenth apart.
std::string NotesProject(int count) {
    return OneClipProject(count, count / 4 + 1, [](int i) { return Note(i * 0.25, 36 + i % 48); });
}

// `count` clips of four notes, one bar each, spread over 100 tracks.
std::string ClipsProject(int count) {
    std::string lanes;
    const int perTrack = count / 100;
    for (int t = 0; t < 100; ++t) {
        lanes += "<Lanes track=\"t" + std::to_string(t) + "\"><Clips>\n";
        for (int k = 0; k < perTrack; ++k) {
            lanes +=
                "<Clip time=\"" + std::to_string(k * 4) + "\" duration=\"4\" name=\"c\"><Notes>";
            for (int i = 0; i < 4; ++i) lanes += Note(i, 48 + i);
            lanes += "</Notes></Clip>\n";
        }
        lanes += "</Clips></Lanes>\n";
    }
    return TimelineProject(100, lanes);
}

// One clip of `count` notes, a sixteenth apart, written from the last to the first.
std::string ReversedNotesProject(int count) {
    return OneClipProject(count, count / 4 + 1, [count](int i) {
        const int j = count - 1 - i;
        return Note(j * 0.25, 36 + j % 48);
    });
}

// One clip of `count` notes a tenth of a beat apart, their times, durations and velocities
// written with 17 significant digits (0.20000000000000001): the short reading of numbers scans
// each to its end before it hands it to the full one.
std::string LongNumbersProject(int count) {
    return OneClipProject(count, count / 10 + 1, [](int i) {
        return Printed(
            "<Note time=\"%.17g\" duration=\"%.17g\" channel=\"0\" key=\"%d\" "
            "vel=\"%.17g\" rel=\"%.17g\"/>",
            i * 0.1 + 0.1, 0.2, 36 + i % 48, 0.8, 0.3);
    });
}

// One clip of `count` notes, a sixteenth apart, each with its attributes in the reverse of the
// usual order.
std::string UnorderedNotesProject(int count) {
    return OneClipProject(count, count / 4 + 1, [](int i) {
        return Printed(
            "<Note rel=\"0.5\" vel=\"0.8\" key=\"%d\" channel=\"0\" duration=\"0.2\" "
            "time=\"%.17g\"/>",
            36 + i % 48, i * 0.25);
    });
}

// One clip of `count` notes, a sixteenth apart, the last of them with an id.
std::string RefusedNotesProject(int count) {
    return OneClipProject(count, count / 4 + 1, [count](int i) {
        const std::string note = Note(i * 0.25, 36 + i % 48);
        return i + 1 < count ? note : "<Note id=\"last\"" + note.substr(5);
    });
}

// The clip of one note that the following inputs look for.
const char kOneNoteClip[] =
    "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"1\"><Notes><Note time=\"0\" "
    "duration=\"0.5\" key=\"60\"/></Notes></Clip></Clips></Lanes>\n";

// `count` tracks, and one clip of one note on the first.
std::string OneListProject(int count) { return TimelineProject(count, kOneNoteClip); }

// One track without notes, and `count` capital N in the text of an element of the project.
std::string CapitalsProject(int count) {
    std::string xml = TimelineProject(1, "");
    xml.insert(xml.rfind("</Project>"),
               "<xSpare>" + std::string(size_t(count), 'N') + "</xSpare>\n");
    return xml;
}

// A comment of `count` "- " before the clip of one note.
std::string DashesProject(int count) {
    std::string comment = "<!-- ";
    for (int i = 0; i < count; ++i) comment += "- ";
    return TimelineProject(1, comment + "-->\n" + kOneNoteClip);
}

// `count` tracks whose Track, Channel, Volume, Pan and Mute all carry the id "same", and a lane
// on that track with a point for that parameter: every id registered is a repeat, and the last
// registration (the last track's Mute) is the one the lane finds.
std::string SameParameterIdProject(int count) {
    std::string xml = kHeader;
    xml += "  <Transport><Tempo unit=\"bpm\" value=\"120\"/></Transport>\n  <Structure>\n";
    for (int t = 0; t < count; ++t) {
        xml +=
            "<Track contentType=\"audio\" id=\"same\" name=\"T\"><Channel id=\"same\">"
            "<Volume id=\"same\" value=\"1\"/><Pan id=\"same\" value=\"0.5\"/>"
            "<Mute id=\"same\" value=\"false\"/></Channel></Track>\n";
    }
    xml +=
        "  </Structure>\n  <Arrangement><Lanes timeUnit=\"beats\"><Lanes track=\"same\">"
        "<Points><Target parameter=\"same\"/><BoolPoint time=\"0\" value=\"true\"/>"
        "</Points></Lanes></Lanes></Arrangement>\n</Project>\n";
    return xml;
}

// `count` folders, each inside the one before, each with a Channel.
std::string DeepFoldersProject(int count) {
    std::string xml = kHeader;
    xml += "  <Transport><Tempo unit=\"bpm\" value=\"120\"/></Transport>\n  <Structure>\n";
    for (int t = 0; t < count; ++t) {
        const std::string n = std::to_string(t);
        xml += "<Track contentType=\"tracks\" id=\"t" + n + "\" name=\"F" + n +
               "\"><Channel id=\"c" + n + "\"/>\n";
    }
    for (int t = 0; t < count; ++t) xml += "</Track>";
    xml +=
        "\n  </Structure>\n  <Arrangement><Lanes timeUnit=\"beats\"/></Arrangement>\n</Project>\n";
    return xml;
}

// `count` unused Notes elements that all carry the id "same", and a clip whose content is the
// element of that id (the last one).
std::string SameIdProject(int count) {
    std::string lanes =
        "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"4\" "
        "reference=\"same\"/></Clips></Lanes>\n";
    std::string spare = "<xSpare>\n";
    for (int i = 0; i < count; ++i) spare += "<Notes id=\"same\">" + Note(i % 4, 60) + "</Notes>\n";
    spare += "</xSpare>\n";
    std::string xml = TimelineProject(1, lanes);
    xml.insert(xml.rfind("</Project>"), spare);
    return xml;
}

// A clip looping one beat over `count` beats; each pass holds a clip of its own, which makes one
// item per pass.
std::string LoopProject(int count) {
    return TimelineProject(
        1, "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"" + std::to_string(count) +
               "\" loopStart=\"0\" loopEnd=\"1\"><Clips><Clip time=\"0\" duration=\"1\"><Notes>" +
               Note(0, 60) + "</Notes></Clip></Clips></Clip></Clips></Lanes>\n");
}

// A controller lane on the track, points a sixteenth apart, every other one ramping to the next.
std::string CcProject(int count) {
    std::string lanes =
        "<Points track=\"t0\" unit=\"normalized\"><Target expression=\"channelController\" "
        "channel=\"0\" controller=\"1\"/>\n";
    for (int i = 0; i < count; ++i) {
        lanes += Printed("<RealPoint time=\"%.17g\" value=\"%.6f\" interpolation=\"%s\"/>\n",
                         i * 0.0625, (i * 7 % 128) / 127.0, i % 2 ? "hold" : "linear");
    }
    lanes += "</Points>\n";
    return TimelineProject(1, lanes);
}

constexpr int kAutomationLanes = 100;

// kAutomationLanes tracks, each with one lane of `count` points in the arrangement: volume lanes
// in "linear", pan lanes in "normalized" and mute lanes of BoolPoints, in turn.
std::string AutomationProject(int count) {
    std::string xml = kHeader;
    xml += "  <Transport><Tempo unit=\"bpm\" value=\"120\"/></Transport>\n  <Structure>\n";
    int id = 0;
    for (int track = 0; track < kAutomationLanes; ++track)
        AppendTrack(xml, id, "audio", "regular", true);
    xml += "  </Structure>\n  <Arrangement><Lanes timeUnit=\"beats\">\n";
    for (int lane = 0; lane < kAutomationLanes; ++lane) {
        const int first = lane * 5;  // ids of the track's Channel, Mute, Pan and Volume follow
        const int kind = lane % 3;
        const char* unit = kind == 0 ? "linear" : kind == 1 ? "normalized" : "";
        const int target = first + (kind == 0 ? 4 : kind == 1 ? 3 : 2);
        xml += "    <Lanes track=\"id" + std::to_string(first) + "\"><Points unit=\"" + unit +
               "\"><Target parameter=\"id" + std::to_string(target) + "\"/>\n";
        for (int i = 0; i < count; ++i) {
            // Written out of order in pairs, so the writer's sort has work to do.
            const int time = i % 2 ? i - 1 : i + 1;
            if (kind == 2) {
                xml += "      <BoolPoint time=\"" + std::to_string(time) + "\" value=\"" +
                       (i % 4 < 2 ? "true" : "false") + "\"/>\n";
            } else {
                xml += "      <RealPoint time=\"" + std::to_string(time) + "\" value=\"0." +
                       std::to_string(i % 10) + "\" interpolation=\"" +
                       (i % 5 ? "linear" : "hold") + "\"/>\n";
            }
        }
        xml += "    </Points></Lanes>\n";
    }
    xml += "  </Lanes></Arrangement>\n</Project>\n";
    return xml;
}

// `count` audio clips on 100 tracks, each referring to one of 10 embedded files.
std::string AudioProject(int count) {
    std::string lanes;
    const int perTrack = count / 100;
    for (int t = 0; t < 100; ++t) {
        lanes += "<Lanes track=\"t" + std::to_string(t) + "\"><Clips>\n";
        for (int k = 0; k < perTrack; ++k) {
            lanes += "<Clip time=\"" + std::to_string(k * 4) +
                     "\" duration=\"4\" fadeInTime=\"0.1\">"
                     "<Audio duration=\"8\"><File path=\"audio/take" +
                     std::to_string((t + k) % 10) + ".wav\"/></Audio></Clip>\n";
        }
        lanes += "</Clips></Lanes>\n";
    }
    return TimelineProject(100, lanes);
}

// `count` notes under count / 10 warp markers whose rate changes at every marker.
std::string WarpedProject(int count) {
    const int markers = count / 10;
    std::string lanes = "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"" +
                        std::to_string(markers) + "\"><Warps contentTimeUnit=\"beats\">\n";
    for (int i = 0; i <= markers; ++i)
        lanes +=
            Printed("<Warp time=\"%d\" contentTime=\"%.17g\"/>\n", i, i * 1.5 + (i % 2) * 0.25);
    lanes += "<Notes>\n";
    for (int i = 0; i < count; ++i) {
        lanes += Printed("<Note time=\"%.17g\" duration=\"0.1\" key=\"%d\" vel=\"0.8\"/>\n",
                         i * 0.15, 36 + i % 48);
    }
    lanes += "</Notes></Warps></Clip></Clips></Lanes>\n";
    return TimelineProject(1, lanes);
}

// A folder of the benchmark's own for archives and extracted media, removed at exit.
const std::string& BenchFolder() {
    static struct Folder {
        Folder() {
            std::string pattern = dawp::TempDirectory() + "/vb-import-bench-XXXXXX";
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            if (mkdtemp(buffer.data())) path = buffer.data();
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    } folder;
    return folder.path;
}

// The archive of AudioProject(count) with its 10 files of 64 KiB, written once.
const std::string& AudioArchive(int count) {
    static std::map<int, std::string> archives;
    auto it = archives.find(count);
    if (it != archives.end()) return it->second;
    const std::string xml = AudioProject(count);
    const std::string path = BenchFolder() + "/audio" + std::to_string(count) + ".dawproject";
    static std::vector<std::string> keep;  // libzip reads the buffers at close
    keep.push_back(xml);
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    const std::string& text = keep.back();
    zip_file_add(archive, "project.xml", zip_source_buffer(archive, text.data(), text.size(), 0),
                 0);
    for (int i = 0; i < 10; ++i) {
        keep.push_back(std::string(65536, static_cast<char>('a' + i)));
        const std::string& data = keep.back();
        const std::string name = "audio/take" + std::to_string(i) + ".wav";
        const zip_int64_t index = zip_file_add(
            archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    keep.clear();
    return archives.emplace(count, path).first->second;
}

// An archive of a small project.xml and `count` empty stored entries, written once: the worst case
// of opening an archive, whose layout check reads each entry's local header and sorts their
// ranges before libzip reads the directory again.
const std::string& ManyEntriesArchive(int count) {
    static std::map<int, std::string> archives;
    auto it = archives.find(count);
    if (it != archives.end()) return it->second;
    const std::string path = BenchFolder() + "/entries" + std::to_string(count) + ".dawproject";
    static const char kXml[] = "<Project version=\"1.0\"/>";
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_file_add(archive, "project.xml", zip_source_buffer(archive, kXml, sizeof kXml - 1, 0), 0);
    for (int i = 0; i < count; ++i) {
        const std::string name = "audio/" + std::to_string(i) + ".wav";
        const zip_int64_t index =
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, nullptr, 0, 0), 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    return archives.emplace(count, path).first->second;
}

// An archive of `count` media entries, each in the chain of `depth` folders "c<n % chains>/f/f/..."
// and referred to once, in the order of the entries, written once; with its project.xml.
struct DeepMedia {
    std::string path;
    std::string xml;
};
const DeepMedia& DeepMediaArchive(int count, int depth, int chains) {
    static std::map<std::vector<int>, DeepMedia> archives;
    auto it = archives.find({count, depth, chains});
    if (it != archives.end()) return it->second;
    std::vector<std::string> names;
    std::string clips;
    for (int i = 0; i < count; ++i) {
        std::string name = "c" + std::to_string(i % chains);
        for (int level = 1; level < depth; ++level) name += "/f";
        name += "/x" + std::to_string(i) + ".wav";
        clips += "<Clip time=\"" + std::to_string(i) +
                 "\" duration=\"1\"><Audio duration=\"1\"><File path=\"" + name +
                 "\"/></Audio></Clip>\n";
        names.push_back(std::move(name));
    }
    const std::string xml =
        TimelineProject(1, "<Lanes track=\"t0\"><Clips>\n" + clips + "</Clips></Lanes>\n");
    const std::string path = BenchFolder() + "/deep" + std::to_string(count) + "-" +
                             std::to_string(depth) + ".dawproject";
    static const char kData[] = "RIFF";
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_file_add(archive, "project.xml", zip_source_buffer(archive, xml.data(), xml.size(), 0), 0);
    for (const std::string& name : names) {
        const zip_int64_t index = zip_file_add(
            archive, name.c_str(), zip_source_buffer(archive, kData, sizeof kData - 1, 0), 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    return archives.emplace(std::vector<int>{count, depth, chains}, DeepMedia{path, xml})
        .first->second;
}

// Opening the archive (the import's first step) against libzip's own open of it: its "parse"
// row in the table below.
void ImportEntries(benchmark::State& state) {
    const std::string& path = ManyEntriesArchive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        dawp::DawProjectContainer container;
        std::string error;
        if (!container.Open(path, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(container);
    }
}
void ParseEntries(benchmark::State& state) {
    const std::string& path = ManyEntriesArchive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int code = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
        benchmark::DoNotOptimize(zip_get_num_entries(archive, 0));
        zip_discard(archive);
    }
}
// One track with `count` devices of a kind the import does not know, each named differently.
std::string NamedDevicesProject(int count) {
    std::string xml = "<Project><Structure><Track id=\"t\"><Channel id=\"c\"><Devices>";
    for (int i = 0; i < count; ++i)
        xml += "<Unknown deviceName=\"Device " + std::to_string(i) + "\"/>";
    return xml + "</Devices></Channel></Track></Structure></Project>";
}

enum Kind {
    kEntries,
    kTracks,
    kTempo,
    kRouting,
    kFolderSends,
    kDeepestSends,
    kNotes,
    kClips,
    kLoop,
    kCc,
    kAutomation,
    kAudio,
    kWarped,
    kDeep,
    kSameId,
    kReversed,
    kSameParameter,
    kUnordered,
    kLongNumbers,
    kRefused,
    kOneList,
    kCapitals,
    kDashes,
    kLoopedPoints,
    kLoopedMarkers,
    kReferenceChain,
    kNestedLoops,
    kLoneRamp,
    kControllerTracks,
    kManyNotes,
    kDescendant,
    kBlanks,
    kOneNoteClips,
    kLongMarkerName,
    kLongClipName,
    kJunkChildren,
    kLongTrackId,
    kGainEnvelope,
    kLoopedNotes,
    kSpacedRamps,
    kLiveSet,
    kHashLoop,
    kHashOnce,
    kWarpDepth,
    kWarpNotes,
    kWarpClips,
    kWarpJunk,
    kLimiters,
    kEmptyTracks,
    kManyMarkers,
    kSwells,
    kJunkMarker,
    kLongExpression,
    kJunkLanes,
    kLongTime,
    kNamedDevices,
    kDeepMedia,
    kManyDeep
};

// The exponent of the power of two `count`.
int Log2(int count) {
    int bits = 0;
    while ((1 << bits) < count) ++bits;
    return bits;
}

const std::string& Cached(Kind kind, int count) {
    static std::map<std::pair<int, int>, std::string> cache;
    auto it = cache.find({kind, count});
    if (it == cache.end()) {
        std::string xml;
        switch (kind) {
            case kTracks:
                xml = TracksProject(count);
                break;
            case kTempo:
                xml = TempoProject(count);
                break;
            case kRouting:
                xml = vbtest::NestedRoutingProject(count, count);
                break;
            case kDescendant:
                xml = vbtest::DescendantOutputsProject(count);
                break;
            case kFolderSends:
            case kDeepestSends:
                xml = vbtest::FolderSendsInsideProject(count, kind == kDeepestSends);
                break;
            case kNotes:
                xml = NotesProject(count);
                break;
            case kClips:
                xml = ClipsProject(count);
                break;
            case kLoop:
                xml = LoopProject(count);
                break;
            case kCc:
                xml = CcProject(count);
                break;
            case kAutomation:
                xml = AutomationProject(count);
                break;
            case kAudio:
                xml = AudioProject(count);
                break;
            case kWarped:
                xml = WarpedProject(count);
                break;
            case kDeep:
                xml = DeepFoldersProject(count);
                break;
            case kSameId:
                xml = SameIdProject(count);
                break;
            case kReversed:
                xml = ReversedNotesProject(count);
                break;
            case kSameParameter:
                xml = SameParameterIdProject(count);
                break;
            case kUnordered:
                xml = UnorderedNotesProject(count);
                break;
            case kLongNumbers:
                xml = LongNumbersProject(count);
                break;
            case kRefused:
                xml = RefusedNotesProject(count);
                break;
            case kOneList:
                xml = OneListProject(count);
                break;
            case kCapitals:
                xml = CapitalsProject(count);
                break;
            case kDashes:
                xml = DashesProject(count);
                break;
            case kLoopedPoints:
                xml = vbtest::LoopedPointsProject(count, 100000);
                break;
            case kLoopedMarkers:
                xml = vbtest::LoopedMarkersProject(count, 100000);
                break;
            case kReferenceChain:
                xml = vbtest::ReferenceChainProject(12, 3, count);
                break;
            case kNestedLoops:
                xml = vbtest::NestedLoopsAudioProject(count);
                break;
            case kLoneRamp:
                xml = vbtest::LoneRampProject(count);
                break;
            case kControllerTracks:
                xml = vbtest::ControllerTracksProject(50, count);
                break;
            case kManyNotes:
                xml = vbtest::ManyNotesProject(10, count, 1000);
                break;
            case kBlanks:
                xml = vbtest::WithBlankComment(vbtest::LoopedPointsProject(1000, 100000),
                                               size_t(count) << 20);
                break;
            case kOneNoteClips:
                xml = vbtest::OneNoteClipsProject(count, 100000);
                break;
            case kLongMarkerName:
                xml = vbtest::LongMarkerNameProject(size_t(count), 100000);
                break;
            case kLongClipName:
                xml = vbtest::LongClipNameProject(size_t(count), 100000);
                break;
            case kJunkChildren:
                xml = vbtest::JunkInNestedLoopsProject(count, 0);
                break;
            case kLongTrackId:
                xml = vbtest::JunkInNestedLoopsProject(0, size_t(count));
                break;
            case kGainEnvelope:
                xml = vbtest::GainEnvelopeLoopProject(count, 100000);
                break;
            case kLoopedNotes:
                xml = vbtest::LoopedNotesProject(count, 100000);
                break;
            case kSpacedRamps:
                xml = vbtest::SpacedRampsProject(count);
                break;
            case kLiveSet:
                xml = vbtest::LiveSetProject(count, 1800);
                break;
            case kHashLoop:
                xml = vbtest::IdsInNestedLoopsProject(vbtest::CollidingIds(Log2(count)));
                break;
            case kHashOnce:
                xml = vbtest::IdsStatedOnceProject(vbtest::CollidingIds(Log2(count)));
                break;
            case kWarpDepth:
                xml = vbtest::NestedWarpsProject(count, 250000);
                break;
            case kWarpNotes:
                xml = vbtest::NestedWarpsProject(60, count);
                break;
            case kWarpJunk:
                xml = vbtest::JunkInLoopedWarpedClipProject(count);
                break;
            case kWarpClips:
                xml = vbtest::AlternatingWarpsProject(count, 250000);
                break;
            case kLimiters:
                xml = vbtest::DevicesProject("<Limiter/>", size_t(count));
                break;
            case kEmptyTracks:
                xml = vbtest::EmptyTracksProject(size_t(count));
                break;
            case kManyMarkers:
                xml = vbtest::MarkersProject(size_t(count));
                break;
            case kSwells:
                xml = vbtest::SwellTracksProject(count, 1800);
                break;
            case kJunkMarker:
                xml = vbtest::JunkMarkerProject(count);
                break;
            case kLongExpression:
                xml = vbtest::LongExpressionProject(size_t(count));
                break;
            case kJunkLanes:
                xml = vbtest::JunkLanesProject(count);
                break;
            case kLongTime:
                xml = vbtest::LongTimeMarkerProject(size_t(count));
                break;
            case kNamedDevices:
                xml = NamedDevicesProject(count);
                break;
            case kDeepMedia:
                xml = DeepMediaArchive(8, count, 8).xml;
                break;
            case kManyDeep:
                xml = DeepMediaArchive(count, 64, 8).xml;
                break;
            case kEntries:
                break;  // an archive of its own (ManyEntriesArchive)
        }
        it = cache.emplace(std::make_pair(int(kind), count), std::move(xml)).first;
    }
    return it->second;
}

// `cut`: the import is meant to leave something out and say so with a warning (the input repeats
// more than the bound on repetition lets through, or its routing loops are broken).
void Import(benchmark::State& state, Kind kind, bool cut) {
    const std::string& xml = Cached(kind, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        NullSink sink;
        dawp::ConvertOptions options;
        dawp::ConvertReport report;
        std::string error;
        bool ok;
        if (kind == kAudio) {
            options.mediaDir = BenchFolder() + "/media";
            ok = dawp::ConvertDawProject(AudioArchive(static_cast<int>(state.range(0))), sink,
                                         options, report, error);
        } else if (kind == kDeepMedia || kind == kManyDeep) {
            // A media folder of its own for each run: every folder and file is made anew.
            static int run = 0;
            options.mediaDir = BenchFolder() + "/deep-media-" + std::to_string(++run);
            const int size = static_cast<int>(state.range(0));
            const DeepMedia& archive =
                kind == kDeepMedia ? DeepMediaArchive(8, size, 8) : DeepMediaArchive(size, 64, 8);
            ok = dawp::ConvertDawProject(archive.path, sink, options, report, error);
        } else {
            ok =
                dawp::ConvertProjectXml(xml, "/tmp/bench.dawproject", sink, options, report, error);
        }
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
        // Media entries deeper than the import takes are refused, each with a warning.
        const bool refused = cut || (kind == kDeepMedia && state.range(0) > 64);
        if (report.warnings.empty() == refused) {
            state.SkipWithError(refused ? "nothing was cut" : report.warnings.front().c_str());
            break;
        }
        benchmark::DoNotOptimize(report.tracks);
        state.counters["items"] = report.items;
        state.counters["lines"] = static_cast<double>(sink.lines);
        double warned = 0;  // what the console would show of the warnings
        for (const std::string& warning : report.warnings) warned += warning.size() + 3;
        state.counters["warn_KB"] = warned / 1e3;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
    state.counters["xml_MB"] = xml.size() / 1e6;
}

void Parse(benchmark::State& state, Kind kind) {
    const std::string& xml = Cached(kind, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The import parses a copy of the text too (ConvertProjectXml takes it into a byte vector).
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

// The families of generated inputs, in the order they run and are shown: the name in the ratio
// table, the benchmarks' names (BM_Import<suffix> and BM_Parse<suffix>), the input and its sizes.
struct Family {
    const char* what;
    const char* suffix;
    Kind kind;
    std::vector<int> sizes;
    bool cut = false;  // the import leaves something out on purpose (see Import)
};
const Family kFamilies[] = {
    {"entries", "Entries", kEntries, {8000, 16000, 32000, 64000}},
    {"tracks", "Tracks", kTracks, {1000, 2000, 10000, 20000}},
    {"tempo", "Tempo", kTempo, {10000, 20000}},
    {"routing", "Routing", kRouting, {1000, 2000, 4000, 8000}},
    {"descend", "Descend", kDescendant, {1000, 2000, 4000, 8000, 16000, 32000}, true},
    {"sendsin", "SendsInside", kFolderSends, {1000, 2000, 4000, 8000, 16000, 32000}, true},
    {"sendsrev", "SendsDeep", kDeepestSends, {1000, 2000, 4000, 8000, 16000, 32000}, true},
    {"notes", "Notes", kNotes, {50000, 100000}},
    {"clips", "Clips", kClips, {5000, 10000}},
    {"loop", "Loop", kLoop, {25000, 50000}},
    {"cc", "Cc", kCc, {500000, 1000000}},
    {"points", "Automation", kAutomation, {5000, 10000}},  // points per lane, 100 lanes
    {"audio", "Audio", kAudio, {5000, 10000}},
    {"warped", "Warped", kWarped, {50000, 100000}},
    {"deep", "Deep", kDeep, {12500, 25000, 50000, 100000}},
    {"sameid", "SameId", kSameId, {12500, 25000, 50000, 100000}},
    {"reversed", "Reversed", kReversed, {50000, 100000}},
    {"sameparam", "SameParam", kSameParameter, {12500, 25000, 50000, 100000}},
    {"unordered", "Unordered", kUnordered, {50000, 100000}},
    {"longnum", "LongNumbers", kLongNumbers, {50000, 100000}},
    {"refused", "Refused", kRefused, {50000, 100000}},
    {"onelist", "OneList", kOneList, {25000, 50000}},
    {"capitals", "Capitals", kCapitals, {2000000, 4000000}},
    {"dashes", "Dashes", kDashes, {1000000, 2000000}},
    {"looppts", "LoopedPoints", kLoopedPoints, {1000, 2000, 4000}, true},
    {"loopmark", "LoopedMarkers", kLoopedMarkers, {100, 200, 400}, true},
    {"refchain", "ReferenceChain", kReferenceChain, {10, 20, 40}, true},
    {"nestloop", "NestedLoops", kNestedLoops, {100, 200}, true},
    {"ramp", "LoneRamp", kLoneRamp, {1000000, 2000000}},
    {"cctracks", "ControllerTracks", kControllerTracks, {1000, 2000}},
    {"manynotes", "ManyNotes", kManyNotes, {40, 80}},
    {"blanks", "Blanks", kBlanks, {1, 2, 4, 8}, true},
    {"oneclips", "OneNoteClips", kOneNoteClips, {5000, 10000, 20000}, true},
    {"longmark", "LongMarkerName", kLongMarkerName, {16384, 32768, 65536}, true},
    {"longclip", "LongClipName", kLongClipName, {16384, 32768, 65536}, true},
    {"junk", "JunkChildren", kJunkChildren, {250000, 500000, 1000000}, true},
    {"longid", "LongTrackId", kLongTrackId, {32768, 65536, 131072}, true},
    {"gainenv", "GainEnvelope", kGainEnvelope, {2500, 5000, 10000}, true},
    {"loopnotes", "LoopedNotes", kLoopedNotes, {100, 200, 400}, true},
    {"ramps", "SpacedRamps", kSpacedRamps, {7500, 15000, 30000}},
    {"liveset", "LiveSet", kLiveSet, {16, 32, 64}},
    {"hashloop", "HashLoop", kHashLoop, {1024, 2048, 4096}, true},
    {"hashonce", "HashOnce", kHashOnce, {16384, 32768, 65536}},
    {"warpdepth", "WarpDepth", kWarpDepth, {1, 15, 30, 60}},
    {"warpnotes", "WarpNotes", kWarpNotes, {250000, 500000, 1000000}},
    {"warpclips", "WarpClips", kWarpClips, {1, 10, 20}},
    {"warpjunk", "WarpJunk", kWarpJunk, {250, 500, 1000}},
    {"limiters", "Limiters", kLimiters, {500000, 1000000, 2000000}},
    {"limitcut", "LimitersCut", kLimiters, {5000000, 10000000}, true},
    {"emptytrk", "EmptyTracks", kEmptyTracks, {500000, 1000000, 2000000}},
    {"markers", "Markers", kManyMarkers, {250000, 500000, 1000000}},
    {"swells", "Swells", kSwells, {4, 8, 16}},
    {"junkattr", "JunkMarker", kJunkMarker, {2500, 5000, 10000}, true},
    {"longexpr", "LongExpression", kLongExpression, {262144, 524288, 1048576}, true},
    {"lanesattr", "JunkLanes", kJunkLanes, {25000, 50000, 100000}, true},
    {"longtime", "LongTime", kLongTime, {250000, 500000, 1000000}, true},
    {"named", "NamedDevices", kNamedDevices, {62500, 125000, 250000}, true},
    {"deepmedia", "DeepMedia", kDeepMedia, {16, 32, 64, 128, 256, 512, 1024, 2048}},
    {"manydeep", "ManyDeep", kManyDeep, {1000, 2000, 4000}},
};

// The import and the parse of every family at every size.
bool RegisterFamilies() {
    for (const Family& family : kFamilies) {
        const Kind kind = family.kind;
        const bool cut = family.cut;
        for (const bool parse : {false, true}) {
            const std::string name = std::string(parse ? "BM_Parse" : "BM_Import") + family.suffix;
            benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(
                name.c_str(), [kind, parse, cut](benchmark::State& state) {
                    if (kind == kEntries) {
                        parse ? ParseEntries(state) : ImportEntries(state);
                    } else {
                        parse ? Parse(state, kind) : Import(state, kind, cut);
                    }
                });
            for (const int size : family.sizes) bench->Arg(size);
            bench->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}
// Registered here, before the floor rows below, so that they run first.
const bool kFamiliesRegistered = RegisterFamilies();

// ---- Against the floor. ----

// 100 notes and a volume lane of 50 points on each of `count` tracks with channels.
std::string NotesPointsProject(int count) {
    std::string xml = kHeader;
    xml +=
        "  <Transport><Tempo unit=\"bpm\" value=\"120\" id=\"tempo\"/></Transport>\n"
        "  <Structure>\n";
    int id = 0;
    AppendTrack(xml, id, "audio notes", "master", true);
    for (int t = 0; t < count; ++t) AppendTrack(xml, id, "notes", "regular", true);
    xml += "  </Structure>\n  <Arrangement><Lanes timeUnit=\"beats\">\n";
    for (int t = 0; t < count; ++t) {
        const int first = 5 * (t + 1);  // the track's id; its Volume is four ids on
        xml += "    <Lanes track=\"id" + std::to_string(first) +
               "\"><Clips><Clip time=\"0\" "
               "duration=\"26\"><Notes>\n";
        for (int i = 0; i < 100; ++i) xml += "      " + Note(i * 0.25, 36 + (i + t) % 48) + "\n";
        xml += "    </Notes></Clip></Clips>\n    <Points unit=\"linear\"><Target parameter=\"id" +
               std::to_string(first + 4) + "\"/>\n";
        for (int i = 0; i < 50; ++i) {
            xml +=
                Printed("      <RealPoint time=\"%.17g\" value=\"%.6f\" interpolation=\"%s\"/>\n",
                        i * 0.5, (i * 7 % 20) / 10.0, i % 2 ? "hold" : "linear");
        }
        xml += "    </Points></Lanes>\n";
    }
    xml += "  </Lanes></Arrangement>\n</Project>\n";
    return xml;
}

// Writes every line to a file, as the host's project reader would receive them.
class FileSink : public dawp::RppSink {
public:
    explicit FileSink(FILE* file) : file_(file) {}
    void Line(const std::string& line) override {
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fputc('\n', file_);
        ++lines;
        bytes += line.size() + 1;
    }
    size_t lines = 0;
    size_t bytes = 0;

private:
    FILE* file_;
};

// A project in an archive in the temporary folder, removed at exit.
struct ArchiveInput {
    std::string path;
    double xmlMB = 0;
    size_t lines = 0;  // what the import writes
    size_t bytes = 0;
    ~ArchiveInput() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// Imports the archive at `path`, its lines written to /dev/null; `lines` and `bytes`, when
// given, receive what was written.
void ImportFromArchive(const std::string& path, size_t* lines = nullptr, size_t* bytes = nullptr) {
    FILE* null = std::fopen("/dev/null", "wb");
    FileSink sink(null);
    dawp::ConvertOptions options;
    dawp::ConvertReport report;
    std::string error;
    dawp::ConvertDawProject(path, sink, options, report, error);
    std::fclose(null);
    if (lines) *lines = sink.lines;
    if (bytes) *bytes = sink.bytes;
}

const ArchiveInput& CachedArchive(int family, int count) {
    static std::map<std::pair<int, int>, ArchiveInput> cache;
    auto it = cache.find({family, count});
    if (it != cache.end()) return it->second;
    ArchiveInput& input = cache[{family, count}];
    static std::string xml;
    xml = family == 0 ? TracksProject(count) : NotesPointsProject(count);
    input.xmlMB = xml.size() / 1e6;
    const char* tmp = std::getenv("TMPDIR");
    input.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vb-import-floor-" +
                 std::to_string(getpid()) + "-" + std::to_string(family) + "-" +
                 std::to_string(count) + ".dawproject";
    int code = 0;
    zip_t* zip = zip_open(input.path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_source_t* source = zip ? zip_source_buffer(zip, xml.data(), xml.size(), 0) : nullptr;
    if (!source || zip_file_add(zip, "project.xml", source, ZIP_FL_OVERWRITE) < 0 ||
        zip_close(zip) != 0) {
        std::fprintf(stderr, "cannot write %s\n", input.path.c_str());
        std::exit(1);
    }
    ImportFromArchive(input.path, &input.lines, &input.bytes);
    xml.clear();
    xml.shrink_to_fit();
    return input;
}

void FloorOf(const ArchiveInput& input) {
    int code = 0;
    zip_t* zip = zip_open(input.path.c_str(), ZIP_RDONLY, &code);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat(zip, "project.xml", 0, &st);
    std::vector<char> bytes(st.size);
    zip_file_t* file = zip_fopen(zip, "project.xml", 0);
    zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    zip_close(zip);
    pugi::xml_document doc;
    doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    benchmark::DoNotOptimize(doc.first_child());
    FILE* null = std::fopen("/dev/null", "wb");
    // `lines` writes of the average length, the first `longer` of them one byte longer.
    const size_t average = input.lines ? input.bytes / input.lines : 0;
    const size_t longer = input.lines ? input.bytes % input.lines : 0;
    const std::string line(average + 1, 'x');
    for (size_t i = 0; i < input.lines; ++i)
        std::fwrite(line.data(), 1, i < longer ? average + 1 : average, null);
    std::fclose(null);
}

void AgainstFloor(benchmark::State& state, int family) {
    const ArchiveInput& input = CachedArchive(family, static_cast<int>(state.range(0)));
    vbbench::MeasureAgainstFloor(
        state, family == 0 ? "floor_tracks" : "floor_notes", input.xmlMB,
        [&input] { ImportFromArchive(input.path); }, [&input] { FloorOf(input); });
}

void BM_FloorTracks(benchmark::State& state) { AgainstFloor(state, 0); }
void BM_FloorNotes(benchmark::State& state) { AgainstFloor(state, 1); }

BENCHMARK(BM_FloorTracks)->Arg(16000)->Arg(32000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorNotes)
    ->Arg(400)
    ->Arg(800)
    ->Arg(1600)
    ->Arg(3200)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Shows the usual table and remembers each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            milliseconds_[run.benchmark_name()] =
                run.GetAdjustedRealTime();  // in the run's unit: milliseconds
        }
    }
    void PrintRatios() const {
        std::printf("\n%-8s %8s %12s %12s %14s %16s\n", "what", "size", "import ms", "parse ms",
                    "import/parse", "x2 size: time x");
        for (const Family& family : kFamilies) Print(family.what, family.suffix, family.sizes);
    }

private:
    double Find(const std::string& name) const {
        auto it = milliseconds_.find(name);
        return it == milliseconds_.end() ? 0 : it->second;
    }
    void Print(const char* what, const char* suffix, const std::vector<int>& sizes) const {
        for (int size : sizes) {
            const std::string arg = "/" + std::to_string(size);
            const double import = Find("BM_Import" + std::string(suffix) + arg);
            const double parse = Find("BM_Parse" + std::string(suffix) + arg);
            const double half =
                Find("BM_Import" + std::string(suffix) + "/" + std::to_string(size / 2));
            if (import <= 0) continue;
            std::printf("%-8s %8d %12.3f %12.3f %14.2f", what, size, import, parse,
                        parse > 0 ? import / parse : 0.0);
            if (half > 0) std::printf(" %16.2f", import / half);
            std::printf("\n");
        }
    }
    std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Keep freed memory in the process, as the export benchmark does: otherwise whether a run (the
    // import's or the floor's) gets its memory back from glibc or faults in fresh pages depends on
    // what ran before it, and on this machine the page faults, not the work, set the time.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    vbbench::PrintFloorTable("xml MB");
    benchmark::Shutdown();
    return 0;
}
