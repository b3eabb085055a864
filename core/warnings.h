#pragma once

// The warning tally shared by import and export.
//
// A conversion never stops at something it cannot carry over: it counts the
// problem under a fixed warning text and goes on. At the end the tally is
// flattened into the report, one line per distinct text, so a project with
// 5,000 clips of an unsupported kind gives one line "... (5000x)" instead of
// 5,000 identical lines.
//
// Many texts carry a name from the file ("Plug-in 'X' skipped: ..."), and a
// file can hold any number of distinct names. So that the report stays short
// whatever the file, the tally shows a limited number of texts of each kind and
// counts the rest, and it holds no more than it shows (plus one hash per text it
// does not show, for counting them once each).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dawp {

// The longest text a report shows, in bytes: a longer one is cut at a character boundary and
// ends in "...".
constexpr size_t kMaxWarningBytes = 512;
// How many distinct texts of one kind a report shows: room for the missing media of a real
// project, few enough that a file cannot fill the console.
constexpr int kMaxTextsPerKind = 50;
// How many distinct texts a report shows in all.
constexpr size_t kMaxWarningTexts = 1000;

// What the tally knows of the texts of one kind: how many it shows, and how many distinct texts
// it does not show with their occurrences.
struct WarningKindCount {
    int shown = 0;
    long long moreTexts = 0;
    long long moreTimes = 0;
};

// Shown warning text -> number of occurrences. std::map orders the texts by
// plain byte comparison (std::string's operator<), which fixes the report
// order: "Zebra" comes before "apple". The counts of what is not shown are kept
// beside the map.
struct WarningTally : std::map<std::string, int> {
    using std::map<std::string, int>::map;

    // Kind (see WarningKind) -> its counts, for the kinds with a text shown.
    std::map<std::string, WarningKindCount, std::less<>> kinds;
    // The texts not shown because the report is full, whatever their kind.
    WarningKindCount overflow;
    // Hashes of the texts not shown, so that each is counted once: an open-addressing set of
    // nonzero values (0 marks a free slot), its size a power of two, at most half full.
    std::vector<uint64_t> hidden;  // TextHash of each
    size_t hiddenCount = 0;
};

// Where the tally counted one text: its count when shown, else the occurrences of the texts not
// shown that it is among. A text counted again from here is neither escaped nor looked up again.
struct WarningCounter {
    int* shown = nullptr;
    long long* moreTimes = nullptr;

    explicit operator bool() const { return shown || moreTimes; }
    // Counts the text once more (nothing for a counter that counted nothing).
    void CountAgain() const {
        if (shown) {
            ++*shown;
        } else if (moreTimes) {
            ++*moreTimes;
        }
    }
};

// The kind of a warning text: the text up to and including the first place where warnings fill
// in a name, a path or an error text, which is the first "'", "(" or ": "; the whole text when
// it has none. "Plug-in 'Synth' skipped: ..." is of the kind "Plug-in '", "Media file missing
// from the DAWproject: a.wav" of the kind "Media file missing from the DAWproject: ". Texts of one
// kind lie next to each other in byte order.
std::string WarningKind(const std::string& text);

// Counts one occurrence of `text`, kept as PrintableName shows it. A text the tally already
// shows counts there; a new one is shown while its kind shows fewer than kMaxTextsPerKind texts
// and the tally fewer than kMaxWarningTexts; any other is counted among the texts not shown.
// Returns where it was counted.
WarningCounter CountWarning(WarningTally& tally, const std::string& text);

// Appends the tally to `out` (which is not cleared first): each shown text
// once, in ascending byte order, cut by ShownText; a text counted N >= 2 times gets " (Nx)"
// appended, e.g. "Clip skipped (3x)". After the last shown text of a kind with
// texts not shown comes "<kind>: ... and 249,980 more" (the kind without its
// closing "'", "(" or ": "), with " (Nx)" when those texts occurred N times in
// all and some more than once; at the end, when the tally was full, "... and
// N more warnings" in the same way.
void AppendWarnings(const WarningTally& tally, std::vector<std::string>& out);

// `text` as a report shows it: PrintableName of it, cut to kMaxWarningBytes (a cut text ends in
// "...").
std::string ShownText(const std::string& text);

// `value` in decimal with a comma between groups of three digits: 249980 -> "249,980".
std::string GroupedDecimal(long long value);

}  // namespace dawp
