#include "interchange/builtin_read.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/number_text.h"

namespace dawp {

namespace {

// The effect's own band frequencies (sliders 4, 10, ..., 46). The kEqBand row
// says 1000 Hz for every band, but a device read from a file starts each band
// where the effect would have it.
const double kEqBandFreqDefaults[8] = {60, 150, 400, 1000, 2500, 6000, 12000, 16000};

const char kTooManyBands[] = "Equalizer bands beyond the 8th were dropped";

// A number read from the file. Values that parse but are not finite (strtod
// accepts "-inf" and "-nan" once a leading '-' got past the first-byte check,
// and other C libraries read "nan" and "inf" outright) count as unparsable:
// they carry no setting and must not reach range arithmetic or an integer
// conversion.
bool FiniteNumber(pugi::xml_attribute attr, double& out) {
    if (!attr) return false;
    double v = 0;
    if (!ParseDouble(attr.value(), v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Converts a DAWproject value v in unit u into the slider's unit and range.
// An empty u means the element's own unit. For automation, u is the lane's
// unit and the element still supplies its own unit, min and max.
double ToSlider(const SliderSpec& spec, pugi::xml_node element, double v, std::string u) {
    const std::string own = element.attribute("unit").value();
    if (u.empty()) u = own;

    const char* name = element.name();
    if (spec.type == 6 || std::strcmp(name, "BoolParameter") == 0 ||
        std::strcmp(name, "Enabled") == 0 || std::strcmp(name, "AutoMakeup") == 0)
        return v > 0.5 ? 1.0 : 0.0;

    // A normalized or percent lane on an element in another unit: take the lane
    // value through the element's own range first, then convert as the element's
    // own unit.
    if ((u == "normalized" || u == "percent") && u != own) {
        double lo = 0, hi = 0;
        if (FiniteNumber(element.attribute("min"), lo) &&
            FiniteNumber(element.attribute("max"), hi)) {
            if (u == "percent") v /= 100;
            v = lo + v * (hi - lo);
            u = own;
        }
    }

    double x = v;
    if (u == "normalized") {
        x = spec.min + v * (spec.max - spec.min);
    } else if (u == "percent" && spec.type != 4) {
        x = spec.min + (v / 100) * (spec.max - spec.min);
    } else {
        switch (spec.type) {
            case 0:  // level, dB
                x = u == "linear" ? 20 * std::log10(std::max(v, 1e-10)) : v;
                break;
            case 1:  // time, ms; the file's time is in seconds unless it says linear
                x = u == "linear" ? v : v * 1000;
                break;
            case 2:  // frequency, Hz
                // Bitwig writes band frequencies as key numbers in "semitones"
                // (69 = A4 = 440 Hz, 12 to the octave: its range 15.49 to 135.08 is
                // 20 Hz to 20 kHz). Taken as Hz they would land far off.
                x = u == "semitones" ? 440 * std::exp2((v - 69) / 12) : v;
                break;
            case 4:  // ratio; a percent ratio is the share of the level taken off
                x = u == "percent" ? 1 / std::max(1 - v / 100, 1e-4) : v;
                break;
            case 5:  // level range: an attenuation, never above 0 dB
                x = u == "linear" ? 20 * std::log10(std::max(v, 1e-10)) : v;
                if (x > 0) x = -x;
                break;
            default:
                x = v;
                break;
        }
    }
    // fmin/fmax rather than std::min/max: a NaN from the arithmetic above comes
    // out as the maximum instead of passing through.
    x = std::fmin(x, spec.max);
    return std::fmax(x, spec.min);
}

void ReadParam(BuiltinDevice& device, pugi::xml_node element, int slider) {
    if (!element) return;
    const SliderSpec& spec = SliderSpecFor(device.kind, slider);
    const pugi::xml_attribute value = element.attribute("value");
    if (spec.type == 6 && value) {
        const char* text = value.value();
        device.sliders[slider] =
            (std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0) ? 1 : 0;
    } else {
        double v = 0;
        if (FiniteNumber(value, v))
            device.sliders[slider] = ToSlider(spec, element, v, std::string());
    }
    // Even a parameter whose value could not be read can carry automation.
    if (element.attribute("id")) device.params.push_back(BuiltinParam{element, slider, spec.type});
}

void ReadBand(BuiltinDevice& device, pugi::xml_node band, int b) {
    const int base = 6 * b;
    // A band that is present is on unless its Enabled child says otherwise.
    device.sliders[base + 2] = 1;

    const char* type = band.attribute("type").value();
    for (int t = 0; t < 7; ++t) {
        if (std::strcmp(type, kEqTypes[t]) == 0) {
            device.sliders[base + 3] = t;
            break;
        }
    }

    // Clamp before rounding: the order is a small integer, and a huge value
    // must not reach an integer conversion.
    double order = 0;
    if (FiniteNumber(band.attribute("order"), order))
        device.sliders[base + 7] = std::round(std::min(std::max(order, 1.0), 8.0));

    ReadParam(device, band.child("Enabled"), base + 2);
    ReadParam(device, band.child("Freq"), base + 4);
    ReadParam(device, band.child("Gain"), base + 5);
    ReadParam(device, band.child("Q"), base + 6);
}

}  // namespace

bool ReadBuiltinDevice(pugi::xml_node node, BuiltinDevice& device,
                       std::vector<std::string>& warnings) {
    if (node.type() != pugi::node_element) return false;
    static const struct {
        const char* element;
        BuiltinKind kind;
    } kElements[] = {
        {"Equalizer", BuiltinKind::Equalizer},
        {"Compressor", BuiltinKind::Compressor},
        {"NoiseGate", BuiltinKind::NoiseGate},
        {"Limiter", BuiltinKind::Limiter},
    };
    BuiltinKind kind = BuiltinKind::None;
    for (const auto& row : kElements) {
        if (std::strcmp(node.name(), row.element) == 0) {
            kind = row.kind;
            break;
        }
    }
    if (kind == BuiltinKind::None) return false;

    device.kind = kind;
    const int count = JsfxSliderCount(kind);
    device.sliders = BuiltinDefaultSliders(kind);

    if (kind == BuiltinKind::Equalizer) {
        ReadParam(device, node.child("InputGain"), 0);
        ReadParam(device, node.child("OutputGain"), 1);
        int b = 0;
        for (pugi::xml_node band = node.child("Band"); band;
             band = band.next_sibling("Band"), ++b) {
            if (b == 8) {
                warnings.push_back(kTooManyBands);
                break;
            }
            ReadBand(device, band, b);
        }
        return true;
    }

    for (int s = 0; s < count; ++s) {
        const SliderSpec& spec = SliderSpecFor(kind, s);
        ReadParam(device, node.child(spec.name), s);
    }
    return true;
}

const std::vector<double>& BuiltinDefaultSliders(BuiltinKind kind) {
    static const std::vector<std::vector<double>> kDefaults = [] {
        std::vector<std::vector<double>> table(5);
        for (int k = 1; k <= 4; ++k) {
            const BuiltinKind each = static_cast<BuiltinKind>(k);
            std::vector<double>& sliders = table[size_t(k)];
            for (int s = 0; s < JsfxSliderCount(each); ++s)
                sliders.push_back(SliderSpecFor(each, s).defaultValue);
        }
        for (int b = 0; b < 8; ++b) table[1][size_t(4 + 6 * b)] = kEqBandFreqDefaults[b];
        return table;
    }();
    const int index = static_cast<int>(kind);
    return kDefaults[size_t(index >= 1 && index <= 4 ? index : 0)];
}

double BuiltinSliderValue(BuiltinKind kind, const BuiltinParam& param, double value,
                          const std::string& unit) {
    return ToSlider(SliderSpecFor(kind, param.slider), param.node, value, unit);
}

}  // namespace dawp
