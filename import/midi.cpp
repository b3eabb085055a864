// Notes and MIDI expressions: the leaves of the timeline walk that collect
// MIDI events, and the MIDI item made of one collector's events.
//
// Events are collected in beats and written as ticks of 960 per quarter note
// from the item's start. Every number read from the file is checked as a
// double before it becomes an integer or a tick.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "import/converter.h"

namespace dawp {

namespace {

constexpr double kEpsilon = 1e-9;
constexpr double kTicksPerBeat = 960;
// Ramps are sampled every 1/32 beat.
constexpr double kRampStep = 0.03125;
// Ticks at or beyond this are not written: an event there lies trillions of
// years into the song, and its tick must still fit the signed 64-bit delta
// the host reads.
constexpr double kTickLimit = 4611686018427387904.0;  // 2^62

// RoundLimited for values outside lo - 1 .. hi + 1 and NaN.
int RoundLimitedFar(double value, int lo, int hi) {
    value = std::round(value);
    if (!(value >= lo)) return lo;
    if (value > hi) return hi;
    return static_cast<int>(value);
}

// Rounds to the nearest integer, halves away from zero, and limits the result
// to lo..hi; a NaN gives lo. The value is checked as a double, before the
// conversion.
inline int RoundLimited(double value, int lo, int hi) {
    if (!(value > lo - 1 && value < hi + 1)) return RoundLimitedFar(value, lo, hi);
    // std::round without the library call, for the values that can land in
    // range: the truncation fits an int, and the fraction it leaves is exact.
    int n = static_cast<int>(value);
    const double fraction = value - n;
    if (fraction >= 0.5) ++n;
    if (fraction <= -0.5) --n;
    return n < lo ? lo : n > hi ? hi : n;
}

// Truncates toward zero and limits to lo..hi, checked as a double.
int TruncLimited(double value, int lo, int hi) {
    value = std::trunc(value);
    if (!(value >= lo)) return lo;
    if (value > hi) return hi;
    return static_cast<int>(value);
}

std::string PerNoteWarning(const std::string& expression) {
    return "Per-note " + expression +
           " expressions are not converted (REAPER has no per-note expressions; "
           "per-note pressure becomes polyphonic aftertouch)";
}

}  // namespace

size_t MidiLines::LineTo(size_t i, char* line) const {
    static const char kHeader[] = "HASDATA 1 960 QN";
    if (i == 0) {
        std::memcpy(line, kHeader, sizeof kHeader - 1);
        return sizeof kHeader - 1;
    }
    static const char kHex[] = "0123456789abcdef";
    const Event& event = events_[i - 1];
    const long long delta = i == 1 ? event.tick : event.tick - events_[i - 2].tick;
    char* out = line;
    *out++ = 'E';
    *out++ = ' ';
    out = std::to_chars(out, line + kLineMax, delta).ptr;
    for (const unsigned char byte : {event.status, event.data1, event.data2}) {
        *out++ = ' ';
        *out++ = kHex[byte >> 4];
        *out++ = kHex[byte & 15];
    }
    return static_cast<size_t>(out - line);
}

void MidiLines::Order() {
    // Notes that do not overlap arrive in this order already; checking that
    // costs less than the sort and its buffer.
    const auto before = [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
    };
    if (!std::is_sorted(events_.begin(), events_.end(), before))
        std::stable_sort(events_.begin(), events_.end(), before);
}

void Converter::NotesLeaf(pugi::xml_node notes, const View& view, MidiCollector& collector) {
    NoteCursor note = document.Notes(notes);
    while (note.Next()) {
        // A note writes two lines, its on and its off: inside repetition it
        // pays for them and for what reading it costs (see kNoteBytes).
        if (repeating && !SpendRepeated(RepeatedNoteCost(note), repeatKind)) return;
        PlacedNote placed;
        const size_t room = collector.events.capacity();
        if (!AddNote(note.Numbers(), view, collector, placed)) continue;
        // The list of events pays as well for the copy it makes of itself when
        // it grows.
        if (!SpendGrowth(collector.events, room)) return;

        // Most notes have no children at all (a lifted one has no element).
        const pugi::xml_node element = note.Element();
        if (!element || !element.first_child()) continue;
        // The children passed over on the way to its lanes pay inside
        // repetition.
        long long passed = kNodeReadBytes;
        pugi::xml_node lanes = element.first_child();
        for (; lanes && !IsTimelineElement(lanes); lanes = lanes.next_sibling())
            passed += kNodeReadBytes;
        if (!SpendIfRepeated(passed)) return;
        if (lanes)
            NoteExpressions(lanes, placed.channel, placed.key, placed.time, placed.on, placed.off,
                            view, collector);
    }
    // The children after the last note.
    if (repeating) SpendRepeated(note.TakePassed() * kNodeReadBytes, repeatKind);
}

long long Converter::RepeatedNoteCost(NoteCursor& note) {
    long long cost = kNoteBytes + note.TakePassed() * kNodeReadBytes;
    const pugi::xml_node element = note.Element();
    if (element && repeatLeft > 0) {
        const size_t tag = TagBytes(element);
        if (tag > kPlainNoteTagBytes) cost += ReadCost(tag - kPlainNoteTagBytes);
    }
    return cost;
}

void NoteFrom(const double (&value)[kNoteAttributes], NoteNumbers& note) {
    // A number that was read is finite; NaN stands for one that was not.
    const auto read = [&value](NoteAttribute a) { return !std::isnan(value[a]); };
    note.time = value[kNoteTime];
    note.duration = value[kNoteDuration];
    const double key = std::trunc(value[kNoteKey]);
    note.key = key >= 0 && key <= 127 ? static_cast<int>(key) : -1;
    note.channel = static_cast<unsigned char>(
        TruncLimited(read(kNoteChannel) ? value[kNoteChannel] : 0, 0, 15));
    note.onVelocity = static_cast<unsigned char>(
        RoundLimited(read(kNoteVelocity) ? value[kNoteVelocity] * 127 : 101.6, 1, 127));
    note.offVelocity = static_cast<unsigned char>(
        RoundLimited(read(kNoteRelease) ? value[kNoteRelease] * 127 : 63.5, 0, 127));
}

bool Converter::AddNote(const NoteNumbers& note, const View& view, MidiCollector& collector,
                        PlacedNote& placed) {
    // Without a time, a duration and a key there is no note (NaN: not read).
    if (std::isnan(note.time) || std::isnan(note.duration) || note.key < 0) return false;
    const double time = note.time;
    const double duration = note.duration;

    // On and off in timeline seconds; a note must start inside the window.
    const double onPosition = view.offset + time;
    const double on = SecondsOf(onPosition, view.beats);
    if (!std::isfinite(on)) return false;
    if (on < view.windowStart - kEpsilon || on >= view.windowEnd - kEpsilon) return false;
    const double uncutOff = SecondsOf(onPosition + duration, view.beats);
    const double off = uncutOff > view.windowEnd ? view.windowEnd : uncutOff;
    if (!std::isfinite(off)) return false;

    // Beats: exact from the file where the view is in beats and the note
    // was not cut.
    const double onBeat = view.beats ? onPosition : tempoMap.ToBeats(on);
    const double offBeat =
        view.beats && off >= uncutOff - kEpsilon ? onPosition + duration : tempoMap.ToBeats(off);

    const int channel = note.channel;
    const int key = note.key;
    const int onVelocity = note.onVelocity;
    const int offVelocity = note.offVelocity;

    if (!Hold(2 * kEventTextBytes)) return false;
    collector.Add(onBeat, on, kOrderNoteOn, static_cast<unsigned char>(0x90 + channel),
                  static_cast<unsigned char>(key), static_cast<unsigned char>(onVelocity));
    collector.Add(offBeat > onBeat ? offBeat : onBeat, off, kOrderNoteOff,
                  static_cast<unsigned char>(0x80 + channel), static_cast<unsigned char>(key),
                  static_cast<unsigned char>(offVelocity), true);
    placed = PlacedNote{channel, key, time, on, off};
    return true;
}

void Converter::NoteExpressions(pugi::xml_node node, int channel, int key, double noteTime,
                                double noteOn, double noteOff, const View& view,
                                MidiCollector& collector) {
    // False when the bound on repetition refused it.
    const auto lane = [&](pugi::xml_node points) {
        long long passed = 0;
        const pugi::xml_node target = ChildCounted(points, "Target", passed);
        // Inside repetition the lane pays for its tag, the children passed over
        // to its target, the target's tag, with the expression copied from it,
        // and the view it makes.
        if (repeating &&
            !(SpendRead(points, passed * kNodeReadBytes + kViewBytes + ReadCost(view.name.size()),
                        repeatKind) &&
              SpendRead(target, 0, repeatKind)))
            return false;
        const std::string expression = target.attribute("expression").value();
        if (expression != "pressure" && expression != "polyPressure") {
            Warn(PerNoteWarning(expression));
            return true;
        }
        // The lane's times count from the note's start; its window is the note.
        View noteView = view;
        noteView.offset = noteTime + view.offset;
        SwitchUnit(points, noteView);
        if (noteOn > noteView.windowStart) noteView.windowStart = noteOn;
        if (noteOff < noteView.windowEnd) noteView.windowEnd = noteOff;
        ExpressionLeaf(points, "polyPressure", channel, 0, key, noteView, collector,
                       kOrderNotePressure);
        return true;
    };

    if (!IsElementNamed(node, "Lanes")) {
        if (IsElementNamed(node, "Points")) lane(node);
        return;
    }
    // Lanes inside lanes, in document order, without recursion: a file can
    // nest them far deeper than a thread's stack would allow. Every child is
    // looked at, and inside repetition pays for it: only lanes and point
    // lists lead anywhere.
    pugi::xml_node current = node.first_child();
    while (current) {
        if (!SpendIfRepeated(kNodeReadBytes)) return;
        if (IsElementNamed(current, "Lanes")) {
            if (pugi::xml_node inner = current.first_child()) {
                current = inner;
                continue;
            }
        } else if (IsElementNamed(current, "Points")) {
            if (!lane(current)) return;
        }
        pugi::xml_node next;
        while (current != node && !(next = current.next_sibling())) current = current.parent();
        if (current == node) break;
        current = next;
    }
}

void Converter::ExpressionLeaf(pugi::xml_node points, const std::string& expression, int channel,
                               int controller, int key, const View& view, MidiCollector& collector,
                               int order) {
    // 1. The event type.
    channel = std::min(std::max(channel, 0), 15);
    unsigned char status = 0;
    int largest = 127;
    if (expression == "channelController") {
        status = 0xB0;
    } else if (expression == "pitchBend") {
        status = 0xE0;
        largest = 16383;
    } else if (expression == "channelPressure") {
        status = 0xD0;
    } else if (expression == "polyPressure") {
        status = 0xA0;
    } else if (expression == "programChange") {
        status = 0xC0;
    } else {
        Warn("Note expression automation (" + expression + ") is not converted");
        return;
    }
    // 2. A controller or key that MIDI cannot carry skips the lane.
    if (controller < 0 || controller > 127 || key < 0 || key > 127) return;

    // 3. The points.
    struct ExpressionPoint {
        double beat;
        double time;
        double value;
        bool linear;
    };
    std::vector<ExpressionPoint> list;
    double smallest = 0;
    double biggest = 0;
    for (pugi::xml_node point = points.first_child(); point; point = point.next_sibling()) {
        // Inside repetition a point pays for its line and its tag, any other
        // child for being passed over.
        if (repeating &&
            !(point.type() == pugi::node_element ? SpendRead(point, kEventBytes, repeatKind)
                                                 : SpendRepeated(kNodeReadBytes, repeatKind)))
            return;
        if (point.type() != pugi::node_element) continue;
        LanePoint read;
        if (!ReadLanePoint(point, read)) continue;
        const double time = read.time;
        const double value = read.value;
        ExpressionPoint p;
        if (view.beats) {
            p.beat = view.offset + time;
            p.time = tempoMap.ToSeconds(p.beat);
        } else {
            p.time = view.offset + time;
            p.beat = tempoMap.ToBeats(p.time);
        }
        // A position that overflows lies nowhere on the timeline.
        if (!std::isfinite(p.beat) || !std::isfinite(p.time)) continue;
        p.value = value;
        p.linear = read.linear;
        smallest = std::min(smallest, value);
        biggest = std::max(biggest, value);
        list.push_back(p);
    }

    // 4. In order of position.
    if (list.empty()) return;
    std::stable_sort(
        list.begin(), list.end(),
        [](const ExpressionPoint& a, const ExpressionPoint& b) { return a.beat < b.beat; });

    // 5. The scaling of the whole lane.
    const bool percent = std::strcmp(points.attribute("unit").value(), "percent") == 0;
    const bool bipolar = status == 0xE0 && smallest < -kEpsilon;
    const bool raw = !bipolar && biggest > 1.000000001 && !percent;

    // 6. One value at one position; a value equal to the last one sent adds
    //    nothing.
    //    Inside repetition, and once it has paid for ramp steps outside it
    //    (`sampled`), the list of events pays as well for the copy it makes
    //    of itself when it grows (false when that cannot be paid inside
    //    repetition): one lane can add millions of events.
    const unsigned char statusByte = static_cast<unsigned char>(status + channel);
    const Repeat rampKind = repeating ? repeatKind : Repeat::kRampSampling;
    size_t room = collector.events.capacity();
    bool sampled = false;
    int last = -1;
    const auto send = [&](double beat, double second, double v) {
        if (second < view.windowStart - kEpsilon || second >= view.windowEnd - kEpsilon)
            return true;
        if (percent) v /= 100;
        if (bipolar) v = (v + 1) / 2;
        const int n = RoundLimited(raw ? v : v * largest, 0, largest);
        if (n == last) return true;
        last = n;
        unsigned char data1 = 0;
        unsigned char data2 = 0;
        switch (status) {
            case 0xB0:
                data1 = static_cast<unsigned char>(controller);
                data2 = static_cast<unsigned char>(n);
                break;
            case 0xE0:
                data1 = static_cast<unsigned char>(n & 0x7F);
                data2 = static_cast<unsigned char>(n >> 7);
                break;
            case 0xA0:
                data1 = static_cast<unsigned char>(key);
                data2 = static_cast<unsigned char>(n);
                break;
            default:  // channel pressure, program change
                data1 = static_cast<unsigned char>(n);
                break;
        }
        if (!Hold(kEventTextBytes)) return false;
        collector.Add(beat, second, order, statusByte, data1, data2);
        const size_t capacity = collector.events.capacity();
        if (capacity == room) return true;
        const size_t copied = (capacity - room) * sizeof(MidiEvent);
        room = capacity;
        if (!(repeating || sampled)) return true;
        // Outside repetition a refusal ends only the paid steps, which the
        // spent bound refuses from now on: the points are the file's.
        return SpendRepeated(static_cast<long long>(copied), rampKind) || !repeating;
    };
    const auto between = [](const ExpressionPoint& a, const ExpressionPoint& b, double beat) {
        return a.value + (b.value - a.value) * (beat - a.beat) / (b.beat - a.beat);
    };

    // 7. The value in force where the window starts, when the lane began
    //    before it.
    const double windowStartBeat = tempoMap.ToBeats(view.windowStart);
    const double windowEndBeat = tempoMap.ToBeats(view.windowEnd);
    if (std::isfinite(view.windowStart) && list.front().time < view.windowStart - kEpsilon) {
        double value = list.front().value;
        if (list.size() > 1) {
            const auto k = std::upper_bound(
                list.begin() + 1, list.end(), windowStartBeat,
                [](double beat, const ExpressionPoint& p) { return beat < p.beat; });
            if (k == list.end()) {
                value = list.back().value;
            } else {
                const ExpressionPoint& before = *(k - 1);
                value = before.linear && before.beat < k->beat
                            ? between(before, *k, windowStartBeat)
                            : before.value;
            }
        }
        if (!send(windowStartBeat, view.windowStart, value)) return;
    }

    // 8. The points, and between a linear point and the next the ramp sampled
    //    every 1/32 beat. Only the part of a ramp that overlaps the window is
    //    sampled, each step is placed from its index, and the ramp stops where
    //    the beats can no longer grow by a step. The steps of a ramp beyond
    //    kFreeRampSteps (all of them inside repetition) pay for their lines,
    //    written or not; a ramp they cannot pay for ends there.
    for (size_t j = 0; j < list.size(); ++j) {
        const ExpressionPoint& point = list[j];
        if (!send(point.beat, point.time, point.value)) return;
        if (status == 0xC0 || !point.linear || j + 1 == list.size()) continue;
        const ExpressionPoint& next = list[j + 1];
        double index = 1;
        if (std::isfinite(windowStartBeat)) {
            const double first = std::floor((windowStartBeat - point.beat) / kRampStep) - 1;
            if (first > index) index = first;
        }
        double previous = point.beat;
        long long steps = 0;
        for (;; index += 1) {
            const double beat = point.beat + index * kRampStep;
            if (!(beat < next.beat - kEpsilon) || beat > windowEndBeat + kRampStep) break;
            if (!(beat > previous)) break;
            previous = beat;
            if (++steps > kFreeRampSteps || repeating) {
                if (!SpendRepeated(kEventBytes, rampKind)) break;
                sampled = true;
            }
            if (!send(beat, tempoMap.ToSeconds(beat), between(point, next, beat))) break;
        }
    }
}

void Converter::EmitMidi(int track, const View& view, MidiCollector& collector) {
    // 1. The item's window: the view's, or the events' extent where the view
    //    is unbounded; at least one beat.
    double start = view.windowStart;
    if (!std::isfinite(start)) start = collector.minTime;
    if (!std::isfinite(start)) return;
    double end = view.windowEnd;
    if (!std::isfinite(end)) end = collector.maxTime;
    if (!(end > start + kEpsilon)) end = tempoMap.ToSeconds(tempoMap.ToBeats(start) + 1);
    const double startBeat = tempoMap.ToBeats(start);
    const double endBeat = tempoMap.ToBeats(end);

    // 2. The item.
    Item item;
    item.position = start;
    item.length = end - start;
    item.muted = view.muted;
    item.name = view.name;
    item.sourceType = "MIDI";

    // 3. Ticks from the item start; events before it move to its first tick,
    //    events after its end and ticks too large to write are dropped.
    item.midiLines.reserve(collector.events.size() + 1);
    bool previousKept = false;
    long long previousTick = 0;
    long long previous = 0;  // the last tick kept
    for (const MidiEvent& event : collector.events) {
        double tick = std::round((event.beat - startBeat) * kTicksPerBeat);
        if (!(event.beat <= endBeat + kEpsilon) || !(tick < kTickLimit)) {
            previousKept = false;
            continue;
        }
        if (!(tick >= 0)) tick = 0;
        long long at = static_cast<long long>(tick);
        // A note's own off never falls on or before its on.
        if (event.afterOwnNoteOn && previousKept && at <= previousTick) at = previousTick + 1;
        item.midiLines.Add(at, event.order, event.status, event.data1, event.data2);
        previousKept = true;
        previousTick = at;
        if (at > previous) previous = at;
    }

    // 4. By tick; at one tick note-offs, channel expressions, note-ons, then
    //    per-note pressure, each group in the order added.
    item.midiLines.Order();

    // 5. All notes off at the item's last tick.
    double endTick = std::round((endBeat - startBeat) * kTicksPerBeat);
    if (!(endTick >= 0)) endTick = 0;
    if (endTick >= kTickLimit) endTick = kTickLimit - 1;
    const long long lastTick = std::max(static_cast<long long>(endTick), previous);
    item.midiLines.Add(lastTick, 0, 0xb0, 0x7b, 0x00);

    // 6.
    AddItem(track, std::move(item));
}

}  // namespace dawp
