/*
 * Turns a flat list of slider values into a device element with attributes and child elements. The
 * values are first copied into a working list of full length, which a small writer object then
 * reads by slider index while it appends one element per parameter. That object draws an id for
 * each parameter and files it under the slider's index, so automation can later be tied to the
 * right element. The equalizer has a fixed layout of eight bands, while the other kinds follow an
 * order table over their slider rows.
 */
#include "interchange/builtin_write.h"

#include <cmath>

#include "core/number_text.h"

namespace dawp {

namespace {

// The rows of the dynamics tables in writing order: the alphabetical order of
// the parameter names.
const int kCompressorOrder[7] = {2, 6, 4, 5, 1, 3, 0};  // Attack .. Threshold
// Each entry is a slider index, so the table must list as many rows as the kind has sliders: the
// writing loop runs to the slider count, not to the array's length.
const int kLimiterOrder[5] = {3, 1, 2, 4, 0};           // gate and limiter

// v taken to the nearest integer (halves away from zero) within lo..hi. The
// value is limited before it is rounded, so that no huge number reaches the
// integer conversion; a value that is no number gives lo.
int RoundWithin(double v, int lo, int hi) {
    // fmin and fmax return the other operand when one is NaN, so without this test NaN would come
    // out as hi.
    if (std::isnan(v)) return lo;
    const double limited = std::fmax(std::fmin(v, hi), lo);
    return static_cast<int>(std::lround(limited));
}

// One device being written: its working slider values and the ids handed out.
struct DeviceWriter {
    BuiltinKind kind;
    std::vector<double> v;
    // Both references belong to the caller of WriteBuiltinDevice, so a writer must not outlive
    // that call.
    const std::function<std::string()>& newId;
    std::vector<std::string>& paramIds;

    void RealParam(pugi::xml_node parent, const char* name, int slider) {
        const SliderSpec& spec = SliderSpecFor(kind, slider);
        std::string unit;
        // Value, min and max go through the same conversion, so the one unit holds for all three:
        // a time slider at 250 is written as 0.25 seconds.
        const double value = BuiltinParamValue(kind, slider, v[slider], unit);
        std::string ignored;
        pugi::xml_node element = parent.append_child(name);
        element.append_attribute("unit") = unit.c_str();
        element.append_attribute("min") =
            FormatDouble(BuiltinParamValue(kind, slider, spec.min, ignored)).c_str();
        element.append_attribute("max") =
            FormatDouble(BuiltinParamValue(kind, slider, spec.max, ignored)).c_str();
        element.append_attribute("value") = FormatDouble(value).c_str();
        paramIds[slider] = newId();
        element.append_attribute("id") = paramIds[slider].c_str();
    }

    void BoolParam(pugi::xml_node parent, const char* name, int slider) {
        pugi::xml_node element = parent.append_child(name);
        // Exactly 0.5 counts as off, and so does NaN, since the comparison is then false.
        element.append_attribute("value") = v[slider] > 0.5 ? "true" : "false";
        paramIds[slider] = newId();
        element.append_attribute("id") = paramIds[slider].c_str();
    }
};

}  // namespace

double BuiltinParamValue(BuiltinKind kind, int slider, double value, std::string& unit) {
    switch (SliderSpecFor(kind, slider).type) {
        case 0:
        case 5:
            unit = "decibel";
            return value;
        case 1:
            unit = "seconds";
            return value / 1000;
        case 2:
            unit = "hertz";
            return value;
        default:
            unit = "linear";
            return value;
    }
}

pugi::xml_node WriteBuiltinDevice(BuiltinKind kind, const std::vector<double>& sliders,
                                  bool enabled, bool loaded, pugi::xml_node parent,
                                  const std::function<std::string()>& newId,
                                  std::vector<std::string>& paramIds) {
    static const char* const elements[5] = {"", "Equalizer", "Compressor", "NoiseGate", "Limiter"};
    static const char* const names[5] = {"", "EQ", "Compressor", "Noise Gate", "Limiter"};

    const int count = JsfxSliderCount(kind);
    // Done before the early return, so ids left from an earlier device never survive, even for a
    // kind without sliders.
    paramIds.assign(static_cast<size_t>(count), std::string());
    if (count == 0) return pugi::xml_node();
    const int k = static_cast<int>(kind);

    DeviceWriter w{kind, std::vector<double>(static_cast<size_t>(count)), newId, paramIds};
    for (int s = 0; s < count; ++s) {
        w.v[s] = static_cast<size_t>(s) < sliders.size() ? sliders[s]
                                                         : SliderSpecFor(kind, s).defaultValue;
    }

    pugi::xml_node device = parent.append_child(elements[k]);
    device.append_attribute("deviceName") = names[k];
    device.append_attribute("deviceRole") = "audioFX";
    device.append_attribute("loaded") = loaded ? "true" : "false";
    // This id and the one of Enabled are drawn before those of the parameters and are not recorded
    // in paramIds, as no slider stands behind them.
    device.append_attribute("id") = newId().c_str();

    pugi::xml_node enabledElement = device.append_child("Enabled");
    enabledElement.append_attribute("value") = enabled ? "true" : "false";
    enabledElement.append_attribute("id") = newId().c_str();

    if (kind == BuiltinKind::Equalizer) {
        for (int b = 0; b < 8; ++b) {
            // Sliders 0 and 1 are the overall gains, so band b owns sliders 6b + 2 to 6b + 7: 2 to
            // 7 for the first band, 44 to 49 for the last.
            const int base = 6 * b;
            pugi::xml_node band = device.append_child("Band");
            const int t = RoundWithin(w.v[base + 3], 0, 6);
            // The limits keep t a valid index whatever the slider holds: 2.5 gives 3, and 9 gives
            // 6.
            band.append_attribute("type") = kEqTypes[t];
            if (t == 3 || t == 4) {
                // The order slider runs from 1 to 8; the same limits keep a stray value from
                // overflowing the integer conversion.
                band.append_attribute("order") = RoundWithin(w.v[base + 7], 1, 8);
            }
            w.RealParam(band, "Freq", base + 4);
            w.RealParam(band, "Gain", base + 5);
            w.RealParam(band, "Q", base + 6);
            w.BoolParam(band, "Enabled", base + 2);
        }
        w.RealParam(device, "InputGain", 0);
        w.RealParam(device, "OutputGain", 1);
        return device;
    }

    const int* order = kind == BuiltinKind::Compressor ? kCompressorOrder : kLimiterOrder;
    for (int i = 0; i < count; ++i) {
        const int r = order[i];
        const SliderSpec& spec = SliderSpecFor(kind, r);
        if (spec.type == 6) {
            w.BoolParam(device, spec.name, r);
        } else {
            w.RealParam(device, spec.name, r);
        }
    }
    return device;
}

}  // namespace dawp
