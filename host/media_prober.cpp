// The host-based media prober the export falls back on for files its own probe cannot read.

#include <string>

#include "host/export_action.h"
#include "host/host_api.h"
#include "interchange/audio_probe.h"

namespace rext {

bool ProbeWithReaper(const std::string& path, dawp::MediaInfo& info) {
    if (!CanProbeMedia()) return false;
    PCM_source* source = PCM_Source_CreateFromFile(path.c_str());
    if (!source) return false;
    dawp::MediaInfo probed{};
    bool quarterNotes = false;
    probed.duration = GetMediaSourceLength(source, &quarterNotes);
    probed.sampleRate = GetMediaSourceSampleRate ? GetMediaSourceSampleRate(source) : 0;
    probed.channels = GetMediaSourceNumChannels ? GetMediaSourceNumChannels(source) : 0;
    PCM_Source_Destroy(source);
    // A length in quarter notes would be taken for seconds; a failed probe leaves the caller's
    // record as it was.
    if (quarterNotes || !(probed.duration > 0) || probed.sampleRate <= 0) return false;
    info = probed;
    return true;
}

}  // namespace rext
