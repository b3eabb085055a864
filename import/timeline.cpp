// The timeline walk: lanes, clip lists, clips with their windows, fades,
// loops and references, down to the leaves that make items and MIDI events.
//
// The walk recurses once per level of lanes and twice per clip, bounded by
// kMaxDepth, so its stack stays small whatever the file nests. References and
// loops can multiply content without nesting it deeper: content the file
// states once converts in full, and what repetition adds to it pays for the
// bytes it writes and the records it replays from a fixed budget
// (Converter::SpendRepeated). Repetition reads nothing of the file again:
// each step takes what it needs of an element from a record read once (see
// Converter::ReadOnce).

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/number_text.h"
#include "import/converter.h"
#include "import/limits.h"

namespace dawp {

const char kLoopPassesCut[] =
    "Looped clips repeat their content too often to convert in full; the loop passes after "
    "that were skipped";
const char kReferencesCut[] =
    "Clips refer to the same content too often to convert in full; the further uses after "
    "that were skipped";

namespace {

const char kNestingTooDeep[] = "Timeline nesting too deep (circular clip references?)";
const char kUnknownTrack[] = "Lanes refer to an unknown track";
const char kClipSlots[] = "Clip launcher slots inside the arrangement were skipped";
const char kMissingContent[] = "A linked clip refers to missing content";
const char kLoopWithoutLength[] = "A looped clip without length was played only once";
const char kLoopCut[] =
    "A looped clip repeats more than 100000 times; the passes after that were skipped";
const char kMasterClips[] =
    "Clips on the master track were skipped (REAPER's master track cannot hold items)";
const char kNoTrackClips[] = "Some clips are not assigned to a track and were skipped";

constexpr double kEpsilon = 1e-9;

int IntFrom(double value) {
    value = std::trunc(value);
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

bool UnitIsBeats(int unit, bool def) { return unit < 0 ? def : unit == 1; }

// The walk inside repetition of `kind` for the scope's lifetime, when `enter`
// and it is not inside repetition already (then the outer kind stands).
class RepeatScope {
public:
    RepeatScope(Converter& converter, bool enter, Converter::Repeat kind)
        : converter_(converter),
          wasRepeating_(converter.repeating),
          wasKind_(converter.repeatKind) {
        if (enter && !converter.repeating) {
            converter.repeating = true;
            converter.repeatKind = kind;
        }
    }
    ~RepeatScope() {
        converter_.repeating = wasRepeating_;
        converter_.repeatKind = wasKind_;
    }
    RepeatScope(const RepeatScope&) = delete;
    RepeatScope& operator=(const RepeatScope&) = delete;

private:
    Converter& converter_;
    bool wasRepeating_;
    Converter::Repeat wasKind_;
};

}  // namespace

void ClipRead::Read(pugi::xml_node clip) {
    static const char* const kNames[] = {
        "time",          "duration",     "playStart",       "playStop", "loopStart",
        "loopEnd",       "fadeInTime",   "fadeOutTime",     "xGain",    "xFadeInShape",
        "xFadeOutShape", "fadeTimeUnit", "contentTimeUnit", "name",     "reference",
        "enable"};
    pugi::xml_attribute found[16];
    FindAttributes(clip, kNames, found);
    double* const numbers[] = {&time,      &duration,    &playStart,   &playStop,
                               &loopStart, &loopEnd,     &fadeInTime,  &fadeOutTime,
                               &gain,      &fadeInShape, &fadeOutShape};
    for (size_t i = 0; i < 11; ++i)
        if (!AttrNumber(found[i], *numbers[i])) *numbers[i] = kNone;
    const auto unit = [](pugi::xml_attribute a) {
        return a ? static_cast<int>(std::strcmp(a.value(), "seconds") != 0) : -1;
    };
    fadeUnit = unit(found[11]);
    contentUnit = unit(found[12]);
    name = found[13] ? found[13].value() : nullptr;
    reference = found[14] ? found[14].value() : nullptr;
    enabled = !found[15] || TextBool(found[15].value(), true);
    gainEnvelope = clip.child("xGainEnvelope");
    content = FirstTimelineChild(clip);
}

int AttrInt(pugi::xml_node node, const char* name, int def) {
    double value = 0;
    return AttrNumber(node, name, value) ? IntFrom(value) : def;
}

bool IsTimelineElement(pugi::xml_node node) {
    static const char* const kNames[] = {"Lanes",   "Clips",    "Notes",   "Points",
                                         "Audio",   "Video",    "Warps",   "Markers",
                                         "markers", "ClipSlot", "Timeline"};
    if (node.type() != pugi::node_element) return false;
    const char* name = node.name();
    for (const char* wanted : kNames)
        if (SameName(name, wanted)) return true;
    return false;
}

pugi::xml_node FirstTimelineChild(pugi::xml_node node) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (IsTimelineElement(child)) return child;
    return pugi::xml_node();
}

pugi::xml_node NextTimelineSibling(pugi::xml_node node) {
    for (pugi::xml_node next = node.next_sibling(); next; next = next.next_sibling())
        if (IsTimelineElement(next)) return next;
    return pugi::xml_node();
}

void Converter::SwitchUnit(pugi::xml_node element, View& view) const {
    pugi::xml_attribute unit = element.attribute("timeUnit");
    if (!unit) return;
    const bool beats = std::strcmp(unit.value(), "seconds") != 0;
    if (beats == view.beats) return;
    view.offset = beats ? tempoMap.ToBeats(view.offset) : tempoMap.ToSeconds(view.offset);
    view.beats = beats;
}

void Converter::BoundRepetition() {
    repeatLeft[int(Repeat::kLoopPasses)] = repeatBudget;
    repeatLeft[int(Repeat::kReferences)] = repeatBudget;
    repeatLeft[int(Repeat::kSharedState)] = sharedStateBudget;
}

bool Converter::SpendRepeated(long long cost, Repeat kind) {
    const size_t k = static_cast<size_t>(kind);
    if (cost < 0) cost = 0;
    if (cost <= repeatLeft[k]) {
        repeatLeft[k] -= cost;
        return true;
    }
    repeatLeft[k] = 0;
    static const char* const kCut[] = {kLoopPassesCut, kReferencesCut, nullptr};
    if (!repeatCut[k]) {
        repeatCut[k] = true;
        if (kCut[k]) Warn(kCut[k]);
    }
    return false;
}

const Converter::StepRead& Converter::ReadStep(pugi::xml_node node, StepRead& local) {
    return ReadOnce(stepReads, node, local, [&](StepRead& step) {
        static const char* const kNames[] = {"timeUnit", "track", "algorithm"};
        const char* values[3] = {};
        AttributeValues(node, kNames, values);
        step.hasUnit = values[0] != nullptr;
        step.unitBeats = step.hasUnit && std::strcmp(values[0], "seconds") != 0;
        if (values[1]) step.track = TrackFromId(values[1]);
        step.preservePitch = !values[2] || std::strcmp(values[2], "repitch") != 0;
        const char* name = node.name();
        const bool lanes = SameName(name, "Lanes");
        if (!lanes && !SameName(name, "Clips")) return;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (lanes ? IsTimelineElement(child) : SameName(child.name(), "Clip"))
                step.children.push_back(child);
        }
    });
}

void Converter::Walk(pugi::xml_node node, int track, View view, MidiCollector* collector,
                     int depth) {
    if (depth >= kMaxDepth) {
        Warn(kNestingTooDeep);
        return;
    }
    // Outside repetition, an element walked before is used again here; only a
    // reference leads back to one. Inside repetition each step of the walk
    // pays for the record it replays.
    const bool further = !repeating && !usedElements.insert(node.internal_object()).second;
    RepeatScope scope(*this, further, Repeat::kReferences);
    if (!SpendIfRepeated(kReplayBytes)) return;
    if (warpedEvents && SkippedInWarpedContent(node)) return;
    StepRead stepLocal;
    const StepRead& step = ReadStep(node, stepLocal);
    if (step.hasUnit && step.unitBeats != view.beats) {
        view.offset =
            step.unitBeats ? tempoMap.ToBeats(view.offset) : tempoMap.ToSeconds(view.offset);
        view.beats = step.unitBeats;
    }
    if (step.track == -2) {
        Warn(kUnknownTrack);
    } else if (step.track != -3) {
        track = step.track;
    }

    const char* name = node.name();
    if (SameName(name, "Lanes")) {
        for (const pugi::xml_node child : step.children)
            Walk(child, track, view, collector, depth + 1);
    } else if (SameName(name, "Clips")) {
        for (const pugi::xml_node clip : step.children)
            ProcessClip(clip, track, view, depth + 1, std::numeric_limits<double>::quiet_NaN());
    } else if (SameName(name, "Notes") || SameName(name, "Points")) {
        // Outside a clip a note list or lane is an item of its own.
        MidiCollector local;
        MidiCollector& events = collector ? *collector : local;
        if (SameName(name, "Notes")) {
            NotesLeaf(node, view, events);
        } else {
            LaneRead laneLocal;
            LaneRead& lane = ReadLane(node, laneLocal);
            if (lane.expression) {
                ExpressionLeaf(node, lane, lane.expression, lane.channel, lane.controller, lane.key,
                               view, events, kOrderChannelExpression);
            } else {
                PointsLeaf(node, lane, view);
            }
        }
        if (!collector && !local.events.empty()) EmitMidi(track, view, local);
    } else if (SameName(name, "Audio") || SameName(name, "Video")) {
        if (view.beats) {
            view.offset = tempoMap.ToSeconds(view.offset);
            view.beats = false;
        }
        AudioLeaf(node, track, view, 1.0, step.preservePitch);
    } else if (SameName(name, "Warps")) {
        WarpsLeaf(node, track, view, collector, depth);
    } else if (SameName(name, "Markers") || SameName(name, "markers")) {
        MarkersLeaf(node, view);
    } else if (SameName(name, "ClipSlot")) {
        Warn(kClipSlots);
    }
}

// Where a clip lies and what of its content it plays, read from its
// attributes: time and duration in the view's unit, play and loop bounds in
// the content unit, fades in the fade unit.
struct ClipBounds {
    bool contentBeats = true;  // the content's unit: true = beats
    bool fadeBeats = true;     // the fades' unit
    double viewStart = 0;      // the clip's start in the view's unit
    double contentStart = 0;   // the same position in the content unit
    // Timeline seconds; `end` is +infinity for a clip without length.
    double start = 0;
    double end = 0;
    double fadeIn = 0;  // in the fade unit until ConvertClipFades, then seconds
    double fadeOut = 0;
    double playStart = 0;
    double playStop = 0;
    bool hasPlayStop = false;
    double loopStart = 0;
    double loopEnd = 0;
    bool loops = false;  // a loop of positive length that ends after playStart
};

namespace {

// The clip's units, bounds, start and end. `length`, when not NaN, replaces
// the clip's duration. False for positions so far out that they overflow:
// they place the clip nowhere.
bool ReadClipWindow(const Converter& converter, const ClipRead& read, const View& view,
                    double length, ClipBounds& bounds) {
    bounds.contentBeats = UnitIsBeats(read.contentUnit, view.beats);
    bounds.fadeBeats = UnitIsBeats(read.fadeUnit, view.beats);

    double time = 0;
    ClipRead::Number(read.time, time);
    double duration = 0;
    bool hasDuration = ClipRead::Number(read.duration, duration);
    if (!std::isnan(length)) {
        duration = length;
        hasDuration = true;
    }
    ClipRead::Number(read.playStart, bounds.playStart);
    bounds.hasPlayStop = ClipRead::Number(read.playStop, bounds.playStop);
    bounds.loops = ClipRead::Number(read.loopStart, bounds.loopStart) &&
                   ClipRead::Number(read.loopEnd, bounds.loopEnd) &&
                   bounds.loopEnd > bounds.loopStart + kEpsilon &&
                   bounds.loopEnd > bounds.playStart;
    ClipRead::Number(read.fadeInTime, bounds.fadeIn);
    ClipRead::Number(read.fadeOutTime, bounds.fadeOut);
    // The start, in the view's unit and in the content unit.
    const TempoMap& tempo = converter.tempoMap;
    const double viewStart = view.offset + time;
    double contentStart = viewStart;
    if (bounds.contentBeats && !view.beats) contentStart = tempo.ToBeats(viewStart);
    if (!bounds.contentBeats && view.beats) contentStart = tempo.ToSeconds(viewStart);
    bounds.viewStart = viewStart;
    bounds.contentStart = contentStart;
    bounds.start = converter.SecondsOf(viewStart, view.beats);

    // The end: the duration, else the play range.
    bounds.end = std::numeric_limits<double>::infinity();
    if (hasDuration) {
        bounds.end = converter.SecondsOf(viewStart + duration, view.beats);
    } else if (bounds.hasPlayStop) {
        bounds.end = converter.SecondsOf(contentStart + bounds.playStop - bounds.playStart,
                                         bounds.contentBeats);
    }
    return !std::isnan(bounds.start) && !std::isnan(bounds.end);
}

// The fades as seconds. A negative fade-in starts the clip earlier by its
// length; a fade-out needs a clip that ends.
void ConvertClipFades(const TempoMap& tempo, ClipBounds& bounds) {
    const double start = bounds.start;
    const double end = bounds.end;
    if (bounds.fadeIn < 0) {
        const double newStart = bounds.fadeBeats
                                    ? tempo.ToSeconds(tempo.ToBeats(start) + bounds.fadeIn)
                                    : start + bounds.fadeIn;
        bounds.fadeIn = start - newStart;
        bounds.start = newStart;
    } else if (bounds.fadeBeats) {
        bounds.fadeIn = tempo.ToSeconds(tempo.ToBeats(start) + bounds.fadeIn) - start;
    }
    if (!(std::isfinite(end) && bounds.fadeOut > 0)) {
        bounds.fadeOut = 0;
    } else if (bounds.fadeBeats) {
        bounds.fadeOut = end - tempo.ToSeconds(tempo.ToBeats(end) - bounds.fadeOut);
    }
}

// The view inside the clip: its window cut by the enclosing clips', and the
// settings handed to the items below. False when nothing of the clip is left
// to see.
bool MakeClipView(const Converter& converter, const ClipRead& read, const ClipBounds& bounds,
                  const View& view, View& clipView) {
    clipView.beats = bounds.contentBeats;
    clipView.windowStart = bounds.start > view.windowStart ? bounds.start : view.windowStart;
    clipView.windowEnd = bounds.end < view.windowEnd ? bounds.end : view.windowEnd;
    if (!(clipView.windowEnd - clipView.windowStart > kEpsilon)) return false;
    // Where an enclosing clip cuts this one, its fade stands for this one's.
    const bool parentCutsStart = view.windowStart - kEpsilon > bounds.start;
    const bool parentCutsEnd = bounds.end > view.windowEnd + kEpsilon;
    clipView.fadeIn = parentCutsStart ? view.fadeIn : bounds.fadeIn;
    clipView.fadeOut = parentCutsEnd ? view.fadeOut : bounds.fadeOut;
    clipView.muted = view.muted || !read.enabled;
    clipView.name = read.name ? std::string_view(read.name) : view.name;
    double gain = 1;
    ClipRead::Number(read.gain, gain);
    clipView.gain = view.gain * gain;
    double shape = 0;
    clipView.fadeInShape =
        parentCutsStart || !ClipRead::Number(read.fadeInShape, shape) ? 0 : FadeShapeCode(shape);
    clipView.fadeOutShape =
        parentCutsEnd || !ClipRead::Number(read.fadeOutShape, shape) ? 0 : FadeShapeCode(shape);
    if (read.gainEnvelope) {
        clipView.gainEnvelope = read.gainEnvelope;
        clipView.gainEnvelopeStart = converter.SecondsOf(bounds.viewStart, view.beats);
    }
    return true;
}

// True when the walk of `node` reaches a clip without going through warped
// notes or another clip: one that would add its events to the same list as
// the clip around `node`. Beyond the depth the walk goes to it says true.
bool HoldsClipOfItsLevel(pugi::xml_node node, int depth,
                         std::unordered_map<pugi::xml_node_struct*, bool>& known) {
    if (depth >= kMaxDepth) return true;
    const bool clips = SameName(node.name(), "Clips");
    if (!clips && !SameName(node.name(), "Lanes")) return false;
    // Each list is looked through once per import: a looping clip plays the clips inside it
    // again at every pass, and a list shared by references is reached from each of them.
    const auto found = known.find(node.internal_object());
    if (found != known.end()) return found->second;
    bool holds = false;
    for (pugi::xml_node child = node.first_child(); child && !holds; child = child.next_sibling())
        holds = clips ? SameName(child.name(), "Clip")
                      : IsTimelineElement(child) && HoldsClipOfItsLevel(child, depth + 1, known);
    known.emplace(node.internal_object(), holds);
    return holds;
}

}  // namespace

void Converter::ProcessClip(pugi::xml_node clip, int track, const View& view, int depth,
                            double length) {
    // Inside repetition a clip pays for the record it replays.
    if (!SpendIfRepeated(kReplayBytes)) return;
    ClipRead local;
    ClipRead& read = ReadOnce(clipReads, clip, local, [&](ClipRead& record) { record.Read(clip); });
    ClipBounds bounds;
    if (!ReadClipWindow(*this, read, view, length, bounds)) return;
    ConvertClipFades(tempoMap, bounds);
    View clipView;
    if (!MakeClipView(*this, read, bounds, view, clipView)) return;
    pugi::xml_node_struct* referenced = nullptr;
    const pugi::xml_node content = ClipContent(read, referenced);
    if (!content) return;

    // Inside warped notes the events join the warped ones. A clip that holds
    // no clip of its own level adds them straight to the level's list, in the
    // order its own list would have had them: so Warps inside it add theirs
    // through the level too, and the notes under Warps and clips in turn are
    // copied once, not once at every clip. A clip holding one keeps its own
    // list, added to the level's after those of the clips inside it.
    if (warpedEvents && !HoldsClipOfItsLevel(content, 0, clipLevelLists)) {
        MidiCollector& level = *warpedEvents;
        const size_t before = level.events.size();
        const double minTime = level.minTime;
        const double maxTime = level.maxTime;
        if (bounds.loops) {
            WalkLoopPasses(content, track, clipView, bounds, depth, level);
        } else {
            WalkPlayRange(content, track, clipView, bounds, depth, level);
        }
        if (referenced) referencePath.erase(referenced);
        // The extent as adding the events with time 0 leaves it: content
        // time inside warped notes is no timeline time.
        level.minTime = minTime;
        level.maxTime = maxTime;
        if (level.events.size() > before) {
            if (0 < minTime) level.minTime = 0;
            if (0 > maxTime) level.maxTime = 0;
        }
        return;
    }

    // All notes and expressions under the clip, over all its passes, make at
    // most one MIDI item. Its list reuses the room of an earlier clip's:
    // growing a fresh one for every clip costs more than filling it.
    MidiCollector collector;
    if (!spareEvents.empty()) {
        collector.events.swap(spareEvents.back());
        spareEvents.pop_back();
    }
    if (bounds.loops) {
        WalkLoopPasses(content, track, clipView, bounds, depth, collector);
    } else {
        WalkPlayRange(content, track, clipView, bounds, depth, collector);
    }
    if (referenced) referencePath.erase(referenced);

    // The clip's MIDI item spans the clip's whole window. Inside warped notes
    // the events join the warped ones instead, after those of the clips it
    // holds.
    if (!collector.events.empty()) {
        if (warpedEvents) {
            for (const MidiEvent& e : collector.events)
                warpedEvents->Add(e.beat, 0, e.order, e.status, e.data1, e.data2, e.afterOwnNoteOn);
        } else {
            EmitMidi(track, clipView, collector);
        }
    }
    collector.events.clear();
    spareEvents.push_back(std::move(collector.events));
}

pugi::xml_node Converter::ClipContent(ClipRead& clip, pugi::xml_node_struct*& referenced) {
    if (clip.content) return clip.content;
    if (!clip.reference) return pugi::xml_node();
    if (!clip.resolved) {
        clip.referenced = document.ElementById(clip.reference);
        clip.resolved = true;
    }
    const pugi::xml_node content = clip.referenced;
    if (!content) {
        Warn(kMissingContent);
        return pugi::xml_node();
    }
    // A reference back into content that is being expanded on this path would
    // repeat it until the depth limit, and several such clips in one list
    // would multiply that work at every level.
    if (!referencePath.insert(content.internal_object()).second) {
        Warn(kNestingTooDeep);
        return pugi::xml_node();
    }
    referenced = content.internal_object();
    return content;
}

void Converter::WalkLoopPasses(pugi::xml_node content, int track, const View& clipView,
                               const ClipBounds& bounds, int depth, MidiCollector& collector) {
    // The first pass plays from playStart to loopEnd, each later one from
    // loopStart to loopEnd. Pass k is placed from its index, so that no
    // rounding error adds up over many passes, and the loop starts at the
    // first pass that can reach the window instead of stepping through the
    // passes before it.
    const bool contentBeats = bounds.contentBeats;
    const double contentStart = bounds.contentStart;
    const double firstLength = bounds.loopEnd - bounds.playStart;
    const double loopLength = bounds.loopEnd - bounds.loopStart;
    const auto passStart = [&](double k) {
        return k == 0 ? contentStart : contentStart + firstLength + (k - 1) * loopLength;
    };
    double first = 0;
    if (std::isfinite(clipView.windowStart)) {
        double windowStart = clipView.windowStart;
        if (contentBeats) windowStart = tempoMap.ToBeats(windowStart);
        // Passes 1..k end at or before the window's start; one is kept in hand
        // against rounding.
        const double k = std::floor((windowStart - contentStart - firstLength) / loopLength);
        if (k > 1) first = k;
    }
    double previous = 0;
    bool walkedOnce = false;  // the passes walked after the first repeat it
    for (int passes = 0; passes < kMaxLoopPasses; ++passes) {
        const double k = first + passes;
        const double passBegin = passStart(k);
        // Beyond the precision of the numbers the passes stop moving on: cut
        // like a loop with too many passes.
        if (passes > 0 && !(passBegin > previous)) break;
        previous = passBegin;
        // A pass after the first pays for the record it replays; what it
        // walks pays as it goes.
        if (passes > 0 &&
            !SpendRepeated(kReplayBytes, repeating ? repeatKind : Repeat::kLoopPasses))
            return;
        const double playedFrom = k == 0 ? bounds.playStart : bounds.loopStart;
        View pass = clipView;
        pass.offset = passBegin - playedFrom;
        const double passEnd = SecondsOf(passBegin + bounds.loopEnd - playedFrom, contentBeats);
        const double from = SecondsOf(passBegin, contentBeats);
        pass.windowStart = from > clipView.windowStart ? from : clipView.windowStart;
        pass.windowEnd = passEnd < clipView.windowEnd ? passEnd : clipView.windowEnd;
        if (pass.windowEnd - pass.windowStart > kEpsilon) {
            if (!(std::fabs(pass.windowStart - clipView.windowStart) <= kEpsilon)) pass.fadeIn = 0;
            if (!(std::fabs(pass.windowEnd - clipView.windowEnd) <= kEpsilon)) pass.fadeOut = 0;
            RepeatScope scope(*this, walkedOnce, Repeat::kLoopPasses);
            walkedOnce = true;
            Walk(content, track, pass, &collector, depth + 1);
        }
        if (passEnd >= clipView.windowEnd - kEpsilon) return;
        if (!std::isfinite(clipView.windowEnd)) {
            Warn(kLoopWithoutLength);
            return;
        }
    }
    Warn(kLoopCut);
}

void Converter::WalkPlayRange(pugi::xml_node content, int track, const View& clipView,
                              const ClipBounds& bounds, int depth, MidiCollector& collector) {
    // One pass from playStart, stopped at playStop.
    View pass = clipView;
    pass.offset = bounds.contentStart - bounds.playStart;
    if (bounds.hasPlayStop) {
        const double stop = SecondsOf(bounds.contentStart + bounds.playStop - bounds.playStart,
                                      bounds.contentBeats);
        if (stop < pass.windowEnd) {
            pass.windowEnd = stop;
            pass.fadeOut = 0;
        }
    }
    if (pass.windowEnd - pass.windowStart > kEpsilon)
        Walk(content, track, pass, &collector, depth + 1);
}

void Converter::AddItem(int track, Item item) {
    if (track == -1) {
        Warn(kMasterClips);
        return;
    }
    if (track < 0 || static_cast<size_t>(track) >= tracks.size()) {
        Warn(kNoTrackClips);
        return;
    }
    if (!(item.length > kEpsilon)) return;
    if (warpedEvents) {
        // Content time inside warped notes is no timeline time.
        Warn(kWarpedContentSkipped);
        return;
    }
    // Inside repetition an item pays for its block with its name and file, and
    // the track's list of items for its growth; its events paid as they were
    // collected, its gain envelope before it was built (AudioLeaf).
    if (!SpendIfRepeated(kItemBytes + static_cast<long long>(item.name.size() + item.file.size())))
        return;
    // Its events paid for the limit on what the import holds as they were
    // collected; its block, names and gain envelope pay here. A MIDI item
    // whose events the limit let through is kept, though its block finds the
    // limit reached: they are the last of the project that it takes.
    if (!Hold(ItemHoldBytes(item)) && item.midiLines.empty()) return;
    std::vector<Item>& items = tracks[static_cast<size_t>(track)].items;
    const size_t room = items.capacity();
    items.push_back(std::move(item));
    SpendGrowth(items, room);
    HoldGrowth(items, room);
    ++itemCount;
}

}  // namespace dawp
