#include "interchange/builtin_devices.h"

#include <algorithm>
#include <iterator>

#include "core/files.h"
#include "interchange/builtin_effects.h"

namespace dawp {

const JsfxFile kBundledJsfx[4] = {
    {"dawproject_eq.jsfx", kJsfxEqText},
    {"dawproject_compressor.jsfx", kJsfxCompressorText},
    {"dawproject_gate.jsfx", kJsfxGateText},
    {"dawproject_limiter.jsfx", kJsfxLimiterText},
};

// Ranges and defaults are in the slider's own unit and must agree with the
// slider lines of the effect sources.
const SliderSpec kCompressor[7] = {
    {"Threshold", 0, -60, 0, -20}, {"Ratio", 4, 1, 100, 4},      {"Attack", 1, 0.01, 500, 10},
    {"Release", 1, 1, 5000, 100},  {"InputGain", 0, -24, 24, 0}, {"OutputGain", 0, -24, 24, 0},
    {"AutoMakeup", 6, 0, 1, 0},
};

const SliderSpec kGate[5] = {
    {"Threshold", 0, -80, 0, -40}, {"Range", 5, -100, 0, -80},   {"Ratio", 4, 1, 100, 10},
    {"Attack", 1, 0.01, 500, 1},   {"Release", 1, 1, 5000, 100},
};

const SliderSpec kLimiter[5] = {
    {"Threshold", 0, -30, 0, -1}, {"InputGain", 0, -24, 24, 0}, {"OutputGain", 0, -24, 24, 0},
    {"Attack", 1, 0.01, 100, 1},  {"Release", 1, 1, 2000, 50},
};

const SliderSpec kEqGain[2] = {
    {"InputGain", 0, -24, 24, 0},
    {"OutputGain", 0, -24, 24, 0},
};

// "type" and "order" are attributes of the Band element; the other four are
// its child elements. The frequency default here is the same 1000 Hz for
// every band; the effect itself spreads its bands from 60 Hz to 16 kHz.
const SliderSpec kEqBand[6] = {
    {"Enabled", 6, 0, 1, 0}, {"type", 7, 0, 6, 0},     {"Freq", 2, 20, 20000, 1000},
    {"Gain", 0, -24, 24, 0}, {"Q", 3, 0.1, 18, 0.707}, {"order", 8, 1, 8, 2},
};

const char* const kEqTypes[7] = {"bell",     "lowShelf", "highShelf", "lowPass",
                                 "highPass", "bandPass", "notch"};

namespace {

// Handed out for a kind or slider outside the tables instead of reading past
// an array.
const SliderSpec kNoSlider = {"", 3, 0, 1, 0};

}  // namespace

const std::vector<JsfxFile>& BundledJsfx() {
    static const std::vector<JsfxFile> files(std::begin(kBundledJsfx), std::end(kBundledJsfx));
    return files;
}

std::string JsfxPath(BuiltinKind kind) {
    switch (kind) {
        case BuiltinKind::Equalizer:
            return "DAWproject/dawproject_eq.jsfx";
        case BuiltinKind::Compressor:
            return "DAWproject/dawproject_compressor.jsfx";
        case BuiltinKind::NoiseGate:
            return "DAWproject/dawproject_gate.jsfx";
        case BuiltinKind::Limiter:
            return "DAWproject/dawproject_limiter.jsfx";
        default:
            return std::string();
    }
}

BuiltinKind JsfxKind(const std::string& path) {
    std::string p = ToLower(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    static const BuiltinKind kinds[] = {BuiltinKind::Equalizer, BuiltinKind::Compressor,
                                        BuiltinKind::NoiseGate, BuiltinKind::Limiter};
    for (BuiltinKind kind : kinds) {
        const std::string full = ToLower(JsfxPath(kind));
        // REAPER writes the path as the user picked it; the ".jsfx" may be left off.
        if (p == full || p == full.substr(0, full.size() - 5)) return kind;
    }
    return BuiltinKind::None;
}

int JsfxSliderCount(BuiltinKind kind) {
    switch (kind) {
        case BuiltinKind::Equalizer:
            return 50;
        case BuiltinKind::Compressor:
            return 7;
        case BuiltinKind::NoiseGate:
            return 5;
        case BuiltinKind::Limiter:
            return 5;
        default:
            return 0;
    }
}

const SliderSpec& SliderSpecFor(BuiltinKind kind, int slider) {
    if (slider < 0 || slider >= JsfxSliderCount(kind)) return kNoSlider;
    switch (kind) {
        case BuiltinKind::Equalizer:
            return slider < 2 ? kEqGain[slider] : kEqBand[(slider - 2) % 6];
        case BuiltinKind::Compressor:
            return kCompressor[slider];
        case BuiltinKind::NoiseGate:
            return kGate[slider];
        case BuiltinKind::Limiter:
            return kLimiter[slider];
        default:
            return kNoSlider;
    }
}

void JsfxSliderRange(BuiltinKind kind, int slider, double& min, double& max) {
    if (slider < 0 || slider >= JsfxSliderCount(kind)) return;
    const SliderSpec& spec = SliderSpecFor(kind, slider);
    min = spec.min;
    max = spec.max;
}

}  // namespace dawp
