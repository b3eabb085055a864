#pragma once
// Warped notes nested inside warped notes: the notes stated once, under `levels` Warps elements
// each inside the one before, or under Warps and clips in turn. Shared by the tests of warped
// notes and the import benchmark.

#include <string>

#include "repetition_generator.h"

namespace vbtest {

// A list of `notes` notes of a beat, sixteen distinct ones repeated, added to `lanes`.
inline void AddNotes(int notes, std::string& lanes) {
    lanes += "<Notes>";
    static const char* const kTimes[] = {"0", "0.25", "0.5", "0.75", "1", "1.25", "1.5", "1.75",
                                         "2", "2.25", "2.5", "2.75", "3", "3.25", "3.5", "3.75"};
    for (int i = 0; i < notes; ++i) {
        lanes += "<Note time=\"";
        lanes += kTimes[i % 16];
        lanes += "\" duration=\"1\" key=\"60\" vel=\"0.8\"/>";
    }
    lanes += "</Notes>";
}

// RepetitionProject's one note track ("t0") with one clip of 8 beats holding `levels` nested
// Warps in beats (markers 0 -> 0 and 4 -> 4 beats) around `notes` notes of a beat, sixteen
// distinct ones repeated. At 60 levels and 1,000,000 notes the archive is some 150 KB.
inline std::string NestedWarpsProject(int levels, int notes) {
    std::string lanes = "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"8\">";
    for (int level = 0; level < levels; ++level)
        lanes +=
            "<Warps contentTimeUnit=\"beats\"><Warp time=\"0\" contentTime=\"0\"/>"
            "<Warp time=\"4\" contentTime=\"4\"/>";
    AddNotes(notes, lanes);
    for (int level = 0; level < levels; ++level) lanes += "</Warps>";
    return RepetitionProject(1, lanes + "</Clip></Clips></Lanes>\n");
}

// The sixteen notes of NestedWarpsProject repeated to `notes` notes, under `pairs` Warps each
// holding a clip of 8 beats (Warps > Clips > Clip > Warps > ...), all in one clip of 8 beats. At
// 20 pairs and 1,000,000 notes the archive is some 240 KB.
inline std::string AlternatingWarpsProject(int pairs, int notes) {
    std::string lanes = "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"8\">";
    for (int pair = 0; pair < pairs; ++pair)
        lanes +=
            "<Warps contentTimeUnit=\"beats\"><Warp time=\"0\" contentTime=\"0\"/>"
            "<Warp time=\"4\" contentTime=\"4\"/><Clips><Clip time=\"0\" duration=\"8\">";
    AddNotes(notes, lanes);
    for (int pair = 0; pair < pairs; ++pair) lanes += "</Clip></Clips></Warps>";
    return RepetitionProject(1, lanes + "</Clip></Clips></Lanes>\n");
}

// Inside one Warps element a clip looping one beat for 100,000 beats (as many passes as the
// bound on repetition lets through), each pass playing a clip whose lanes hold `junk` empty
// elements beside one note: what the walk learns of those lanes once must not be looked for
// again at every pass.
inline std::string JunkInLoopedWarpedClipProject(int junk) {
    std::string lanes =
        "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"8\">"
        "<Warps contentTimeUnit=\"beats\"><Warp time=\"0\" contentTime=\"0\"/>"
        "<Warp time=\"4\" contentTime=\"4\"/><Clips><Clip time=\"0\" duration=\"100000\" "
        "loopStart=\"0\" loopEnd=\"1\"><Clips><Clip time=\"0\" duration=\"1\"><Lanes>";
    for (int i = 0; i < junk; ++i) lanes += "<x/>";
    AddNotes(1, lanes);
    lanes += "</Lanes></Clip></Clips></Clip></Clips></Warps></Clip></Clips></Lanes>\n";
    return RepetitionProject(1, lanes);
}

}  // namespace vbtest
