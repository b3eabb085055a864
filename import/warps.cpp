// Warped notes: the content of a Warps element walked on a timeline of its
// own, its MIDI events then moved through the warp map into the enclosing
// clip's collector.
//
// Warps nest: a Warps element (directly, or through lanes) inside the content
// of another gives its moved events to the level around it, which moves them
// again. A nest of levels whose events go straight into each other forms a
// chain. Each level keeps the events its own content made where they were
// made, and only the outermost level of the chain moves events: each event
// once, through the map of the level that made it and then through the map of
// each level around that one, with the same numbers, in the same order, as if
// every level had moved the events of the levels inside it into a list of its
// own. So notes stated once are copied once however deep the nest, and moving
// them through a level is a few operations on numbers that are in the cache.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "import/converter.h"

namespace dawp {

namespace {

constexpr double kEpsilon = 1e-9;

// Events go through the levels of a chain in batches of this many, one level
// at a time: the numbers of a batch stay in the cache, and the divisions of
// neighbouring events overlap, where one event at a time through every level
// would wait for each division in turn.
constexpr size_t kBatch = 256;

// A batch of events on their way out through the levels: the position each
// level gives it and what decides the next one.
struct WarpBatch {
    double beat[kBatch];      // in beats, as the level placed it
    double time[kBatch];      // in seconds, as the level placed it
    size_t index[kBatch];     // the event in the list of the level that made it
    bool noteOff[kBatch];     // a note-off, kept at the window's end
    bool afterOwnOn[kBatch];  // its note-on came out of the level just before it
};

// A run of the events that one level's own content made, in the order of the
// outermost level's output.
struct WarpSpan {
    WarpLevel* level;
    size_t begin;
    size_t end;
};

// The levels of one chain and the runs of their events.
struct WarpChain {
    std::deque<WarpLevel> levels;  // each stays where it is while the chain grows
    std::vector<WarpSpan> spans;
};

}  // namespace

struct WarpLevel {
    WarpLevel(WarpChain& chain, WarpLevel* outer) : chain(chain), outer(outer) {}

    // The map of `markers` (sorted by time) for content in beats or in
    // seconds, cut to the window of `view`.
    void SetMap(const std::vector<Converter::WarpMarker>& markers, bool beats, const View& view,
                const TempoMap& tempo);
    // The events made since the last span, as a span of their own.
    void CloseSpan();
    // Moves the first `count` events of `batch` through this level's map and
    // packs the ones kept at its start; returns how many were kept.
    size_t Move(WarpBatch& batch, size_t count, const TempoMap& tempo);

    WarpChain& chain;
    WarpLevel* const outer;  // the level its events go into; null for the outermost
    MidiCollector events;    // what its own content made
    size_t spanned = 0;      // the events in spans already

private:
    // The timeline seconds of the content positions (beats) of the first
    // `count` events of `batch`, into their times.
    void ToTimeline(WarpBatch& batch, size_t count, const TempoMap& tempo);
    // The pair that starts the segment holding `position` (the last one at or
    // below it, within 0..count-2) when the cursor's does not: the next one,
    // or the one a search finds. Becomes the cursor.
    size_t FindSegment(double position);
    // True when `position` lies in the segment that pair `i` starts.
    bool Holds(size_t i, double position) const {
        const size_t last = contents.size() - 2;
        return (i == 0 || !(position < contents[i])) && (i == last || position < contents[i + 1]);
    }

    bool contentBeats = false;
    double windowStart = 0;
    double windowEnd = 0;
    // The markers as pairs (content, time), by content and then time.
    std::vector<double> contents;
    std::vector<double> times;
    double onlyStartBeats = 0;  // one pair, content in beats: its time in beats
    size_t cursor = 0;          // the segment of the last event: the next is mostly in it
    bool previousCopied = false;
};

void WarpLevel::SetMap(const std::vector<Converter::WarpMarker>& markers, bool beats,
                       const View& view, const TempoMap& tempo) {
    contentBeats = beats;
    windowStart = view.windowStart;
    windowEnd = view.windowEnd;
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(markers.size());
    for (const Converter::WarpMarker& m : markers) pairs.emplace_back(m.contentTime, m.time);
    std::stable_sort(pairs.begin(), pairs.end());
    contents.reserve(pairs.size());
    times.reserve(pairs.size());
    for (const auto& pair : pairs) {
        contents.push_back(pair.first);
        times.push_back(pair.second);
    }
    if (!times.empty()) onlyStartBeats = tempo.ToBeats(times[0]);
}

void WarpLevel::CloseSpan() {
    const size_t made = events.events.size();
    if (made > spanned) chain.spans.push_back(WarpSpan{this, spanned, made});
    spanned = made;
}

size_t WarpLevel::FindSegment(double position) {
    if (cursor + 2 < contents.size() && Holds(cursor + 1, position)) return ++cursor;
    const size_t above = static_cast<size_t>(
        std::upper_bound(contents.begin(), contents.end(), position) - contents.begin());
    cursor = above == 0 ? 0 : std::min(above - 1, contents.size() - 2);
    return cursor;
}

void WarpLevel::ToTimeline(WarpBatch& batch, size_t count, const TempoMap& tempo) {
    // The cases of the map, each in a loop of its own.
    if (contents.size() == 1) {
        const double content = contents[0];
        const double time = times[0];
        if (contentBeats) {
            for (size_t k = 0; k < count; ++k)
                batch.time[k] = tempo.ToSeconds(onlyStartBeats + batch.beat[k] - content);
        } else {
            for (size_t k = 0; k < count; ++k)
                batch.time[k] = tempo.ToSeconds(batch.beat[k]) - content + time;
        }
        return;
    }
    const auto place = [this](double position) {
        const size_t i = Holds(cursor, position) ? cursor : FindSegment(position);
        const double span = contents[i + 1] - contents[i];
        if (span < kEpsilon) return times[i];
        return times[i] + (times[i + 1] - times[i]) * (position - contents[i]) / span;
    };
    if (contentBeats) {
        for (size_t k = 0; k < count; ++k) batch.time[k] = place(batch.beat[k]);
    } else {
        for (size_t k = 0; k < count; ++k) batch.time[k] = place(tempo.ToSeconds(batch.beat[k]));
    }
}

size_t WarpLevel::Move(WarpBatch& batch, size_t count, const TempoMap& tempo) {
    ToTimeline(batch, count, tempo);
    const double earliest = windowStart - kEpsilon;
    const double latest = windowEnd - kEpsilon;
    // The leading events that the window holds as they are stay where they are
    // (all of them where the window is unbounded, as inside warped notes). The
    // event before each of them but the first was kept, so only the first one
    // can lose its mark of following its own note-on.
    size_t kept = 0;
    while (kept < count && std::isfinite(batch.time[kept]) && !(batch.time[kept] < earliest) &&
           batch.time[kept] < latest)
        ++kept;
    if (kept > 0) {
        batch.afterOwnOn[0] = batch.afterOwnOn[0] && previousCopied;
        previousCopied = true;
    }
    for (size_t k = kept; k < count; ++k) {
        double t = batch.time[k];
        if (!std::isfinite(t) || t < earliest || (t >= latest && !batch.noteOff[k])) {
            previousCopied = false;
            continue;
        }
        if (t >= latest) t = windowEnd;  // no note stays open
        batch.time[kept] = t;
        batch.index[kept] = batch.index[k];
        batch.noteOff[kept] = batch.noteOff[k];
        batch.afterOwnOn[kept] = batch.afterOwnOn[k] && previousCopied;
        previousCopied = true;
        ++kept;
    }
    for (size_t k = 0; k < kept; ++k) batch.beat[k] = tempo.ToBeats(batch.time[k]);
    return kept;
}

namespace {

// Moves every span of `chain`, in order, out through its levels into `out`.
void MoveChain(WarpChain& chain, const TempoMap& tempo, MidiCollector& out) {
    WarpBatch batch;
    for (const WarpSpan& span : chain.spans) {
        const std::vector<MidiEvent>& events = span.level->events.events;
        for (size_t from = span.begin; from < span.end; from += kBatch) {
            size_t count = std::min(kBatch, span.end - from);
            for (size_t k = 0; k < count; ++k) {
                const MidiEvent& e = events[from + k];
                batch.beat[k] = e.beat;
                batch.index[k] = from + k;
                batch.noteOff[k] = (e.status & 0xF0) == 0x80;
                batch.afterOwnOn[k] = e.afterOwnNoteOn;
            }
            for (WarpLevel* level = span.level; level && count > 0; level = level->outer)
                count = level->Move(batch, count, tempo);
            for (size_t k = 0; k < count; ++k) {
                const MidiEvent& e = events[batch.index[k]];
                out.Add(batch.beat[k], batch.time[k], e.order, e.status, e.data1, e.data2,
                        batch.afterOwnOn[k]);
            }
        }
    }
}

}  // namespace

void Converter::WarpNotes(pugi::xml_node content, const std::vector<WarpMarker>& markers,
                          bool contentBeats, int track, const View& view, MidiCollector* collector,
                          int depth) {
    // Inside the content of a level whose events this one's go into, the
    // outermost level of the chain moves them; otherwise this level is the
    // outermost of a chain of its own.
    const bool inner = warpLevel && collector == &warpLevel->events;
    std::optional<WarpChain> own;
    WarpChain& chain = inner ? warpLevel->chain : own.emplace();
    WarpLevel& level = chain.levels.emplace_back(chain, inner ? warpLevel : nullptr);
    level.SetMap(markers, contentBeats, view, tempoMap);
    // The events the outer level made so far go out before this one's.
    if (inner) warpLevel->CloseSpan();

    // The content on a timeline of its own, unbounded: only the warp map
    // places it.
    View fresh;
    fresh.beats = contentBeats;
    fresh.muted = view.muted;
    fresh.name = view.name;
    MidiCollector* const outerEvents = warpedEvents;
    WarpLevel* const outerLevel = warpLevel;
    warpedEvents = &level.events;
    warpLevel = &level;
    Walk(content, track, fresh, &level.events, depth + 1);
    warpedEvents = outerEvents;
    warpLevel = outerLevel;
    level.CloseSpan();
    if (inner) return;

    MidiCollector item;
    MidiCollector& out = collector ? *collector : item;
    MoveChain(chain, tempoMap, out);
    if (!collector && !item.events.empty()) EmitMidi(track, view, item);
}

}  // namespace dawp
