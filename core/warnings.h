#pragma once

// The warning tally shared by import and export.
//
// A conversion never stops at something it cannot carry over: it counts the
// problem under a fixed warning text and goes on. At the end the tally is
// flattened into the report, one line per distinct text, so a project with
// 5,000 clips of an unsupported kind gives one line "... (5000x)" instead of
// 5,000 identical lines.

#include <map>
#include <string>
#include <vector>

namespace dawp {

// Warning text -> number of occurrences. std::map orders the texts by plain
// byte comparison (std::string's operator<), which fixes the report order:
// "Zebra" comes before "apple".
using WarningTally = std::map<std::string, int>;

// Counts one occurrence of `text`.
void CountWarning(WarningTally& tally, const std::string& text);

// Appends the tally to `out` (which is not cleared first): each distinct text
// once, in ascending byte order; a text counted N >= 2 times gets " (Nx)"
// appended, e.g. "Clip skipped (3x)".
void AppendWarnings(const WarningTally& tally, std::vector<std::string>& out);

}  // namespace dawp
