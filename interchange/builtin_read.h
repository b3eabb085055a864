#pragma once

// Reading DAWproject built-in devices (Equalizer, Compressor, NoiseGate,
// Limiter) into the slider values of the JSFX effects that stand in for them.
// Every parameter is converted from its DAWproject unit into the slider's unit
// and range; the parameter elements that carry an id are recorded so that
// their automation points can later be converted the same way.

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "interchange/builtin_devices.h"

namespace dawp {

// One automatable built-in parameter.
struct BuiltinParam {
    pugi::xml_node node;  // the parameter element; valid while its document lives
    int slider = 0;       // slider index
    int type = 0;         // the slider's value-type code (SliderSpec::type)
};

// A built-in device as the effect sees it.
struct BuiltinDevice {
    BuiltinKind kind = BuiltinKind::None;
    std::vector<double> sliders;       // JsfxSliderCount(kind) values after a read
    std::vector<BuiltinParam> params;  // elements with an "id", in reading order
};

// True when `node` is a built-in device element (exact name, letter case
// included); `device` is then filled: every slider at its default, then
// overridden by what the element holds. Pass a new record for every device
// (params are appended, not cleared). False for any other element, leaving
// `device` and `warnings` untouched. Warnings are appended, never cleared.
// Bad or missing parameter values never fail the read: the slider keeps its
// default, and values outside the slider's range are clamped.
bool ReadBuiltinDevice(pugi::xml_node node, BuiltinDevice& device,
                       std::vector<std::string>& warnings);

// The slider values of a device of `kind` that states none of its own
// (JsfxSliderCount(kind) of them): what ReadBuiltinDevice starts from.
// Empty for any other kind.
const std::vector<double>& BuiltinDefaultSliders(BuiltinKind kind);

// The slider value for one automation point of `param`. `unit` is the lane's
// unit; it takes the place of the element's own, while the element still
// supplies its own unit, min and max for rebasing a "normalized" or
// "percent" lane. The result always lies within the slider's range.
double BuiltinSliderValue(BuiltinKind kind, const BuiltinParam& param, double value,
                          const std::string& unit);

}  // namespace dawp
