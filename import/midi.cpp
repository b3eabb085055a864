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

namespace {

// The per-note expression lanes below the note element `element`, in
// document order, into `lanes`.
void NoteLanes(pugi::xml_node element, std::vector<pugi::xml_node>& lanes) {
    pugi::xml_node node = FirstTimelineChild(element);
    if (!IsElementNamed(node, "Lanes")) {
        if (IsElementNamed(node, "Points")) lanes.push_back(node);
        return;
    }
    // Lanes inside lanes, in document order, without recursion: a file can
    // nest them far deeper than a thread's stack would allow. Only lanes and
    // point lists lead anywhere.
    pugi::xml_node current = node.first_child();
    while (current) {
        if (IsElementNamed(current, "Lanes")) {
            if (pugi::xml_node inner = current.first_child()) {
                current = inner;
                continue;
            }
        } else if (IsElementNamed(current, "Points")) {
            lanes.push_back(current);
        }
        pugi::xml_node next;
        while (current != node && !(next = current.next_sibling())) current = current.parent();
        if (current == node) break;
        current = next;
    }
}

}  // namespace

void Converter::NotesLeaf(pugi::xml_node notes, const View& view, MidiCollector& collector) {
    // A note writes two lines, its on and its off: inside repetition it pays
    // for them and for its record. The list of events pays as well for the
    // copy it makes of itself when it grows.
    PlacedNote placed;
    // A lifted list, whose element was left empty, is read from its table.
    if (!notes.first_child()) {
        NoteCursor note = document.Notes(notes);
        while (note.Next()) {
            if (!SpendIfRepeated(kReplayBytes + kNoteBytes)) return;
            const size_t room = collector.events.capacity();
            if (AddNote(note.Numbers(), view, collector, placed) &&
                !SpendGrowth(collector.events, room))
                return;
        }
        return;
    }
    NotesRead local;
    const NotesRead& read = ReadOnce(notesReads, notes, local, [&](NotesRead& list) {
        NoteCursor note = document.Notes(notes);
        while (note.Next()) {
            const size_t begin = list.lanes.size();
            // Most notes have no children at all.
            const pugi::xml_node element = note.Element();
            if (element && element.first_child()) NoteLanes(element, list.lanes);
            list.notes.push_back(NotesRead::Note{note.Numbers(), begin, list.lanes.size()});
        }
    });
    for (const NotesRead::Note& note : read.notes) {
        if (!SpendIfRepeated(kReplayBytes + kNoteBytes)) return;
        const size_t room = collector.events.capacity();
        if (!AddNote(note.numbers, view, collector, placed)) continue;
        if (!SpendGrowth(collector.events, room)) return;
        for (size_t k = note.lanesBegin; k < note.lanesEnd; ++k)
            if (!NoteExpression(read.lanes[k], placed, view, collector)) return;
    }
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

bool Converter::NoteExpression(pugi::xml_node points, const PlacedNote& placed, const View& view,
                               MidiCollector& collector) {
    // Inside repetition the lane pays for its record.
    if (!SpendIfRepeated(kReplayBytes)) return false;
    LaneRead local;
    LaneRead& lane = ReadLane(points, local);
    const char* expression = lane.expression ? lane.expression : "";
    if (!SameName(expression, "pressure") && !SameName(expression, "polyPressure")) {
        WarnFromRecord(lane.warned[1], [&] { return PerNoteWarning(expression); });
        return true;
    }
    // The lane's times count from the note's start; its window is the note.
    View noteView = view;
    noteView.offset = placed.time + view.offset;
    if (lane.hasUnit && lane.unitBeats != noteView.beats) {
        noteView.offset = lane.unitBeats ? tempoMap.ToBeats(noteView.offset)
                                         : tempoMap.ToSeconds(noteView.offset);
        noteView.beats = lane.unitBeats;
    }
    if (placed.on > noteView.windowStart) noteView.windowStart = placed.on;
    if (placed.off < noteView.windowEnd) noteView.windowEnd = placed.off;
    return ExpressionLeaf(points, lane, "polyPressure", placed.channel, 0, placed.key, noteView,
                          collector, kOrderNotePressure);
}

namespace {

// One point of an expression lane, placed on the timeline.
struct ExpressionPoint {
    double beat;
    double time;
    double value;
    bool linear;
};

// Writes the events of one expression lane: each value as its event, a value
// equal to the last one sent adding nothing. Inside repetition each event
// pays for its line, and the list of events for the copy it makes of itself
// when it grows; false once that is refused.
class ExpressionWriter {
public:
    ExpressionWriter(Converter& converter, const View& view, MidiCollector& collector)
        : converter_(converter), view_(view), collector_(collector) {}

    // The event kind of `expression`; false for one MIDI cannot carry.
    bool SetKind(const char* expression, int channel, int controller, int key, int order) {
        static const struct {
            const char* name;
            unsigned char status;
        } kKinds[] = {{"channelController", 0xB0},
                      {"pitchBend", 0xE0},
                      {"channelPressure", 0xD0},
                      {"polyPressure", 0xA0},
                      {"programChange", 0xC0}};
        for (const auto& kind : kKinds)
            if (SameName(expression, kind.name)) status_ = kind.status;
        largest_ = status_ == 0xE0 ? 16383 : 127;
        statusByte_ = static_cast<unsigned char>(status_ + std::min(std::max(channel, 0), 15));
        controller_ = controller;
        key_ = key;
        order_ = order;
        return status_ != 0;
    }
    unsigned char Status() const { return status_; }

    // The scaling of the whole lane, from its unit and its values.
    void SetScale(bool percent, double smallest, double biggest) {
        percent_ = percent;
        bipolar_ = status_ == 0xE0 && smallest < -kEpsilon;
        raw_ = !bipolar_ && biggest > 1.000000001 && !percent;
    }

    // The value `v` at one position, written unless it lies outside the
    // window or equals the last one.
    bool Send(double beat, double second, double v) {
        if (!InWindow(second)) return true;
        const int n = Level(v);
        return n == last_ || Write(beat, second, n);
    }

    // The ramp from `a` to the next point `b`, sampled every kRampStep beats
    // from `a` as far as `b`, the window's end and kRampLimit: the steps
    // whose value differs from the one before are found by bisection, so
    // that the work follows the events written, not the ramp's length. Each
    // operation from a step's index to its value is monotone in floating
    // point too, so the value only ever moves one way along a ramp, and the
    // events are exactly those of a walk over every step. Below kRampLimit
    // each step moves the beat, so no step stands still either.
    bool Ramp(const ExpressionPoint& a, const ExpressionPoint& b, double windowStartBeat,
              double windowEndBeat) {
        if (!(a.beat > -kRampLimit)) return true;
        const auto beatAt = [&](double i) { return a.beat + i * kRampStep; };
        const auto inRamp = [&](double i) {
            const double beat = beatAt(i);
            return beat < b.beat - kEpsilon && !(beat > windowEndBeat + kRampStep) &&
                   beat < kRampLimit;
        };
        const auto level = [&](double i) { return Level(Between(a, b, beatAt(i))); };
        // The first step, just before the window where the ramp began before it.
        double first = 1;
        if (std::isfinite(windowStartBeat))
            first = std::max(first, std::floor((windowStartBeat - a.beat) / kRampStep) - 1);
        if (!inRamp(first)) return true;
        const double end =
            FirstWhere(first, 2 * kRampLimit / kRampStep, [&](double i) { return !inRamp(i); });
        for (double i = first; i < end;) {
            const double beat = beatAt(i);
            const double second = converter_.tempoMap.ToSeconds(beat);
            // Only the steps at the window's edges lie outside it.
            if (!InWindow(second)) {
                ++i;
                continue;
            }
            const int n = level(i);
            if (n != last_ && !Write(beat, second, n)) return false;
            i = FirstWhere(i, end, [&](double j) { return level(j) != n; });
        }
        return true;
    }

    static double Between(const ExpressionPoint& a, const ExpressionPoint& b, double beat) {
        return a.value + (b.value - a.value) * (beat - a.beat) / (b.beat - a.beat);
    }

private:
    // Beats from which ramps are not sampled: beyond it (some 7 * 10^13
    // beats) a step of 1/32 beat no longer moves every beat.
    static constexpr double kRampLimit = 140737488355328.0;  // 2^47

    bool InWindow(double second) const {
        return !(second < view_.windowStart - kEpsilon || second >= view_.windowEnd - kEpsilon);
    }

    int Level(double v) const {
        if (percent_) v /= 100;
        if (bipolar_) v = (v + 1) / 2;
        return RoundLimited(raw_ ? v : v * largest_, 0, largest_);
    }

    // The first index after `from` and before `end` where `changed`, which
    // once true stays true, is true; `end` where it is nowhere. Galloping,
    // then bisection: a few tries for each index found.
    template <class Changed>
    static double FirstWhere(double from, double end, Changed changed) {
        double lo = from;
        double hi = end;
        for (double step = 1; from + step < end; step *= 2) {
            if (changed(from + step)) {
                hi = from + step;
                break;
            }
            lo = from + step;
        }
        while (hi - lo > 1) {
            const double mid = std::floor(lo + (hi - lo) / 2);
            (changed(mid) ? hi : lo) = mid;
        }
        return hi;
    }

    bool Write(double beat, double second, int n) {
        last_ = n;
        unsigned char data1 = static_cast<unsigned char>(n);
        unsigned char data2 = 0;
        switch (status_) {
            case 0xB0:
                data1 = static_cast<unsigned char>(controller_);
                data2 = static_cast<unsigned char>(n);
                break;
            case 0xE0:
                data1 = static_cast<unsigned char>(n & 0x7F);
                data2 = static_cast<unsigned char>(n >> 7);
                break;
            case 0xA0:
                data1 = static_cast<unsigned char>(key_);
                data2 = static_cast<unsigned char>(n);
                break;
            default:  // channel pressure, program change
                break;
        }
        if (!converter_.Hold(kEventTextBytes) || !converter_.SpendIfRepeated(kEventBytes))
            return false;
        const size_t room = collector_.events.capacity();
        collector_.Add(beat, second, order_, statusByte_, data1, data2);
        return converter_.SpendGrowth(collector_.events, room);
    }

    Converter& converter_;
    const View& view_;
    MidiCollector& collector_;
    unsigned char status_ = 0;
    unsigned char statusByte_ = 0;
    int largest_ = 127;
    int controller_ = 0;
    int key_ = 0;
    int order_ = 0;
    bool percent_ = false;
    bool bipolar_ = false;
    bool raw_ = false;
    int last_ = -1;
};

}  // namespace

bool Converter::ExpressionLeaf(pugi::xml_node points, LaneRead& lane, const char* expression,
                               int channel, int controller, int key, const View& view,
                               MidiCollector& collector, int order) {
    // 1. The event type.
    ExpressionWriter writer(*this, view, collector);
    if (!writer.SetKind(expression, channel, controller, key, order)) {
        WarnFromRecord(lane.warned[0], [&] {
            return "Note expression automation (" + std::string(expression) + ") is not converted";
        });
        return true;
    }
    // 2. A controller or key that MIDI cannot carry skips the lane.
    if (controller < 0 || controller > 127 || key < 0 || key > 127) return true;

    // 3. The points, each paying for its record inside repetition.
    if (!lane.pointsRead) ReadLanePoints(points, lane);
    std::vector<ExpressionPoint> list;
    double smallest = 0;
    double biggest = 0;
    for (const LanePoint& read : lane.points) {
        if (!SpendIfRepeated(kReplayBytes)) return false;
        ExpressionPoint p;
        if (view.beats) {
            p.beat = view.offset + read.time;
            p.time = tempoMap.ToSeconds(p.beat);
        } else {
            p.time = view.offset + read.time;
            p.beat = tempoMap.ToBeats(p.time);
        }
        // A position that overflows lies nowhere on the timeline.
        if (!std::isfinite(p.beat) || !std::isfinite(p.time)) continue;
        p.value = read.value;
        p.linear = read.linear;
        smallest = std::min(smallest, read.value);
        biggest = std::max(biggest, read.value);
        list.push_back(p);
    }

    // 4. In order of position.
    if (list.empty()) return true;
    const auto before = [](const ExpressionPoint& a, const ExpressionPoint& b) {
        return a.beat < b.beat;
    };
    if (!std::is_sorted(list.begin(), list.end(), before))
        std::stable_sort(list.begin(), list.end(), before);

    // 5. The scaling of the whole lane.
    writer.SetScale(lane.percent, smallest, biggest);

    // 6. The value in force where the window starts, when the lane began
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
                const ExpressionPoint& prior = *(k - 1);
                value = prior.linear && prior.beat < k->beat
                            ? ExpressionWriter::Between(prior, *k, windowStartBeat)
                            : prior.value;
            }
        }
        if (!writer.Send(windowStartBeat, view.windowStart, value)) return false;
    }

    // 7. The points, and between a linear point and the next its ramp.
    for (size_t j = 0; j < list.size(); ++j) {
        const ExpressionPoint& point = list[j];
        if (!writer.Send(point.beat, point.time, point.value)) return false;
        if (writer.Status() == 0xC0 || !point.linear || j + 1 == list.size()) continue;
        if (!writer.Ramp(point, list[j + 1], windowStartBeat, windowEndBeat)) return false;
    }
    return true;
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
