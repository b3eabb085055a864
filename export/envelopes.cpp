// Automation lanes: REAPER envelopes become Points lanes in the arrangement, and every track gets
// its own Lanes element there (with its Clips lane first) on first use.
//
// An envelope block holds an ACT line (token 1 = 0: bypassed), optional automation-item
// instances (POOLEDENVINST) and one "PT time value shape ..." line per point, times in seconds.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/number_text.h"
#include "core/rpp.h"
#include "export/exporter.h"
#include "export/point_numbers.h"

namespace dawp {

namespace {

const char kAutomationItems[] = "Automation items were not exported";
const char kCurvedSegments[] = "Curved envelope segments were exported as linear";
const char kPreFxVolume[] = "Pre-FX volume envelopes were not exported";
const char kPreFxPan[] = "Pre-FX pan envelopes were not exported";
const char kWidth[] = "Width envelopes were not exported";
// A point whose time or value is no finite number, or whose shape does not fit an int, has no
// place on the timeline; writing it with a default would invent automation the file never held.
// Counted once per point.
const char kBadPoint[] = "Envelope points with a non-finite or out-of-range number were skipped";

double Identity(double v) { return v; }

// REAPER's mute envelope is 1 where the track plays; the lane targets Mute, true where muted.
double MuteValue(double v) { return v < 0.5 ? 1 : 0; }

}  // namespace

// REAPER's pan envelopes run from +1 (left) to -1 (right), the reverse of the pan knob; the lane
// is normalized with 0 at the left.
double PanEnvelopeValue(double v) {
    const double c = std::min(1.0, std::max(-1.0, v));
    return (1 - c) * 0.5;
}

bool Exporter::ReadEnvelope(const RppNode* envelope, std::vector<EnvPoint>& points) {
    points.clear();
    if (envelope == nullptr) return false;
    // A bypassed envelope plays no automation, so nothing of it is exported or warned about. An
    // ACT flag too wide for an int is no 0.
    if (const RppNode* act = envelope->Child("ACT")) {
        int active = 1;
        if (ReadInteger(*act, 1, active) == NumberRead::kOk && active == 0) return false;
    }
    bool automationItems = false;
    int badPoints = 0;
    int curvedPoints = 0;
    points.reserve(envelope->children.size());
    for (const RppNode& child : envelope->children) {
        const std::string_view key = child.Token(0);
        if (TokenIs(key, "POOLEDENVINST")) {
            automationItems = true;
            continue;
        }
        if (!TokenIs(key, "PT")) continue;
        EnvPoint point;
        if (ReadNumber(child, 1, point.time) == NumberRead::kOutOfRange ||
            ReadNumber(child, 2, point.value) == NumberRead::kOutOfRange ||
            ReadInteger(child, 3, point.shape) == NumberRead::kOutOfRange) {
            ++badPoints;
            continue;
        }
        if (point.shape >= 2) ++curvedPoints;
        points.push_back(point);
    }
    Warn(kBadPoint, badPoints);
    Warn(kCurvedSegments, curvedPoints);
    if (automationItems) Warn(kAutomationItems);
    // Points at equal times keep their order in the text: REAPER writes a jump as two points at
    // one time, the value before it first. Points written in time order, as REAPER writes them,
    // need no sort.
    const auto earlier = [](const EnvPoint& a, const EnvPoint& b) { return a.time < b.time; };
    if (!std::is_sorted(points.begin(), points.end(), earlier)) {
        std::stable_sort(points.begin(), points.end(), earlier);
    }
    return !points.empty();
}

void Exporter::AddPoints(TrackOut& track, const std::string& target, const char* unit,
                         const std::vector<EnvPoint>& points, double (*convert)(double),
                         bool boolean) {
    pugi::xml_node lane = TrackLanes(track).append_child("Points");
    AppendId(lane);
    if (unit != nullptr) lane.append_attribute("unit") = unit;
    lane.append_child("Target").append_attribute("parameter") = target.c_str();
    for (const EnvPoint& point : points) {
        // A time far beyond any song overflows to infinity in beats, and a conversion may make a
        // value no number; FormatDouble would write either as "0".
        const double beats = tempoMap.ToBeats(point.time);
        const double value = convert(point.value);
        if (!std::isfinite(beats) || !std::isfinite(value)) {
            Warn(kBadPoint);
            continue;
        }
        if (boolean) {
            pugi::xml_node element = lane.append_child("BoolPoint");
            AppendNumberAttribute(element, "time", beats);
            element.append_attribute("value") = value > 0.5 ? "true" : "false";
        } else {
            pugi::xml_node element = lane.append_child("RealPoint");
            AppendNumberAttribute(element, "time", beats);
            AppendNumberAttribute(element, "value", value);
            element.append_attribute("interpolation") = point.shape == 1 ? "hold" : "linear";
        }
    }
}

pugi::xml_node Exporter::TrackLanes(TrackOut& track) {
    if (!track.lanesElement) {
        track.lanesElement = arrangementLanes.append_child("Lanes");
        track.lanesElement.append_attribute("track") = track.trackId.c_str();
        AppendId(track.lanesElement);
    }
    return track.lanesElement;
}

pugi::xml_node Exporter::TrackClips(TrackOut& track) {
    if (!track.clipsElement) {
        pugi::xml_node lanes = TrackLanes(track);
        // The clips lane comes first even when automation lanes were written before it (device
        // and send automation are written while the structure is built, before any clip).
        const pugi::xml_node first = lanes.first_child();
        track.clipsElement =
            first ? lanes.insert_child_before("Clips", first) : lanes.append_child("Clips");
        AppendId(track.clipsElement);
    }
    return track.clipsElement;
}

void Exporter::ExportTrackEnvelopes(TrackOut& track) {
    // A track's envelopes are children of its TRACK block, the master's of the project root.
    const bool isMaster = track.trackNode == nullptr;
    const RppNode& block = isMaster ? root : *track.trackNode;
    std::vector<EnvPoint> points;

    if (ReadEnvelope(block.Child(isMaster ? "MASTERVOLENV2" : "VOLENV2"), points)) {
        AddPoints(track, track.volumeId, "linear", points, Identity, false);
    }
    if (ReadEnvelope(block.Child(isMaster ? "MASTERPANENV2" : "PANENV2"), points)) {
        AddPoints(track, track.panId, "normalized", points, PanEnvelopeValue, false);
    }
    // The master's mute is no envelope REAPER keeps at the root.
    if (!isMaster && ReadEnvelope(block.Child("MUTEENV"), points)) {
        AddPoints(track, track.muteId, nullptr, points, MuteValue, true);
    }

    // DAWproject has one volume and one pan per channel and no width. The envelopes are read in
    // full first, so that their automation-item and curve warnings are counted as well.
    if (ReadEnvelope(block.Child(isMaster ? "MASTERVOLENV" : "VOLENV"), points)) {
        Warn(kPreFxVolume);
    }
    if (ReadEnvelope(block.Child(isMaster ? "MASTERPANENV" : "PANENV"), points)) {
        Warn(kPreFxPan);
    }
    if (ReadEnvelope(block.Child(isMaster ? "MASTERWIDTHENV2" : "WIDTHENV2"), points)) {
        Warn(kWidth);
    }
}

}  // namespace dawp
