// The timeline walk: lanes, clip lists, clips with their windows, fades,
// loops and references, down to the leaves that make items and MIDI events.
//
// The walk recurses once per level of lanes and twice per clip, bounded by
// kMaxDepth, so its stack stays small whatever the file nests. References and
// loops can multiply content without nesting it deeper: content the file
// states once converts in full, and what repetition adds to it pays for the
// bytes it writes and reads from a fixed budget (Converter::SpendRepeated).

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
const char kRampSamplingCut[] =
    "Automation ramps span too long to sample in full; the ramp steps after that were skipped";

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

// The attributes of a Clip, found in one pass over them. A clip is read
// again for every loop pass and reference around it, and looking each name
// up on its own compares it with every attribute of the clip.
struct ClipAttributes {
    explicit ClipAttributes(pugi::xml_node clip) {
        for (pugi::xml_attribute a = clip.first_attribute(); a; a = a.next_attribute()) {
            const char* n = a.name();
            pugi::xml_attribute* slot = nullptr;
            switch (n[0]) {
                case 't':
                    slot = SameName(n, "time") ? &time : nullptr;
                    break;
                case 'd':
                    slot = SameName(n, "duration") ? &duration : nullptr;
                    break;
                case 'p':
                    slot = SameName(n, "playStart")  ? &playStart
                           : SameName(n, "playStop") ? &playStop
                                                     : nullptr;
                    break;
                case 'l':
                    slot = SameName(n, "loopStart") ? &loopStart
                           : SameName(n, "loopEnd") ? &loopEnd
                                                    : nullptr;
                    break;
                case 'f':
                    slot = SameName(n, "fadeInTime")     ? &fadeInTime
                           : SameName(n, "fadeOutTime")  ? &fadeOutTime
                           : SameName(n, "fadeTimeUnit") ? &fadeTimeUnit
                                                         : nullptr;
                    break;
                case 'c':
                    slot = SameName(n, "contentTimeUnit") ? &contentTimeUnit : nullptr;
                    break;
                case 'n':
                    slot = SameName(n, "name") ? &name : nullptr;
                    break;
                case 'r':
                    slot = SameName(n, "reference") ? &reference : nullptr;
                    break;
                case 'x':
                    slot = SameName(n, "xGain")           ? &xGain
                           : SameName(n, "xFadeInShape")  ? &xFadeInShape
                           : SameName(n, "xFadeOutShape") ? &xFadeOutShape
                                                          : nullptr;
                    break;
                default:
                    break;
            }
            // Like a lookup by name, the first of repeated attributes counts.
            if (slot && !*slot) *slot = a;
        }
    }
    pugi::xml_attribute time, duration, playStart, playStop, loopStart, loopEnd, fadeInTime,
        fadeOutTime, fadeTimeUnit, contentTimeUnit, name, reference, xGain, xFadeInShape,
        xFadeOutShape;
};

int IntFrom(double value) {
    value = std::trunc(value);
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

bool UnitIsBeats(pugi::xml_attribute attr, bool def) {
    return attr ? std::strcmp(attr.value(), "seconds") != 0 : def;
}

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

pugi::xml_node ChildCounted(pugi::xml_node node, const char* name, long long& passed) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        ++passed;
        if (SameName(child.name(), name)) return child;
    }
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

void Converter::BoundRepetition() { repeatLeft = repeatBudget; }

bool Converter::SpendRepeated(long long cost, Repeat kind) {
    if (cost < 0) cost = 0;
    if (cost <= repeatLeft) {
        repeatLeft -= cost;
        return true;
    }
    repeatLeft = 0;
    static const char* const kCut[] = {kLoopPassesCut, kReferencesCut, kRampSamplingCut, nullptr};
    const size_t k = static_cast<size_t>(kind);
    if (!repeatCut[k]) {
        repeatCut[k] = true;
        if (kCut[k]) Warn(kCut[k]);
    }
    return false;
}

bool Converter::SpendRead(pugi::xml_node element, long long cost, Repeat kind) {
    // Measuring the tag reads it: once nothing is left, the step is refused
    // before that.
    if (repeatLeft <= 0) return SpendRepeated(cost + kNodeReadBytes, kind);
    return SpendRepeated(cost + ReadCost(TagBytes(element)), kind);
}

size_t Converter::TagBytes(pugi::xml_node element) {
    size_t bytes = 3 + std::strlen(element.name());
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        bytes += 4 + std::strlen(a.name()) + std::strlen(a.value());
    return bytes;
}

void Converter::Walk(pugi::xml_node node, int track, View view, MidiCollector* collector,
                     int depth) {
    if (depth >= kMaxDepth) {
        Warn(kNestingTooDeep);
        return;
    }
    // Outside repetition, an element walked before is used again here; only a
    // reference leads back to one. Inside repetition each step of the walk
    // pays for what it reads, as a clip and a loop pass do: the element's
    // start tag (its unit, its track id, hashed to find the track) and the
    // view it was handed (with the name copied in it), so that repeated
    // content that writes nothing still counts.
    const bool further = !repeating && !usedElements.insert(node.internal_object()).second;
    RepeatScope scope(*this, further, Repeat::kReferences);
    if (repeating && !SpendRead(node, kViewBytes + ReadCost(view.name.size()), repeatKind)) return;
    if (warpedEvents && SkippedInWarpedContent(node)) return;
    SwitchUnit(node, view);
    if (pugi::xml_attribute trackId = node.attribute("track")) {
        const int found = TrackFromId(trackId.value());
        if (found == -2) {
            Warn(kUnknownTrack);
        } else {
            track = found;
        }
    }

    const char* name = node.name();
    // Inside repetition each child the lists pass over pays, children that
    // produce nothing included.
    if (SameName(name, "Lanes")) {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (!SpendIfRepeated(kNodeReadBytes)) return;
            if (IsTimelineElement(child)) Walk(child, track, view, collector, depth + 1);
        }
    } else if (SameName(name, "Clips")) {
        for (pugi::xml_node clip = node.first_child(); clip; clip = clip.next_sibling()) {
            if (!SpendIfRepeated(kNodeReadBytes)) return;
            if (SameName(clip.name(), "Clip"))
                ProcessClip(clip, track, view, depth + 1, std::numeric_limits<double>::quiet_NaN());
        }
    } else if (SameName(name, "Notes") || SameName(name, "Points")) {
        // Outside a clip a note list or lane is an item of its own.
        MidiCollector local;
        MidiCollector& events = collector ? *collector : local;
        if (SameName(name, "Notes")) {
            NotesLeaf(node, view, events);
        } else {
            long long passed = 0;
            const pugi::xml_node target = ChildCounted(node, "Target", passed);
            // What the lane names (a parameter id to hash, an expression to
            // copy and compare) lies in its target's tag.
            if (!SpendIfRepeatedRead(target, passed * kNodeReadBytes)) return;
            if (pugi::xml_attribute expression = target.attribute("expression")) {
                ExpressionLeaf(node, expression.value(), AttrInt(target, "channel", 0),
                               AttrInt(target, "controller", 0), AttrInt(target, "key", 0), view,
                               events, kOrderChannelExpression);
            } else {
                PointsLeaf(node, view);
            }
        }
        if (!collector && !local.events.empty()) EmitMidi(track, view, local);
    } else if (SameName(name, "Audio") || SameName(name, "Video")) {
        if (view.beats) {
            view.offset = tempoMap.ToSeconds(view.offset);
            view.beats = false;
        }
        const bool preservePitch = std::strcmp(node.attribute("algorithm").value(), "repitch") != 0;
        AudioLeaf(node, track, view, 1.0, preservePitch);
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
bool ReadClipWindow(const Converter& converter, const ClipAttributes& attributes, const View& view,
                    double length, ClipBounds& bounds) {
    bounds.contentBeats = UnitIsBeats(attributes.contentTimeUnit, view.beats);
    bounds.fadeBeats = UnitIsBeats(attributes.fadeTimeUnit, view.beats);

    double time = 0;
    AttrNumber(attributes.time, time);
    double duration = 0;
    bool hasDuration = AttrNumber(attributes.duration, duration);
    if (!std::isnan(length)) {
        duration = length;
        hasDuration = true;
    }
    AttrNumber(attributes.playStart, bounds.playStart);
    bounds.hasPlayStop = AttrNumber(attributes.playStop, bounds.playStop);
    bounds.loops = AttrNumber(attributes.loopStart, bounds.loopStart) &&
                   AttrNumber(attributes.loopEnd, bounds.loopEnd) &&
                   bounds.loopEnd > bounds.loopStart + kEpsilon &&
                   bounds.loopEnd > bounds.playStart;
    AttrNumber(attributes.fadeInTime, bounds.fadeIn);
    AttrNumber(attributes.fadeOutTime, bounds.fadeOut);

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
bool MakeClipView(const Converter& converter, pugi::xml_node clip, const ClipAttributes& attributes,
                  const ClipBounds& bounds, const View& view, View& clipView) {
    clipView.beats = bounds.contentBeats;
    clipView.windowStart = bounds.start > view.windowStart ? bounds.start : view.windowStart;
    clipView.windowEnd = bounds.end < view.windowEnd ? bounds.end : view.windowEnd;
    if (!(clipView.windowEnd - clipView.windowStart > kEpsilon)) return false;
    // Where an enclosing clip cuts this one, its fade stands for this one's.
    const bool parentCutsStart = view.windowStart - kEpsilon > bounds.start;
    const bool parentCutsEnd = bounds.end > view.windowEnd + kEpsilon;
    clipView.fadeIn = parentCutsStart ? view.fadeIn : bounds.fadeIn;
    clipView.fadeOut = parentCutsEnd ? view.fadeOut : bounds.fadeOut;
    clipView.muted = view.muted || !AttrBool(clip, "enable", true);
    clipView.name = attributes.name ? attributes.name.value() : view.name;
    double gain = 1;
    AttrNumber(attributes.xGain, gain);
    clipView.gain = view.gain * gain;
    double shape = 0;
    clipView.fadeInShape =
        parentCutsStart || !AttrNumber(attributes.xFadeInShape, shape) ? 0 : FadeShapeCode(shape);
    clipView.fadeOutShape =
        parentCutsEnd || !AttrNumber(attributes.xFadeOutShape, shape) ? 0 : FadeShapeCode(shape);
    if (pugi::xml_node envelope = clip.child("xGainEnvelope")) {
        clipView.gainEnvelope = envelope;
        clipView.gainEnvelopeStart = converter.SecondsOf(bounds.viewStart, view.beats);
    }
    return true;
}

}  // namespace

void Converter::ProcessClip(pugi::xml_node clip, int track, const View& view, int depth,
                            double length) {
    // Inside repetition a clip pays for what it reads: its start tag (window,
    // fades, name, the id it refers to), its children, passed over for its
    // gain envelope and its content, and the view it makes, with the name
    // copied into it.
    if (repeating) {
        long long children = 0;
        if (repeatLeft > 0)
            for (pugi::xml_node child = clip.first_child(); child; child = child.next_sibling())
                children += kNodeReadBytes;
        if (!SpendRead(clip, children + kViewBytes + ReadCost(view.name.size()), repeatKind))
            return;
    }
    const ClipAttributes attributes(clip);
    ClipBounds bounds;
    if (!ReadClipWindow(*this, attributes, view, length, bounds)) return;
    ConvertClipFades(tempoMap, bounds);
    View clipView;
    if (!MakeClipView(*this, clip, attributes, bounds, view, clipView)) return;
    pugi::xml_node_struct* referenced = nullptr;
    const pugi::xml_node content = ClipContent(clip, attributes.reference, referenced);
    if (!content) return;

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
    // the events join the warped ones instead.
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

pugi::xml_node Converter::ClipContent(pugi::xml_node clip, pugi::xml_attribute reference,
                                      pugi::xml_node_struct*& referenced) {
    if (pugi::xml_node own = FirstTimelineChild(clip)) return own;
    if (!reference) return pugi::xml_node();
    const pugi::xml_node content = document.ElementById(reference.value());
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
        // A pass after the first pays for its view, with the name copied in it;
        // what it walks pays as it goes.
        if (passes > 0 && !SpendRepeated(kViewBytes + ReadCost(clipView.name.size()),
                                         repeating ? repeatKind : Repeat::kLoopPasses))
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
