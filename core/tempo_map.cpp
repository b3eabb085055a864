#include "core/tempo_map.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace dawp {

namespace {

// Tempos that are missing, broken or too slow to be meant fall back to REAPER's default.
double SaneBpm(double bpm) { return (std::isfinite(bpm) && bpm >= 1) ? bpm : 120.0; }

// Ramps are linear in beats. Over a ramp starting at tempo f and changing by k bpm per beat,
// d beats take ln((k*d + f) / f) * 60 / k seconds, and t seconds cover f / k * (e^(k*t/60) - 1)
// beats. The conversions evaluate these as log1p and expm1: on a gentle ramp (small k) the plain
// forms take the logarithm of a number next to 1 and lose most of their digits, and f / k can
// overflow where f * (expm1(...) / k) does not. A ramp whose tempos are (nearly) equal is treated
// as constant to keep k away from 0.
constexpr double kSameTempo = 1e-9;
// Points closer than this, in beats, to the segment before them only change its tempo.
constexpr double kMergeBeats = 1e-12;

}  // namespace

TempoMap::TempoMap(double bpm) { segments.push_back(Segment{0.0, 0.0, SaneBpm(bpm), false}); }

void TempoMap::Build(std::vector<Point> points, bool posInSeconds) {
    // A NaN position means "at the start". It must become 0 before sorting: NaN compares false
    // with everything, which breaks the ordering the sort relies on. An infinite position cannot
    // be placed on the timeline at all, so such a point is dropped.
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        Point p = points[i];
        if (std::isnan(p.pos)) p.pos = 0.0;
        if (!std::isfinite(p.pos)) continue;
        p.bpm = SaneBpm(p.bpm);
        points[kept++] = p;
    }
    points.resize(kept);
    if (points.empty()) return;

    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.pos < b.pos; });

    std::vector<Segment> out;
    out.reserve(points.size() + 1);
    if (points.front().pos > 0) out.push_back(Segment{0.0, 0.0, points.front().bpm, false});

    for (size_t i = 0; i < points.size(); ++i) {
        const Point& pt = points[i];
        const bool ramp = pt.linear && i + 1 < points.size();
        if (out.empty()) {
            out.push_back(Segment{0.0, 0.0, pt.bpm, ramp});
            continue;
        }
        const double pos = pt.pos > 0 ? pt.pos : 0.0;
        Segment& prev = out.back();
        const double f = prev.bpm;
        const double a = pt.bpm;
        double beat;
        double sec;
        bool merge;
        if (posInSeconds) {
            sec = pos;
            if (!prev.linear || std::fabs(a - f) < kSameTempo) {
                beat = prev.beat + f * (sec - prev.sec) / 60.0;
            } else {
                beat = prev.beat + (a - f) * (sec - prev.sec) / (std::log1p((a - f) / f) * 60.0);
            }
            merge = beat <= prev.beat + kMergeBeats;
        } else {
            beat = pos;
            const double span = beat - prev.beat;
            const double g = prev.linear ? a : f;
            if (span <= 0 || std::fabs(g - f) < kSameTempo) {
                sec = prev.sec + span * 60.0 / f;
            } else {
                const double k = (g - f) / span;
                sec = prev.sec + std::log1p(k * span / f) * 60.0 / k;
            }
            merge = prev.beat + kMergeBeats >= beat;
        }
        if (merge) {
            prev.bpm = a;
            prev.linear = ramp;
            continue;
        }
        // A position so far out that its time or beat overflows: this point and every later
        // one (they are sorted) lie beyond any representable time.
        if (!std::isfinite(beat) || !std::isfinite(sec)) break;
        out.push_back(Segment{beat, sec, a, ramp});
    }
    // The conversions read the next segment of a ramped one, so the last one must be constant.
    // The loop leaves it so unless it stopped early at an overflowing point.
    out.back().linear = false;
    segments.swap(out);
}

int TempoMap::FindByBeat(double beat) const {
    int lo = 0;
    int hi = static_cast<int>(segments.size()) - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (beat >= segments[static_cast<size_t>(mid)].beat) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo < 0 ? 0 : lo;
}

int TempoMap::FindBySec(double sec) const {
    int lo = 0;
    int hi = static_cast<int>(segments.size()) - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (sec >= segments[static_cast<size_t>(mid)].sec) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo < 0 ? 0 : lo;
}

double TempoMap::SearchedSeconds(double beat) const {
    if (!std::isfinite(beat)) return beat;
    if (beat <= 0) return beat * 60.0 / segments.front().bpm;
    const size_t i = static_cast<size_t>(FindByBeat(beat));
    const Segment& p = segments[i];
    const double d = beat - p.beat;
    if (p.linear && i + 1 < segments.size()) {
        const Segment& next = segments[i + 1];
        const double span = next.beat - p.beat;
        if (span > 0 && std::fabs(next.bpm - p.bpm) >= kSameTempo) {
            const double k = (next.bpm - p.bpm) / span;
            return p.sec + std::log1p(k * d / p.bpm) * 60.0 / k;
        }
    }
    return p.sec + d * 60.0 / p.bpm;
}

double TempoMap::SearchedBeats(double sec) const {
    if (!std::isfinite(sec)) return sec;
    if (sec <= 0) return sec * segments.front().bpm / 60.0;
    const size_t i = static_cast<size_t>(FindBySec(sec));
    const Segment& p = segments[i];
    const double t = sec - p.sec;
    if (p.linear && i + 1 < segments.size()) {
        const Segment& next = segments[i + 1];
        const double span = next.beat - p.beat;
        if (span > 0 && std::fabs(next.bpm - p.bpm) >= kSameTempo) {
            const double k = (next.bpm - p.bpm) / span;
            return p.beat + p.bpm * (std::expm1(k * t / 60.0) / k);
        }
    }
    return p.beat + t * p.bpm / 60.0;
}

double TempoMap::BpmAtBeat(double beat) const {
    const size_t i = static_cast<size_t>(FindByBeat(beat));
    const Segment& p = segments[i];
    if (p.linear && i + 1 < segments.size()) {
        const Segment& next = segments[i + 1];
        const double span = next.beat - p.beat;
        if (span > 0) return p.bpm + (beat - p.beat) * (next.bpm - p.bpm) / span;
    }
    return p.bpm;
}

bool TempoMap::IsLinearAtBeat(double beat) const {
    return segments[static_cast<size_t>(FindByBeat(beat))].linear;
}

double TempoMap::SegmentEndBpm(int i) const {
    // An index outside the map reads the nearest segment rather than memory beyond it.
    const int last = static_cast<int>(segments.size()) - 1;
    if (i < 0) i = 0;
    if (i > last) i = last;
    const size_t u = static_cast<size_t>(i);
    if (segments[u].linear && i < last) return segments[u + 1].bpm;
    return segments[u].bpm;
}

}  // namespace dawp
