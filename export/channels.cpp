// Channel elements: a track's or the master's mixer settings (channel count, solo, mute, pan,
// volume) and its devices, with the ids that routing and automation refer to later.

#include <algorithm>
#include <string>

#include <pugixml.hpp>

#include "core/number_text.h"
#include "core/rpp.h"
#include "export/exporter.h"
#include "export/point_numbers.h"
#include "export/project_numbers.h"

namespace dawp {

namespace {

// The mixer settings of one track or of the master, with REAPER's defaults for missing lines.
struct MixerSettings {
    double volume = 1;  // linear gain
    double pan = 0;     // -1 left .. +1 right
    bool mute = false;
    bool solo = false;
    int channels = 2;
    const RppNode* chain = nullptr;  // FXCHAIN or MASTERFXLIST
};

MixerSettings ReadTrackSettings(const RppNode& track) {
    MixerSettings s;
    if (const RppNode* volPan = track.Child("VOLPAN")) {
        s.volume = FiniteOr(*volPan, 1, 1);
        s.pan = FiniteOr(*volPan, 2, 0);
    }
    if (const RppNode* muteSolo = track.Child("MUTESOLO")) {
        s.mute = IntOr(*muteSolo, 1, 0) != 0;
        s.solo = IntOr(*muteSolo, 2, 0) != 0;
    }
    if (const RppNode* nchan = track.Child("NCHAN")) s.channels = IntOr(*nchan, 1, 2);
    s.chain = track.Child("FXCHAIN");
    return s;
}

// The master's settings are lines of the project root. The master cannot be soloed.
MixerSettings ReadMasterSettings(const RppNode& root) {
    MixerSettings s;
    if (const RppNode* volume = root.Child("MASTER_VOLUME")) {
        s.volume = FiniteOr(*volume, 1, 1);
        s.pan = FiniteOr(*volume, 2, 0);
    }
    // MASTERMUTESOLO holds flags; only bit 0 is mute. Like every flag word it is read as its low
    // 32 bits, whether written signed or unsigned.
    if (const RppNode* muteSolo = root.Child("MASTERMUTESOLO")) {
        int flags = 0;
        if (ReadBits(*muteSolo, 1, flags) == NumberRead::kOk) s.mute = (flags & 1) != 0;
    }
    if (const RppNode* nchan = root.Child("MASTER_NCH")) s.channels = IntOr(*nchan, 1, 2);
    s.chain = root.Child("MASTERFXLIST");
    return s;
}

}  // namespace

void Exporter::BuildChannel(TrackOut& track, pugi::xml_node trackElement, const std::string& role) {
    track.trackElement = trackElement;
    pugi::xml_node channel = trackElement.append_child("Channel");
    track.channelElement = channel;
    // The channel's id is drawn before any id of its devices, mute, pan or volume.
    track.channelId = NewId();

    const MixerSettings settings =
        track.trackNode != nullptr ? ReadTrackSettings(*track.trackNode) : ReadMasterSettings(root);

    channel.append_attribute("audioChannels") = settings.channels >= 2 ? settings.channels : 1;
    channel.append_attribute("role") = role.c_str();
    if (settings.solo) channel.append_attribute("solo") = "true";
    channel.append_attribute("id") = track.channelId.c_str();

    track.devicesElement = channel.append_child("Devices");
    // Devices: the FX chain becomes device elements in track.devicesElement.
    ExportFx(track, settings.chain);
    if (!track.devicesElement.first_child()) {
        // pugixml frees a removed node, so the stored handle must not outlive it: every later
        // user of devicesElement sees a null handle for a channel without devices.
        channel.remove_child(track.devicesElement);
        track.devicesElement = pugi::xml_node();
    }

    pugi::xml_node mute = channel.append_child("Mute");
    mute.append_attribute("value") = settings.mute ? "true" : "false";
    track.muteId = NewId();
    mute.append_attribute("id") = track.muteId.c_str();

    pugi::xml_node pan = channel.append_child("Pan");
    pan.append_attribute("unit") = "normalized";
    pan.append_attribute("min") = "0";
    pan.append_attribute("max") = "1";
    const double p = std::min(1.0, std::max(-1.0, settings.pan));
    AppendNumberAttribute(pan, "value", (p + 1) * 0.5);
    track.panId = NewId();
    pan.append_attribute("id") = track.panId.c_str();

    pugi::xml_node volume = channel.append_child("Volume");
    track.volumeElement = volume;
    volume.append_attribute("unit") = "linear";
    volume.append_attribute("min") = "0";
    // A gain below 0 means silence; the element's range starts at 0.
    const double gain = std::max(settings.volume, 0.0);
    AppendNumberAttribute(volume, "max", std::max(gain, 2.0));
    AppendNumberAttribute(volume, "value", gain);
    track.volumeId = NewId();
    volume.append_attribute("id") = track.volumeId.c_str();
}

}  // namespace dawp
