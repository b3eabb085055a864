// Project-wide timing and markers: the Transport's tempo and time signature, the tempo map every
// later step converts seconds to beats with, the Markers element, and the tempo and
// time-signature automation of the Arrangement.
//
// REAPER keeps the tempo on the root's "TEMPO bpm numerator denominator" line and its changes in
// the TEMPOENVEX block, one "PT seconds bpm shape signature ..." line per change. The signature,
// when a point carries one, is coded as denominator * 65536 + numerator. Markers are lines
// "MARKER number seconds name flags colour ..."; a region is two lines with flag bit 0 and the
// same number, the second one without a name.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/number_text.h"
#include "core/rpp.h"
#include "core/tempo_map.h"
#include "export/exporter.h"
#include "export/point_numbers.h"

namespace dawp {

namespace {

const char kRegions[] =
    "Regions were exported as markers at their start (DAWproject has no regions)";
const char kCurvedTempo[] = "Curved tempo changes were exported as linear";
// Points and markers whose numbers are no finite values or do not fit their type: placing them
// with a default time or a wrapped number would invent content. Counted once per line.
const char kBadTempoPoint[] = "Tempo points with a non-finite or out-of-range number were skipped";
const char kBadMarker[] = "Markers with a non-finite or out-of-range number were skipped";
// A signature code that does not fit an int, or that gives a numerator or denominator of 0 (a
// bar of no beats, a beat of no length) or above 255. The tempo of the point is still exported.
const char kBadSignature[] =
    "Time signature changes with an out-of-range numerator or denominator were skipped";

// The largest numerator or denominator of a time signature; the import holds the same bound.
constexpr int kMaxSignaturePart = 255;
const char kSignatureTooLarge[] =
    "A time signature numerator or denominator above 255 was written as 4";

// Times below this many seconds, negative ones included, lie at the start of the project.
constexpr double kAtStart = 1e-9;

// The slowest tempo the tempo map holds as it is; it takes anything slower, 0 and negative
// tempos included, as 120 bpm. A tempo written to the document must be the one the beat
// positions were computed with, so a slower one is repaired (the TEMPO line) or skipped (a
// tempo point) here rather than written as it stands.
constexpr double kMinTempo = 1;

int SignatureNumerator(int code) { return code & 0xffff; }
int SignatureDenominator(int code) { return code >> 16; }

struct MarkerOut {
    double seconds = 0;
    double beats = 0;
    std::string name;
    int colour = 0;
};

}  // namespace

void Exporter::ReadTempo() {
    if (const RppNode* tempo = root.Child("TEMPO")) {
        bpm = tempo->Num(1, 120);
        // Wider than an int: as if missing, and so repaired below.
        numerator = 4;
        denominator = 4;
        ReadInteger(*tempo, 2, numerator);
        ReadInteger(*tempo, 3, denominator);
    }
    if (!(bpm >= kMinTempo)) bpm = 120;
    if (numerator <= 0) numerator = 4;
    if (denominator <= 0) denominator = 4;
    // REAPER's importers, ours included, hold each part of a signature within 1 to 255.
    if (numerator > kMaxSignaturePart || denominator > kMaxSignaturePart) {
        Warn(kSignatureTooLarge);
        if (numerator > kMaxSignaturePart) numerator = 4;
        if (denominator > kMaxSignaturePart) denominator = 4;
    }
    tempoMap = TempoMap(bpm);

    const RppNode* envelope = root.Child("TEMPOENVEX");
    if (envelope == nullptr) return;
    std::vector<TempoMap::Point> mapPoints;
    // Only the PT lines are read; the envelope's other lines, its active flag included, do not
    // change the tempo map.
    for (const RppNode& line : envelope->children) {
        if (line.Token(0) != "PT") continue;
        double time = 0;
        double tempo = bpm;
        int shape = 1;
        int code = 0;
        if (ReadNumber(line, 1, time) == NumberRead::kOutOfRange ||
            ReadNumber(line, 2, tempo) == NumberRead::kOutOfRange ||
            ReadInteger(line, 3, shape) == NumberRead::kOutOfRange || !(tempo >= kMinTempo)) {
            Warn(kBadTempoPoint);
            continue;
        }
        mapPoints.push_back(TempoMap::Point{time, tempo, shape != 1});
        tempoPoints.push_back(EnvPoint{time, tempo, shape});
        if (ReadInteger(line, 4, code) == NumberRead::kOutOfRange) {
            Warn(kBadSignature);
        } else if (code > 0) {
            if (SignatureNumerator(code) == 0 || SignatureDenominator(code) == 0 ||
                SignatureNumerator(code) > kMaxSignaturePart ||
                SignatureDenominator(code) > kMaxSignaturePart) {
                Warn(kBadSignature);
            } else {
                signatureChanges.emplace_back(time, code);
            }
        }
    }
    if (!mapPoints.empty()) tempoMap.Build(std::move(mapPoints), true);

    // A change at the start is the project's tempo and signature; the Transport shows them.
    if (!tempoPoints.empty() && tempoPoints.front().time < kAtStart) {
        bpm = tempoPoints.front().value;
    }
    if (!signatureChanges.empty() && signatureChanges.front().first < kAtStart) {
        numerator = SignatureNumerator(signatureChanges.front().second);
        denominator = SignatureDenominator(signatureChanges.front().second);
    }
}

void Exporter::ExportMarkers(pugi::xml_node arrangement) {
    std::vector<MarkerOut> markers;
    std::set<int> openRegions;  // numbers of regions whose end line is still to come
    bool sawRegion = false;
    for (const RppNode& line : root.children) {
        if (line.Token(0) != "MARKER") continue;
        int flags = 0;
        if (ReadBits(line, 4, flags) == NumberRead::kOutOfRange) {
            Warn(kBadMarker);
            continue;
        }
        if ((flags & 1) != 0) {
            int number = 0;
            if (ReadInteger(line, 1, number) == NumberRead::kOutOfRange) {
                Warn(kBadMarker);
                continue;
            }
            sawRegion = true;
            // The end of an open region: a second line with its number and no name.
            if (openRegions.count(number) != 0 && line.Token(3).empty()) {
                openRegions.erase(number);
                continue;
            }
            // DAWproject has no regions: the start becomes a marker.
            openRegions.insert(number);
        }
        MarkerOut marker;
        if (ReadNumber(line, 2, marker.seconds) == NumberRead::kOutOfRange ||
            ReadBits(line, 5, marker.colour) == NumberRead::kOutOfRange) {
            Warn(kBadMarker);
            continue;
        }
        marker.beats = tempoMap.ToBeats(marker.seconds);
        if (!std::isfinite(marker.beats)) {
            Warn(kBadMarker);
            continue;
        }
        marker.name = line.Token(3);
        markers.push_back(std::move(marker));
    }
    if (markers.empty()) return;
    if (sawRegion) Warn(kRegions);

    std::stable_sort(markers.begin(), markers.end(),
                     [](const MarkerOut& a, const MarkerOut& b) { return a.seconds < b.seconds; });
    pugi::xml_node element = arrangement.append_child("Markers");
    AppendId(element);
    for (const MarkerOut& marker : markers) {
        pugi::xml_node child = element.append_child("Marker");
        AppendNumberAttribute(child, "time", marker.beats);
        SetTextAttribute(child, "name", marker.name);
        // Bit 0x1000000 says a colour is set; the low byte is red, then green, then blue.
        const uint32_t colour = static_cast<uint32_t>(marker.colour);
        if ((colour & 0x1000000u) != 0) {
            char text[8];
            std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(colour & 0xFF),
                          static_cast<unsigned>((colour >> 8) & 0xFF),
                          static_cast<unsigned>((colour >> 16) & 0xFF));
            child.append_attribute("color") = text;
        }
    }
}

void Exporter::ExportTempoAutomation() {
    pugi::xml_node arrangement = arrangementLanes.parent();

    // One point at the start is the Transport's tempo; anything else is a change.
    if (tempoPoints.size() > 1 || (tempoPoints.size() == 1 && tempoPoints[0].time > kAtStart)) {
        pugi::xml_node lane = arrangement.append_child("TempoAutomation");
        AppendId(lane);
        lane.append_attribute("unit") = "bpm";
        lane.append_child("Target").append_attribute("parameter") = tempoId.c_str();
        for (const EnvPoint& point : tempoPoints) {
            // A time far beyond any song overflows to infinity in beats.
            const double beats = tempoMap.ToBeats(point.time);
            if (!std::isfinite(beats)) {
                Warn(kBadTempoPoint);
                continue;
            }
            pugi::xml_node element = lane.append_child("RealPoint");
            AppendNumberAttribute(element, "time", beats);
            AppendNumberAttribute(element, "value", point.value);
            element.append_attribute("interpolation") = point.shape == 1 ? "hold" : "linear";
        }
    }

    if (!signatureChanges.empty()) {
        pugi::xml_node lane = arrangement.append_child("TimeSignatureAutomation");
        AppendId(lane);
        lane.append_child("Target").append_attribute("parameter") = signatureId.c_str();
        // The lane states the signature from the start, even when the first change comes later.
        if (signatureChanges.front().first > kAtStart) {
            pugi::xml_node element = lane.append_child("TimeSignaturePoint");
            element.append_attribute("time") = "0";
            element.append_attribute("numerator") = numerator;
            element.append_attribute("denominator") = denominator;
        }
        for (const auto& change : signatureChanges) {
            const double beats = tempoMap.ToBeats(change.first);
            if (!std::isfinite(beats)) {
                Warn(kBadTempoPoint);
                continue;
            }
            pugi::xml_node element = lane.append_child("TimeSignaturePoint");
            AppendNumberAttribute(element, "time", beats);
            element.append_attribute("numerator") = SignatureNumerator(change.second);
            element.append_attribute("denominator") = SignatureDenominator(change.second);
        }
    }

    // A curve can only be told apart from a step or a ramp when there is a next point.
    if (tempoPoints.size() >= 2) {
        for (const EnvPoint& point : tempoPoints) {
            if (point.shape >= 2) Warn(kCurvedTempo);
        }
    }
}

}  // namespace dawp
