#pragma once

// The importer's model of the project. Every reader of project.xml fills
// these records and the project text writers read them; no line of project
// text is written before the whole model is complete.
//
// All records are plain values. None holds a pointer to another record:
// tracks, receives, FX and parameters refer to each other by index, because
// the vectors that hold them grow while the project is read.
//
// Track indexes: tracks are numbered from 0 in written order; -1 is the master
// and -2 is no track.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "interchange/builtin_devices.h"
#include "interchange/builtin_read.h"

namespace dawp {

// One envelope point.
struct EnvPoint {
    // Seconds: on the timeline for track, send and parameter envelopes; from
    // the item start for an item's gain envelope.
    double time = 0;
    // In the envelope's own host scale: linear gain, pan -1..1 (host sign), 0/1
    // for mute, 0..1 for a plug-in parameter, the slider value for a built-in
    // device parameter.
    double value = 0;
    // Host point shape: 0 linear, 1 square; an item gain envelope passes the
    // file's shape through.
    int shape = 0;
};

// The points of one track or send envelope, in the order added. They are
// sorted (stably, by time) only when written.
struct Envelope {
    std::vector<EnvPoint> points;
};

// One send, seen from the track that receives it.
struct Receive {
    int source = 0;       // sending track's index (never the master)
    int mode = 0;         // 0 = post-fader (also every main-output route), 3 = pre-fader
    double volume = 1.0;  // linear gain
    double pan = 0.0;     // -1 (left) to 1 (right)
    bool mute = false;    // the send is switched off
    Envelope volumeEnvelope;
    Envelope panEnvelope;
};

// The lines of a MIDI item's source: "HASDATA 1 960 QN", then one line per
// event, "E <delta> <status> <data1> <data2>": the ticks since the previous
// event, then the three bytes as two lowercase hex digits each (as printf's
// "E %lld %02x %02x %02x"). A large project holds hundreds of thousands of
// events, so each is kept as its numbers and its text is made only when the
// line is written.
class MidiLines {
public:
    // The longest line, in bytes.
    static constexpr size_t kLineMax = 40;

    // Appends an event `tick` ticks from the item start (at least 0). `rank`
    // (0-255) orders events at one tick for Order().
    void Add(long long tick, int rank, unsigned char status, unsigned char data1,
             unsigned char data2) {
        // Filled in place, as MidiCollector::Add is.
        Event& event = events_.emplace_back();
        event.tick = tick;
        event.status = status;
        event.data1 = data1;
        event.data2 = data2;
        event.rank = static_cast<unsigned char>(rank);
    }
    // Puts the events in order of tick, those at one tick by rank, and those
    // of one tick and rank as they were added. The lines assume this order.
    void Order();
    void reserve(size_t events) { events_.reserve(events); }
    // The number of lines: none before the first event, else the HASDATA line
    // and one per event.
    size_t size() const { return events_.empty() ? 0 : events_.size() + 1; }
    bool empty() const { return events_.empty(); }
    // Writes line `i` (below size()) into `out`, which holds kLineMax bytes;
    // gives its length.
    size_t LineTo(size_t i, char* out) const;
    // Line `i` (below size()) as a string.
    std::string operator[](size_t i) const {
        char text[kLineMax];
        return std::string(text, LineTo(i, text));
    }

private:
    struct Event {
        long long tick;
        unsigned char status;
        unsigned char data1;
        unsigned char data2;
        unsigned char rank;
    };
    std::vector<Event> events_;
};

// One item of a track.
struct Item {
    double position = 0;      // timeline start, seconds
    double length = 0;        // seconds; only items longer than 1e-9 are stored
    double sourceOffset = 0;  // playback start inside the media, source seconds
    double playRate = 1;      // 1 = normal speed
    bool preservePitch = true;
    bool muted = false;
    double fadeIn = 0;   // seconds
    double fadeOut = 0;  // seconds
    int fadeInShape = 0;
    int fadeOutShape = 0;
    double gain = 1;                     // linear item gain
    int channelMode = 0;                 // host take channel mode; 0 = normal
    std::vector<EnvPoint> gainEnvelope;  // times from the item start
    std::string name;                    // "" = none
    std::string sourceType;  // "MIDI", or "WAVE", "FLAC", "MP3", "VORBIS", "OPUS", "VIDEO"
    std::string file;        // media path; empty for MIDI
    MidiLines midiLines;     // the MIDI source's lines; empty for media
};

// One automatable parameter of an FX and the automation collected for it.
struct FxParamEnv {
    // Host parameter index (VST2 parameter number or JSFX slider index); -1 =
    // known only by paramId, matched after the project is loaded.
    int index = -1;
    std::string paramId;  // VST3 or CLAP parameter id as decimal text
    double min = 0;       // bounds written in the envelope's PARMENV line
    double max = 1;
    std::vector<EnvPoint> points;
};

// One slider of a built-in device's JSFX that differs from its default.
struct SliderValue {
    int slider = 0;  // slider index
    double value = 0;
};

// One entry of a track's FX chain.
struct Fx {
    std::string name;  // display name; also labels its post-load envelopes
    // Project text as it stands inside the FX chain block: the BYPASS line,
    // then the plug-in block. A built-in device holds its BYPASS line only:
    // its JSFX block, with the line of 64 slider fields, is made from
    // `builtin` and `sliders` when it is written (WriteFxLines), so that the
    // record holds less than its text.
    std::vector<std::string> lines;
    BuiltinKind builtin = BuiltinKind::None;  // a built-in device's kind
    // Its sliders that differ from their defaults, by ascending index.
    std::vector<SliderValue> sliders;
    std::vector<FxParamEnv> params;  // in registration order
};

// One output track, or the master.
struct Track {
    std::string name;
    double volume = 1.0;  // linear gain
    double pan = 0.0;     // -1 (left) to 1 (right)
    bool mute = false;
    bool solo = false;
    // The Track element's "loaded" attribute switched it off: every device is
    // written offline.
    bool inactive = false;
    int channels = 2;        // always even and at least 2
    int depth = 0;           // folder nesting level; 0 = top level
    int parent = -2;         // enclosing folder track; -2 at top level
    uint32_t color = 0;      // host colour value; 0 = no colour (here, where it fills a gap)
    bool mainSend = true;    // feeds its parent folder or the master
    bool isVca = false;      // its channel has the role "vca"
    pugi::xml_node channel;  // the Channel whose settings and devices apply
    // That Channel's "Sends" element (null when it has none), found while the
    // channel is applied: the routing step reads it long after the channel's
    // elements have left the caches.
    pugi::xml_node sends;
    // That Channel's "destination" attribute ("" when absent), read with its
    // other attributes for the same reason.
    const char* destination = "";
    std::vector<Fx> fx;
    std::vector<Receive> receives;
    Envelope volumeEnvelope;
    Envelope panEnvelope;
    Envelope muteEnvelope;
    std::vector<Item> items;
};

// What an automatable element controls (the kinds of ParamTarget::kind).
enum ParamTargetKind : int {
    kTargetTrackVolume = 0,
    kTargetTrackPan = 1,
    kTargetTrackMute = 2,
    kTargetSendVolume = 3,
    kTargetSendPan = 4,
    kTargetTempo = 5,
    kTargetTimeSignature = 6,
    kTargetUnconverted = 7,  // a parameter of a device not converted, or an on/off switch
    kTargetPluginParam = 8,
    kTargetBuiltinParam = 9,  // played by a JSFX slider
};

// What one automatable element (keyed by its id) controls.
// (The int fields come first, so that no padding lies between them and the
// wider ones: a large project holds a hundred thousand of these.)
struct ParamTarget {
    int kind = kTargetTrackVolume;
    int track = -2;  // index into tracks, -1 = master, -2 = none
    int index = -1;  // send kinds: position in the receiving track's receives
    int fx = -1;     // parameter kinds: position in the track's fx
    int param = -1;  // parameter kinds: position in that Fx's params
    BuiltinKind builtinKind = BuiltinKind::None;
    pugi::xml_node node;  // the registered element; gives unit and range
    double scale = 1;     // send volume: factor applied to every value
    BuiltinParam builtinParam;
};

// One marker or region.
struct Marker {
    double time = 0;  // seconds on the arrangement timeline, never below 0
    double end = -1;  // -1 for a plain marker, else the region's end in seconds
    std::string name;
    uint32_t color = 0;  // host colour value; 0 = no colour
};

// One time-signature change.
struct SigPoint {
    double beat = 0;      // quarter notes from the project start
    int numerator = 4;    // > 0
    int denominator = 4;  // > 0
};

}  // namespace dawp
