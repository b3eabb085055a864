#pragma once
// Fixtures for tests of the timeline walk: a project with a master and two tracks around an
// arrangement, and the written lines of the items a conversion stored.

#include <string>
#include <vector>

#include "import/converter.h"
#include "import/converter_fixture.h"
#include "support/test_support.h"

namespace dawp {

// A project at 120 BPM (unless `transport` says otherwise) with the master "mc" and the tracks
// "t1" (index 0) and "t2" (index 1), around `arrangement` (the Arrangement's children).
inline std::string TimelineProject(const std::string& arrangement,
                                   const std::string& transport = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Project version=\"1.0\"><Application name=\"Test\" version=\"1.0\"/>"
           "<Transport>" +
           transport +
           "</Transport><Structure>"
           "<Track id='m' name='Master'><Channel id='mc' role='master'/></Track>"
           "<Track id='t1' name='A' contentType='notes'><Channel id='c1'/></Track>"
           "<Track id='t2' name='B' contentType='notes'><Channel id='c2'/></Track>"
           "</Structure><Arrangement>" +
           arrangement + "</Arrangement></Project>";
}

// TimelineProject with `lanes` inside a beats lane for track t1.
inline std::string OnTrack(const std::string& lanes, const std::string& unit = "beats") {
    return TimelineProject("<Lanes timeUnit='" + unit + "'><Lanes track='t1'>" + lanes +
                           "</Lanes></Lanes>");
}

// The lines of every item of one track, as the project text writes them.
inline std::vector<std::vector<std::string>> ItemLines(const Converter& c, size_t track) {
    std::vector<std::vector<std::string>> items;
    for (const Item& item : c.tracks.at(track).items) {
        vbtest::VectorSink sink;
        c.EmitItem(sink, item);
        items.push_back(sink.lines);
    }
    return items;
}

// The lines of a MIDI item: position and length as their text, the event lines after the
// HASDATA line.
inline std::vector<std::string> MidiItem(const std::string& position, const std::string& length,
                                         const std::vector<std::string>& events, bool muted = false,
                                         const std::string& name = "") {
    std::vector<std::string> lines = {"<ITEM",
                                      "POSITION " + position,
                                      "LENGTH " + length,
                                      "LOOP 0",
                                      muted ? "MUTE 1 0" : "MUTE 0 0",
                                      "FADEIN 0 0 0 0 0 0 0",
                                      "FADEOUT 0 0 0 0 0 0 0"};
    if (!name.empty()) lines.push_back("NAME \"" + name + "\"");
    lines.push_back("<SOURCE MIDI");
    lines.push_back("HASDATA 1 960 QN");
    lines.insert(lines.end(), events.begin(), events.end());
    lines.push_back(">");
    lines.push_back(">");
    return lines;
}

// How often the conversion counted `text` (0 when never).
inline int WarningCount(const Converter& c, const std::string& text) {
    auto it = c.warningCounts.find(text);
    return it == c.warningCounts.end() ? 0 : it->second;
}

}  // namespace dawp
