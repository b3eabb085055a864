// Devices: a track's or the master's FX chain becomes the device elements of its channel. The
// four JSFX effects that stand for the built-in devices become Equalizer, Compressor, NoiseGate
// and Limiter elements; VST2, VST3 and CLAP plug-ins become plug-in elements whose state goes into
// a state file under plugins/; every other kind of FX is reported and left out. Parameter
// envelopes of exported devices become automation lanes.
//
// In the chain, a BYPASS line sets the bypass and offline flags of the FX blocks after it, and a
// PARMENV block belongs to the FX block before it.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/number_text.h"
#include "core/rpp.h"
#include "export/exporter.h"
#include "interchange/builtin_devices.h"
#include "interchange/builtin_write.h"
#include "interchange/plugin_state_file.h"

namespace dawp {

namespace {

const char kBandTypeOrder[] = "Automation of equalizer band type/order was not exported";

double Identity(double v) { return v; }

double ClampUnit(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Whether every line is Base64: characters of its alphabet, then at most two '=' for padding,
// and no lone character left over (six bits make no byte).
bool AllBase64(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        size_t data = 0;
        while (data < line.size()) {
            const char c = line[data];
            // Compared byte by byte: isalnum would follow the process's locale.
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/')) {
                break;
            }
            ++data;
        }
        size_t padding = 0;
        while (data + padding < line.size() && line[data + padding] == '=') ++padding;
        if (data + padding != line.size() || padding > 2 || data % 4 == 1) return false;
    }
    return true;
}

bool IsUnsupportedKind(std::string_view kind) {
    return kind == "AU" || kind == "DX" || kind == "LV2" || kind == "CONTAINER" ||
           kind == "VIDEO_EFFECT";
}

// Token `text` as the leading decimal number atoi would read, without atoi's undefined
// behaviour on overflow (the value saturates instead).
long long LeadingInteger(std::string_view text) {
    return std::strtoll(TokenCString(text).c_str(), nullptr, 10);
}

// How a plug-in parameter identifier text reads.
enum class ParamIdRead { kNotANumber, kOutOfRange, kOk };

// The identifier text as the 32-bit value written to parameterID (xs:int: identifiers of 2^31 and
// above are written as their two's complement, as the host's own unsigned ids wrap). The text
// must be a complete decimal integer from 0 to 2^32-1.
ParamIdRead ParamId(const std::string& text, int32_t& id) {
    if (text.empty()) return ParamIdRead::kNotANumber;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return ParamIdRead::kNotANumber;
    if (errno == ERANGE || value < 0 || value > 0xFFFFFFFFLL) return ParamIdRead::kOutOfRange;
    id = static_cast<int32_t>(static_cast<uint32_t>(value));
    return ParamIdRead::kOk;
}

}  // namespace

std::string StateFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                              (c >= 'a' && c <= 'z') || c == '-';
            out += keep ? static_cast<char>(c) : '_';
            ++i;
            continue;
        }
        bool valid = false;
        const size_t length = Utf8Sequence(name, i, valid);
        // A whole character is kept, so the name stays UTF-8 and reads the same in the archive
        // and in the State path. C1 controls and the non-characters U+FFFE and U+FFFF, which XML
        // text cannot carry unchanged, become '_' like ill-formed bytes, one per sequence.
        const auto d = static_cast<unsigned char>(i + 1 < name.size() ? name[i + 1] : 0);
        const auto e = static_cast<unsigned char>(i + 2 < name.size() ? name[i + 2] : 0);
        const bool c1 = c == 0xC2 && d < 0xA0;
        const bool nonCharacter = c == 0xEF && d == 0xBF && e >= 0xBE;
        if (valid && !c1 && !nonCharacter) {
            out.append(name, i, length);
        } else {
            out += '_';
        }
        i += length;
    }
    return out;
}

void Exporter::ExportFx(TrackOut& track, const RppNode* chain) {
    if (chain == nullptr) return;
    const pugi::xml_node devices = track.devicesElement;

    bool bypass = false;
    bool offline = false;
    ChainFx fx;
    std::vector<EnvPoint> points;  // reused for every envelope
    for (const RppNode& child : chain->children) {
        const std::string_view key = child.Token(0);
        if (key == "BYPASS") {
            bypass = child.Int(1, 0) != 0;
            offline = child.Int(2, 0) != 0;
            continue;
        }
        if (!child.block) continue;

        if (key == "VST" || key == "CLAP" || key == "JS" || IsUnsupportedKind(key)) {
            const int index = fx.index + 1;
            fx = ChainFx();
            fx.index = index;
            ExportFxBlock(devices, child, bypass, offline, fx);
        } else if (key == "PARMENV" && fx.device) {
            ExportParameterEnvelope(track, child, fx, points);
        }
    }

    // A plug-in without automated parameters keeps no empty Parameters element.
    for (pugi::xml_node exported : devices.children()) {
        const pugi::xml_node unused = exported.child("Parameters");
        if (unused && !unused.first_child()) exported.remove_child(unused);
    }
}

void Exporter::ExportFxBlock(pugi::xml_node devices, const RppNode& block, bool bypass,
                             bool offline, ChainFx& fx) {
    const std::string_view key = block.Token(0);
    fx.name = block.Token(1);
    if (IsUnsupportedKind(key)) {
        Warn(std::string(key) +
             " plug-ins cannot be stored in a DAWproject and were not exported (e.g. '" + fx.name +
             "')");
    } else if (key == "JS") {
        ExportJsfx(devices, block, bypass, offline, fx);
    } else {
        ExportPlugin(devices, block, bypass, offline, fx);
    }
}

void Exporter::ExportJsfx(pugi::xml_node devices, const RppNode& block, bool bypass, bool offline,
                          ChainFx& fx) {
    const BuiltinKind kind = JsfxKind(fx.name);
    if (kind == BuiltinKind::None) {
        Warn("JSFX effects have no DAWproject equivalent and were not exported (e.g. '" + fx.name +
             "')");
        return;
    }
    // The slider values are the block's first plain line.
    const int count = JsfxSliderCount(kind);
    const RppNode* sliderLine = nullptr;
    for (const RppNode& line : block.children) {
        if (!line.block) {
            sliderLine = &line;
            break;
        }
    }
    std::vector<double> sliders(static_cast<size_t>(count));
    for (int slider = 0; slider < count; ++slider) {
        double min = 0;
        double max = 0;
        JsfxSliderRange(kind, slider, min, max);
        sliders[slider] = min;
        if (sliderLine != nullptr && static_cast<size_t>(slider) < sliderLine->tokens.size()) {
            ParseDouble(TokenCString(sliderLine->tokens[slider]).c_str(), sliders[slider]);
        }
    }
    const std::function<std::string()> newId = [this] { return NewId(); };
    fx.kind = kind;
    fx.device = WriteBuiltinDevice(kind, sliders, !bypass, !offline, devices, newId, fx.paramIds);
    ++report->plugins;
}

void Exporter::ExportPlugin(pugi::xml_node devices, const RppNode& block, bool bypass, bool offline,
                            ChainFx& fx) {
    // A VST block holds its state as its plain lines, a CLAP block in its STATE block.
    std::vector<std::string> lines;
    if (block.Token(0) == "VST") {
        for (const RppNode& line : block.children) {
            if (!line.block) lines.emplace_back(line.line);
        }
    } else if (const RppNode* stateBlock = block.Child("STATE")) {
        for (const RppNode& line : stateBlock->children) lines.emplace_back(line.line);
    }
    ReaperPluginState state;
    std::string error;
    const std::vector<std::string> tokens(block.tokens.begin(), block.tokens.end());
    if (!ReadReaperPlugin(tokens, lines, state, error)) {
        Warn("Plug-in '" + fx.name + "' was not exported: " + error);
        return;
    }
    // A CLAP state is Base64 as it stands, and Base64Decode stops at the first other character:
    // a state with other text would become a cut-off preset without a word.
    if (state.format == kPluginClap && !AllBase64(lines)) {
        state.stateFile.clear();
        error = "unrecognized state data";
    }
    if (!error.empty()) {
        Warn("Plug-in '" + fx.name + "' was exported without its settings: " + error);
    }
    fx.name = state.name;
    fx.vst2 = state.format == kPluginVst2;

    const char* element = state.format == kPluginVst2   ? "Vst2Plugin"
                          : state.format == kPluginVst3 ? "Vst3Plugin"
                                                        : "ClapPlugin";
    pugi::xml_node device = devices.append_child(element);
    fx.device = device;
    SetTextAttribute(device, "deviceID", state.id);
    SetTextAttribute(device, "deviceName", state.name);
    device.append_attribute("deviceRole") = state.instrument ? "instrument" : "audioFX";
    if (!state.vendor.empty()) SetTextAttribute(device, "deviceVendor", state.vendor);
    device.append_attribute("loaded") = offline ? "false" : "true";
    AppendId(device);

    fx.parameters = device.append_child("Parameters");
    pugi::xml_node enabled = device.append_child("Enabled");
    enabled.append_attribute("value") = bypass ? "false" : "true";
    AppendId(enabled);

    if (!state.stateFile.empty()) {
        ZipEntry entry;
        entry.name = "plugins/" + StateFileName(state.name) + "-" +
                     std::to_string(output.entries.size() + 1) + "." + state.extension;
        entry.data = std::move(state.stateFile);
        device.append_child("State").append_attribute("path") = entry.name.c_str();
        output.entries.push_back(std::move(entry));
    }
    ++report->plugins;
}

void Exporter::ExportParameterEnvelope(TrackOut& track, const RppNode& envelope, ChainFx& fx,
                                       std::vector<EnvPoint>& points) {
    const long long param = LeadingInteger(envelope.Token(1));
    if (!ReadEnvelope(&envelope, points)) return;

    if (fx.kind != BuiltinKind::None) {
        if (param < 0 || param >= static_cast<long long>(fx.paramIds.size())) {
            Warn(
                "Automation of a parameter the built-in device does not have was not "
                "exported (e.g. on '" +
                fx.name + "')");
            return;
        }
        const int slider = static_cast<int>(param);
        if (fx.paramIds[slider].empty()) {
            Warn(kBandTypeOrder);
            return;
        }
        std::string unit;
        BuiltinParamValue(fx.kind, slider, 0, unit);
        for (EnvPoint& point : points) {
            point.value = BuiltinParamValue(fx.kind, slider, point.value, unit);
        }
        AddPoints(track, fx.paramIds[slider], unit.c_str(), points, Identity, false);
        return;
    }

    // A plug-in parameter: its identifier is the parameter index for VST2; for VST3 and CLAP only
    // the host knows it.
    std::string ident;
    const bool indexFits = param >= INT32_MIN && param <= INT32_MAX;
    if (fx.vst2) {
        ident = std::to_string(param);
    } else if (options->paramIdent && indexFits) {
        ident = options->paramIdent(track.index, fx.index, static_cast<int>(param));
    }
    int32_t id = 0;
    const ParamIdRead read = ParamId(ident, id);
    if (read == ParamIdRead::kNotANumber && (fx.vst2 || indexFits)) {
        Warn("VST3/CLAP parameter automation can only be exported from inside REAPER (e.g. on '" +
             fx.name + "')");
        return;
    }
    if (read != ParamIdRead::kOk) {
        Warn(
            "Automation of a plug-in parameter whose identifier is outside 0 to 4294967295 "
            "was not exported (e.g. on '" +
            fx.name + "')");
        return;
    }
    auto found = fx.parameterTargets.find(id);
    if (found == fx.parameterTargets.end()) {
        pugi::xml_node parameter = fx.parameters.append_child("RealParameter");
        parameter.append_attribute("parameterID") = id;
        parameter.append_attribute("unit") = "normalized";
        parameter.append_attribute("min") = "0";
        parameter.append_attribute("max") = "1";
        AppendNumberAttribute(parameter, "value", points.front().value);
        found = fx.parameterTargets.emplace(id, NewId()).first;
        parameter.append_attribute("id") = found->second.c_str();
    }
    AddPoints(track, found->second, "normalized", points, ClampUnit, false);
}

}  // namespace dawp
