#pragma once

// The importer's converter: the state of one import and the order of its
// steps. Internal to import/; callers use import/convert.h.
//
// One Converter lives on the stack of an entry function for one conversion
// and owns everything it creates: the parsed document, the open archive and
// every record. Each step of Convert lives in its own source file in import/
// and works on the members below.

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <cstdint>

#include <pugixml.hpp>

#include "core/files.h"
#include "core/keyed_hash.h"
#include "core/rpp.h"
#include "core/tempo_map.h"
#include "core/warnings.h"
#include "import/convert.h"
#include "import/id_map.h"
#include "import/limits.h"
#include "import/project_document.h"
#include "import/records.h"
#include "import/timeline.h"
#include "interchange/container.h"
#include "interchange/plugin_state.h"

namespace dawp {

// The attribute read as a flag: the default when absent (also on a null
// node); otherwise true exactly for "true" or "1" in any ASCII letter case.
bool AttrBool(pugi::xml_node node, const char* name, bool def);
// The same for an attribute's value as text, null when it is absent.
bool TextBool(const char* value, bool def);
// True when the "contentType" attribute, split at blanks and commas, holds
// `type` as one piece (case-sensitive).
bool HasContentType(pugi::xml_node node, const char* type);
// The same for the attribute's value as text, null when it is absent.
bool ContentTypeHas(const char* text, const char* type);
// A DAWproject colour ("#rrggbb", optionally with more characters such as an
// alpha pair, which are ignored) as a host colour value: red | green << 8 |
// blue << 16 | 0x1000000. 0 (no colour) for null, short or non-hex text.
uint32_t ReaperColor(const char* text);

// One level of warped notes (warps.cpp).
struct WarpLevel;

// Id maps (trackIds, channelIds, targets, and the document's index of its
// elements) never hold the empty id: an element without an id, or with
// id="", must not be found by another element that lacks a reference just as
// well. The converter registers through RegisterId and looks up through
// FindId.

// The id maps key by a view into the text that holds the id: the parsed
// document's own attribute values (or a string member of the converter), which
// live as long as the converter. Copying every id into a string key of its own
// would cost much of a large import.
using IdKey = std::string_view;

// Stores `value` under `id`, replacing an earlier entry; does nothing for an
// empty id. `id` must outlive the map (see IdKey): a temporary string is
// refused at compile time.
template <class Map, class Value>
void RegisterId(Map& map, std::string_view id, Value&& value) {
    if (id.empty()) return;
    map[id] = std::forward<Value>(value);
}
// An IdMap takes its registrations into its table when sealed (see
// IdMap::Put).
template <class Mapped, class Value>
void RegisterId(IdMap<Mapped>& map, std::string_view id, Value&& value) {
    if (id.empty()) return;
    map.Put(id, std::forward<Value>(value));
}
template <class Map, class Value, class Id,
          std::enable_if_t<std::is_same_v<Id, std::string>, int> = 0>
void RegisterId(Map& map, Id&& id, Value&& value) = delete;

// The entry stored under `id`, or null when there is none. An empty id is
// never found.
template <class Map>
const typename Map::mapped_type* FindId(const Map& map, std::string_view id) {
    if (id.empty()) return nullptr;
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}
template <class Map>
typename Map::mapped_type* FindId(Map& map, std::string_view id) {
    if (id.empty()) return nullptr;
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// Song metadata: `metadataXml` parsed into `doc`; when it is empty or does not
// parse, a copy of the project's "xMetaData" child under the name MetaData.
// Returns the MetaData element, or a null node when there is none.
// `unreadable`, when given, tells whether a metadata.xml was there but did not
// parse.
pugi::xml_node LoadSongMetadata(pugi::xml_node projectRoot, const std::vector<uint8_t>& metadataXml,
                                pugi::xml_document& doc, bool* unreadable = nullptr);

// Writes the lines of one FX as they stand in its chain block before its
// parameter envelopes: its BYPASS line, then the plug-in's block, or the
// built-in device's JSFX block made from its kind and sliders.
void WriteFxLines(RppSink& sink, const Fx& fx);

// Writes the envelope block `name` of `points`, stably sorted by time (the
// vector itself is not changed); nothing when there are none.
void EmitEnvelopePoints(RppSink& sink, const std::string& name, const std::vector<EnvPoint>& points,
                        int defaultShape);

// Counted once each when the bound on repetition cuts loop passes or further
// uses of referenced content.
extern const char kLoopPassesCut[];
extern const char kReferencesCut[];
// Counted once when the limit on what one import holds (kMaxProjectBytes)
// leaves the rest of the project out.
extern const char kProjectLimitCut[];
// Counted for each element or item inside warped notes that the warp map
// cannot move (audio, markers, automation).
extern const char kWarpedContentSkipped[];
// Host fade shapes are 0..6: a fade shape outside that range counts as
// absent (0).
int FadeShapeCode(double value);

// A DAWproject volume as linear gain: the unit in force (a non-empty `unit`
// overrides the element's own) and the element's range read once, so that a
// lane of points converts each value without reading the element again.
class VolumeScale {
public:
    VolumeScale(pugi::xml_node element, const char* unit);
    double Gain(double value) const;

private:
    enum Rule { kPlainGain, kDecibel, kNormalizedLinear, kNormalizedDecibel };
    Rule rule_ = kPlainGain;
    double minimum_ = 0;
    double maximum_ = 0;
};

// A DAWproject pan as -1..1, its unit and range read once (see VolumeScale).
class PanScale {
public:
    PanScale(pugi::xml_node element, const char* unit);
    double Pan(double value) const;

private:
    enum Rule { kPlainPan, kNormalized, kPercent, kRange };
    Rule rule_ = kPlainPan;
    double minimum_ = 0;
    double maximum_ = 0;
};

// Where a clip lies and what of its content it plays (timeline.cpp).
struct ClipBounds;

class Converter {
public:
    Converter(const ConvertOptions& options, ConvertReport& report);
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The whole conversion of one project.xml (and the optional metadata.xml,
    // which may be empty), parsed in place: the converter keeps the bytes (see
    // ProjectDocument). Lines reach `sink` only after every record is complete;
    // a conversion that fails writes none. `error` is set only on failure.
    bool Convert(EntryBytes&& projectXml, const std::vector<uint8_t>& metadataXml, RppSink& sink,
                 std::string& error);

    // The rest of Convert once project.xml is parsed.
    bool ConvertParsed(const pugi::xml_parse_result& parsed,
                       const std::vector<uint8_t>& metadataXml, RppSink& sink, std::string& error);

    // Counts one occurrence of an unconvertible feature.
    void Warn(const std::string& text);

    // Counts the Track elements of `structure` and the Channel elements among
    // their children and its own (trackElements, channelElements).
    void CountStructure(pugi::xml_node structure);

    // ---- Tracks, folders, master and channels (structure.cpp). ----
    // Makes `channel` (with its Track element `track`, null for a bare Channel)
    // the master.
    void SetupMaster(pugi::xml_node channel, pugi::xml_node track);
    // Appends a track named and coloured after `node`; returns its index, or
    // -2 when the limit on what the import holds refuses it.
    int NewTrack(pugi::xml_node node, int depth, int parent);
    // The same with the name and colour as text (null: the attribute is absent).
    int AppendTrack(const char* name, const char* color, int depth, int parent);
    // A DAWproject volume as linear gain; a non-empty `unit` overrides the
    // element's own.
    double VolumeValue(pugi::xml_node element, double value, const std::string& unit) const;
    // A track or send level as REAPER can hold it: at most +24 dB, the top of
    // its largest fader range (counted when reduced); `absent`, the level of a
    // missing value, for a result that is no finite number (counted as well).
    double LevelGain(double gain, double absent);
    // A DAWproject pan as -1..1; a non-empty `unit` overrides the element's own.
    double PanValue(pugi::xml_node element, double value, const std::string& unit) const;
    // Track index for a Track or Channel id: -1 = master, -2 = not registered.
    // The first call ends the registration of track and channel ids.
    int TrackFromId(const char* id);

    // ---- Devices and FX chains (devices.cpp). ----
    // The children of a channel's Devices element (may be null) as entries of
    // the track's FX chain (-1 = master), with their parameters registered as
    // targets; every device is written offline when `active` is false.
    void BuildDevices(int track, pugi::xml_node devices, bool active);
    // A state file as read for the first device that named it. Every further
    // device naming the same file (any spelling of the entry, any path that
    // resolves to the file) takes it from here.
    struct StateFile {
        bool readable = false;       // read, and at most maxStateFileSize bytes
        bool overTotal = false;      // not read: it would take the states past maxStateTotal
        std::vector<uint8_t> bytes;  // empty unless readable
        int uses = 0;                // devices that named it after the first
        // The first device whose chunk was built from it, for a further device
        // of the same plug-in: its track (-1 the master) and FX index (-1 none
        // yet), what it was built for and the error it was built with.
        int chunkTrack = -2;
        int chunkFx = -1;
        PluginInfo chunkInfo;
        std::string chunkError;
    };
    // The state file a device's State element names, read on its first use in
    // this import: an archive entry, or with external="true" a file beside the
    // imported one (or at an absolute path) whose name, as given and as
    // resolved, ends with a preset extension of `format` (kPluginVst2 and so
    // on). Only regular files and entries of at most maxStateFileSize bytes are
    // read (`readable`), and only while the states read so far leave room for
    // them within maxStateTotal (`overTotal` when they do not). Null when it
    // names no entry or no such file.
    StateFile* ReadStateFile(pugi::xml_node state, int format);
    // The state file that the State element of the plug-in `device` (named
    // `name`) names, when it was read and may be used; otherwise null, with
    // a warning that says why when the device has a State element.
    StateFile* DeviceState(pugi::xml_node device, int format, const std::string& name);
    // The plug-in block of `device` (of `format`) on `track` into `fx`, whose
    // name and BYPASS line are set; false when it is skipped (with a warning)
    // or the limit on what the import holds refuses it.
    bool PluginFx(int track, pugi::xml_node device, int format, Fx& fx);
    // The parameters of a plug-in into `fx`, each registered as a target
    // (`target` gives its kind, track and FX).
    void PluginParams(pugi::xml_node parameters, int format, ParamTarget& target, Fx& fx);
    // A built-in device into `fx` and its parameters as targets (`target`
    // gives the track and FX); false for any other device (with a warning) or
    // when the limit on what the import holds refuses it.
    bool BuiltinFx(pugi::xml_node device, ParamTarget& target, Fx& fx);
    // Registers every parameter of `device` and its on/off switch as
    // unconverted targets; false when the limit on what the import holds
    // refuses them.
    bool RegisterUnconverted(pugi::xml_node device, pugi::xml_node parameters);

    // ---- Tempo and time signature (tempo.cpp). ----
    // Whether times inside `node` are in beats: the nearest "timeUnit" on the
    // way up, else the arrangement's unit.
    bool InheritedUnitIsBeats(pugi::xml_node node) const;

    // ---- Steps of Convert, each defined in the source file of its step. ----
    // Convert calls a step only once its definition exists (see converter.cpp).

    // Tempo map and signature points from the Arrangement (may be null).
    void BuildTempoMap(pugi::xml_node arrangement);
    // Tracks and folders from the children of `node`.
    void AddStructure(pugi::xml_node node, int depth, int parent, pugi::xml_node skip);
    // One channel's settings and FX chain onto a track (-1 = master).
    void ApplyChannel(int track, pugi::xml_node channel, bool active);
    // Channel outputs and sends as main sends, receives and VCA memberships
    // (routing.cpp); send automation targets registered.
    void ApplyRouting();
    // The clip-launcher scenes, when the arrangement gave no items.
    void ConvertScenes(pugi::xml_node scenes);
    // Plug-in parameter envelopes by id and VCA groups into the report.
    void CollectPostLoad();
    // Writes the whole project text.
    void Emit(RppSink& sink, pugi::xml_node metadata);

    // ---- Timeline walk and clips (timeline.cpp). ----
    // Walks one timeline element and everything below it. `collector` is the
    // enclosing clip's MIDI collector, or null outside any clip; `depth` is 0
    // for the arrangement's lanes.
    void Walk(pugi::xml_node node, int track, View view, MidiCollector* collector, int depth);
    // One Clip element: its window, fades and settings, its content (own or by
    // reference) and its loop passes. `length`, when not NaN, replaces the
    // clip's duration.
    void ProcessClip(pugi::xml_node clip, int track, const View& view, int depth, double length);
    // What a clip plays: its own timeline, or the element its reference
    // names (looked up once for the record `clip`), which is then entered
    // into referencePath (`referenced`, for the caller to leave). A null node
    // when there is nothing to play; a missing or circular reference is
    // counted.
    pugi::xml_node ClipContent(ClipRead& clip, pugi::xml_node_struct*& referenced);
    // The passes of a looping clip over `content`, each cut to the clip's
    // window, into `collector`.
    void WalkLoopPasses(pugi::xml_node content, int track, const View& clipView,
                        const ClipBounds& bounds, int depth, MidiCollector& collector);
    // A clip that does not loop: `content` once, from playStart to playStop.
    void WalkPlayRange(pugi::xml_node content, int track, const View& clipView,
                       const ClipBounds& bounds, int depth, MidiCollector& collector);
    // Stores a finished item on its track (-1 master and -2 no track are
    // warned about and dropped; an item of 1e-9 s or less is dropped, and so is
    // one inside repetition that the bound on it cannot pay for).
    void AddItem(int track, Item item);
    // The unit switch: applies the element's "timeUnit" attribute, if any, to
    // `view`, converting its offset.
    void SwitchUnit(pugi::xml_node element, View& view) const;
    // A position in the given unit as timeline seconds. Inline, as
    // SpendIfRepeated: every note and point of a project passes here.
    double SecondsOf(double position, bool beats) const {
        return beats ? tempoMap.ToSeconds(position) : position;
    }
    // What repeats content that the file states once: loop passes after the
    // first, each further use of a referenced element, each further device
    // sharing a state file. Each kind spends from a budget of its own.
    enum class Repeat { kLoopPasses, kReferences, kSharedState };
    static constexpr int kRepeatKinds = 3;
    // Takes `cost` bytes from the budget of `kind` (see kRepeatBudgetBytes:
    // the bytes of project text the repeated step writes, with their line
    // ends, plus kReplayBytes for each record it replays; a further device
    // sharing a state writes the state's Base64 text and the lines around it).
    // False once that budget is used up, which a refusal does at once (no
    // later, smaller step of that kind gets through, and every refused step
    // costs a comparison); the first refusal of loop passes or references
    // counts that kind's warning (a shared state's caller words its own).
    // Other kinds keep their budgets.
    bool SpendRepeated(long long cost, Repeat kind);
    // Inside repeated content (`repeating`), SpendRepeated of the repetition
    // the walk is in; outside it, content the file states once, which is free.
    bool SpendIfRepeated(long long cost) { return !repeating || SpendRepeated(cost, repeatKind); }
    // What is left of the budget of `kind`.
    long long RepeatLeft(Repeat kind) const { return repeatLeft[static_cast<int>(kind)]; }
    // Inside repetition, SpendRepeated of what the list `list` paid to copy
    // itself as it grew from the capacity `room` to the one it has now: the
    // bytes of the room it added, as the copies made by doubling come to that.
    // Records pay for their text, and their lists grow by doubling, so that
    // holding them costs up to three times as much: a long repeated list
    // pays for its growth where it grows.
    template <class T>
    bool SpendGrowth(const std::vector<T>& list, size_t room) {
        return !repeating || list.capacity() <= room ||
               SpendRepeated(static_cast<long long>((list.capacity() - room) * sizeof(T)),
                             repeatKind);
    }
    // Sets the bounds on repetition for one import: the budgets (repeatBudget
    // for loops and references each, sharedStateBudget).
    void BoundRepetition();

    // ---- The limit on what one import makes (converter.cpp). ----
    // Takes `bytes` from the limit for a record about to be made: the larger
    // of the project text it writes and the memory it holds (see
    // kMaxProjectBytes). False once the limit is reached, and for every record
    // after that: the caller does not make the record, and the first refusal
    // counts kProjectLimitCut.
    bool Hold(long long bytes) {
        if (bytes <= projectLeft) {
            projectLeft -= bytes;
            return true;
        }
        return RefuseHold();
    }
    bool RefuseHold();
    // Hold of `count` records of `each` bytes, as many as the limit has room
    // for (the first of them): their number.
    size_t HoldEach(size_t count, long long each) {
        const size_t room = HoldRoom(count, static_cast<size_t>(each));
        Hold(static_cast<long long>(room) * each);
        if (room < count) RefuseHold();
        return room;
    }
    // Hold of what the list `list` added to its capacity since it was `room`:
    // the copies it makes as it grows by doubling come to as much.
    template <class T>
    bool HoldGrowth(const std::vector<T>& list, size_t room) {
        return list.capacity() <= room ||
               Hold(static_cast<long long>((list.capacity() - room) * sizeof(T)));
    }
    // What an item and a marker pay to Hold: the larger of their text and
    // their record, and the names and points they hold.
    static long long ItemHoldBytes(const Item& item) {
        return static_cast<long long>(
            (sizeof(Item) > kItemTextBytes ? sizeof(Item) : kItemTextBytes) + item.name.size() +
            item.file.size() + item.gainEnvelope.size() * kPointTextBytes);
    }
    static long long MarkerHoldBytes(const Marker& marker) {
        return static_cast<long long>(
            (sizeof(Marker) > kMarkerTextBytes ? sizeof(Marker) : kMarkerTextBytes) +
            marker.name.size());
    }
    // The number of records of `size` bytes each that the limit has room for,
    // at most `wanted`: for sizing a list before it is filled.
    size_t HoldRoom(size_t wanted, size_t size) const {
        const size_t room = projectLeft > 0 ? static_cast<size_t>(projectLeft) / size : 0;
        return wanted < room ? wanted : room;
    }

    // ---- What repetition reads once. ----
    // A step of the walk takes what it needs of an element from a record read
    // from the element. Inside repetition the record is read at the element's
    // first repeated use and kept for every later one, so that no pass reads
    // the file again; outside repetition it is read into the caller's local
    // and used once, so that content stated once holds no copy of it.
    template <class T>
    using ReadCache = std::unordered_map<pugi::xml_node_struct*, T>;
    template <class T, class Read>
    T& ReadOnce(ReadCache<T>& cache, pugi::xml_node node, T& local, Read read) {
        if (!cache.empty()) {
            auto found = cache.find(node.internal_object());
            if (found != cache.end()) return found->second;
        }
        T& record = repeating ? cache[node.internal_object()] : local;
        read(record);
        return record;
    }
    // What the walk needs of a timeline element.
    struct StepRead {
        bool hasUnit = false;  // it has a "timeUnit"
        bool unitBeats = false;
        int track = -3;             // TrackFromId of its "track": -3 none, -2 unknown
        bool preservePitch = true;  // Audio, Video: the algorithm is not "repitch"
        // Lanes: the timeline children; Clips: the Clip children.
        std::vector<pugi::xml_node> children;
    };
    // The step record of `node` (timeline.cpp).
    const StepRead& ReadStep(pugi::xml_node node, StepRead& local);
    // What a Points lane needs of its element, its target and its points.
    struct LaneRead {
        const char* expression = nullptr;  // the Target's, null where it has none
        int channel = 0;                   // the Target's numbers
        int controller = 0;
        int key = 0;
        bool hasUnit = false;  // the lane has a "timeUnit"
        bool unitBeats = false;
        bool percent = false;     // its "unit" is "percent"
        bool pointsRead = false;  // `points` or `envelope` below were read
        // An expression lane: the points that read, in document order.
        std::vector<LanePoint> points;
        // An automation lane: the target its Target names (null: none), and
        // its points with their values for the target, times as read.
        const ParamTarget* target = nullptr;
        std::vector<EnvPoint> envelope;
        // The counts of the warnings the lane gives as an expression lane and
        // as a per-note lane, once given.
        WarningCounter warned[2];
    };
    LaneRead& ReadLane(pugi::xml_node points, LaneRead& local);
    // The points of the lane record `lane`, read once, when first needed.
    void ReadLanePoints(pugi::xml_node points, LaneRead& lane);
    ReadCache<StepRead> stepReads;
    ReadCache<ClipRead> clipReads;
    ReadCache<LaneRead> laneReads;
    // Warn, giving where the warning was counted: a warning counted again
    // from a record is not built again from the file.
    WarningCounter WarnCounted(const std::string& text);
    WarningCounter lastWarning;  // where WarnCounted counted last
    // Counts a warning of a record once more, or `text()` the first time.
    template <class Text>
    void WarnFromRecord(WarningCounter& count, Text text) {
        if (count) {
            count.CountAgain();
        } else {
            count = WarnCounted(text());
        }
    }

    // ---- MIDI notes and expressions (midi.cpp). ----
    // The notes of a Notes element into `collector`.
    void NotesLeaf(pugi::xml_node notes, const View& view, MidiCollector& collector);
    // The notes of a Notes element that holds its notes as elements, each
    // with the per-note expression lanes below it: a range of `lanes`.
    struct NotesRead {
        struct Note {
            NoteNumbers numbers;
            size_t lanesBegin;
            size_t lanesEnd;
        };
        std::vector<Note> notes;
        std::vector<pugi::xml_node> lanes;  // Points elements
    };
    ReadCache<NotesRead> notesReads;
    // Where AddNote placed a note, for its expression lanes.
    struct PlacedNote {
        int channel = 0;
        int key = 0;
        double time = 0;  // as read, in the view's unit
        double on = 0;    // timeline seconds
        double off = 0;
    };
    // One note's events into `collector`; false, with nothing added, for a
    // note that lacks a number it needs or starts outside the view's window.
    bool AddNote(const NoteNumbers& note, const View& view, MidiCollector& collector,
                 PlacedNote& placed);
    // The per-note expression lane `points` of the note `placed`; false when
    // the bound on repetition refused it.
    bool NoteExpression(pugi::xml_node points, const PlacedNote& placed, const View& view,
                        MidiCollector& collector);
    // One expression lane (the Points element `points`, read as `lane`) as
    // MIDI events of the kind `expression` names; false when the bound on
    // repetition refused it.
    bool ExpressionLeaf(pugi::xml_node points, LaneRead& lane, const char* expression, int channel,
                        int controller, int key, const View& view, MidiCollector& collector,
                        int order);
    // The collected events as one MIDI item on `track`.
    void EmitMidi(int track, const View& view, MidiCollector& collector);

    // ---- Automation lanes (automation.cpp). ----
    // One Points lane without an expression: its points into the envelope of
    // the element its Target names.
    void PointsLeaf(pugi::xml_node points, LaneRead& lane, const View& view);

    // ---- Markers and scenes (markers.cpp). ----
    // The Marker children of a Markers element as markers and regions.
    void MarkersLeaf(pugi::xml_node list, const View& view);
    // The markers of a Markers element whose time reads, in document order.
    struct MarkerRead {
        double time;
        double duration;  // NaN where it has none
        const char* name;
        size_t nameLength;
        uint32_t color;
    };
    ReadCache<std::vector<MarkerRead>> markerReads;

    // ---- Audio clips, embedded media and warps (audio.cpp). ----
    // One Audio or Video element as one media item; `view` is in seconds.
    void AudioLeaf(pugi::xml_node node, int track, View view, double rate, bool preservePitch);
    // A Warps element: warped audio as items of constant rate, warped notes
    // moved through the warp map into `collector` (or an item of their own).
    void WarpsLeaf(pugi::xml_node node, int track, const View& view, MidiCollector* collector,
                   int depth);
    // One warp marker: where content time `contentTime` (in the content's
    // unit) lies on the timeline, in seconds.
    struct WarpMarker {
        double time;
        double contentTime;
    };
    // The content of a Warps element walked as MIDI and moved through the map
    // of its markers (sorted by time) into `collector`, or an item of its own
    // (warps.cpp). Inside the content of another such level, whose events it
    // goes into, the outermost of them moves its events.
    void WarpNotes(pugi::xml_node content, const std::vector<WarpMarker>& markers,
                   bool contentBeats, int track, const View& view, MidiCollector* collector,
                   int depth);
    // The file an embedded media entry was extracted to (or an earlier, equal
    // extraction); "" when there is none, with a counted warning the first time
    // for an entry (and for each reference to an entry that is missing).
    std::string EmbeddedMediaFile(const std::string& path);
    // Extracts the entry at `index` (named `entry`) into the media folder: the
    // file, or "" with a counted warning.
    std::string ExtractMediaEntry(const std::string& entry, int index);
    // Chooses the media folder once per conversion; false when none could be made.
    bool ChooseMediaDir();
    // After a failed extraction: removes the media folder when this import made it
    // and it is still empty (a later extraction chooses it anew).
    void DropEmptyMediaDir();
    // Inside warped notes: true, with a counted warning, for an element whose
    // content cannot be moved through the warp map.
    bool SkippedInWarpedContent(pugi::xml_node node);
    // What an Audio or Video element gives its item: the file found for it
    // ("" none) with the warning finding it counted (null none), read once
    // by ReadMedia, and its numbers.
    struct MediaRead {
        std::string file;
        WarningCounter warning;
        double duration = 0;
        bool hasChannel = false;
        double channel = 0;
    };
    void ReadMedia(pugi::xml_node node, MediaRead& media);
    ReadCache<MediaRead> mediaReads;
    // What a Warps element gives: its content's unit, its media element, its
    // other content and its readable warp markers (time, content time) as
    // read.
    struct WarpsRead {
        bool contentBeats = false;
        pugi::xml_node media;
        pugi::xml_node content;
        std::vector<std::pair<double, double>> warps;
    };
    ReadCache<WarpsRead> warpsReads;
    // The Point children of a clip's gain envelope, times as read.
    static void ReadGainEnvelope(pugi::xml_node envelope, std::vector<EnvPoint>& points);

    // ---- Project text (emit_project.cpp, emit_tracks.cpp, emit_fx.cpp). ----
    // One point of the tempo envelope.
    struct TempoPoint {
        double beat;  // quarter notes
        double bpm;
        int shape;  // 0 = ramps linearly to the next point, 1 = holds
        int sig;    // 0 = sets no signature, else SignatureCode
    };
    // The host's code of a time signature: denominator << 16 | numerator, in
    // 32 bits.
    static int SignatureCode(int numerator, int denominator);
    // One point per tempo segment with the signature points merged in (each
    // onto the first point within 1e-6 beats, else a point of its own),
    // stably sorted by beat.
    std::vector<TempoPoint> TempoEnvelopePoints() const;
    // The tempo envelope block; nothing when tempo and signature never change.
    void EmitTempo(RppSink& sink) const;
    // Every track block, in list order, with the folder markers from the depths.
    void EmitTracks(RppSink& sink) const;
    // One track block; `depthStep` is the next track's depth minus this one's.
    void EmitTrack(RppSink& sink, const Track& track, long long depthStep) const;
    // One item block with its source.
    void EmitItem(RppSink& sink, const Item& item) const;
    // The FX chain block `blockName` ("FXCHAIN", "MASTERFXLIST") with the
    // parameter envelopes whose index is known; nothing for an empty chain.
    void EmitFx(RppSink& sink, const char* blockName, const Track& track) const;
    // One envelope block; `name` is the text after '<'. Nothing without points.
    void EmitEnvelope(RppSink& sink, const std::string& name, const Envelope& envelope,
                      int defaultShape) const;

    // ---- State of one conversion (initial values as constructed). ----
    const ConvertOptions* options;  // the caller's, not owned
    ConvertReport* report;          // the caller's, not owned
    WarningTally warningCounts;     // warning text -> occurrences
    DawProjectContainer container;  // the open archive (closed for a bare project.xml)
    bool fromContainer = false;     // the project came from an archive
    std::string sourcePath;         // path of the imported file
    double timeOffset = 0;          // seconds, from "xTimeOffset"
    ProjectDocument document;       // the parsed project.xml
    // Whether the document lifts the plain note lists out of the text before
    // the parse; tests and the fuzzer turn it off to compare.
    bool liftNotes = true;
    // Track and Channel elements counted by CountStructure: what the track list
    // and its id maps are sized by.
    size_t trackElements = 0;
    size_t channelElements = 0;
    std::string application;  // the Application's name, without version
    bool fromBitwig = false;  // that name contains "Bitwig"
    TempoMap tempoMap{120.0};
    double baseBpm = 120;
    int sigNumerator = 4;
    int sigDenominator = 4;
    std::vector<SigPoint> sigPoints;  // sorted by beat
    std::string tempoId;
    std::string signatureId;
    bool arrangementInBeats = true;  // the arrangement's time unit is beats
    Track master;
    bool hasMaster = false;
    std::vector<Track> tracks;
    IdMap<int> trackIds;
    IdMap<int> channelIds;
    IdMap<ParamTarget> targets;
    std::vector<Marker> markers;
    // VCA track index -> the tracks routed to it, in routing order.
    std::map<int, std::vector<int>> vcaMembers;
    std::string mediaDir;         // the media folder once chosen
    bool mediaDirFailed = false;  // choosing the media folder failed
    bool mediaDirMade = false;    // this import made mediaDir (beside the archive)
    // mediaDir held open while it is chosen: every folder and file inside it is made from it.
    HeldFolder mediaFolder;
    // One folder of the last extraction's path inside the media folder, held open: the next entry
    // in the same folder makes none of the levels again.
    struct MediaLevel {
        std::string spelled;  // the piece as the entries spell it, ASCII-lowered
        std::string name;     // the name it has (another one when a file held the spelled one)
        bool made;            // the extraction that opened it made it
        HeldFolder folder;
    };
    std::vector<MediaLevel> mediaLevels;  // outermost first
    // Folder inside the media folder (the entries' spelling of its path, ASCII-lowered, ending in
    // '/') -> the name it was given in its parent when a file held its own name there, or "" when
    // no name could be given.
    std::unordered_map<std::string, std::string> mediaFolderNames;
    // Archive entry index -> the file extracted for it in this import, or ""
    // when its extraction failed (not tried again).
    std::unordered_map<int, std::string> extractedMedia;
    // Media-folder file (relative path, ASCII-lowered, so that names differing
    // only in case never share a file) -> the archive entry it holds in this
    // import.
    std::unordered_map<std::string, int, TextHasher> mediaTargets;
    // Per file name as the entry gives it: the lowest suffix ("-2", ...) not
    // yet known to be taken in this import.
    std::unordered_map<std::string, int, TextHasher> mediaNextSuffix;
    // Entry names (ASCII-lowered: the container ignores letter case) that the
    // archive does not hold: warned about once, not looked up again.
    std::unordered_set<std::string, TextHasher> missingMedia;
    // Largest media entry extracted, in bytes (besides the free space).
    int64_t mediaSizeCap = INT64_MAX;
    // The free-space query before each extraction, FreeDiskSpace when null
    // (tests put in a disk of their own).
    int64_t (*mediaFreeSpace)(const std::string& folder, int64_t* total) = nullptr;
    // Where the events of warped notes go while their content is walked; null
    // outside warped content.
    MidiCollector* warpedEvents = nullptr;
    // The level of warped notes whose content is being walked; null outside
    // warped notes.
    WarpLevel* warpLevel = nullptr;
    int itemCount = 0;  // items stored
    // Plug-in state files larger than this are not read, and the state bytes
    // one import reads in all (see kMaxStateFileSize and kMaxStateTotal; tests
    // lower them).
    uint64_t maxStateFileSize = kMaxStateFileSize;
    uint64_t maxStateTotal = kMaxStateTotal;
    uint64_t stateBytesRead = 0;  // taken from maxStateTotal so far
    // The state files read in this import, by "entry:" and the entry's index
    // or "file:" and the resolved path.
    std::unordered_map<std::string, StateFile, TextHasher> stateFiles;
    int stateFileReads = 0;  // entries and files read for stateFiles
    // The bounds on repetition (see SpendRepeated): the budgets they start
    // from (tests lower them), and what each kind may still take.
    long long repeatBudget = kRepeatBudgetBytes;
    long long sharedStateBudget = kSharedStateBudgetBytes;
    long long repeatLeft[kRepeatKinds] = {kRepeatBudgetBytes, kRepeatBudgetBytes,
                                          kSharedStateBudgetBytes};
    // The limit on what the import makes (see Hold): where it starts (tests
    // lower it) and what is left of it, -1 once it has refused a record.
    long long projectLimit = kMaxProjectBytes;
    long long projectLeft = kMaxProjectBytes;
    // The kinds of repetition that were cut, each warned about once.
    bool repeatCut[kRepeatKinds] = {};
    // Whether the walk is inside repeated content, and of which kind: the
    // outermost repetition names what is cut below it.
    bool repeating = false;
    Repeat repeatKind = Repeat::kLoopPasses;
    // Timeline elements walked outside repetition: a second use of one repeats
    // it. The arrangement is a tree, so only a reference leads to an element
    // again.
    std::unordered_set<pugi::xml_node_struct*> usedElements;
    // The clip gain envelopes applied to an item: their points as read, and
    // whether an item took them yet (each further item repeats them).
    struct GainEnvelopeRead {
        std::vector<EnvPoint> points;  // times as read
        bool used = false;
    };
    ReadCache<GainEnvelopeRead> gainEnvelopes;
    // Whether an external media file exists, per path: a file used by every
    // pass of a loop is looked up once.
    std::unordered_map<std::string, bool, TextHasher> externalMediaFound;
    // The elements being expanded for clip references on the current path of
    // the walk; a reference back into one of them is a cycle.
    std::unordered_set<pugi::xml_node_struct*> referencePath;
    // Inside warped notes: the Lanes and Clips elements looked through for a clip
    // of their own level, with the answer (timeline.cpp).
    std::unordered_map<pugi::xml_node_struct*, bool> clipLevelLists;
    // Emptied event lists of clips already converted, kept with their room
    // for the clips that follow (one per level of clips inside clips).
    std::vector<std::vector<MidiEvent>> spareEvents;
    // The points of the automation lane being read, before they join their
    // envelope at once; kept with its room from lane to lane.
    std::vector<EnvPoint> lanePoints;
};

}  // namespace dawp
