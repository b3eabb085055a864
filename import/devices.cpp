// Each channel's devices as the track's FX chain: plug-ins as host plug-in
// blocks built from their state files, the four built-in devices as the
// bundled JSFX effects, and warnings for everything else. Every automatable
// parameter is registered as a target for the automation step.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "core/number_text.h"
#include "core/rpp.h"
#include "import/converter.h"
#include "interchange/builtin_devices.h"
#include "interchange/builtin_read.h"
#include "interchange/plugin_chunk.h"
#include "interchange/plugin_state.h"

namespace dawp {

namespace {

// The largest parameter ids the host can address: VST3 and CLAP ids are
// unsigned 32-bit; VST2 indexes are non-negative ints (-1 is the host's
// "match after loading" marker).
constexpr double kMaxIdParamId = 4294967295.0;
constexpr double kMaxVst2Index = 2147483647.0;

bool IsRegularFile(const std::string& path, uint64_t& size) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(p, ec) || ec) return false;
    const uintmax_t length = std::filesystem::file_size(p, ec);
    if (ec) return false;
    size = length;
    return true;
}

// The whole file into `out` when it is a regular file of at most `cap`
// bytes. Devices, pipes and folders are refused before they are opened: a
// pipe would block the host, a device such as /dev/zero never ends. The read
// stops past the cap whatever the file's size said before it was opened.
bool ReadRegularFile(const std::string& path, uint64_t cap, std::vector<uint8_t>& out) {
    uint64_t size = 0;
    if (!IsRegularFile(path, size) || size > cap) return false;
    FILE* f = OpenFile(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(size));
    uint8_t buffer[65536];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        if (n == 0) {
            ok = !std::ferror(f);
            break;
        }
        if (n > cap - bytes.size()) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
    if (!ok) return false;
    out.swap(bytes);
    return true;
}

// True when the name ends with a preset extension of the format, in any
// letter case: .fxp or .fxb for VST2, .vstpreset for VST3, .clap-preset for
// CLAP.
bool IsPresetName(const std::string& path, int format) {
    const std::string extension = LowerExtension(path);
    switch (format) {
        case kPluginVst2:
            return extension == "fxp" || extension == "fxb";
        case kPluginVst3:
            return extension == "vstpreset";
        case kPluginClap:
            return extension == "clap-preset";
        default:
            return false;
    }
}

// The bytes of project text a state file of `size` bytes adds to a chunk:
// its Base64 text in lines of kBase64LineLength characters, each with its
// line end.
long long StateTextBytes(uint64_t size) {
    const uint64_t characters = (size + 2) / 3 * 4;
    const uint64_t lines = (characters + kBase64LineLength - 1) / kBase64LineLength;
    return static_cast<long long>(characters + lines);
}

bool SamePlugin(const PluginInfo& a, const PluginInfo& b) {
    return a.format == b.format && a.name == b.name && a.vendor == b.vendor && a.id == b.id &&
           a.instrument == b.instrument;
}

std::string BypassLine(pugi::xml_node device, bool active) {
    const bool enabled = AttrBool(device.child("Enabled"), "value", true);
    const bool offline = !active || !AttrBool(device, "loaded", true);
    return std::string("BYPASS ") + (enabled ? "0" : "1") + (offline ? " 1" : " 0") + " 0";
}

}  // namespace

Converter::StateFile* Converter::ReadStateFile(pugi::xml_node state, int format) {
    const std::string path = state.attribute("path").value();
    if (path.empty()) return nullptr;
    std::string key;
    std::string file;
    if (AttrBool(state, "external", false)) {
        // A path in the file is outside input: only a preset of the device's own
        // format is read, by the name the file gives and by the name it resolves
        // to (a link named like a preset may point anywhere).
        if (!IsPresetName(path, format)) return nullptr;
        // The archive's folder is the system's path; the name from the file may use either
        // separator.
        const std::string full = IsAbsolutePath(path)
                                     ? NativeSeparators(path)
                                     : SystemSeparators(JoinSystemPath(SystemDirName(sourcePath),
                                                                       NativeSeparators(path)));
        std::error_code ec;
        const std::filesystem::path resolved =
            std::filesystem::canonical(std::filesystem::u8path(full), ec);
        if (ec) return nullptr;
        file = resolved.u8string();
        if (!IsPresetName(file, format)) return nullptr;
        key = "file:" + file;
    } else {
        if (!fromContainer) return nullptr;
        // Every spelling that reaches the entry shares its one reading.
        const int index = container.Locate(path);
        if (index < 0) return nullptr;
        key = "entry:" + std::to_string(index);
    }

    auto found = stateFiles.try_emplace(std::move(key));
    StateFile& entry = found.first->second;
    if (!found.second) {
        ++entry.uses;
        return &entry;
    }
    // The size is checked before anything is read or inflated: against the
    // limit of one state, then against what the states read before it left of
    // the import's total. A read is charged whether or not it succeeds, since a
    // failed one has done its work as well. The container insists that an
    // entry's data has exactly its recorded size; a file is read no further
    // than the room left.
    uint64_t size = 0;
    if (!file.empty()) {
        if (!IsRegularFile(file, size)) return &entry;
    } else {
        const int64_t recorded = container.EntrySize(path);
        if (recorded < 0) return &entry;
        size = static_cast<uint64_t>(recorded);
    }
    if (size > maxStateFileSize) return &entry;
    const uint64_t room = maxStateTotal > stateBytesRead ? maxStateTotal - stateBytesRead : 0;
    if (size > room) {
        entry.overTotal = true;
        return &entry;
    }
    ++stateFileReads;
    stateBytesRead += size;
    if (!file.empty()) {
        entry.readable =
            ReadRegularFile(file, room < maxStateFileSize ? room : maxStateFileSize, entry.bytes);
        // A file that grew since its size was taken is charged what was read.
        if (entry.readable && entry.bytes.size() > size)
            stateBytesRead += entry.bytes.size() - size;
    } else {
        entry.readable = container.ReadEntry(path, entry.bytes);
    }
    if (!entry.readable) entry.bytes = std::vector<uint8_t>();
    return &entry;
}

Converter::StateFile* Converter::DeviceState(pugi::xml_node device, int format,
                                             const std::string& name) {
    pugi::xml_node state = device.child("State");
    if (!state) return nullptr;
    StateFile* shared = ReadStateFile(state, format);
    if (shared && shared->overTotal) {
        Warn("Plug-in state for '" + name +
             "' was not loaded: the project's plug-in states exceed " +
             FormatDouble(static_cast<double>(maxStateTotal) / (1 << 20)) + " MiB");
        return nullptr;
    }
    if (shared && shared->readable && shared->uses > 0 &&
        !SpendRepeated(StateTextBytes(shared->bytes.size()), Repeat::kSharedState)) {
        // A further device that names the same state adds its text once more:
        // that is repetition, bounded like loop passes.
        Warn("Plug-in state for '" + name +
             "' was not loaded: the project repeats it too often to convert in full");
        return nullptr;
    }
    if (!shared || !shared->readable) {
        Warn("Plug-in state file missing for '" + name + "', default settings used");
        return nullptr;
    }
    return shared;
}

bool Converter::PluginFx(int track, pugi::xml_node device, int format, Fx& fx) {
    PluginInfo info;
    info.format = format;
    info.name = fx.name;
    info.vendor = device.attribute("deviceVendor").value();
    info.id = device.attribute("deviceID").value();
    info.instrument = std::string(device.attribute("deviceRole").value()) == "instrument";
    StateFile* shared = DeviceState(device, format, fx.name);
    // The chunk is paid for before it is built: its state's Base64 text, and
    // a string record for each of its lines.
    const uint64_t stateSize = shared ? shared->bytes.size() : 0;
    const long long stateText = StateTextBytes(stateSize);
    const long long stateLines = stateText / (kBase64LineLength + 1) + 1;
    if (!Hold(kPluginFxTextBytes + stateText +
              stateLines * static_cast<long long>(sizeof(std::string))))
        return false;

    const std::vector<uint8_t> noState;
    std::vector<std::string> chunk;
    std::string error;
    if (shared && shared->chunkFx >= 0 && SamePlugin(shared->chunkInfo, info)) {
        // The same plug-in from the same state: the chunk an earlier device got,
        // without building it again.
        const Track& first = shared->chunkTrack == -1 ? master : tracks[size_t(shared->chunkTrack)];
        const std::vector<std::string>& lines = first.fx[size_t(shared->chunkFx)].lines;
        chunk.assign(lines.begin() + 1, lines.end());
        error = shared->chunkError;
    } else if (!BuildPluginChunk(info, shared ? shared->bytes : noState, chunk, error)) {
        Warn("Plug-in '" + fx.name + "' skipped: " + error);
        return false;
    } else if (shared && shared->chunkFx < 0) {
        const Track& record = track == -1 ? master : tracks[size_t(track)];
        shared->chunkTrack = track;
        shared->chunkFx = static_cast<int>(record.fx.size());
        shared->chunkInfo = info;
        shared->chunkError = error;
    }
    if (!error.empty()) Warn("Plug-in '" + fx.name + "' loads with default settings: " + error);
    fx.lines.reserve(chunk.size() + 1);
    for (std::string& line : chunk) fx.lines.push_back(std::move(line));
    return true;
}

void Converter::PluginParams(pugi::xml_node parameters, int format, ParamTarget& target, Fx& fx) {
    for (pugi::xml_node param : parameters.children()) {
        if (param.type() != pugi::node_element || !param.attribute("id")) continue;
        pugi::xml_attribute idAttr = param.attribute("parameterID");
        if (!idAttr) continue;
        const char* text = idAttr.value();
        // The id is outside input: it must name a parameter the host can
        // address. Anything else stays an unconverted target, with a warning.
        double value = 0;
        const double limit = format == kPluginVst2 ? kMaxVst2Index : kMaxIdParamId;
        const bool parsed = AttrNumber(idAttr, value);
        // The schema types parameterID as a signed 32-bit int, so VST3 and CLAP ids from
        // 2^31 up arrive as their negative two's-complement spelling.
        if (parsed && format != kPluginVst2 && value < 0 && value >= -2147483648.0 &&
            std::trunc(value) == value) {
            value += 4294967296.0;
        }
        if (!parsed || !(value >= 0) || std::trunc(value) > limit) {
            Warn("Plug-in parameters with an unusable parameterID are not converted (e.g. '" +
                 std::string(text) + "' on '" + fx.name + "')");
            continue;
        }
        const double whole = std::trunc(value);
        if (whole != value) {
            Warn("Plug-in parameter ids with a fraction were cut to whole numbers (e.g. '" +
                 std::string(text) + "' on '" + fx.name + "')");
        }
        FxParamEnv env;
        env.min = 0;
        env.max = 1;
        if (format == kPluginVst2) {
            env.index = static_cast<int>(whole);
        } else {
            env.paramId = std::to_string(static_cast<uint64_t>(whole));
        }
        target.node = param;
        target.param = static_cast<int>(fx.params.size());
        fx.params.push_back(std::move(env));
        RegisterId(targets, param.attribute("id").value(), target);
    }
}

bool Converter::BuiltinFx(pugi::xml_node device, ParamTarget& target, Fx& fx) {
    BuiltinDevice builtin;
    std::vector<std::string> deviceWarnings;
    if (!ReadBuiltinDevice(device, builtin, deviceWarnings)) {
        Warn("Devices specific to the exporting DAW are not converted (e.g. '" + fx.name + "' / " +
             device.name() + ")");
        return false;
    }
    for (const std::string& text : deviceWarnings) Warn(text);
    fx.builtin = builtin.kind;
    // Only the sliders that differ from their defaults (to the bit) are kept.
    const std::vector<double>& defaults = BuiltinDefaultSliders(builtin.kind);
    for (size_t i = 0; i < builtin.sliders.size(); ++i) {
        if (std::memcmp(&builtin.sliders[i], &defaults[i], sizeof(double)) != 0)
            fx.sliders.push_back({static_cast<int>(i), builtin.sliders[i]});
    }
    if (!Hold(std::max<long long>(kBuiltinFxTextBytes, static_cast<long long>(sizeof(Fx))) +
              static_cast<long long>(fx.sliders.size() * sizeof(SliderValue))))
        return false;
    target.kind = kTargetBuiltinParam;
    target.builtinKind = builtin.kind;
    for (const BuiltinParam& param : builtin.params) {
        FxParamEnv env;
        env.index = param.slider;
        env.min = 0;
        env.max = 1;
        JsfxSliderRange(builtin.kind, param.slider, env.min, env.max);
        target.node = param.node;
        target.param = static_cast<int>(fx.params.size());
        target.builtinParam = param;
        fx.params.push_back(std::move(env));
        RegisterId(targets, param.node.attribute("id").value(), target);
    }
    report->usedBuiltinJsfx = true;
    return true;
}

bool Converter::RegisterUnconverted(pugi::xml_node device, pugi::xml_node parameters) {
    // Each parameter is paid for here once: its target, and the record of its
    // envelope should the device be converted.
    constexpr long long kParameterBytes =
        static_cast<long long>(sizeof(ParamTarget) + sizeof(FxParamEnv) + sizeof(IdKey));
    ParamTarget unconverted;
    unconverted.kind = kTargetUnconverted;
    for (pugi::xml_node param : parameters.children()) {
        if (param.type() != pugi::node_element || !param.attribute("id")) continue;
        if (!Hold(kParameterBytes)) return false;
        unconverted.node = param;
        RegisterId(targets, param.attribute("id").value(), unconverted);
    }
    if (pugi::xml_node enabled = device.child("Enabled")) {
        unconverted.node = enabled;
        RegisterId(targets, enabled.attribute("id").value(), unconverted);
    }
    return true;
}

void Converter::BuildDevices(int track, pugi::xml_node devices, bool active) {
    if (!devices) return;
    Track& record = track == -1 ? master : tracks[size_t(track)];
    // Room for every device at once, as far as the limit on what the import
    // holds reaches.
    size_t count = 0;
    for (pugi::xml_node device : devices.children()) count += device.type() == pugi::node_element;
    record.fx.reserve(record.fx.size() + HoldRoom(count, sizeof(Fx)));

    for (pugi::xml_node device = devices.first_child(); device; device = device.next_sibling()) {
        if (device.type() != pugi::node_element) continue;
        std::string name = device.attribute("deviceName").value();
        if (name.empty()) name = device.attribute("name").value();

        // Every parameter and the on/off switch first count as unconverted; a
        // converted device registers its parameters again below.
        pugi::xml_node parameters = device.child("Parameters");
        if (!RegisterUnconverted(device, parameters)) return;
        int format = -1;
        if (IsElementNamed(device, "Vst3Plugin"))
            format = kPluginVst3;
        else if (IsElementNamed(device, "Vst2Plugin"))
            format = kPluginVst2;
        else if (IsElementNamed(device, "ClapPlugin"))
            format = kPluginClap;
        if (IsElementNamed(device, "AuPlugin")) {
            Warn("Audio Unit plug-ins are not converted (e.g. '" + name +
                 "'): REAPER on Windows cannot load them");
            continue;
        }

        Fx fx;
        fx.name = std::move(name);
        fx.lines.push_back(BypassLine(device, active));
        ParamTarget target;
        target.track = track;
        target.fx = static_cast<int>(record.fx.size());
        if (format >= 0) {
            if (!PluginFx(track, device, format, fx)) {
                if (projectLeft < 0) return;
                continue;
            }
            target.kind = kTargetPluginParam;
            PluginParams(parameters, format, target, fx);
        } else if (!BuiltinFx(device, target, fx)) {
            if (projectLeft < 0) return;
            continue;
        }
        const size_t room = record.fx.capacity();
        record.fx.push_back(std::move(fx));
        ++report->plugins;
        if (!HoldGrowth(record.fx, room)) return;
    }
}

}  // namespace dawp
