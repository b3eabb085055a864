#pragma once

// Every limit the import puts on what a file can make it read, hold, write
// or do, in one place, each with its reasoning. Internal to import/.
//
// A file from elsewhere can state anything: the limits keep the host
// responsive and its memory bounded whatever the file holds, and lie far
// above what real projects reach, so that a real project converts in full.
// Past a limit the import leaves the rest out and says so with a warning
// that names the limit (or, before the parse, refuses with an error).
//
// Limits that belong to other layers or steps, named here so that they are
// found from here:
//  - the archive's own reading (interchange/container.h): an entry read into
//    memory is at most DawProjectContainer::kMaxReadEntrySize (256 MiB), which
//    caps project.xml, metadata.xml and each plug-in state entry, and
//    project.xml or metadata.xml past kBombGraceSize (16 MiB) that inflates
//    more than kMaxDocumentRatio (100) times is refused as a compression bomb;
//  - a number in an attribute is at most kMaxNumberText (100) characters long
//    (import/xml_read.h): a longer one is no number, unparsed;
//  - the disk that embedded media may take (kMaxFreeSpaceMargin) and the
//    names tried for one extracted file (kMaxNameSuffix), in import/audio.cpp.

#include <cstdint>

namespace dawp {

// ---- The parsed document. ----

// What the parsed project.xml may take in memory, estimated from its text
// before the parse (ProjectDocument::ParsedBytes), in bytes. pugixml keeps
// every element and every run of text between tags as a node of 64 bytes,
// and every attribute as 40 bytes, beside the text it parses in place: so a
// '<' stands for at most two nodes and an '=' for at most one attribute. A
// text of junk such as "x<a/>" would take 26 bytes per byte (6.6 GB for the
// 256 MiB an entry may hold), far more than the import's records ever do.
// Real project.xml files estimate at 3 to 6 bytes per byte (a point or note
// element with its attributes, note lists are read before the parse and
// count little): this admits real XML up to the 256 MiB an entry may hold,
// many times the largest real project, while the document stays within
// 1.5 GB whatever the text. metadata.xml, parsed as well, gets what project.xml leaves of it.
constexpr uint64_t kMaxParsedBytes = 1500000000;
// The estimate's weights (pugixml 1.13, 64-bit).
constexpr uint64_t kParsedTagBytes = 2 * 64;
constexpr uint64_t kParsedAttributeBytes = 40;

// ---- What one import makes. ----

// The project text one import writes, counted when each record is made
// (Converter::Hold), so that memory never runs ahead of it: every track,
// FX, item, MIDI event, envelope point and marker is charged the larger of
// the text it writes and the memory it holds (its record, the names it
// copies, and the copies its list makes as it grows). Past it the rest is
// left out with one warning that names the limit. 1 GiB: a 64-track live set
// of an hour with four controller lanes of ramps a track writes some 58
// million event lines (940 MB as charged here), the largest real-sized
// project we know of; a host that keeps the lines holds about twice the text.
constexpr long long kMaxProjectBytes = 1LL << 30;
// What the records are charged at least, besides the names and paths they
// copy: the usual length of their text with line ends, or their size in
// memory where that is larger (the callers take the larger).
//  - a track block without receives, envelopes, FX or items ("<TRACK",
//    NAME, VOLPAN, MUTESOLO, ISBUS, NCHAN, MAINSEND, ">");
constexpr long long kTrackTextBytes = 96;
//  - a built-in device's JSFX block (BYPASS, JS, 64 slider fields, ">",
//    "WAK 0 0"), made only when written, and a plug-in's lines besides its
//    state (BYPASS, "WAK 0 0");
constexpr long long kBuiltinFxTextBytes = 256;
constexpr long long kPluginFxTextBytes = 24;
//  - an item block besides its events, envelope points, name and file;
constexpr long long kItemTextBytes = 256;
//  - a MIDI event line ("E 60 b0 01 40"), also the size of its record;
constexpr long long kEventTextBytes = 16;
//  - an envelope point line at full precision ("PT 1234.5678901234567
//    0.70794578438413791 0");
constexpr long long kPointTextBytes = 40;
//  - a marker or region (one or two MARKER lines) besides its name.
constexpr long long kMarkerTextBytes = 64;

// ---- Plug-in states. ----

// Plug-in state files larger than this are not read (a device then loads
// with its default settings).
constexpr uint64_t kMaxStateFileSize = uint64_t(64) << 20;
// The plug-in state bytes one import reads in all, entries and external
// files together, each state once however many devices share it. Each state
// stands once in the file, so only a total bounds them: an archive of 64 MiB
// entries of zeros packs each into some 65 KB. A large sampler's state is
// tens of MB and a project holds few of them; 256 MiB holds several such
// states, or four at the per-file limit, while what it costs stays within
// what a host can take whatever the archive holds: the bytes kept for
// sharing, and some 360 MB of Base64 project text.
constexpr uint64_t kMaxStateTotal = uint64_t(256) << 20;

// ---- Repetition. ----

// The bounds on what repetition adds to one import (see
// Converter::SpendRepeated), in bytes. Loop passes after the first, further
// uses of referenced content and further devices sharing a state pay for
// what they write, each kind from a budget of its own, so that a refusal of
// one kind never cuts another:
//  - every byte of project text they add, at the usual length of each line
//    (the lengths below) plus every name and path they copy into it; a list
//    of records that grows pays for the copy it makes of itself
//    (SpendGrowth);
//  - kReplayBytes for every record they replay: a step of the walk, a clip,
//    a pass, a marker, a point or a note, written or not.
// Repetition reads nothing of project.xml again: what a step needs of an
// element (its attributes parsed, its id resolved, its children sorted out,
// a warning built from its text) is read at its first repeated use and kept
// (the read caches of import/converter.h), so that time and memory follow what is written
// and replayed, alike for every kind of step: the whole budget takes about
// as long as the live set below spends of it, and its records stay below
// some 400 MB.
// The budgets are the same for every file: they do not grow with the size of
// project.xml, which blanks, comments and junk elements inflate at no cost
// (deflate packs them a thousand to one). Loops and references each get what
// one long real set repeats, with room: 64 MIDI tracks each looping a bar of
// 16 notes and 64 controller points for an hour (1,800 bars) repeat some 11
// million event lines (177 MB at 16 bytes; 153 MB of text), and with the
// records they replay spend some 250 MB of it. Content the file states once
// (ramps included, sampled in full) is never charged: a project of any size
// converts in full.
constexpr long long kRepeatBudgetBytes = 300000000;
// Further devices sharing one plug-in state write its Base64 text again: room
// for eight devices sharing a 40 MiB sampler state (seven further copies of
// some 57 MB), and for five uses of a state at the 64 MiB limit.
constexpr long long kSharedStateBudgetBytes = 400LL << 20;
// What each record that repetition replays costs besides what it writes: a
// look-up of what was read at its first use, a few comparisons and a copy of
// a small record, some tens of nanoseconds, as much as holding and writing
// a short line.
constexpr long long kReplayBytes = 8;
// What each line that repetition adds costs, with its line end: the usual
// length of its text, with numbers as long as real content makes them, unless
// holding and writing it costs more. A MIDI event line and an envelope point
// line cost what the limit on what one import makes charges them; a marker or
// region line besides its name, whose record (56 bytes) is kept in one list
// with all the others and sorted by time when written, which takes ten times
// as long as an event line; an item block besides its events, envelope points,
// name and file (some 15 lines, and a record of 200 bytes).
constexpr long long kEventBytes = kEventTextBytes;
constexpr long long kPointBytes = kPointTextBytes;
constexpr long long kMarkerLineBytes = 128;
constexpr long long kItemBytes = 400;
// A note replayed: its two event lines.
constexpr long long kNoteBytes = 2 * kEventBytes;

// ---- The timeline walk. ----

// Timeline elements at this depth or deeper are not walked: the walk
// recurses, so its stack stays small whatever the file nests. Real
// arrangements nest a few levels (lanes, clips, clips inside clips).
constexpr int kMaxDepth = 65;
// The most passes one looping clip plays (what they add is bounded besides
// by kRepeatBudgetBytes).
constexpr int kMaxLoopPasses = 100000;

}  // namespace dawp
