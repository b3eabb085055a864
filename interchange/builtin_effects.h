#pragma once

// Sources of the four JSFX effects that stand in for the DAWproject built-in
// devices Equalizer, Compressor, NoiseGate and Limiter. The host glue writes
// them into the "DAWproject" folder of REAPER's Effects folder; the device
// tables (builtin_devices.h) list them with their file names.
//
// Each text is NUL-terminated ASCII with '\n' line ends and ends with a
// newline. The slider numbers, ranges and defaults are a contract with the
// device tables: library slider index i is the effect's "slider<i+1>".

namespace dawp {

// "dawproject_eq.jsfx": 8-band equalizer, 50 sliders.
extern const char kJsfxEqText[];
// "dawproject_compressor.jsfx": feed-forward compressor, 7 sliders.
extern const char kJsfxCompressorText[];
// "dawproject_gate.jsfx": noise gate (downward expander), 5 sliders.
extern const char kJsfxGateText[];
// "dawproject_limiter.jsfx": limiter, 5 sliders.
extern const char kJsfxLimiterText[];

}  // namespace dawp
