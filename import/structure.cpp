// Tracks, folders, the master and VCA channels from the Structure element,
// then each channel's settings; and the small readers of DAWproject values
// that the whole importer shares (volume, pan, flags, content types, colours,
// track ids).

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/number_text.h"
#include "import/converter.h"
#include "import/xml_read.h"

namespace dawp {

namespace {

// REAPER 7 gives a track at most 128 channels, always an even number.
constexpr int kMaxTrackChannels = 128;
const char kTooManyChannels[] =
    "Tracks with more than 128 audio channels were reduced to 128 (REAPER's limit)";

bool HasRole(pugi::xml_node channel, const char* role) {
    return std::strcmp(channel.attribute("role").value(), role) == 0;
}

// The child Track of a folder without a Channel of its own that carries the
// folder's master channel: the first child Track that is no folder itself and
// whose Channel has the role "master". Some writers store a group's summing
// channel this way.
pugi::xml_node FolderMasterChild(pugi::xml_node folder) {
    for (pugi::xml_node child = folder.child("Track"); child; child = child.next_sibling("Track")) {
        if (child.child("Track") || HasContentType(child, "tracks")) continue;
        if (HasRole(child.child("Channel"), "master")) return child;
    }
    return pugi::xml_node();
}

// An attribute value as AttributeValues gives it, "" for an absent one.
const char* Text(const char* value) { return value ? value : ""; }

// True when the value (null for an absent attribute) is exactly `text`.
bool IsText(const char* value, const char* text) { return value && std::strcmp(value, text) == 0; }

// REAPER's largest fader range ends at +24 dB: 10^(24/20).
constexpr double kMaxLevelGain = 15.848931924611133;
const char kLevelTooHigh[] = "A track or send level above +24 dB was reduced to +24 dB";
const char kLevelNotFinite[] =
    "A track or send level too large to compute was read as if it were absent";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool AttrBool(pugi::xml_node node, const char* name, bool def) {
    pugi::xml_attribute attr = node.attribute(name);
    return TextBool(attr ? attr.value() : nullptr, def);
}

bool TextBool(const char* value, bool def) {
    if (!value) return def;
    // "true" in any ASCII letter case, or "1". Compared in place: this runs for
    // several attributes of every channel.
    if (std::strcmp(value, "1") == 0) return true;
    static const char kTrue[] = "true";
    for (size_t i = 0; i < sizeof(kTrue); ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kTrue[i]) return false;
    }
    return true;
}

bool HasContentType(pugi::xml_node node, const char* type) {
    return ContentTypeHas(node.attribute("contentType").value(), type);
}

bool ContentTypeHas(const char* text, const char* type) {
    if (!text) return false;
    const size_t wanted = std::strlen(type);
    if (wanted == 0) return false;
    while (*text) {
        const size_t length = std::strcspn(text, " ,");
        if (length == wanted && std::strncmp(text, type, length) == 0) return true;
        text += length;
        if (*text) ++text;
    }
    return false;
}

uint32_t ReaperColor(const char* text) {
    if (!text) return 0;
    if (*text == '#') ++text;
    // Exactly two hex digits per channel. strtoul would also take blanks and
    // signs ("-1" is 0xffffffff to it) and let a channel spill into the next
    // bits; a short text stops at its terminator, which is no hex digit.
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = HexDigit(text[i]);
        if (digits[i] < 0) return 0;
    }
    const uint32_t red = static_cast<uint32_t>(digits[0] * 16 + digits[1]);
    const uint32_t green = static_cast<uint32_t>(digits[2] * 16 + digits[3]);
    const uint32_t blue = static_cast<uint32_t>(digits[4] * 16 + digits[5]);
    return red | green << 8 | blue << 16 | 0x1000000;
}

int Converter::AppendTrack(const char* name, const char* color, int depth, int parent) {
    // A track pays for its record (larger than its text) and its name, and for
    // the entries of its ids.
    constexpr long long kTrackBytes = static_cast<long long>(
        (sizeof(Track) > kTrackTextBytes ? sizeof(Track) : kTrackTextBytes) + 2 * sizeof(IdKey));
    const char* const text = Text(name);
    if (!Hold(kTrackBytes + static_cast<long long>(std::strlen(text)))) return -2;
    Track& track = tracks.emplace_back();
    track.name = text;
    track.color = ReaperColor(Text(color));
    track.depth = depth;
    track.parent = parent;
    return static_cast<int>(tracks.size()) - 1;
}

int Converter::NewTrack(pugi::xml_node node, int depth, int parent) {
    return AppendTrack(node.attribute("name").value(), node.attribute("color").value(), depth,
                       parent);
}

void Converter::SetupMaster(pugi::xml_node channel, pugi::xml_node track) {
    hasMaster = true;
    pugi::xml_node named = track ? track : channel;
    master.name = named.attribute("name").value();
    master.color = ReaperColor(named.attribute("color").value());
    if (track) RegisterId(trackIds, track.attribute("id").value(), -1);
    RegisterId(channelIds, channel.attribute("id").value(), -1);
    master.channel = channel;
}

void Converter::AddStructure(pugi::xml_node node, int depth, int parent, pugi::xml_node skip) {
    // Folders nest as deep as the file says, so the walk keeps its own stack of
    // open folders instead of recursing. A folder's track is appended before
    // its children are read, which keeps `tracks` in document pre-order: the
    // writer derives the folder markers from consecutive depths.
    struct Level {
        pugi::xml_node next;  // the next child to read
        int depth;
        int parent;
        pugi::xml_node skip;  // a folder's master child, which is no track of its own
        bool atTop;           // the children of the Structure element itself
    };
    // Room for a track per Track element that CountStructure counted; Channels at
    // the top, which make tracks of their own, are rare enough to grow into.
    // No more than the limit on what the import holds has room for, though.
    tracks.reserve(tracks.size() + HoldRoom(trackElements, sizeof(Track)));
    trackIds.ReserveMore(HoldRoom(trackElements, sizeof(Track)));
    channelIds.ReserveMore(HoldRoom(channelElements, sizeof(Track)));

    std::vector<Level> open;
    open.push_back({node.first_child(), depth, parent, skip, IsElementNamed(node, "Structure")});

    while (!open.empty()) {
        Level& level = open.back();
        pugi::xml_node child = level.next;
        if (!child) {
            open.pop_back();
            continue;
        }
        level.next = child.next_sibling();
        // The next sibling and what pugixml places after it: its attributes and
        // children.
        Prefetch(level.next.internal_object(), 0, 1024);
        if (child == level.skip) continue;

        if (IsElementNamed(child, "Channel")) {
            // A Channel inside a Track belongs to that Track.
            if (!level.atTop) continue;
            if (HasRole(child, "master") && !hasMaster) {
                SetupMaster(child, pugi::xml_node());
                continue;
            }
            const int index = NewTrack(child, level.depth, level.parent);
            if (index < 0) return;  // the limit on what the import holds is reached
            tracks[size_t(index)].channel = child;
            tracks[size_t(index)].isVca = HasRole(child, "vca");
            RegisterId(channelIds, child.attribute("id").value(), index);
            continue;
        }
        if (!IsElementNamed(child, "Track")) continue;

        // What this step reads of a Track, its first Channel and whether it holds
        // a Track, each found in one pass over the attributes or the children.
        static const char* const kTrackAttributes[] = {"name", "color", "id", "loaded",
                                                       "contentType"};
        const char* attributes[5] = {};
        AttributeValues(child, kTrackAttributes, attributes);
        static const char* const kTrackParts[] = {"Channel", "Track"};
        pugi::xml_node parts[2];
        FirstChildren(child, kTrackParts, parts);
        pugi::xml_node channel = parts[0];
        const bool folder = ContentTypeHas(attributes[4], "tracks") || parts[1];
        static const char* const kChannelAttributes[] = {"role", "id"};
        const char* channelAttributes[2] = {};
        AttributeValues(channel, kChannelAttributes, channelAttributes);
        if (!folder && level.atTop && channel && IsText(channelAttributes[0], "master") &&
            !hasMaster) {
            SetupMaster(channel, child);
            continue;
        }
        const int index = AppendTrack(attributes[0], attributes[1], level.depth, level.parent);
        if (index < 0) return;
        RegisterId(trackIds, Text(attributes[2]), index);
        if (!TextBool(attributes[3], true)) tracks[size_t(index)].inactive = true;

        pugi::xml_node masterChild;
        if (folder && !channel) {
            masterChild = FolderMasterChild(child);
            if (masterChild) {
                channel = masterChild.child("Channel");
                AttributeValues(channel, kChannelAttributes, channelAttributes);
                RegisterId(trackIds, masterChild.attribute("id").value(), index);
            }
        }
        if (channel) {
            tracks[size_t(index)].channel = channel;
            RegisterId(channelIds, Text(channelAttributes[1]), index);
            tracks[size_t(index)].isVca = IsText(channelAttributes[0], "vca");
        }
        if (folder) {
            // `level` may dangle once the vector grows; read what is needed first.
            const int childDepth = level.depth + 1;
            open.push_back({child.first_child(), childDepth, index, masterChild, false});
        }
    }
}

void Converter::ApplyChannel(int track, pugi::xml_node channel, bool active) {
    Track& record = track == -1 ? master : tracks[size_t(track)];

    // The children this step reads, found in one pass over the channel.
    static const char* const kParts[] = {"Volume", "Pan", "Mute", "Devices", "Sends"};
    pugi::xml_node parts[5];
    FirstChildren(channel, kParts, parts);
    const pugi::xml_node volume = parts[0];
    const pugi::xml_node pan = parts[1];
    const pugi::xml_node mute = parts[2];
    record.sends = parts[4];
    // The id and value of each parameter.
    static const char* const kParameterAttributes[] = {"id", "value"};
    const char* volumeText[2] = {};
    const char* panText[2] = {};
    const char* muteText[2] = {};
    AttributeValues(volume, kParameterAttributes, volumeText);
    AttributeValues(pan, kParameterAttributes, panText);
    AttributeValues(mute, kParameterAttributes, muteText);
    const char* const volumeId = Text(volumeText[0]);
    const char* const panId = Text(panText[0]);
    const char* const muteId = Text(muteText[0]);
    static const char* const kChannelAttributes[] = {"audioChannels", "solo", "destination"};
    const char* channelText[3] = {};
    AttributeValues(channel, kChannelAttributes, channelText);
    record.destination = Text(channelText[2]);

    // Channel count: even, 2 to 128. The bounds are checked on the double,
    // before the conversion to int.
    double count = AttrNumberOr(channelText[0], 2);
    count = std::trunc(count);
    if (count > kMaxTrackChannels) {
        Warn(kTooManyChannels);
        record.channels = kMaxTrackChannels;
    } else if (count < 2) {
        record.channels = 2;
    } else {
        const int n = static_cast<int>(count);
        record.channels = n % 2 ? n + 1 : n;
    }

    ParamTarget target;
    target.track = track;
    if (volume) {
        const double gain = VolumeValue(volume, AttrNumberOr(volumeText[1], 1.0), std::string());
        // The level of a missing value only matters for a gain that is no finite
        // number.
        record.volume =
            LevelGain(gain, std::isfinite(gain) ? gain : VolumeValue(volume, 1.0, std::string()));
        target.kind = kTargetTrackVolume;
        target.node = volume;
        RegisterId(targets, volumeId, target);
    }
    if (pan) {
        record.pan = PanValue(pan, AttrNumberOr(panText[1], 0.5), std::string());
        target.kind = kTargetTrackPan;
        target.node = pan;
        RegisterId(targets, panId, target);
    }
    if (mute) {
        record.mute = TextBool(muteText[1], false);
        target.kind = kTargetTrackMute;
        target.node = mute;
        RegisterId(targets, muteId, target);
    }
    record.solo = TextBool(channelText[1], false);
    if (!active) record.inactive = true;

    // The FX chain from the channel's devices, offline on an inactive track.
    BuildDevices(track, parts[3], !record.inactive);
}

VolumeScale::VolumeScale(pugi::xml_node element, const char* unit) {
    const char* own = element.attribute("unit").value();
    const char* inForce = *unit ? unit : own;
    const bool ownLinear = std::strcmp(own, "linear") == 0;
    const bool ownDecibel = std::strcmp(own, "decibel") == 0;
    if (std::strcmp(inForce, "decibel") == 0) {
        rule_ = kDecibel;
    } else if (std::strcmp(inForce, "normalized") == 0 && (ownLinear || ownDecibel)) {
        rule_ = ownDecibel ? kNormalizedDecibel : kNormalizedLinear;
        minimum_ = AttrNumberOr(element, "min", 0);
        maximum_ = AttrNumberOr(element, "max", ownLinear ? 2.0 : 6.0);
    }
}

double VolumeScale::Gain(double value) const {
    switch (rule_) {
        case kDecibel:
            return std::pow(10.0, value / 20.0);
        case kNormalizedLinear:
            return minimum_ + value * (maximum_ - minimum_);
        case kNormalizedDecibel:
            return std::pow(10.0, (minimum_ + value * (maximum_ - minimum_)) / 20.0);
        case kPlainGain:
            break;
    }
    return value > 0 ? value : 0;
}

double Converter::VolumeValue(pugi::xml_node element, double value, const std::string& unit) const {
    return VolumeScale(element, unit.c_str()).Gain(value);
}

double Converter::LevelGain(double gain, double absent) {
    if (!std::isfinite(gain)) {
        Warn(kLevelNotFinite);
        return absent;
    }
    if (gain > kMaxLevelGain) {
        Warn(kLevelTooHigh);
        return kMaxLevelGain;
    }
    return gain;
}

PanScale::PanScale(pugi::xml_node element, const char* unit) {
    const char* inForce = *unit ? unit : element.attribute("unit").value();
    if (std::strcmp(inForce, "normalized") == 0) {
        rule_ = kNormalized;
    } else if (std::strcmp(inForce, "percent") == 0) {
        rule_ = kPercent;
    } else if (AttrNumber(element, "min", minimum_) && AttrNumber(element, "max", maximum_) &&
               maximum_ > minimum_) {
        rule_ = kRange;
    }
}

double PanScale::Pan(double value) const {
    double p = value;
    switch (rule_) {
        case kNormalized:
            p = 2 * value - 1;
            break;
        case kPercent:
            p = value / 100;
            break;
        case kRange:
            p = (value - minimum_) / (maximum_ - minimum_) * 2 - 1;
            break;
        case kPlainPan:
            break;
    }
    return p < -1 ? -1 : p > 1 ? 1 : p;
}

double Converter::PanValue(pugi::xml_node element, double value, const std::string& unit) const {
    return PanScale(element, unit.c_str()).Pan(value);
}

int Converter::TrackFromId(const char* id) {
    const std::string_view key = id ? id : "";
    if (const int* index = FindId(trackIds.Sealed(), key)) return *index;
    if (const int* index = FindId(channelIds.Sealed(), key)) return *index;
    return -2;
}

}  // namespace dawp
