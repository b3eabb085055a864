// Post-load work: what the importer cannot write into project text and leaves to the host glue
// for after the project has loaded. Plug-in parameters known only by identifier (VST3, CLAP) get
// their automation matched by the loaded plug-in; VCA memberships become the host's track groups.
// Without a caller that can apply them, each is a counted warning instead.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "import/converter.h"

namespace dawp {

namespace {

const char kParamsNeedHost[] =
    "VST3/CLAP parameter automation needs the REAPER extension (parameter ids are matched after "
    "loading)";
const char kVcaNeedsHost[] =
    "VCA assignments need the REAPER extension (they are applied as REAPER VCA groups after "
    "loading)";
const char kTooManyVcas[] = "Only 32 VCA groups are supported; further VCAs became ordinary tracks";
const char kEmptyVca[] = "A VCA channel without assigned channels became an empty track";

// The host has 32 track groups, one bit each.
constexpr int kMaxGroups = 32;

}  // namespace

void Converter::CollectPostLoad() {
    const bool possible = options->postLoad;

    // Parameter envelopes: the master first, then the tracks in written order.
    auto collect = [&](int trackIndex, const Track& track) {
        for (size_t f = 0; f < track.fx.size(); ++f) {
            const Fx& fx = track.fx[f];
            for (const FxParamEnv& param : fx.params) {
                if (param.index >= 0 || param.points.empty()) continue;
                if (!possible) {
                    Warn(kParamsNeedHost);
                    continue;
                }
                std::vector<EnvPoint> sorted(param.points);
                std::stable_sort(
                    sorted.begin(), sorted.end(),
                    [](const EnvPoint& a, const EnvPoint& b) { return a.time < b.time; });
                PostLoadEnvelope envelope;
                envelope.track = trackIndex;
                envelope.fx = static_cast<int>(f);
                envelope.paramId = param.paramId;
                envelope.label = fx.name;
                envelope.points.reserve(sorted.size());
                for (const EnvPoint& point : sorted)
                    envelope.points.push_back({point.time, point.value, point.shape});
                report->postLoadEnvelopes.push_back(std::move(envelope));
            }
        }
    };
    if (hasMaster) collect(-1, master);
    for (size_t i = 0; i < tracks.size(); ++i) collect(static_cast<int>(i), tracks[i]);

    // VCA groups, numbered in the order of the VCA tracks; each group's rows begin with its lead.
    int groups = 0;
    for (const auto& [vca, members] : vcaMembers) {
        if (!possible) {
            Warn(kVcaNeedsHost);
            break;
        }
        if (groups == kMaxGroups) {
            // The remaining VCAs stay ordinary tracks; their members keep their own outputs.
            Warn(kTooManyVcas);
            break;
        }
        const int group = ++groups;
        const std::string& name = tracks[size_t(vca)].name;
        report->postLoadGroups.push_back({vca, "VOLUME_VCA_LEAD", group, name});
        for (int member : members)
            report->postLoadGroups.push_back({member, "VOLUME_VCA_FOLLOW", group, name});
    }

    // A VCA that nothing is routed to has nothing to lead.
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].isVca && vcaMembers.find(static_cast<int>(i)) == vcaMembers.end())
            Warn(kEmptyVca);
}

}  // namespace dawp
