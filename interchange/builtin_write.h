#pragma once

// Writing DAWproject built-in devices (Equalizer, Compressor, NoiseGate,
// Limiter) from the slider values of the JSFX effects that stand in for them.
// The reader of the same elements is builtin_read.h: a device written here
// reads back to the same slider values.

#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "interchange/builtin_devices.h"

namespace dawp {

// Appends the device element of `kind` (1 to 4) to `parent` and returns it.
// `sliders` are the effect's slider values in slider order; missing ones take
// the table default, extra ones are ignored. `enabled` becomes the value of
// the device's Enabled element, `loaded` its "loaded" attribute. Every id is
// drawn from `newId`, in document order.
//
// On return `paramIds` has JsfxSliderCount(kind) entries: entry s is the id of
// the parameter element of slider s, or empty for a slider without an element
// of its own (the equalizer bands' type and order, which are attributes).
pugi::xml_node WriteBuiltinDevice(BuiltinKind kind, const std::vector<double>& sliders,
                                  bool enabled, bool loaded, pugi::xml_node parent,
                                  const std::function<std::string()>& newId,
                                  std::vector<std::string>& paramIds);

// A slider value in the slider's unit as the DAWproject value, with the unit
// text of that value: "decibel" for levels, "seconds" for times (milliseconds
// divided by 1000), "hertz" for frequencies, "linear" for everything else.
double BuiltinParamValue(BuiltinKind kind, int slider, double value, std::string& unit);

}  // namespace dawp
