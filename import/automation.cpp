// Automation lanes: the points leaf of the timeline walk. A Points lane names
// the element it automates by id; the target registered under that id says
// which envelope the points go to and in what scale.

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "import/converter.h"
#include "interchange/builtin_read.h"

namespace dawp {

namespace {

const char kUnknownParameter[] = "Automation of an unknown parameter was skipped";
const char kUnconvertedTarget[] =
    "Automation of device on/off switches and of devices that were not converted was skipped";
const char kMasterMute[] = "Master mute automation is not converted";

// A plug-in parameter's range, read once for a whole lane: each point's
// value is normalised with it.
class ParameterRange {
public:
    explicit ParameterRange(pugi::xml_node parameter)
        : isBool_(IsElementNamed(parameter, "BoolParameter")) {
        hasRange_ = AttrNumber(parameter, "min", minimum_) &&
                    AttrNumber(parameter, "max", maximum_) && maximum_ > minimum_;
        hasCount_ = AttrNumber(parameter, "count", count_) && count_ > 1;
    }

    // The value as the host's normalised 0..1.
    double Normalized(double value, const char* unit) const {
        if (isBool_) return value > 0.5 ? 1 : 0;
        double x = value;
        if (std::strcmp(unit, "percent") == 0) {
            x = value / 100;
        } else if (std::strcmp(unit, "normalized") == 0) {
            x = value;
        } else if (hasRange_) {
            x = (value - minimum_) / (maximum_ - minimum_);
        } else if (hasCount_) {
            x = value / (count_ - 1);
        }
        return x < 0 ? 0 : x > 1 ? 1 : x;
    }

private:
    bool isBool_;
    bool hasRange_ = false;
    bool hasCount_ = false;
    double minimum_ = 0;
    double maximum_ = 0;
    double count_ = 0;
};

// The points of the envelope that `target` automates; null when the target
// names no envelope (or a record that does not exist).
std::vector<EnvPoint>* TargetPoints(Converter& converter, const ParamTarget& target) {
    if (target.track < -1 || target.track >= static_cast<int>(converter.tracks.size()))
        return nullptr;
    Track& track = target.track == -1 ? converter.master : converter.tracks[size_t(target.track)];
    switch (target.kind) {
        case kTargetTrackVolume:
            return &track.volumeEnvelope.points;
        case kTargetTrackPan:
            return &track.panEnvelope.points;
        case kTargetTrackMute:
            return &track.muteEnvelope.points;
        case kTargetSendVolume:
        case kTargetSendPan: {
            if (target.index < 0 || target.index >= static_cast<int>(track.receives.size()))
                return nullptr;
            Receive& receive = track.receives[size_t(target.index)];
            return target.kind == kTargetSendVolume ? &receive.volumeEnvelope.points
                                                    : &receive.panEnvelope.points;
        }
        case kTargetPluginParam:
        case kTargetBuiltinParam: {
            if (target.fx < 0 || target.fx >= static_cast<int>(track.fx.size())) return nullptr;
            Fx& fx = track.fx[size_t(target.fx)];
            if (target.param < 0 || target.param >= static_cast<int>(fx.params.size()))
                return nullptr;
            return &fx.params[size_t(target.param)].points;
        }
        default:
            return nullptr;
    }
}

}  // namespace

namespace {

// The value of a point for `target`, in its envelope's scale; NaN for a target
// whose points are not converted.
struct PointScale {
    PointScale(const ParamTarget& target, const char* laneUnit)
        : target_(target),
          laneUnit_(laneUnit),
          parameterUnit_(*laneUnit ? laneUnit : target.node.attribute("unit").value()),
          volume_(IsVolume(target.kind) ? target.node : pugi::xml_node(), laneUnit),
          pan_(IsPan(target.kind) ? target.node : pugi::xml_node(), laneUnit),
          range_(target.kind == kTargetPluginParam ? target.node : pugi::xml_node()) {}

    double Value(const LanePoint& read) const {
        const double value = read.value;
        switch (target_.kind) {
            case kTargetTrackVolume:
                return volume_.Gain(value);
            case kTargetTrackPan:
            case kTargetSendPan:
                // DAWproject pans left to right; the host's envelope runs the other way.
                return -pan_.Pan(value);
            case kTargetTrackMute:
                return value > 0.5 ? 0 : 1;
            case kTargetSendVolume:
                return volume_.Gain(value) * target_.scale;
            case kTargetPluginParam:
                return range_.Normalized(value, read.isBool ? "normalized" : parameterUnit_);
            case kTargetBuiltinParam:
                return BuiltinSliderValue(target_.builtinKind, target_.builtinParam, value,
                                          laneUnit_);
            default:
                return std::numeric_limits<double>::quiet_NaN();
        }
    }

private:
    static bool IsVolume(int kind) {
        return kind == kTargetTrackVolume || kind == kTargetSendVolume;
    }
    static bool IsPan(int kind) { return kind == kTargetTrackPan || kind == kTargetSendPan; }

    const ParamTarget& target_;
    const char* laneUnit_;
    const char* parameterUnit_;
    VolumeScale volume_;
    PanScale pan_;
    ParameterRange range_;
};

}  // namespace

Converter::LaneRead& Converter::ReadLane(pugi::xml_node points, LaneRead& local) {
    return ReadOnce(laneReads, points, local, [&](LaneRead& lane) {
        static const char* const kLaneNames[] = {"timeUnit", "unit"};
        const char* laneValues[2] = {};
        AttributeValues(points, kLaneNames, laneValues);
        lane.hasUnit = laneValues[0] != nullptr;
        lane.unitBeats = lane.hasUnit && std::strcmp(laneValues[0], "seconds") != 0;
        const char* unit = laneValues[1] ? laneValues[1] : "";
        lane.percent = std::strcmp(unit, "percent") == 0;
        const pugi::xml_node target = points.child("Target");
        static const char* const kTargetNames[] = {"expression", "parameter"};
        const char* values[2] = {};
        AttributeValues(target, kTargetNames, values);
        lane.expression = values[0];
        if (lane.expression) {
            lane.channel = AttrInt(target, "channel", 0);
            lane.controller = AttrInt(target, "controller", 0);
            lane.key = AttrInt(target, "key", 0);
        } else {
            lane.target = FindId(targets.Sealed(), std::string_view(values[1] ? values[1] : ""));
        }
    });
}

void Converter::ReadLanePoints(pugi::xml_node points, LaneRead& lane) {
    lane.pointsRead = true;
    const int kind = lane.target ? lane.target->kind : -1;
    const bool envelope = !lane.expression;
    if (envelope && kind < 0) return;
    std::optional<PointScale> scale;
    if (envelope) scale.emplace(*lane.target, points.attribute("unit").value());
    for (pugi::xml_node point = points.first_child(); point; point = point.next_sibling()) {
        if (point.type() != pugi::node_element) continue;
        LanePoint read;
        if (!ReadLanePoint(point, read)) continue;
        if (!envelope) {
            lane.points.push_back(read);
            continue;
        }
        EnvPoint stored;
        stored.time = read.time;
        stored.shape = read.linear && kind != kTargetTrackMute ? 0 : 1;
        stored.value = scale->Value(read);
        if (std::isfinite(stored.value)) lane.envelope.push_back(stored);
    }
}

void Converter::PointsLeaf(pugi::xml_node points, LaneRead& lane, const View& view) {
    const ParamTarget* target = lane.target;
    if (!target) {
        Warn(kUnknownParameter);
        return;
    }
    const int kind = target->kind;
    // Tempo and signature lanes belong to the tempo map.
    if (kind == kTargetTempo || kind == kTargetTimeSignature) return;
    if (kind == kTargetUnconverted) {
        Warn(kUnconvertedTarget);
        return;
    }
    // The host's master track has no mute envelope.
    if (kind == kTargetTrackMute && target->track == -1) {
        Warn(kMasterMute);
        return;
    }
    std::vector<EnvPoint>* envelope = TargetPoints(*this, *target);
    if (!envelope) return;
    if (!lane.pointsRead) ReadLanePoints(points, lane);

    for (const EnvPoint& read : lane.envelope) {
        // Inside repetition each point replayed pays for its record, and one
        // stored for its line.
        if (!SpendIfRepeated(kReplayBytes)) break;
        // A time that overflows on the way counts as absent, like one that
        // does not parse: nothing that is not a number may reach the
        // envelope's sort or the written text.
        const double second = SecondsOf(view.offset + read.time, view.beats);
        if (!std::isfinite(second)) continue;
        if (second < view.windowStart - 1e-9 || second > view.windowEnd + 1e-9) continue;
        if (!SpendIfRepeated(kPointBytes)) break;
        EnvPoint stored = read;
        stored.time = second < 0 ? 0 : second;
        lanePoints.push_back(stored);
    }
    // One allocation of the envelope for the whole lane, instead of one per
    // doubling; inside repetition it pays for the copy that makes.
    const size_t room = envelope->capacity();
    const size_t held = HoldEach(lanePoints.size(), kPointTextBytes);
    envelope->insert(envelope->end(), lanePoints.begin(), lanePoints.begin() + held);
    SpendGrowth(*envelope, room);
    HoldGrowth(*envelope, room);
    lanePoints.clear();
}

}  // namespace dawp
