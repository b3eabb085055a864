/*
 * Decodes one lane point element into a LanePoint, its kind taken from the element name.
 */
#include "import/xml_read.h"

#include "import/converter.h"
#include "import/timeline.h"

namespace dawp {

bool ReadLanePoint(pugi::xml_node point, LanePoint& out) {
    // Indexes into both kNames and attrs, so the order must match kNames.
    enum { kTime, kValue, kInterpolation };
    static const char* const kNames[] = {"time", "value", "interpolation"};
    pugi::xml_attribute attrs[3];
    FindAttributes(point, kNames, attrs);
    if (!AttrNumber(attrs[kTime], out.time)) return false;
    const char* name = point.name();
    out.isBool = SameName(name, "BoolPoint");
    if (out.isBool) {
        // No value text rejects a BoolPoint; only its time can.
        out.value = TextBool(attrs[kValue] ? attrs[kValue].value() : nullptr, false) ? 1 : 0;
    } else if (!AttrNumber(attrs[kValue], out.value)) {
        return false;
    }
    // An absent interpolation reads as an empty string, so such a RealPoint is linear.
    out.linear = SameName(name, "RealPoint") && !SameName(attrs[kInterpolation].value(), "hold");
    return true;
}

}  // namespace dawp
