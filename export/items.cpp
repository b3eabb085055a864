// Items as clips: the item settings and takes every clip reads, and the audio (or video) clip
// with its timing, warps, the media probe and the media file, embedded under "audio/" or
// referenced by path. MIDI items continue in midi.cpp.

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/files.h"
#include "core/number_text.h"
#include "core/rpp.h"
#include "export/exporter.h"
#include "interchange/audio_probe.h"

namespace dawp {

namespace {

const char kItemVolume[] = "Item volume was not exported (DAWproject clips have no gain)";
const char kTakeFx[] = "Take FX were not exported";
const char kSeveralTakes[] = "Only the active take of items with several takes was exported";
const char kReversed[] = "Reversed items were exported playing forwards";
const char kStretchMarkers[] = "Stretch markers were not exported";
const char kEmptyItems[] = "Empty items (without a take) were not exported";

// The warning for a take envelope block, or null when the block is no take envelope.
const char* TakeEnvelopeWarning(std::string_view name) {
    if (name == "VOLENV") return "Take volume envelopes were not exported";
    if (name == "PANENV") return "Take pan envelopes were not exported";
    if (name == "MUTEENV") return "Take mute envelopes were not exported";
    if (name == "PITCHENV") return "Take pitch envelopes were not exported";
    return nullptr;
}

double NumOr(const RppNode* line, size_t token, double def) {
    return line != nullptr ? line->Num(token, def) : def;
}

ItemSettings ReadItemSettings(const RppNode& item) {
    // One pass over the item's lines, keeping the first line of each kind (the one Child finds).
    const RppNode* position = nullptr;
    const RppNode* length = nullptr;
    const RppNode* loop = nullptr;
    const RppNode* mute = nullptr;
    const RppNode* fadeIn = nullptr;
    const RppNode* fadeOut = nullptr;
    const RppNode* volPan = nullptr;
    const RppNode* color = nullptr;
    const std::pair<std::string_view, const RppNode**> kinds[] = {
        {"POSITION", &position}, {"LENGTH", &length},   {"LOOP", &loop},     {"MUTE", &mute},
        {"FADEIN", &fadeIn},     {"FADEOUT", &fadeOut}, {"VOLPAN", &volPan}, {"COLOR", &color},
    };
    for (const RppNode& child : item.children) {
        const std::string_view key = child.Token(0);
        for (const auto& kind : kinds) {
            if (key == kind.first) {
                if (*kind.second == nullptr) *kind.second = &child;
                break;
            }
        }
    }

    ItemSettings s;
    s.position = NumOr(position, 1, 0);
    s.length = NumOr(length, 1, 0);
    s.loop = NumOr(loop, 1, 0) != 0;
    s.muted = NumOr(mute, 1, 0) != 0;
    // FADEIN shape length automatic-length ...: the automatic length, when set, is in use.
    const auto fadeLength = [](const RppNode* fade) {
        if (fade == nullptr) return 0.0;
        const double automatic = fade->Num(3, 0);
        return automatic > 0 ? automatic : fade->Num(2, 0);
    };
    s.fadeIn = fadeLength(fadeIn);
    s.fadeOut = fadeLength(fadeOut);
    s.volume = NumOr(volPan, 1, 1);
    if (color != nullptr) {
        s.color = color->Int(1, 0);
        s.hasColor = true;
    }
    return s;
}

// The item's takes. Lines before the first TAKE line belong to the first take.
std::vector<Take> ReadTakes(const RppNode& item, int& takeFxBlocks) {
    std::vector<Take> takes(1);
    takeFxBlocks = 0;
    for (const RppNode& child : item.children) {
        const std::string_view key = child.Token(0);
        Take& take = takes.back();
        if (TokenIs(key, "TAKE")) {
            takes.emplace_back();
            takes.back().selected = child.Token(1) == "SEL";
        } else if (TokenIs(key, "NAME")) {
            take.name = child.Token(1);
        } else if (TokenIs(key, "SOFFS")) {
            take.startOffset = child.Num(1, 0);
        } else if (TokenIs(key, "PLAYRATE")) {
            take.playRate = child.Num(1, 1);
            take.preservePitch = child.Int(2, 1) != 0;
        } else if (TokenIs(key, "SM")) {
            take.stretchMarkers = true;
        } else if (child.block && TokenIs(key, "SOURCE")) {
            take.source = &child;
        } else if (child.block && TokenIs(key, "TAKEFX")) {
            ++takeFxBlocks;
        } else if (child.block) {
            if (const char* warning = TakeEnvelopeWarning(key)) {
                take.envelopeWarnings.push_back(warning);
            }
        }
    }
    return takes;
}

std::string ColorText(int value) {
    const unsigned v = static_cast<unsigned>(value);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    return text;
}

}  // namespace

void Exporter::ExportItem(TrackOut& track, const RppNode& item) {
    const ItemSettings settings = ReadItemSettings(item);
    if (std::fabs(settings.volume - 1) > 1e-6) Warn(kItemVolume);
    if (!(settings.length > 1e-9)) return;

    int takeFxBlocks = 0;
    std::vector<Take> takes = ReadTakes(item, takeFxBlocks);
    for (int i = 0; i < takeFxBlocks; ++i) Warn(kTakeFx);
    size_t active = 0;
    for (size_t i = 1; i < takes.size(); ++i) {
        if (takes[i].selected) active = i;
    }
    if (takes.size() > 1) Warn(kSeveralTakes);
    Take& take = takes[active];
    // REAPER's empty items (text notes, mostly) have no take and so no source.
    if (take.source == nullptr) {
        Warn(kEmptyItems);
        return;
    }
    if (!(take.playRate > 1e-9)) take.playRate = 1;

    pugi::xml_node clips = TrackClips(track);
    pugi::xml_node clip = clips.append_child("Clip");
    const double startBeats = tempoMap.ToBeats(settings.position);
    AppendNumberAttribute(clip, "time", startBeats);
    AppendNumberAttribute(clip, "duration",
                          tempoMap.ToBeats(settings.position + settings.length) - startBeats);
    if (!take.name.empty()) SetTextAttribute(clip, "name", take.name);
    if (settings.hasColor && (static_cast<unsigned>(settings.color) & 0x1000000u) != 0) {
        clip.append_attribute("color") = ColorText(settings.color).c_str();
    }

    const RppNode* source = take.source;
    std::string kind(source->Token(1));
    double sectionStart = 0;
    double sectionLength = 0;
    if (kind == "SECTION") {
        sectionStart = NumOr(source->Child("STARTPOS"), 1, 0);
        sectionLength = NumOr(source->Child("LENGTH"), 1, 0);
        if (const RppNode* mode = source->Child("MODE")) {
            if ((mode->Int(1, 0) & 2) != 0) Warn(kReversed);
        }
        if (const RppNode* inner = source->Child("SOURCE")) {
            source = inner;
            kind = source->Token(1);
        }
    }

    const bool midi = kind == "MIDI" || kind == "MIDIPOOL";
    if (!midi && source->Child("FILE") == nullptr) {
        clips.remove_child(clip);
        if (kind != "EMPTY") Warn("Items with " + kind + " sources were not exported");
        return;
    }
    // What the take carries beyond its source is not converted; say so once per item.
    if (take.stretchMarkers) Warn(kStretchMarkers);
    for (const std::string& warning : take.envelopeWarnings) Warn(warning);

    if (midi) {
        ExportMidiClip(clip, *source, settings, take);
    } else {
        ExportAudioClip(clip, *source, kind, settings, take, sectionStart, sectionLength);
    }
}

const MediaSource& Exporter::ResolveMedia(const std::string& file) {
    auto known = mediaPaths.find(file);
    if (known != mediaPaths.end()) return known->second;
    // A relative path is looked up in the media folders in order; when it is in none of them it
    // is taken as relative to the first folder, the project's own, so that the written path
    // still says where the file belongs.
    MediaSource media;
    if (file.empty() || IsAbsolutePath(file)) {
        media.path = NativeSeparators(file);
    } else {
        const std::vector<std::string>& dirs = options->mediaDirs;
        bool exists = false;
        for (const std::string& dir : dirs) {
            media.path = SystemSeparators(JoinSystemPath(dir, NativeSeparators(file)));
            if (FileExists(media.path)) {
                exists = true;
                break;
            }
        }
        if (!exists) {
            media.path = SystemSeparators(
                JoinSystemPath(dirs.empty() ? "." : dirs.front(), NativeSeparators(file)));
        }
    }
    // Only a regular file is asked for its identity: on Windows that opens it, and a device or
    // a pipe must not be opened.
    FileIdentity identity;
    if (IsRegularFile(media.path) && GetFileIdentity(media.path, identity)) {
        media.key.reserve(1 + sizeof identity.volume + sizeof identity.index);
        media.key += 'i';
        media.key.append(reinterpret_cast<const char*>(&identity.volume), sizeof identity.volume);
        media.key.append(reinterpret_cast<const char*>(&identity.index), sizeof identity.index);
    } else {
        media.key = "p" + media.path;
    }
    return mediaPaths.emplace(file, std::move(media)).first->second;
}

const MediaFacts& Exporter::ProbeMedia(const MediaSource& media) {
    auto found = mediaFacts.find(media.key);
    if (found != mediaFacts.end()) return found->second;
    const std::string& path = media.path;
    MediaFacts& facts = mediaFacts[media.key];
    facts.exists = FileExists(path);
    facts.regular = facts.exists && IsRegularFile(path);
    // Only regular files are opened: a FIFO would block the export until something writes to it,
    // and a device is no media file.
    if (!facts.regular) return facts;
    MediaInfo own{};
    const ProbeResult result = ProbeAudio(path, own);
    if (result == ProbeResult::Complete) {
        facts.probed = true;
        facts.info = own;
    } else {
        // The host's prober gets a record of its own: what a failed prober left in it is not
        // used.
        MediaInfo host{};
        if (options->probe && options->probe(path, host)) {
            facts.probed = true;
            facts.info = host;
        } else if (result == ProbeResult::RateAndChannels) {
            facts.header = true;
            facts.info.sampleRate = own.sampleRate;
            facts.info.channels = own.channels;
        }
    }
    // REAPER's video items show video files and images, which the host's prober may not measure
    // (a video without sound has no sample rate); their container's signature says they are media.
    facts.media = facts.probed || facts.header || IsVideoFile(path);
    return facts;
}

std::string Exporter::FreeMediaName(const std::string& path) {
    std::string name = "audio/" + FileName(path);
    if (usedNames.count(ToLower(name)) == 0) return name;
    // Numbered names of one stem and extension are handed out in order: the counter starts where
    // the last search for this kind of name stopped, since every name below it is taken.
    const std::string stem = FileStem(path);
    const std::string extension = LowerExtension(path);
    int& next = nextNameNumber[ToLower(stem) + '/' + extension];
    if (next < 2) next = 2;
    for (;; ++next) {
        name = "audio/" + stem + "-" + std::to_string(next) + "." + extension;
        if (usedNames.count(ToLower(name)) == 0) return name;
    }
}

std::string Exporter::MediaPathText(const MediaSource& media, const MediaFacts& facts) {
    // A file referenced by path is written as this item's own spelling of it.
    if (!options->embedMedia || !facts.media) return media.path;
    auto known = embedded.find(media.key);
    if (known != embedded.end()) return known->second;
    const std::string name = FreeMediaName(media.path);
    usedNames.insert(ToLower(name));
    ZipEntry entry;
    entry.name = name;
    entry.sourcePath = media.path;
    output.entries.push_back(std::move(entry));
    ++report->mediaFiles;
    embedded.emplace(media.key, name);
    return name;
}

void Exporter::ExportAudioClip(pugi::xml_node clip, const RppNode& source, const std::string& kind,
                               const ItemSettings& item, const Take& take, double sectionStart,
                               double sectionLength) {
    clip.append_attribute("contentTimeUnit") = "seconds";
    clip.append_attribute("fadeTimeUnit") = "seconds";
    if (item.fadeIn > 1e-9) {
        AppendNumberAttribute(clip, "fadeInTime", std::fmin(item.length, item.fadeIn));
    }
    if (item.fadeOut > 1e-9) {
        AppendNumberAttribute(clip, "fadeOutTime", std::fmin(item.length, item.fadeOut));
    }
    if (item.muted) clip.append_attribute("enable") = "false";

    // Each FILE text is resolved once per export, and each file it leads to is probed once.
    const MediaSource& mediaSource = ResolveMedia(std::string(source.Child("FILE")->Token(1)));
    const std::string& path = mediaSource.path;
    const MediaFacts& facts = ProbeMedia(mediaSource);
    if (!facts.exists) {
        Warn("Media file not found, referenced by path only: " + path);
    } else if (!facts.regular) {
        Warn("Media that is not a regular file was referenced by path only: " + path);
    } else if (facts.header) {
        Warn("Could not read the format of " + FileName(path) +
             " (sample rate and channels taken from its header)");
    } else if (!facts.probed) {
        Warn("Could not read the format of " + FileName(path) + " (assumed 48 kHz stereo)");
    }
    // Without a probed length the clip's length comes from the item alone, and so does the
    // Audio element's duration below. The rate and channel count a header gives are kept: a
    // reader that takes the written rate for the file's own would otherwise play it at the wrong
    // speed. Without them, 48 kHz stereo is written, as the warning says.
    MediaInfo info = facts.info;
    if (!(facts.probed && info.duration > 0)) {
        info.duration =
            std::fmax(sectionStart + take.startOffset + item.length * take.playRate, info.duration);
        if (info.sampleRate <= 0) info.sampleRate = 48000;
        if (info.channels <= 0) info.channels = 2;
    }

    // Timing: content seconds are source seconds divided by the play rate.
    const double r = 1 / take.playRate;
    const double sourceLength = sectionLength > 1e-9 ? sectionLength : info.duration - sectionStart;
    // A looping item repeats its source, so an offset by whole source lengths or before the
    // source's start plays the same as one within the source. A play start at or past the loop's
    // end would not loop at all in the clip.
    double offset = take.startOffset;
    if (item.loop && sourceLength > 1e-9) {
        offset -= std::floor(offset / sourceLength) * sourceLength;
        if (offset > sourceLength - 1e-9) offset = 0;
    }
    const double playStart = (sectionStart + offset) * r;
    if (std::fabs(playStart) > 1e-9) {
        AppendNumberAttribute(clip, "playStart", playStart);
    }
    if (item.loop && item.length * take.playRate + offset > sourceLength + 0.001) {
        AppendNumberAttribute(clip, "loopStart", sectionStart * r);
        AppendNumberAttribute(clip, "loopEnd", (sectionStart + sourceLength) * r);
    }

    const bool warped = std::fabs(take.playRate - 1) > 1e-9;
    pugi::xml_node parent = clip;
    if (warped) {
        parent = clip.append_child("Warps");
        parent.append_attribute("contentTimeUnit") = "seconds";
        AppendId(parent);
    }
    pugi::xml_node media = parent.append_child(kind == "VIDEO" ? "Video" : "Audio");
    if (warped) media.append_attribute("algorithm") = take.preservePitch ? "stretch" : "repitch";
    media.append_attribute("channels") = info.channels;
    AppendNumberAttribute(media, "duration", info.duration);
    media.append_attribute("sampleRate") = info.sampleRate;
    AppendId(media);

    const std::string text = MediaPathText(mediaSource, facts);
    pugi::xml_node fileElement = media.append_child("File");
    SetTextAttribute(fileElement, "path", text);
    if (text == path) fileElement.append_attribute("external") = "true";

    if (warped) {
        pugi::xml_node first = parent.append_child("Warp");
        first.append_attribute("time") = "0";
        first.append_attribute("contentTime") = "0";
        pugi::xml_node last = parent.append_child("Warp");
        AppendNumberAttribute(last, "time", r * info.duration);
        AppendNumberAttribute(last, "contentTime", info.duration);
    }
    ++report->clips;
}

}  // namespace dawp
