// Tracks and folders: the track scan and the Structure's nested Track elements.
//
// REAPER keeps tracks as one flat list of TRACK blocks; a folder is a track whose ISBUS line
// opens a level ("ISBUS 1 1"), and a later track closes one or more levels after itself
// ("ISBUS 2 -n"). DAWproject nests each Track element inside the Track of its folder instead.

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/rpp.h"
#include "export/exporter.h"
#include "export/point_numbers.h"
#include "export/project_numbers.h"

namespace dawp {

namespace {

// "midi", "audio" or "" for an item's source block (null allowed). A SECTION source (a reversed
// or sectioned piece of another source) is classified by the source it wraps; sections can wrap
// sections, so this follows the chain in a loop rather than by recursion.
std::string SourceKind(const RppNode* source) {
    while (source != nullptr && source->Token(1) == "SECTION") {
        const RppNode* inner = source->Child("SOURCE");
        if (inner == nullptr) break;
        source = inner;
    }
    if (source == nullptr) return std::string();
    const std::string_view type = source->Token(1);
    if (type == "MIDI" || type == "MIDIPOOL") return "midi";
    // Every file-based source (WAVE, MP3, FLAC, VIDEO, ...) names its file on a FILE line. Any
    // FILE child counts, as it does where the item itself is exported, so that the track's
    // content type and its clips agree.
    if (source->Child("FILE") != nullptr) return "audio";
    return std::string();
}

// The source of the take REAPER plays: the first take marked "TAKE SEL", else the item's first
// take. The item's own lines before any TAKE line describe its first take.
const RppNode* ActiveTakeSource(const RppNode& item) {
    const RppNode* firstSource = nullptr;  // of the first take
    const RppNode* selectedSource = nullptr;
    bool inFirstTake = true;
    bool inSelected = false;
    bool foundSelected = false;
    for (const RppNode& child : item.children) {
        const std::string_view key = child.Token(0);
        if (key == "TAKE") {
            inFirstTake = false;
            inSelected = !foundSelected && child.Token(1) == "SEL";
            foundSelected = foundSelected || inSelected;
        } else if (child.block && key == "SOURCE") {
            // A second SOURCE block in one take replaces the first.
            if (inFirstTake) firstSource = &child;
            if (inSelected) selectedSource = &child;
        }
    }
    return foundSelected ? selectedSource : firstSource;
}

// Whether the first plug-in of the chain that can be an instrument is one. REAPER names an
// instrument "VSTi: ...", "VST3i: ...", "CLAPi: ...", "AUi: ...", "DXi: ...".
bool FirstPluginIsInstrument(const RppNode* chain) {
    if (chain == nullptr) return false;
    for (const RppNode& child : chain->children) {
        if (!child.block) continue;
        const std::string_view kind = child.Token(0);
        if (kind != "VST" && kind != "CLAP" && kind != "AU" && kind != "DX") continue;
        const std::string_view name = child.Token(1);
        const size_t colon = name.find(':');
        return colon != std::string::npos && colon >= 1 && name[colon - 1] == 'i';
    }
    return false;
}

// One AUXRECV line: the sending track, send mode, gain, pan, mute and channel selections.
Receive ReadReceive(const RppNode& line) {
    Receive receive;
    int src = 0;
    switch (ReadInteger(line, 1, src)) {
        case NumberRead::kOk:
            receive.src = src;
            break;
        case NumberRead::kMissing:
            receive.src = 0;
            break;
        case NumberRead::kOutOfRange:
            // No track has that index; the routing skips the receive with its warning. Wrapping
            // the number could name a real track instead.
            receive.src = -1;
            break;
    }
    receive.mode = IntOr(line, 2, 0);
    receive.volume = FiniteOr(line, 3, 1);
    receive.pan = FiniteOr(line, 4, 0);
    receive.mute = IntOr(line, 5, 0) != 0;
    receive.srcChan = IntOr(line, 8, 0);
    receive.dstChan = IntOr(line, 9, 0);
    return receive;
}

// The element's attributes that every Track has, in the format's order.
void WriteTrackAttributes(pugi::xml_node track, const char* contentType, TrackOut& out,
                          std::string id, const RppNode* colourLine) {
    track.append_attribute("contentType") = contentType;
    track.append_attribute("loaded") = "true";
    out.trackId = std::move(id);
    track.append_attribute("id") = out.trackId.c_str();
    SetTextAttribute(track, "name", out.name);
    std::string colour;
    if (ColourText(colourLine, colour)) track.append_attribute("color") = colour.c_str();
}

}  // namespace

void Exporter::ScanTracks() {
    int index = 0;
    size_t count = 0;
    for (const RppNode& child : root.children) count += TokenIs(child.Token(0), "TRACK") ? 1 : 0;
    tracks.reserve(count);
    for (const RppNode& child : root.children) {
        if (!TokenIs(child.Token(0), "TRACK")) continue;
        TrackOut track;
        track.trackNode = &child;
        track.index = index++;
        tracks.push_back(std::move(track));
    }

    for (TrackOut& track : tracks) {
        const RppNode& block = *track.trackNode;
        // One pass over the track's children; a track can hold thousands of items.
        bool haveName = false;
        bool haveMainSend = false;
        bool haveChain = false;
        const RppNode* chain = nullptr;
        for (const RppNode& child : block.children) {
            const std::string_view key = child.Token(0);
            if (TokenIs(key, "NAME")) {
                if (!haveName) track.name = child.Token(1);
                haveName = true;
            } else if (TokenIs(key, "MAINSEND")) {
                if (!haveMainSend) track.mainSend = IntOr(child, 1, 1) != 0;
                haveMainSend = true;
            } else if (TokenIs(key, "ITEM")) {
                const std::string kind = SourceKind(ActiveTakeSource(child));
                if (kind == "midi") track.hasMidi = true;
                if (kind == "audio") track.hasAudio = true;
            } else if (TokenIs(key, "FXCHAIN")) {
                if (!haveChain) chain = &child;
                haveChain = true;
            } else if (TokenIs(key, "AUXRECV")) {
                track.receives.push_back(ReadReceive(child));
            } else if (TokenIs(key, "AUXVOLENV") || TokenIs(key, "AUXPANENV") ||
                       TokenIs(key, "AUXMUTEENV")) {
                // An envelope belongs to the latest AUXRECV above it; one before the first
                // AUXRECV belongs to nothing.
                if (track.receives.empty()) continue;
                Receive& latest = track.receives.back();
                if (TokenIs(key, "AUXVOLENV")) {
                    latest.volEnv = &child;
                } else if (TokenIs(key, "AUXPANENV")) {
                    latest.panEnv = &child;
                } else {
                    latest.muteEnv = &child;
                }
            }
        }
        track.hasInstrument = FirstPluginIsInstrument(chain);
    }
}

void Exporter::WriteStructure() {
    pugi::xml_node structure = output.project.child("Project").child("Structure");

    master.name = "Master";
    pugi::xml_node masterTrack = structure.append_child("Track");
    WriteTrackAttributes(masterTrack, "audio", master, NewId(), root.Child("MASTERPEAKCOL"));
    BuildChannel(master, masterTrack, "master");

    // The open folders: their Track elements and their track indices. The bottom entry is the
    // Structure itself, index -2 (top level), and is never popped.
    std::vector<pugi::xml_node> parents{structure};
    std::vector<int> parentIndices{-2};

    for (TrackOut& track : tracks) {
        int a = 0;
        int b = 0;
        if (const RppNode* isBus = track.trackNode->Child("ISBUS")) {
            a = IntOr(*isBus, 1, 0);
            b = IntOr(*isBus, 2, 0);
        }
        track.isFolder = a == 1;
        track.parent = parentIndices.back();

        pugi::xml_node element = parents.back().append_child("Track");

        std::string contentType;
        const auto addWord = [&contentType](const char* word) {
            if (!contentType.empty()) contentType += ' ';
            contentType += word;
        };
        if (track.isFolder) addWord("tracks");
        if (track.hasAudio) addWord("audio");
        if (track.hasMidi) addWord("notes");
        if (contentType.empty()) contentType = track.hasInstrument ? "notes" : "audio";

        WriteTrackAttributes(element, contentType.c_str(), track, NewId(),
                             track.trackNode->Child("PEAKCOL"));

        const char* role = "regular";
        if (track.isFolder) {
            role = "submix";
        } else if (!track.hasAudio && !track.hasMidi && !track.receives.empty()) {
            role = "effect";
        }
        BuildChannel(track, element, role);

        // The track that closes folders is still inside them: the levels close after it.
        if (track.isFolder) {
            parents.push_back(element);
            parentIndices.push_back(track.index);
        } else if (a == 2 && b < 0 && parents.size() > 1) {
            // -b cannot be represented for the smallest int; that value closes one level.
            const size_t wanted = b == INT_MIN ? 1u : static_cast<size_t>(-b);
            const size_t open = parents.size() - 1;
            const size_t close = wanted < open ? wanted : open;
            parents.resize(parents.size() - close);
            parentIndices.resize(parentIndices.size() - close);
        }
    }
}

}  // namespace dawp
