#pragma once

// The four DAWproject built-in devices (Equalizer, Compressor, NoiseGate,
// Limiter) and the JSFX effects that stand in for them in REAPER.
//
// Both directions share what is here: the device kind, the effect file names
// and the paths by which project text refers to the installed effects, and
// the slider tables that tie each effect slider to a DAWproject parameter
// element with its value type, range and default.
//
// Slider indices are 0-based throughout the library: index i is the effect's
// "slider<i+1>" line.

#include <string>
#include <vector>

namespace dawp {

enum class BuiltinKind : int {
    None = 0,
    Equalizer = 1,   // "Equalizer" -> dawproject_eq.jsfx, 50 sliders
    Compressor = 2,  // "Compressor" -> dawproject_compressor.jsfx, 7 sliders
    NoiseGate = 3,   // "NoiseGate" -> dawproject_gate.jsfx, 5 sliders
    Limiter = 4,     // "Limiter" -> dawproject_limiter.jsfx, 5 sliders
};

// One effect the library carries: its file name and its whole source
// (NUL-terminated ASCII with '\n' line ends). Both point into constant data.
struct JsfxFile {
    const char* name;
    const char* text;
};

// Value-type codes of a slider (SliderSpec::type).
//   0 level in dB               5 level range in dB, never above 0
//   1 time in milliseconds      6 switch, 0 or 1
//   2 frequency in Hz           7 equalizer band type, index into kEqTypes
//   3 plain number (filter Q)   8 filter order, integer 1 to 8
//   4 ratio x:1
// On the DAWproject side times are in seconds and the band type and order are
// attributes of the Band element; everything else is a parameter element.
struct SliderSpec {
    const char* name;  // the DAWproject parameter element (or Band attribute)
    int type;
    double min;
    double max;
    double defaultValue;  // in the slider's own unit
};

// The four effects in BuiltinKind order 1 to 4.
extern const JsfxFile kBundledJsfx[4];

// Slider tables. The equalizer's 50 sliders are kEqGain (sliders 0 and 1)
// followed by eight bands of kEqBand: row r of band b is slider 2 + 6b + r.
extern const SliderSpec kCompressor[7];
extern const SliderSpec kGate[5];
extern const SliderSpec kLimiter[5];
extern const SliderSpec kEqGain[2];
extern const SliderSpec kEqBand[6];

// Band type names as written in the Band element's "type" attribute, indexed
// by the band type slider: bell, lowShelf, highShelf, lowPass, highPass,
// bandPass, notch.
extern const char* const kEqTypes[7];

// The four rows of kBundledJsfx, built once on first use.
const std::vector<JsfxFile>& BundledJsfx();

// The effect path used in project text, relative to REAPER's Effects folder
// ("DAWproject/dawproject_eq.jsfx", ...); empty for any other kind.
std::string JsfxPath(BuiltinKind kind);

// Which effect a project-text path names: any ASCII letter case, '/' or '\'
// as separator, with or without ".jsfx". Nothing else is normalised.
BuiltinKind JsfxKind(const std::string& path);

// 50, 7, 5, 5 for the four kinds; 0 for anything else.
int JsfxSliderCount(BuiltinKind kind);

// The slider's range in its own unit. For a kind or slider outside the
// tables min and max are left as they were.
void JsfxSliderRange(BuiltinKind kind, int slider, double& min, double& max);

// The table row of one slider: kEqGain / kEqBand for the equalizer, else the
// kind's own table. Meant for kinds 1 to 4 and sliders below
// JsfxSliderCount(kind); anything else yields a neutral row (type 3, range
// 0 to 1, default 0, empty name) rather than reading out of bounds.
const SliderSpec& SliderSpecFor(BuiltinKind kind, int slider);

}  // namespace dawp
