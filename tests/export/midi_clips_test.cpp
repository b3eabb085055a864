// MIDI clips on export: event lines read into notes and expression lanes, the clip's timing in
// beats (offset, loops), pooled sources, and what is warned about instead of converted.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/number_text.h"
#include "export/export_test_support.h"
#include "export/exporter.h"
#include "export/items_test_support.h"
#include "export/structure_test_support.h"

namespace {

using itemstest::ClipsText;
using itemstest::OneItem;
using itemstest::RunItems;
using itemstest::Warnings;
using structuretest::Attributes;

using Strings = std::vector<std::string>;

// A MIDI source block with the given event lines, at `ppq` pulses per quarter note.
std::string Midi(const std::string& events, int ppq = 960, const std::string& kind = "MIDI") {
    // Each event line must bring its own newline, because the closing bracket follows directly.
    // Positions in event lines are deltas from the line before, so at 960 pulses a delta of 480 is
    // half a beat.
    return "<SOURCE " + kind + "\nHASDATA 1 " + std::to_string(ppq) + " QN\n" + events + ">\n";
}

// A velocity as written: n / 127.
std::string V(int n) { return dawp::FormatDouble(n / 127.0); }

// Time and duration are passed as text and compared as text, so they must be spelled just as the
// exporter formats them. Velocities are passed as MIDI values from 0 to 127 and scaled here.
std::string Note(const std::string& time, const std::string& duration, int channel, int key,
                 int vel, int rel) {
    return "<Note time=\"" + time + "\" duration=\"" + duration + "\" channel=\"" +
           std::to_string(channel) + "\" key=\"" + std::to_string(key) + "\" vel=\"" + V(vel) +
           "\" rel=\"" + V(rel) + "\"/>";
}

// Expects hold interpolation for every point: a controller value stays until the next event
// instead of gliding to it.
std::string Point(const std::string& time, const std::string& value) {
    return "<RealPoint time=\"" + time + "\" value=\"" + value + "\" interpolation=\"hold\"/>";
}

// The container's id is fixed at id16 because ids are handed out in order and each test project
// creates the same elements before it. The clip itself has no id, so its content starts at id17.
// An element with an id added earlier in the export would shift all these numbers.
std::string Clips(const std::string& clip) { return "<Clips id=\"id16\">" + clip + "</Clips>"; }

// Each row fixes the whole text of the Clips element, including the shape of the content: Notes
// alone, a single Points lane alone, or a Lanes container as soon as notes and a lane occur
// together.
TEST(MidiClips, EventsBecomeNotesAndLanes) {
    struct Row {
        const char* name;
        std::string item;
        std::string clips;
        Strings warnings;
    };
    const std::string at0 = "POSITION 0\nLENGTH 2\n";  // 4 beats at 120 bpm
    const std::string clip = "<Clip time=\"0\" duration=\"4\" contentTimeUnit=\"beats\">";
    // In the second row, at 100 pulses per beat, channel 0 starts key 60 at ticks 0 and 100. The
    // note-off at 200 ends the older note after 2 beats with release 0, the one at 300 ends the
    // newer after 2 beats with release 16. Channel 1 is matched separately and ends at 400, after
    // 3 beats. An all-notes-off closing the source writes no point but still sets its length: 960
    // ticks give loopEnd 1. Pitch bend joins its two data bytes, low one first, so 00 40 is 64 *
    // 128 = 8192 out of 16383.
    const std::vector<Row> rows = {
        {"a note with its velocities",
         at0 + Midi("E 0 90 3c 60\nE 480 80 3c 40\n"),
         Clips(clip + "<Notes id=\"id17\">" + Note("0", "0.5", 0, 60, 96, 64) + "</Notes></Clip>"),
         {}},
        {"two notes of one key end oldest first",
         at0 + Midi("E 0 90 3c 60\nE 100 91 3c 50\nE 0 90 3c 50\nE 100 80 3c 00\nE 100 80 3c 10\n"
                    "E 100 81 3c 20\n",
                    100),
         Clips(clip + "<Notes id=\"id17\">" + Note("0", "2", 0, 60, 96, 0) +
               Note("1", "3", 1, 60, 80, 32) + Note("1", "2", 0, 60, 80, 16) + "</Notes></Clip>"),
         {}},
        {"velocity 0 closes with release 64; a stray note-off changes nothing; an open note ends "
         "at "
         "the last kept event, not at the source's end",
         at0 + Midi("E 0 90 3c 60\nE 100 90 3c 00\nE 0 80 40 7f\nE 0 90 3e 7f\nE 100 90 40 01\n"
                    "X 500 0 0\n",
                    100),
         Clips(clip + "<Notes id=\"id17\">" + Note("0", "1", 0, 60, 96, 64) +
               Note("1", "1", 0, 62, 127, 64) + Note("2", "0", 0, 64, 1, 64) + "</Notes></Clip>"),
         {"MIDI SysEx and text events were not exported"}},
        {"all-notes-off at the very end is dropped; the source is 1 beat long",
         "POSITION 0\nLENGTH 2\nLOOP 1\n" + Midi("E 960 b0 7b 00\n"),
         Clips("<Clip time=\"0\" duration=\"4\" contentTimeUnit=\"beats\" loopStart=\"0\" "
               "loopEnd=\"1\"><Notes id=\"id17\"/></Clip>"),
         {}},
        {"all-notes-off before the end stays",
         at0 + Midi("E 960 b0 7b 00\nE 10 90 3c 60\n"),
         Clips(clip + "<Lanes id=\"id17\"><Notes id=\"id18\">" +
               Note(dawp::FormatDouble(970 / 960.0), "0", 0, 60, 96, 64) +
               "</Notes><Points id=\"id19\" unit=\"normalized\"><Target "
               "expression=\"channelController\" channel=\"0\" controller=\"123\"/>" +
               Point("1", "0") + "</Points></Lanes></Clip>"),
         {}},
        {"controllers alone: one lane right under the clip",
         at0 + Midi("E 0 b0 01 40\nE 480 b0 01 7f\n"),
         Clips(clip +
               "<Points id=\"id17\" unit=\"normalized\"><Target expression=\"channelController\" "
               "channel=\"0\" controller=\"1\"/>" +
               Point("0", V(64)) + Point("0.5", "1") + "</Points></Clip>"),
         {}},
        {"pitch bend, its centre",
         at0 + Midi("E 0 e0 00 40\n"),
         Clips(clip +
               "<Points id=\"id17\" unit=\"normalized\"><Target expression=\"pitchBend\" "
               "channel=\"0\"/>" +
               Point("0", dawp::FormatDouble(8192 / 16383.0)) + "</Points></Clip>"),
         {}},
        {"no events: an empty Notes",
         at0 + Midi(""),
         Clips(clip + "<Notes id=\"id17\"/></Clip>"),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto built = RunItems(OneItem(row.item));
        EXPECT_EQ(ClipsText(*built), row.clips);
        EXPECT_EQ(Warnings(*built), row.warnings);
        // A source without events still counts as an exported clip; only unreadable items are left
        // out of the count.
        EXPECT_EQ(built->report.clips, 1);
    }
}

// The events come in roughly the reverse of the expected order and all at tick 0, so neither file
// order nor time can produce the result. The lines with status f0 and 30 must not create a lane.
TEST(MidiClips, LanesGoByKindThenChannelThenNumber) {
    const auto built = RunItems(
        OneItem("POSITION 0\nLENGTH 1\n" +
                Midi("E 0 e0 00 40\nE 0 d1 20 00\nE 0 c0 05 00\nE 0 b1 07 64\nE 0 b0 0a 40\n"
                     "E 0 b0 07 40\nE 0 a0 3c 20\nE 0 f0 00 00\nE 0 30 00 00\n")));
    const pugi::xml_node lanes = built->Track(0).clipsElement.child("Clip").child("Lanes");
    // Several lanes need the Lanes container; without it the loop below would find nothing to
    // compare.
    ASSERT_TRUE(lanes);
    Strings targets;
    for (pugi::xml_node points : lanes.children("Points")) {
        targets.push_back(Attributes(points.child("Target")));
    }
    // Controller 7 precedes 10, so numbers are compared as numbers and not as text, and both come
    // before controller 7 of channel 1 because the channel is compared first.
    EXPECT_EQ(targets, (Strings{"expression=\"polyPressure\" channel=\"0\" key=\"60\"",
                                "expression=\"channelController\" channel=\"0\" controller=\"7\"",
                                "expression=\"channelController\" channel=\"0\" controller=\"10\"",
                                "expression=\"channelController\" channel=\"1\" controller=\"7\"",
                                "expression=\"programChange\" channel=\"0\"",
                                "expression=\"channelPressure\" channel=\"1\"",
                                "expression=\"pitchBend\" channel=\"0\""}));
    // Without any note event, Lanes holds no empty Notes element, unlike a source with no events
    // at all.
    EXPECT_FALSE(lanes.child("Notes"));
    // Program and channel pressure take their value from the first data byte.
    const pugi::xml_node program = lanes.find_child([](pugi::xml_node points) {
        return std::string(points.child("Target").attribute("expression").value()) ==
               "programChange";
    });
    // The event is c0 05 00, so the expected value is 5/127; reading the second data byte would
    // give 0.
    EXPECT_EQ(Attributes(program.child("RealPoint")),
              "time=\"0\" value=\"" + V(5) + "\" interpolation=\"hold\"");
}

// Item times are in seconds and clip times in beats: at 120 bpm one second is 2 beats, and the
// 4-beat source lasts 2 seconds.
TEST(MidiClips, TimingLoopsAndOffsets) {
    struct Row {
        const char* name;
        std::string item;
        std::string clipAttributes;
    };
    // A 4-beat source (3840 ticks at 960).
    const std::string source = Midi("E 0 90 3c 60\nE 3840 80 3c 00\n");
    // Loop attributes appear only when playback runs past the source's end by more than a small
    // tolerance. An excess of 0.00052 beats is about 0.5 ticks at 960 and is ignored, while 0.0022
    // beats is about 2.1 ticks and loops. For a looped item the offset wraps into the source: 2.5
    // s becomes 0.5 s, or 1 beat, and -0.5 s becomes 1.5 s, or 3 beats. From there the item passes
    // beat 4, so it loops. Without looping, 2.5 s stays as playStart 5, beyond the source.
    const std::vector<Row> rows = {
        {"looped over 8 beats", "POSITION 0\nLENGTH 4\nLOOP 1\n" + source,
         "time=\"0\" duration=\"8\" contentTimeUnit=\"beats\" loopStart=\"0\" loopEnd=\"4\""},
        {"looped over exactly the source", "POSITION 0\nLENGTH 2\nLOOP 1\n" + source,
         "time=\"0\" duration=\"4\" contentTimeUnit=\"beats\""},
        {"looped over half a tick more", "POSITION 0\nLENGTH 2.00026\nLOOP 1\n" + source,
         "time=\"0\" duration=\"4.00052\" contentTimeUnit=\"beats\""},
        {"looped over two ticks more", "POSITION 0\nLENGTH 2.0011\nLOOP 1\n" + source,
         "time=\"0\" duration=\"4.0022\" contentTimeUnit=\"beats\" loopStart=\"0\" loopEnd=\"4\""},
        {"a start offset of 1 s at 120 bpm", "POSITION 4\nLENGTH 1\nSOFFS 1\n" + source,
         "time=\"8\" duration=\"2\" contentTimeUnit=\"beats\" playStart=\"2\""},
        // A looping item's offset is taken within the source it repeats.
        {"looped with an offset of the whole source",
         "POSITION 0\nLENGTH 2\nLOOP 1\nSOFFS 2\n" + source,
         "time=\"0\" duration=\"4\" contentTimeUnit=\"beats\""},
        {"looped with an offset past the source",
         "POSITION 0\nLENGTH 2\nLOOP 1\nSOFFS 2.5\n" + source,
         "time=\"0\" duration=\"4\" contentTimeUnit=\"beats\" playStart=\"1\" loopStart=\"0\" "
         "loopEnd=\"4\""},
        {"looped with an offset before the source",
         "POSITION 1\nLENGTH 1\nLOOP 1\nSOFFS -0.5\n" + source,
         "time=\"2\" duration=\"2\" contentTimeUnit=\"beats\" playStart=\"3\" loopStart=\"0\" "
         "loopEnd=\"4\""},
        {"not looped, an offset past the source", "POSITION 0\nLENGTH 1\nSOFFS 2.5\n" + source,
         "time=\"0\" duration=\"2\" contentTimeUnit=\"beats\" playStart=\"5\""},
        {"muted", "POSITION 0\nLENGTH 1\nMUTE 1\n" + source,
         "time=\"0\" duration=\"2\" contentTimeUnit=\"beats\" enable=\"false\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto built = RunItems(OneItem(row.item));
        // Compares the full attribute list, so a loopStart, playStart or enable that should be
        // absent fails the row as well.
        EXPECT_EQ(Attributes(built->Track(0).clipsElement.child("Clip")), row.clipAttributes);
    }
}

// One item gathers everything that is dropped with a warning. The two muted events are the Em and
// em lines; the two SysEx or text events are the block opened by <X and the single x line.
TEST(MidiClips, WhatIsNotConvertedIsWarned) {
    const auto built = RunItems(OneItem(
        "POSITION 0\nLENGTH 1\nFADEIN 1 0.1 0\nPLAYRATE 1.5 1\n"
        "<SOURCE MIDI\nHASDATA 1 960 QN\nIGNTEMPO 1 120 4 4\nE 0 90 3c 60\nEm 240 90 3e 60\n"
        "em 240 80 3e 00\n<X 240 0\n/wAA\n>\nx 240 0 0\nE 240 80 3c 00\n>\n"));
    // A message raised once has no count, a repeated one ends in "(2x)". The list is in byte
    // order, which puts "MIDI SysEx" before "MIDI items".
    EXPECT_EQ(Warnings(*built),
              (Strings{"Fades on MIDI items were not exported",
                       "MIDI SysEx and text events were not exported (2x)",
                       "MIDI items that ignore the project tempo were exported following it",
                       "Muted MIDI events were not exported (2x)",
                       "Playback rate of MIDI items was not exported"}));
    // Muted and SysEx lines advance the running tick: the note ends at 5 * 240.
    const pugi::xml_node note =
        built->Track(0).clipsElement.child("Clip").child("Notes").child("Note");
    // 5 * 240 = 1200 ticks, and 1200 / 960 = 1.25 beats. The play rate of 1.5 does not change
    // this, in line with its warning.
    EXPECT_STREQ(note.attribute("duration").value(), "1.25");
}

// An item that cannot be read is left out with one warning and does not fail the export.
TEST(MidiClips, SkippedItems) {
    struct Row {
        const char* name;
        std::string source;
        const char* warning;
    };
    // The first source has an event but no HASDATA line, so it has no readable data. The overflow
    // rows pass each side of the signed 64-bit range by the smallest step: 9223372036854775807 + 1
    // is one above the maximum, and -9223372036854775807 - 2 is one below the minimum. The delta
    // of twenty nines does not fit by itself.
    const Row rows[] = {
        {"no data", "<SOURCE MIDI\nE 0 90 3c 60\n>\n",
         "A MIDI item without readable data was skipped"},
        {"a pool that has no data", "<SOURCE MIDIPOOL\nPOOLEDEVTS {NOWHERE}\n>\n",
         "A MIDI item without readable data was skipped"},
        {"a delta beyond 64 bits", Midi("E 99999999999999999999 90 3c 60\n"),
         "A MIDI item with event positions out of range was skipped"},
        {"a sum beyond 64 bits", Midi("E 9223372036854775807 90 3c 60\nE 1 80 3c 00\n"),
         "A MIDI item with event positions out of range was skipped"},
        {"a sum below 64 bits", Midi("E -9223372036854775807 90 3c 60\nE -2 80 3c 00\n"),
         "A MIDI item with event positions out of range was skipped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto built = RunItems(OneItem("POSITION 0\nLENGTH 1\n" + row.source));
        // The clip is gone; the lanes made for it stay.
        EXPECT_EQ(ClipsText(*built), "<Clips id=\"id16\"/>");
        EXPECT_EQ(Warnings(*built), (Strings{row.warning}));
        // The clip count must not include an item that was given up partway.
        EXPECT_EQ(built->report.clips, 0);
    }
}

// Pooled copies take events, ppq and settings from the pool's data, which is read once.
TEST(MidiClips, PooledItemsShareTheirPoolsEvents) {
    std::string body = "<TRACK\n";
    // Only this first item carries data. Its 100 pulses per beat matter: the note ends at tick 50,
    // which is 0.5 beats, but would be about 0.05 at 960.
    body +=
        "<ITEM\nPOSITION 0\nLENGTH 1\n<SOURCE MIDIPOOL\nHASDATA 1 100 QN\nIGNTEMPO 1\n"
        "POOLEDEVTS {P}\nE 0 90 3c 60\nE 50 80 3c 00\nX 50 0 0\n>\n>\n";
    for (int i = 0; i < 3; ++i) {
        body += "<ITEM\nPOSITION " + std::to_string(i + 1) +
                "\nLENGTH 1\n<SOURCE MIDIPOOL\nPOOLEDEVTS {P}\n>\n>\n";
    }
    body += ">\n";
    const auto built = RunItems(body);
    EXPECT_EQ(built->report.clips, 4);
    // Four items refer to {P}, yet the exporter keeps a single entry for it.
    EXPECT_EQ(built->exporter.pooledMidi.size(), 1u);
    int clips = 0;
    for (pugi::xml_node clip : built->Track(0).clipsElement.children("Clip")) {
        SCOPED_TRACE(clips);
        // Only the first note is compared, without ids, so the same expected text fits all four
        // clips.
        EXPECT_EQ(structuretest::ElementText(clip.child("Notes").first_child()),
                  Note("0", "0.5", 0, 60, 96, 0));
        ++clips;
    }
    // Guards the loop above, which would pass without checking anything if there were no clips.
    EXPECT_EQ(clips, 4);
    // The data is read once, but its warnings count once for each item that uses it, as they would
    // with separate copies.
    EXPECT_EQ(
        Warnings(*built),
        (Strings{"MIDI SysEx and text events were not exported (4x)",
                 "MIDI items that ignore the project tempo were exported following it (4x)"}));
}

// Every item of a pool carries the pool's content in full, with ids of its own: exactly what
// the same items would get with the data written out in each of them, whatever the content's
// shape (a Lanes container, Notes alone, one Points lane alone, an empty Notes).
TEST(MidiClips, PooledItemsGetWhatTheirOwnDataWouldGive) {
    // In order, these give notes with two lanes, notes alone, one controller lane, and no events
    // at all. Each takes a different number of ids, which every copy has to use up.
    const char* const contents[] = {
        "E 0 90 3c 60\nE 50 80 3c 00\nE 10 b0 07 40\nE 0 e0 00 40\n",
        "E 0 90 3c 60\nE 50 80 3c 00\n",
        "E 0 b0 07 40\nE 10 b0 07 41\n",
        "",
    };
    for (const char* events : contents) {
        SCOPED_TRACE(events);
        std::string pooled = "<TRACK\n";
        std::string own = "<TRACK\n";
        for (int i = 0; i < 3; ++i) {
            const std::string item = "<ITEM\nPOSITION " + std::to_string(i) + "\nLENGTH 1\n";
            // The first item alone states the resolution and the events; the other two name only
            // the pool.
            pooled += item + "<SOURCE MIDIPOOL\n" + (i == 0 ? "HASDATA 1 100 QN\n" : "") +
                      "POOLEDEVTS {P}\n" + (i == 0 ? events : "") + ">\n>\n";
            own += item + Midi(events, 100) + ">\n";
        }
        // A second track with ordinary MIDI follows in both projects. Its ids come after those of
        // the copies, so a copy that used too many or too few would shift them.
        pooled += ">\n<TRACK\n<ITEM\nPOSITION 0\nLENGTH 1\n" + Midi("E 0 90 40 60\n") + ">\n>\n";
        own += ">\n<TRACK\n<ITEM\nPOSITION 0\nLENGTH 1\n" + Midi("E 0 90 40 60\n") + ">\n>\n";
        const auto fromPool = RunItems(pooled);
        const auto fromOwn = RunItems(own);
        EXPECT_EQ(fromPool->report.clips, 4);
        EXPECT_EQ(ClipsText(*fromPool), ClipsText(*fromOwn));
        EXPECT_EQ(ClipsText(*fromPool, 1), ClipsText(*fromOwn, 1));
        // Equal last ids show that the copies used up exactly as many as separate data would, even
        // where the text alone might not tell.
        EXPECT_EQ(fromPool->exporter.lastId, fromOwn->exporter.lastId);
    }
}

// The export stops once project.xml would pass its limit (lowered here): as soon as the copies
// of a pool count past it, or, for content stated once, when its text turns out longer. Either
// way nothing is written: an older file at the destination stays, and no partial file is left.
TEST(MidiClips, PooledCopiesStopTheExportAtTheLimitOfProjectXml) {
    using exporttest::Exists;
    using exporttest::ReadText;
    exporttest::TempDir dir;
    // A pool of 40 notes played by 200 items: some 4.5 KB of text per item.
    std::string events;
    // Each note lasts 10 ticks and the next starts 10 ticks after it ends, so none overlap.
    for (int i = 0; i < 40; ++i) events += "E 10 90 3c 60\nE 10 80 3c 00\n";
    std::string text = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n<TRACK\n";
    for (int i = 0; i < 200; ++i) {
        text += "<ITEM\nPOSITION " + std::to_string(i) + "\nLENGTH 1\n<SOURCE MIDIPOOL\n" +
                (i == 0 ? "HASDATA 1 960 QN\n" : "") + "POOLEDEVTS {P}\n" + (i == 0 ? events : "") +
                ">\n>\n";
    }
    text += ">\n>\n";
    const std::string destination = dir / "out.dawproject";

    // Exports `text` with the given limit; the size of the written project.xml, or 0 with the
    // error when the export failed.
    const auto exportWith = [&](uint64_t limit, std::string& error, dawp::ExportReport& report) {
        dawp::ExportOptions options;
        dawp::ExportOutput output;
        output.projectXmlLimit = limit;
        {
            // The exporter exists only within this block and is destroyed before WriteExport takes
            // the output it filled.
            dawp::Exporter exporter(options, report, structuretest::ParsedProject(text), output);
            exporter.Run();
        }
        // WriteExport is where a passed limit is reported, for an early stop too; Run itself
        // returns nothing that is checked here.
        if (!dawp::WriteExport(output, destination, report, error)) return size_t{0};
        std::vector<exporttest::ZipItem> items;
        EXPECT_TRUE(exporttest::ReadZip(destination, items));
        // project.xml is the first entry, and its unpacked size is what the limit applies to.
        return items.empty() ? size_t{0} : items[0].data.size();
    };

    std::string error;
    dawp::ExportReport full;
    const size_t size = exportWith(dawp::kMaxProjectXmlBytes, error, full);
    // More than 800,000 bytes makes sure that a tenth of the size still has room for several
    // copies of about 4.5 KB, so the second row below stops in the middle of the pool.
    ASSERT_GT(size, 200u * 4000) << error;
    EXPECT_EQ(full.clips, 200);
    // Kept to be put back before each failing export and compared afterwards.
    const std::string written = ReadText(destination);

    // Exactly at the limit it is written.
    dawp::ExportReport atLimit;
    // The limit is inclusive: only a text longer than it is refused.
    EXPECT_EQ(exportWith(size, error, atLimit), size) << error;

    struct Row {
        const char* name;
        uint64_t limit;
        bool early;  // stopped while the items were exported
    };
    // The first limit is missed by a single byte, which shows only once the text is complete. The
    // other two are passed while copies are still being added, and that selects the other form of
    // the error message.
    const Row rows[] = {
        {"one byte short: the whole text counts", size - 1, false},
        {"a tenth: the pool's copies count", size / 10, true},
        {"less than one copy", 1000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(exporttest::WriteText(destination, written));
        dawp::ExportReport report;
        // The string is shared by all exports, so a message left from the previous row could
        // otherwise satisfy the checks.
        error.clear();
        EXPECT_EQ(exportWith(row.limit, error, report), 0u);
        const std::string limitText = std::to_string(row.limit) + " bytes";
        EXPECT_EQ(error, dawp::ProjectTooLargeError(row.limit, row.early));
        EXPECT_NE(error.find(limitText), std::string::npos);
        if (row.early) {
            // A tenth of the text has room for about a tenth of the 200 items, so at most 20 clips
            // may be counted when the export stops.
            EXPECT_LT(report.clips, 200 / 10 + 1);
        }
        EXPECT_EQ(ReadText(destination), written);
        EXPECT_FALSE(Exists(destination + ".part"));
        // A refused export reports no warnings and no tracks, since no archive came of it.
        EXPECT_TRUE(report.warnings.empty());
        EXPECT_EQ(report.tracks, 0);
    }
    // The real limit is worded in MiB, while the odd limits above are given in bytes.
    EXPECT_EQ(dawp::ProjectTooLargeError(dawp::kMaxProjectXmlBytes, false),
              "The project is too large to export: its project.xml would be larger than 256 MiB, "
              "more than can be imported again");
}

}  // namespace
