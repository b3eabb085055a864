#pragma once

// Records of the timeline walk: the view that the walk carries down the
// arrangement tree, and the MIDI events that the note and expression leaves
// collect for one future MIDI item. Internal to import/.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "import/xml_read.h"

namespace dawp {

// The visible window and the settings that enclosing clips hand to the items
// made below them. Passed down the walk by value: each child gets its own
// copy, so a change never flows back up.
struct View {
    // The unit of `offset` and of every time read from the elements below:
    // true = beats (quarter notes), false = seconds.
    bool beats = true;
    // Position on the timeline, in the view's unit, of time 0 of the elements
    // below: an element time t lies at timeline position offset + t.
    double offset = 0;
    // Seconds. Content before windowStart and at or after windowEnd is cut;
    // infinities mean unbounded.
    double windowStart = -std::numeric_limits<double>::infinity();
    double windowEnd = std::numeric_limits<double>::infinity();
    double fadeIn = 0;   // seconds, for an item that begins at windowStart
    double fadeOut = 0;  // seconds, for an item that ends at windowEnd
    bool muted = false;  // items below are muted
    // Name for the items below, in the parsed document; "" = none. A view is
    // copied for every step of the walk, so it holds no copy of the name.
    std::string_view name;
    double gain = 1;       // linear gain factor for the items below
    int fadeInShape = 0;   // handed to the items unchanged
    int fadeOutShape = 0;  // handed to the items unchanged
    // The enclosing clip's xGainEnvelope element, or a null node; its point
    // times count from gainEnvelopeStart (timeline seconds).
    pugi::xml_node gainEnvelope;
    double gainEnvelopeStart = 0;
};

// What a clip needs of its element, read in one pass over its attributes:
// its numbers parsed, its units and name, and the children it uses. Inside
// repetition a clip takes it from a record read once.
struct ClipRead {
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    // Reads the clip's attributes and children; a number that is absent or
    // does not read stays kNone.
    void Read(pugi::xml_node clip);
    // `value` into `out` unless it is kNone: false then, `out` untouched.
    static bool Number(double value, double& out) {
        if (value != value) return false;
        out = value;
        return true;
    }
    double time = kNone, duration = kNone, playStart = kNone, playStop = kNone, loopStart = kNone,
           loopEnd = kNone, fadeInTime = kNone, fadeOutTime = kNone, gain = kNone,
           fadeInShape = kNone, fadeOutShape = kNone;
    int fadeUnit = -1;                // -1 without the attribute, 1 beats, 0 seconds
    int contentUnit = -1;             // the same
    const char* name = nullptr;       // null without the attribute
    const char* reference = nullptr;  // the same
    bool enabled = true;
    pugi::xml_node gainEnvelope;  // its "xGainEnvelope" child
    pugi::xml_node content;       // its own first timeline child
    // The element `reference` names, once looked up (`resolved`).
    bool resolved = false;
    pugi::xml_node referenced;
};

// One collected MIDI event.
struct MidiEvent {
    double beat = 0;  // position in beats on the arrangement timeline
    // Rank among events at the same tick: 0 note-off, 1 channel expression,
    // 2 note-on, 3 per-note pressure.
    int order = 0;
    uint8_t status = 0;  // status byte, channel included
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    // A note-off added right after its own note-on. When both are written, the
    // off lands at least one tick after the on, so a very short note still
    // sounds and never closes before it opens.
    bool afterOwnNoteOn = false;
};

// The events of one future MIDI item.
struct MidiCollector {
    std::vector<MidiEvent> events;  // in the order they were added
    // The extent of the timeline seconds given with the added events;
    // +infinity and -infinity while empty.
    double minTime = std::numeric_limits<double>::infinity();
    double maxTime = -std::numeric_limits<double>::infinity();

    // Appends an event at `beat`; `time` (timeline seconds) only widens the
    // extent. `afterOwnNoteOn` marks a note-off whose note-on is the event
    // added just before it (see MidiEvent); code that copies events from one
    // collector to another passes it on only when it copied that note-on too.
    void Add(double beat, double time, int order, unsigned char status, unsigned char data1,
             unsigned char data2, bool afterOwnNoteOn = false) {
        // Filled in place, not put together on the stack and copied whole.
        MidiEvent& event = events.emplace_back();
        event.beat = beat;
        event.order = order;
        event.status = status;
        event.data1 = data1;
        event.data2 = data2;
        event.afterOwnNoteOn = afterOwnNoteOn;
        if (time < minTime) minTime = time;
        if (time > maxTime) maxTime = time;
    }
};

// Ranks of MidiEvent::order.
enum MidiOrder : int {
    kOrderNoteOff = 0,
    kOrderChannelExpression = 1,
    kOrderNoteOn = 2,
    kOrderNotePressure = 3,
};

// The attribute read as an integer, truncated toward zero; `def` when absent
// or not a finite number. A value beyond the range of int is limited to it
// before the conversion, so it stays outside any smaller range a caller
// checks.
int AttrInt(pugi::xml_node node, const char* name, int def);

// True when the element's name is one the timeline walk handles: "Lanes",
// "Clips", "Notes", "Points", "Audio", "Video", "Warps", "Markers",
// "markers", "ClipSlot" or "Timeline".
bool IsTimelineElement(pugi::xml_node node);

// The first child element, in document order, for which IsTimelineElement is
// true; a null node when there is none.
pugi::xml_node FirstTimelineChild(pugi::xml_node node);

// The next sibling element after `node` for which IsTimelineElement is true;
// a null node when there is none.
pugi::xml_node NextTimelineSibling(pugi::xml_node node);

}  // namespace dawp
