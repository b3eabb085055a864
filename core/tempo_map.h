#pragma once
// Converts between beats (quarter notes) and seconds under a tempo that is constant or ramps
// linearly in beats between tempo points.

#include <vector>

namespace dawp {

class TempoMap {
public:
    struct Segment {
        double beat;  // start, in beats
        double sec;   // start, in seconds
        double bpm;   // tempo at the start
        bool linear;  // ramps linearly to the next segment's bpm, reached at its start
    };

    struct Point {
        double pos;   // in beats, or in seconds when Build is told so
        double bpm;   // the tempo from here on
        bool linear;  // ramps from here to the next point
    };

    // One constant segment. A tempo that is not finite or below 1 becomes 120.
    explicit TempoMap(double bpm);

    // Replaces the segments from the points (positions in seconds when posInSeconds). An empty
    // list, or one with no usable point, leaves the map as it was.
    void Build(std::vector<Point> points, bool posInSeconds);

    // A single segment (one constant tempo, the usual case) is proportional:
    // it starts at beat 0 and second 0 and never ramps, so no search is
    // needed, and the result is the same number the search would give.
    double ToSeconds(double beat) const {
        return segments.size() == 1 ? beat * 60.0 / segments.front().bpm : SearchedSeconds(beat);
    }
    double ToBeats(double sec) const {
        return segments.size() == 1 ? sec * segments.front().bpm / 60.0 : SearchedBeats(sec);
    }
    double BpmAtBeat(double beat) const;
    bool IsLinearAtBeat(double beat) const;
    // The tempo at the end of segment i: the next segment's bpm when i ramps, else its own.
    double SegmentEndBpm(int i) const;
    // Index of the last segment starting at or before the position; 0 when none.
    int FindByBeat(double beat) const;
    int FindBySec(double sec) const;

    // The conversions through the segment that holds the position.
    double SearchedSeconds(double beat) const;
    double SearchedBeats(double sec) const;

    // Never empty; the first starts at beat 0 and second 0; every bpm is finite and at least 1;
    // each later segment starts more than 1e-12 beats after the one before; the last never ramps.
    std::vector<Segment> segments;
};

}  // namespace dawp
