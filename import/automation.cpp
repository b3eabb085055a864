// Automation lanes: the points leaf of the timeline walk. A Points lane names
// the element it automates by id; the target registered under that id says
// which envelope the points go to and in what scale.

#include <cmath>
#include <cstring>
#include <iterator>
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

void Converter::PointsLeaf(pugi::xml_node points, const View& view) {
    const ParamTarget* target = FindId(
        targets.Sealed(), std::string(points.child("Target").attribute("parameter").value()));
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
    // Inside repetition the lane pays for reading the target's element (its
    // unit and range).
    if (!SpendIfRepeatedRead(target->node)) return;

    const std::string laneUnit = points.attribute("unit").value();
    const char* parameterUnit =
        laneUnit.empty() ? target->node.attribute("unit").value() : laneUnit.c_str();
    // A volume's or pan's unit and range, read once for the whole lane.
    const bool isVolume = kind == kTargetTrackVolume || kind == kTargetSendVolume;
    const bool isPan = kind == kTargetTrackPan || kind == kTargetSendPan;
    const VolumeScale volume(isVolume ? target->node : pugi::xml_node(), laneUnit.c_str());
    const PanScale pan(isPan ? target->node : pugi::xml_node(), laneUnit.c_str());
    const ParameterRange range(kind == kTargetPluginParam ? target->node : pugi::xml_node());

    for (pugi::xml_node point = points.first_child(); point; point = point.next_sibling()) {
        // A point writes one line: inside repetition it pays for it and for its
        // tag, any other child for being passed over.
        if (repeating &&
            !(point.type() == pugi::node_element ? SpendRead(point, kPointBytes, repeatKind)
                                                 : SpendRepeated(kNodeReadBytes, repeatKind)))
            break;
        if (point.type() != pugi::node_element) continue;
        LanePoint read;
        if (!ReadLanePoint(point, read)) continue;
        const double value = read.value;
        // A time or value that overflows on the way counts as absent, like one
        // that does not parse: nothing that is not a number may reach the
        // envelope's sort or the written text.
        const double second = SecondsOf(view.offset + read.time, view.beats);
        if (!std::isfinite(second)) continue;
        if (second < view.windowStart - 1e-9 || second > view.windowEnd + 1e-9) continue;

        EnvPoint stored;
        stored.time = second < 0 ? 0 : second;
        stored.shape = read.linear ? 0 : 1;
        switch (kind) {
            case kTargetTrackVolume:
                stored.value = volume.Gain(value);
                break;
            case kTargetTrackPan:
            case kTargetSendPan:
                // DAWproject pans left to right; the host's envelope runs the other way.
                stored.value = -pan.Pan(value);
                break;
            case kTargetTrackMute:
                stored.value = value > 0.5 ? 0 : 1;
                stored.shape = 1;
                break;
            case kTargetSendVolume:
                stored.value = volume.Gain(value) * target->scale;
                break;
            case kTargetPluginParam:
                stored.value = range.Normalized(value, read.isBool ? "normalized" : parameterUnit);
                break;
            case kTargetBuiltinParam:
                stored.value =
                    BuiltinSliderValue(target->builtinKind, target->builtinParam, value, laneUnit);
                break;
            default:
                continue;
        }
        if (!std::isfinite(stored.value)) continue;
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
