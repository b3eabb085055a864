// Tempo and time signature: the Transport's fixed values, the tempo map built
// from tempo automation, and the list of time-signature changes.
//
// The tempo map must be complete before anything else is read, because every
// later step converts between beats and seconds through it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/number_text.h"
#include "import/converter.h"

namespace dawp {

namespace {

// Signature points whose numerator or denominator REAPER cannot hold. The
// host keeps both in the tempo envelope's signature code, the denominator in
// the high 16 bits and the numerator in the low ones, and accepts 1 to 255 for
// each: 65537/4 would come out as 1/5.
const char kSignatureOutOfRange[] =
    "A time signature change with a numerator or denominator outside 1 to 255 was skipped";

// REAPER holds tempos from 1 to 960 BPM; the project text of a tempo above
// that range is refused or misread.
constexpr double kMinTempo = 1;
constexpr double kMaxTempo = 960;
const char kTempoOutOfRange[] = "A tempo outside 1 to 960 BPM was kept within that range";
// REAPER's tempo envelope starts at the project start.
const char kSignatureBeforeStart[] = "A time signature change before the project start was skipped";

// Tempo range of a normalized tempo lane when the Transport's Tempo gives none.
constexpr double kDefaultTempoMin = 20;
constexpr double kDefaultTempoMax = 666;

// One field of a time signature, truncated toward zero: 4 when absent or
// unparsable. `inRange` tells whether it lies within 1 to 255. The range is
// checked on the double, before the conversion to int, which is undefined for
// values an int cannot hold (AttrNumber already refuses NaN and infinities).
int SignatureField(pugi::xml_node element, const char* name, bool& inRange) {
    double value = 4;
    AttrNumber(element, name, value);
    value = std::trunc(value);
    inRange = value >= 1 && value <= 255;
    return inRange ? static_cast<int>(value) : 4;
}

// The unit in force inside `element`, given the unit in force around it; the
// same rule as Converter::InheritedUnitIsBeats, one level at a time.
bool UnitInside(pugi::xml_node element, bool outer, bool arrangementInBeats) {
    if (IsElementNamed(element, "Arrangement") || IsElementNamed(element, "Project"))
        return arrangementInBeats;
    pugi::xml_attribute unit = element.attribute("timeUnit");
    if (unit) return std::strcmp(unit.value(), "seconds") != 0;
    return outer;
}

struct Lane {
    pugi::xml_node node;
    bool inBeats;
};

}  // namespace

bool Converter::InheritedUnitIsBeats(pugi::xml_node node) const {
    for (; node; node = node.parent()) {
        if (IsElementNamed(node, "Arrangement") || IsElementNamed(node, "Project"))
            return arrangementInBeats;
        if (node.type() != pugi::node_element) continue;
        pugi::xml_attribute unit = node.attribute("timeUnit");
        if (unit) return std::strcmp(unit.value(), "seconds") != 0;
    }
    return arrangementInBeats;
}

void Converter::BuildTempoMap(pugi::xml_node arrangement) {
    // Base tempo and signature from the Transport.
    pugi::xml_node transport = document.Project().child("Transport");
    pugi::xml_node tempo = transport.child("Tempo");
    baseBpm = AttrNumberOr(tempo, "value", 120);
    if (!(baseBpm > 0)) baseBpm = 120;
    if (baseBpm < kMinTempo || baseBpm > kMaxTempo) {
        Warn(kTempoOutOfRange);
        baseBpm = std::min(std::max(baseBpm, kMinTempo), kMaxTempo);
    }
    tempoId = tempo.attribute("id").value();
    pugi::xml_node signature = transport.child("TimeSignature");
    bool inRange = true;
    sigNumerator = SignatureField(signature, "numerator", inRange);
    sigDenominator = SignatureField(signature, "denominator", inRange);
    signatureId = signature.attribute("id").value();
    tempoMap = TempoMap(baseBpm);

    // The lanes. The two dedicated ones come first, whatever their target says.
    std::vector<Lane> tempoLanes;
    std::vector<Lane> signatureLanes;
    if (pugi::xml_node lane = arrangement.child("TempoAutomation")) {
        tempoLanes.push_back({lane, InheritedUnitIsBeats(lane)});
    }
    if (pugi::xml_node lane = arrangement.child("TimeSignatureAutomation")) {
        signatureLanes.push_back({lane, InheritedUnitIsBeats(lane)});
    }

    // Then every Points lane below the arrangement's Lanes that targets the
    // tempo or the signature, in document pre-order, passing over clips (their
    // automation belongs to the clip). The walk climbs back up through parents
    // instead of recursing, since a file can nest lanes arbitrarily deep, and
    // carries the time unit in force level by level so that finding each lane's
    // unit does not climb the whole nesting again.
    pugi::xml_node lanes = arrangement.child("Lanes");
    // A lane without a target id matches neither parameter, so without their
    // ids there is nothing to look for.
    const bool anyId = !tempoId.empty() || !signatureId.empty();
    if (lanes && lanes.first_child() && anyId) {
        std::vector<char> units;  // unit in force inside each open level
        units.push_back(InheritedUnitIsBeats(lanes));
        pugi::xml_node current = lanes.first_child();
        while (current) {
            // A few dozen elements ahead, which a walk along a long run of
            // siblings (the points of a lane) reaches soon.
            Prefetch(current.internal_object(), 4096, 64);
            // An element without children holds no lane (a Points lane without a
            // Target child targets nothing), so its name is not read: most elements
            // here are the points of the lanes, and their names lie in the text,
            // far from the node.
            if (const pugi::xml_node firstChild = current.first_child()) {
                // Only elements carry these names (the type is read only on a match).
                const char* name = current.name();
                const bool isClip = SameName(name, "Clip") && current.type() == pugi::node_element;
                if (!isClip) {
                    const bool inBeats = UnitInside(current, units.back() != 0, arrangementInBeats);
                    if (SameName(name, "Points") && current.type() == pugi::node_element) {
                        const char* parameter =
                            current.child("Target").attribute("parameter").value();
                        if (*parameter) {
                            if (tempoId == parameter) {
                                tempoLanes.push_back({current, inBeats});
                            } else if (signatureId == parameter) {
                                signatureLanes.push_back({current, inBeats});
                            }
                        }
                    }
                    units.push_back(inBeats);
                    // The run of children jumped to, where the fetch a few dozen
                    // elements ahead does not reach yet.
                    Prefetch(firstChild.internal_object(), 0, 4096);
                    current = firstChild;
                    continue;
                }
            }
            pugi::xml_node next;
            while (current != lanes && !(next = current.next_sibling())) {
                current = current.parent();
                units.pop_back();
            }
            if (current == lanes) break;
            current = next;
        }
    }

    // Tempo points. All of them are taken in the unit of the last tempo lane.
    const double tempoMin = AttrNumberOr(tempo, "min", kDefaultTempoMin);
    const double tempoMax = AttrNumberOr(tempo, "max", kDefaultTempoMax);
    std::vector<TempoMap::Point> points;
    bool pointsInBeats = arrangementInBeats;
    for (const Lane& lane : tempoLanes) {
        pointsInBeats = lane.inBeats;
        const bool normalized = std::strcmp(lane.node.attribute("unit").value(), "normalized") == 0;
        for (pugi::xml_node point = lane.node.first_child(); point; point = point.next_sibling()) {
            double time = 0;
            double value = 0;
            if (!AttrNumber(point, "time", time) || !AttrNumber(point, "value", value)) {
                continue;
            }
            if (normalized) value = tempoMin + value * (tempoMax - tempoMin);
            // Above the range the point keeps REAPER's top; below it the tempo map
            // reads 120 BPM, as it does for every tempo below 1.
            if (value > kMaxTempo) {
                Warn(kTempoOutOfRange);
                value = kMaxTempo;
            } else if (value < kMinTempo) {
                Warn(kTempoOutOfRange);
            }
            const bool linear = std::strcmp(point.attribute("interpolation").value(), "hold") != 0;
            points.push_back({time, value, linear});
        }
    }
    if (!points.empty()) tempoMap.Build(std::move(points), !pointsInBeats);

    // Signature points, placed in beats through the final tempo map.
    for (const Lane& lane : signatureLanes) {
        for (pugi::xml_node point = lane.node.child("TimeSignaturePoint"); point;
             point = point.next_sibling("TimeSignaturePoint")) {
            double time = 0;
            if (!AttrNumber(point, "time", time)) continue;
            bool numeratorOk = true;
            bool denominatorOk = true;
            const int numerator = SignatureField(point, "numerator", numeratorOk);
            const int denominator = SignatureField(point, "denominator", denominatorOk);
            if (!numeratorOk || !denominatorOk) {
                Warn(kSignatureOutOfRange);
                continue;
            }
            const double beat = lane.inBeats ? time : tempoMap.ToBeats(time);
            // A time so far out that its beat overflows cannot be placed on the
            // timeline (the tempo map drops such tempo points the same way).
            if (!std::isfinite(beat)) continue;
            if (beat < 0) {
                Warn(kSignatureBeforeStart);
                continue;
            }
            sigPoints.push_back({beat, numerator, denominator});
        }
    }
    std::stable_sort(sigPoints.begin(), sigPoints.end(),
                     [](const SigPoint& a, const SigPoint& b) { return a.beat < b.beat; });
    if (!sigPoints.empty() && sigPoints.front().beat < 1e-9) {
        sigNumerator = sigPoints.front().numerator;
        sigDenominator = sigPoints.front().denominator;
    }

    // The tempo and signature parameters as automation targets: the timeline
    // walk recognises their lanes by these and leaves them to this step.
    ParamTarget target;
    target.kind = kTargetTempo;
    RegisterId(targets, tempoId, target);
    target.kind = kTargetTimeSignature;
    RegisterId(targets, signatureId, target);
}

}  // namespace dawp
