// Markers and regions, and the clip-launcher scenes laid out on the timeline
// when the arrangement holds no clip at all.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/number_text.h"
#include "import/converter.h"

namespace dawp {

namespace {

const char kScenesLaidOut[] =
    "The arrangement was empty, so clip launcher scenes were laid out one after another";

// A launcher clip and the track it plays on.
struct SceneClip {
    pugi::xml_node clip;
    int track;
};

}  // namespace

void Converter::MarkersLeaf(pugi::xml_node list, const View& view) {
    std::vector<MarkerRead> local;
    const std::vector<MarkerRead>& found =
        ReadOnce(markerReads, list, local, [&](std::vector<MarkerRead>& record) {
            static const char* const kNames[] = {"time", "xDuration", "name", "color"};
            for (pugi::xml_node element = list.child("Marker"); element;
                 element = element.next_sibling("Marker")) {
                const char* values[4] = {};
                AttributeValues(element, kNames, values);
                MarkerRead marker;
                if (!AttrNumber(values[0], marker.time)) continue;
                marker.duration = std::numeric_limits<double>::quiet_NaN();
                AttrNumber(values[1], marker.duration);
                marker.name = values[2] ? values[2] : "";
                marker.nameLength = std::strlen(marker.name);
                marker.color = ReaperColor(values[3] ? values[3] : "");
                record.push_back(marker);
            }
        });
    for (const MarkerRead& read : found) {
        // Inside repetition each marker replayed pays for its record, and a
        // marker made for its lines (a region writes two, the first with the
        // name) and for the copies its list makes as it grows.
        if (!SpendIfRepeated(kReplayBytes)) return;
        const double a = SecondsOf(view.offset + read.time, view.beats);
        // A position that overflows is no position; it would also slip through
        // the window test below.
        if (!std::isfinite(a)) continue;
        if (view.windowStart - 1e-9 > a || a > view.windowEnd + 1e-9) continue;
        Marker marker;
        marker.time = a > 0 ? a : 0;
        const double duration = read.duration;
        const bool region = duration > 0 && std::isfinite(a + duration);
        // Seconds, whatever the view's unit, from the unclamped position.
        if (region) marker.end = a + duration;
        const size_t name = read.nameLength;
        if (!SpendIfRepeated((region ? 2 : 1) * kMarkerLineBytes + static_cast<long long>(name)))
            return;
        marker.name.assign(read.name, name);
        marker.color = read.color;
        if (!Hold(MarkerHoldBytes(marker))) return;
        const size_t room = markers.capacity();
        markers.push_back(std::move(marker));
        SpendGrowth(markers, room);
        HoldGrowth(markers, room);
    }
}

void Converter::ConvertScenes(pugi::xml_node scenes) {
    if (itemCount != 0 || !scenes.child("Scene")) return;
    double pos = 0;  // beats
    int number = 0;
    std::vector<SceneClip> clips;
    std::vector<SceneClip> open;  // nodes still to search, with their track
    for (pugi::xml_node scene = scenes.child("Scene"); scene; scene = scene.next_sibling("Scene")) {
        ++number;
        const pugi::xml_node content = FirstTimelineChild(scene);
        if (!content) continue;

        // The scene's clips, in document order. Lanes nest as deep as the file
        // says, so the search keeps its own stack instead of recursing; children
        // go on it last first, so they come off in document order.
        clips.clear();
        open.clear();
        open.push_back({content, -2});
        while (!open.empty()) {
            SceneClip current = open.back();
            open.pop_back();
            if (pugi::xml_attribute id = current.clip.attribute("track")) {
                const int found = TrackFromId(id.value());
                if (found != -2) current.track = found;
            }
            if (IsElementNamed(current.clip, "ClipSlot")) {
                if (pugi::xml_node clip = current.clip.child("Clip"))
                    clips.push_back({clip, current.track});
                continue;
            }
            for (pugi::xml_node child = current.clip.last_child(); child;
                 child = child.previous_sibling()) {
                if (IsTimelineElement(child)) open.push_back({child, current.track});
            }
        }
        if (clips.empty()) continue;

        // The scene's length in beats: its longest clip. A length in seconds is
        // measured from the scene's start on the tempo map.
        const bool sceneBeats = InheritedUnitIsBeats(content);
        const double startSeconds = tempoMap.ToSeconds(pos);
        double length = 0;
        for (const SceneClip& entry : clips) {
            double clipLength = 0;
            bool inBeats = sceneBeats;
            double duration = 0;
            if (AttrNumber(entry.clip, "duration", duration) && duration > 0) {
                clipLength = duration;
            } else {
                clipLength = AttrNumberOr(entry.clip, "playStop", 0) -
                             AttrNumberOr(entry.clip, "playStart", 0);
                if (pugi::xml_attribute unit = entry.clip.attribute("contentTimeUnit"))
                    inBeats = std::string(unit.value()) != "seconds";
            }
            if (!inBeats) clipLength = tempoMap.ToBeats(startSeconds + clipLength) - pos;
            if (std::isfinite(clipLength) && clipLength > length) length = clipLength;
        }
        if (!(length > 1e-9)) continue;

        // Each clip starts at the scene's start, read in the scene's own unit.
        const double endSeconds = tempoMap.ToSeconds(pos + length);
        View view;
        view.beats = sceneBeats;
        view.offset = sceneBeats ? pos : startSeconds;
        const double sceneLength = sceneBeats ? length : endSeconds - startSeconds;
        for (const SceneClip& entry : clips) {
            const bool loops = entry.clip.attribute("loopStart") && entry.clip.attribute("loopEnd");
            ProcessClip(entry.clip, entry.track, view, 0,
                        loops ? sceneLength : std::numeric_limits<double>::quiet_NaN());
        }

        Marker region;
        region.time = startSeconds;
        region.end = endSeconds;
        region.name = scene.attribute("name").value();
        if (region.name.empty()) region.name = "Scene " + std::to_string(number);
        region.color = ReaperColor(scene.attribute("color").value());
        if (!Hold(MarkerHoldBytes(region))) break;
        const size_t room = markers.capacity();
        markers.push_back(std::move(region));
        HoldGrowth(markers, room);
        pos += length;
    }
    if (itemCount > 0) Warn(kScenesLaidOut);
}

}  // namespace dawp
