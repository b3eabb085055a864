/*
 * Runs a plug-in library against a host made of fake functions and brings back what happened as a
 * list of events. RunHost forks: the child loads the library, hands it the registration and lookup
 * functions, runs the scenario's body, unloads the library and then sends its events through a
 * pipe, while the parent reads them and adds the exit code or signal. BeginInProcess prepares the
 * same global state without a fork, and TakeEvents collects the events there. The fakes answer
 * from g_setup and append to g_events, so the setup has to be in place before the library is
 * called. Events are sent only at the very end, so a child that dies early delivers none, but the
 * parent survives it.
 */
#include "fake_host.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <stdexcept>
#include <utility>

namespace fakehost {

// The same names are the keys of the table in FakeFunctions; a name added only here would be
// answered with null by the lookup.
const std::vector<std::string> kHostFunctionNames = {
    "ShowConsoleMsg",
    "GetResourcePath",
    "EnumProjects",
    "GetTrack",
    "GetMasterTrack",
    "CountTracks",
    "TrackFX_GetCount",
    "TrackFX_GetNumParams",
    "TrackFX_GetParamIdent",
    "GetFXEnvelope",
    "InsertEnvelopePoint",
    "DeleteEnvelopePointRange",
    "Envelope_SortPoints",
    "GetSetTrackGroupMembership",
    "GetSetProjectInfo_String",
    "UpdateArrange",
    "GetUserFileName",
    "Main_SaveProjectEx",
    "PCM_Source_CreateFromFile",
    "PCM_Source_Destroy",
    "GetMediaSourceLength",
    "GetMediaSourceSampleRate",
    "GetMediaSourceNumChannels",
};

// The leading byte 1 keeps this marker apart from ordinary identifiers. It is compared by content,
// and a parameter carrying it makes FakeTrackFX_GetParamIdent answer false.
const char kNoIdent[] = "\x01(no identifier)";

const char* PluginPath() { return VB_PLUGIN_PATH; }
const char* MenuLookupPluginPath() { return VB_MENU_LOOKUP_PLUGIN_PATH; }

namespace {

// Exit codes of the child besides 0.
constexpr int kExitTrap = 97;        // the library called a context slot it must not call
// Also used when the working directory cannot be entered or the event pipe cannot be written.
constexpr int kExitLoadFailed = 98;  // dlopen or dlsym failed

// ---- State of the child process ----------------------------------------------------------------

HostSetup g_setup;
std::vector<Event> g_events;
// Global because the library gets its address and may hold on to it after the entry call returns.
PluginInfo g_info;
void* g_library = nullptr;
// Points at the library's own record, not at a copy, so it is of use only while the library is
// loaded. Null until "projectimport" is registered.
const ImportRecord* g_import = nullptr;

void Record(const char* kind, std::string text) { g_events.push_back({kind, std::move(text)}); }

// The key is a host function's name or one of "GetFunc", "Register", "RegisterTimer" and
// "UnregisterTimer". Most fakes record first and throw afterwards, so the attempt shows among the
// events.
void MaybeThrow(const char* function) {
    if (g_setup.throwing.count(function)) throw std::runtime_error("host failure");
}

// Runs a call into the library; an exception that comes out of it is recorded.
template <class Call>
auto Guarded(int failed, Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const std::exception& e) {
        Record("escaped", e.what());
    } catch (...) {
        Record("escaped", "(not a std::exception)");
    }
    // Reached only after an exception. The caller picks a value the library would hardly return
    // itself, such as -99, and the "escaped" event tells the reason.
    return static_cast<decltype(call())>(failed);
}

// ---- Fake host functions -----------------------------------------------------------------------
// The ones this library calls at load or import record what they are given; the others record
// that they were called at all and answer "nothing".

struct Opaque {
    char byte;  // gives every slot an address of its own
};
Opaque g_project;

void FakeShowConsoleMsg(const char* text) {
    // Throws before recording, unlike most fakes, so a message that failed does not count as
    // console output.
    MaybeThrow("ShowConsoleMsg");
    Record("console", text ? text : "(null)");
}
const char* FakeGetResourcePath() {
    Record("call", "GetResourcePath");
    MaybeThrow("GetResourcePath");
    // The pointer stays valid as long as g_setup.resourcePath is not changed.
    return g_setup.nullResourcePath ? nullptr : g_setup.resourcePath.c_str();
}
// ---- The open project, for the post-load work --------------------------------------------------
// Tracks and envelopes are handed out as addresses of fixed slots, so a handle maps back to its
// track or envelope by subtraction; an address from anywhere else is recorded as a fault.

constexpr size_t kTrackSlots = 4096;
constexpr size_t kEnvelopeSlots = 4096;
Opaque g_trackSlots[kTrackSlots];
Opaque g_masterSlot;
Opaque g_envelopeSlots[kEnvelopeSlots];
// Its size is also the number of slots handed out so far, which EnvelopeName uses as its upper
// bound.
std::vector<std::string> g_envelopeNames;  // slot -> "<track>/<fx>/<param>"
std::vector<void (*)()> g_timers;          // registered timers, in registration order

std::string Fmt(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The track behind a handle, with its name; null (and a fault) for a foreign handle.
FakeTrack* TrackOf(void* handle, std::string& name) {
    if (handle == &g_masterSlot) {
        name = "master";
        return &g_setup.project.master;
    }
    Opaque* slot = static_cast<Opaque*>(handle);
    // Two checks are needed: the address must lie in the slot array, and its index must belong to
    // a track that exists. With 3 tracks, slot 5 passes the first and fails the second, which is a
    // fault.
    if (slot >= g_trackSlots && slot < g_trackSlots + kTrackSlots) {
        const size_t index = static_cast<size_t>(slot - g_trackSlots);
        if (index < g_setup.project.tracks.size()) {
            name = "T" + std::to_string(index);
            return &g_setup.project.tracks[index];
        }
    }
    Record("fault", "unknown track handle");
    name = "?";
    return nullptr;
}

std::string EnvelopeName(void* handle) {
    Opaque* slot = static_cast<Opaque*>(handle);
    // The bound is the number of envelopes handed out, not the size of the array, so a slot nobody
    // was given is a fault too.
    if (slot >= g_envelopeSlots && slot < g_envelopeSlots + g_envelopeNames.size()) {
        return g_envelopeNames[static_cast<size_t>(slot - g_envelopeSlots)];
    }
    Record("fault", "unknown envelope handle");
    return "?";
}

// The identifiers of FX `fx` on the track behind `handle`; null when there is no such FX.
const std::vector<std::string>* ParamsOf(void* handle, int fx, std::string& name) {
    // The name is filled in even when the FX does not exist, so callers can still log which track
    // was asked.
    FakeTrack* track = TrackOf(handle, name);
    if (!track || fx < 0 || static_cast<size_t>(fx) >= track->fx.size()) return nullptr;
    return &track->fx[static_cast<size_t>(fx)];
}

void* FakeEnumProjects(int index, char* buffer, int size) {
    Record("call", "EnumProjects");
    MaybeThrow("EnumProjects");
    if (buffer && size > 0) buffer[0] = 0;
    // Only index -1, which in REAPER means the current project, gives a handle, and only while the
    // project is marked open.
    return index == -1 && g_setup.project.open ? &g_project : nullptr;
}
void* FakeGetTrack(void* project, int index) {
    Record("call", Fmt("GetTrack %d", index));
    MaybeThrow("GetTrack");
    // A wrong handle is noted but the call goes on, so a single run can show several faults.
    if (project != &g_project) Record("fault", "GetTrack: unknown project");
    if (index < 0 || static_cast<size_t>(index) >= g_setup.project.tracks.size()) return nullptr;
    return &g_trackSlots[index];
}
void* FakeGetMasterTrack(void* project) {
    Record("call", "GetMasterTrack");
    MaybeThrow("GetMasterTrack");
    if (project != &g_project) Record("fault", "GetMasterTrack: unknown project");
    return &g_masterSlot;
}
int FakeCountTracks(void* project) {
    Record("call", "CountTracks");
    MaybeThrow("CountTracks");
    if (project != &g_project) Record("fault", "CountTracks: unknown project");
    return static_cast<int>(g_setup.project.tracks.size());
}
int FakeTrackFX_GetCount(void* track) {
    std::string name;
    // The handle is resolved first because the event needs the track's name; a fault is therefore
    // logged ahead of the call that caused it.
    FakeTrack* fake = TrackOf(track, name);
    Record("call", "TrackFX_GetCount " + name);
    MaybeThrow("TrackFX_GetCount");
    return fake ? static_cast<int>(fake->fx.size()) : 0;
}
int FakeTrackFX_GetNumParams(void* track, int fx) {
    std::string name;
    const std::vector<std::string>* params = ParamsOf(track, fx, name);
    Record("call", Fmt("TrackFX_GetNumParams %s %d", name.c_str(), fx));
    MaybeThrow("TrackFX_GetNumParams");
    return params ? static_cast<int>(params->size()) : 0;
}
bool FakeTrackFX_GetParamIdent(void* track, int fx, int param, char* buffer, int size) {
    std::string name;
    const std::vector<std::string>* params = ParamsOf(track, fx, name);
    Record("call", Fmt("TrackFX_GetParamIdent %s %d %d %d", name.c_str(), fx, param, size));
    MaybeThrow("TrackFX_GetParamIdent");
    if (!params || param < 0 || static_cast<size_t>(param) >= params->size()) return false;
    const std::string& ident = (*params)[static_cast<size_t>(param)];
    // On this path the buffer is left untouched, so the caller must go by the return value.
    if (ident == kNoIdent || !buffer || size <= 0) return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", ident.c_str());
    return true;
}
void* FakeGetFXEnvelope(void* track, int fx, int param, bool create) {
    std::string name;
    const std::vector<std::string>* params = ParamsOf(track, fx, name);
    Record("call", Fmt("GetFXEnvelope %s %d %d %d", name.c_str(), fx, param, create ? 1 : 0));
    MaybeThrow("GetFXEnvelope");
    if (!params || param < 0 || static_cast<size_t>(param) >= params->size()) return nullptr;
    // Envelopes are withheld by identifier, not by position, so every parameter with a listed
    // identifier has none.
    if (g_setup.project.noEnvelope.count((*params)[static_cast<size_t>(param)])) return nullptr;
    const std::string key = Fmt("%s/%d/%d", name.c_str(), fx, param);
    // Asking twice for the same parameter gives the same handle: FX 1, parameter 2 on the first
    // track has the key "T0/1/2". The create flag is only logged; a new slot is handed out either
    // way.
    for (size_t i = 0; i < g_envelopeNames.size(); ++i) {
        if (g_envelopeNames[i] == key) return &g_envelopeSlots[i];
    }
    // The slots are a fixed array, so running out is answered like a parameter without an
    // envelope.
    if (g_envelopeNames.size() == kEnvelopeSlots) return nullptr;
    g_envelopeNames.push_back(key);
    return &g_envelopeSlots[g_envelopeNames.size() - 1];
}
bool FakeInsertEnvelopePoint(void* envelope, double time, double value, int shape, double tension,
                             bool selected, bool* noSort) {
    // %.17g keeps a double exact, so 0.1 is logged as 0.10000000000000001. The sort flag has three
    // outcomes, because a null pointer is told apart from false.
    Record("call",
           Fmt("InsertEnvelopePoint %s %.17g %.17g %d %g %d %s", EnvelopeName(envelope).c_str(),
               time, value, shape, tension, selected ? 1 : 0,
               !noSort   ? "null"
               : *noSort ? "nosort"
                         : "sort"));
    MaybeThrow("InsertEnvelopePoint");
    // No points are kept; the event is the only trace of the insertion.
    return true;
}
bool FakeDeleteEnvelopePointRange(void* envelope, double start, double end) {
    Record("call",
           Fmt("DeleteEnvelopePointRange %s %g %g", EnvelopeName(envelope).c_str(), start, end));
    MaybeThrow("DeleteEnvelopePointRange");
    return true;
}
bool FakeEnvelope_SortPoints(void* envelope) {
    Record("call", "Envelope_SortPoints " + EnvelopeName(envelope));
    MaybeThrow("Envelope_SortPoints");
    return true;
}
unsigned int FakeGetSetTrackGroupMembership(void* track, const char* flag, unsigned int mask,
                                            unsigned int value) {
    std::string name;
    TrackOf(track, name);
    Record("call", Fmt("GetSetTrackGroupMembership %s %s 0x%08x 0x%08x", name.c_str(),
                       flag ? flag : "(null)", mask, value));
    MaybeThrow("GetSetTrackGroupMembership");
    return 0;
}
bool FakeGetSetProjectInfo_String(void* project, const char* key, char* value, bool set) {
    Record("call", Fmt("GetSetProjectInfo_String %s '%s' %s", key ? key : "(null)",
                       value ? value : "(null)", set ? "set" : "get"));
    MaybeThrow("GetSetProjectInfo_String");
    if (project != &g_project) Record("fault", "GetSetProjectInfo_String: unknown project");
    return true;
}
void FakeUpdateArrange() {
    Record("call", "UpdateArrange");
    MaybeThrow("UpdateArrange");
}
// Answers like a cancelled chooser. This fake and those for saving and media sources do not
// consult MaybeThrow, so listing them in the setup's throwing names has no effect.
bool FakeGetUserFileName(void*, const char*, const char*, const char*, char*, int) {
    Record("call", "GetUserFileName");
    return false;
}
void FakeMain_SaveProjectEx(void*, const char*, int) { Record("call", "Main_SaveProjectEx"); }
void* FakePCM_Source_CreateFromFile(const char*) {
    Record("call", "PCM_Source_CreateFromFile");
    return nullptr;
}
void FakePCM_Source_Destroy(void*) { Record("call", "PCM_Source_Destroy"); }
double FakeGetMediaSourceLength(void*, bool*) {
    Record("call", "GetMediaSourceLength");
    return 0;
}
int FakeGetMediaSourceSampleRate(void*) {
    Record("call", "GetMediaSourceSampleRate");
    return 0;
}
int FakeGetMediaSourceNumChannels(void*) {
    Record("call", "GetMediaSourceNumChannels");
    return 0;
}

template <class F>
void* Erase(F f) {
    return reinterpret_cast<void*>(f);
}

const std::map<std::string, void*>& FakeFunctions() {
    static const std::map<std::string, void*> table = {
        {"ShowConsoleMsg", Erase(FakeShowConsoleMsg)},
        {"GetResourcePath", Erase(FakeGetResourcePath)},
        {"EnumProjects", Erase(FakeEnumProjects)},
        {"GetTrack", Erase(FakeGetTrack)},
        {"GetMasterTrack", Erase(FakeGetMasterTrack)},
        {"CountTracks", Erase(FakeCountTracks)},
        {"TrackFX_GetCount", Erase(FakeTrackFX_GetCount)},
        {"TrackFX_GetNumParams", Erase(FakeTrackFX_GetNumParams)},
        {"TrackFX_GetParamIdent", Erase(FakeTrackFX_GetParamIdent)},
        {"GetFXEnvelope", Erase(FakeGetFXEnvelope)},
        {"InsertEnvelopePoint", Erase(FakeInsertEnvelopePoint)},
        {"DeleteEnvelopePointRange", Erase(FakeDeleteEnvelopePointRange)},
        {"Envelope_SortPoints", Erase(FakeEnvelope_SortPoints)},
        {"GetSetTrackGroupMembership", Erase(FakeGetSetTrackGroupMembership)},
        {"GetSetProjectInfo_String", Erase(FakeGetSetProjectInfo_String)},
        {"UpdateArrange", Erase(FakeUpdateArrange)},
        {"GetUserFileName", Erase(FakeGetUserFileName)},
        {"Main_SaveProjectEx", Erase(FakeMain_SaveProjectEx)},
        {"PCM_Source_CreateFromFile", Erase(FakePCM_Source_CreateFromFile)},
        {"PCM_Source_Destroy", Erase(FakePCM_Source_Destroy)},
        {"GetMediaSourceLength", Erase(FakeGetMediaSourceLength)},
        {"GetMediaSourceSampleRate", Erase(FakeGetMediaSourceSampleRate)},
        {"GetMediaSourceNumChannels", Erase(FakeGetMediaSourceNumChannels)},
    };
    return table;
}

void* FakeGetFunc(const char* name) {
    const std::string key = name ? name : "(null)";
    Record("lookup", key);
    MaybeThrow("GetFunc");
    // The order decides: a missing name wins over an offered one, and an offered one over the
    // built-in fake. This is how another host setup replaces GetTrack while the rest stay as they
    // are.
    if (g_setup.missing.count(key)) return nullptr;
    const auto offered = g_setup.offered.find(key);
    if (offered != g_setup.offered.end()) return offered->second;
    const auto found = FakeFunctions().find(key);
    return found == FakeFunctions().end() ? nullptr : found->second;
}

int FakeRegister(const char* name, void* info) {
    const std::string key = name ? name : "(null)";
    Record("register", key);
    MaybeThrow("Register");
    // A refusal comes before any effect: no import record is kept, no timer is added or removed,
    // and onRegister is not asked.
    if (g_setup.refuse.count(key)) return 0;
    if (key == "projectimport") g_import = static_cast<const ImportRecord*>(info);
    if (key == "timer" || key == "-timer") {
        // Timers have names of their own so a test can let the registration succeed and only the
        // removal throw, which "Register" alone could not express.
        MaybeThrow(key == "timer" ? "RegisterTimer" : "UnregisterTimer");
        const auto timer = reinterpret_cast<void (*)()>(info);
        if (key == "timer") {
            g_timers.push_back(timer);
        } else {
            // Removes one entry, so a timer registered twice needs two removals. Removing an
            // unknown one is logged as a fault but still gets the normal answer below.
            const auto found = std::find(g_timers.begin(), g_timers.end(), timer);
            if (found == g_timers.end()) {
                Record("fault", "-timer for a timer that is not registered");
            } else {
                g_timers.erase(found);
            }
        }
    }
    return g_setup.onRegister ? g_setup.onRegister(key, info) : 1;
}

// ---- The project-state context -----------------------------------------------------------------
// The host compiles ProjectStateContext with its own compiler; on this platform (Itanium ABI) the
// destructor fills slots 0 and 1 and the printf-style add-line is slot 2. The vtable is built by
// hand so that a call through any other slot lands in a trap instead of somewhere plausible.

using Slot = void (*)();

struct FakeContext {
    // Has to be the first member: in the Itanium ABI a call to a virtual function finds the table
    // through the pointer at the start of the object.
    const Slot* vtable;
    ContextMode mode;
};

[[noreturn]] void Trap(int slot) {
    std::fprintf(stderr, "fake host: context vtable slot %d called\n", slot);
    std::fflush(stderr);
    // _exit runs no destructors or exit handlers and sends no events; the parent sees just exit
    // code 97.
    _exit(kExitTrap);
}
// A trap is not told which slot it was called through, so each slot has a function of its own.
void TrapSlot0() { Trap(0); }
void TrapSlot1() { Trap(1); }
void TrapSlot3() { Trap(3); }
void TrapSlot4() { Trap(4); }
void TrapSlot5() { Trap(5); }

// The object is passed as an ordinary first argument in this ABI, so a free function with an
// explicit self can serve as a method.
void ContextAddLine(FakeContext* self, const char* format, ...) {
    if (self->mode == ContextMode::ThrowStd) throw std::runtime_error("host refused the line");
    if (self->mode == ContextMode::ThrowOther) throw 42;
    if (std::strcmp(format, "%s") != 0) {
        // Formatting a project line as a format would read arguments that are not there.
        Record("format", format);
        return;
    }
    va_list args;
    va_start(args, format);
    const char* line = va_arg(args, const char*);
    va_end(args);
    Record("line", line);
}

// The position in the array is the slot number, so ContextAddLine must stay at index 2.
const Slot kContextVtable[6] = {
    TrapSlot0, TrapSlot1, reinterpret_cast<Slot>(ContextAddLine), TrapSlot3, TrapSlot4, TrapSlot5,
};

// ---- Transport of events from child to parent --------------------------------------------------

void WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    // write may take less than it is offered: if 65536 of 70000 bytes go out, the next round sends
    // the other 4464. A signal only causes a retry; any other failure ends the child.
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(kExitLoadFailed);
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void SendString(int fd, const std::string& s) {
    // A length goes ahead of the bytes, so text may hold line breaks or zero bytes. "line" travels
    // as 4 bytes of length and 4 of text, in native byte order, since both ends are the same
    // program.
    const uint32_t size = static_cast<uint32_t>(s.size());
    WriteAll(fd, &size, sizeof size);
    WriteAll(fd, s.data(), s.size());
}

bool ReceiveString(const std::string& buffer, size_t& pos, std::string& out) {
    uint32_t size = 0;
    // pos never passes the end of the buffer, which keeps the unsigned subtraction from wrapping
    // round. Data that stops in the middle of a length or text gives false.
    if (buffer.size() - pos < sizeof size) return false;
    std::memcpy(&size, buffer.data() + pos, sizeof size);
    pos += sizeof size;
    if (buffer.size() - pos < size) return false;
    out.assign(buffer, pos, size);
    pos += size;
    return true;
}

void SendEvents(int fd) {
    for (const Event& e : g_events) {
        SendString(fd, e.kind);
        SendString(fd, e.text);
    }
}

using EntryFn = int (*)(void* instance, PluginInfo* rec);

[[noreturn]] void RunChild(const HostSetup& setup, const std::function<void(Host&)>& body, int fd) {
    g_setup = setup;
    // Happens before dlopen, so a relative library path is resolved against the new directory.
    if (!setup.workingDirectory.empty() && chdir(setup.workingDirectory.c_str()) != 0) {
        _exit(kExitLoadFailed);
    }
    if (setup.fileSizeLimit >= 0) {
        // Exceeding the limit would normally kill the process by signal; with it ignored the write
        // fails with an error the library can handle. A limit of 0 forbids any growth of files, a
        // negative one sets no limit, and the event pipe is not affected.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(setup.fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    g_info.version = setup.version;
    g_info.mainWindow = nullptr;
    g_info.Register = setup.withRegister ? FakeRegister : nullptr;
    g_info.GetFunc = setup.withGetFunc ? FakeGetFunc : nullptr;

    // Set before the library is loaded, so its static initialisers already see the new folder.
    if (!setup.tempDirectory.empty()) setenv("TMPDIR", setup.tempDirectory.c_str(), 1);
    // RTLD_NOW resolves every function at once, so an unresolved one fails here with a message and
    // not in the middle of a scenario.
    g_library =
        dlopen(setup.library.empty() ? PluginPath() : setup.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_library) {
        std::fprintf(stderr, "fake host: %s\n", dlerror());
        _exit(kExitLoadFailed);
    }
    Host host;
    // Comes before the entry call, so functions bound through SWELL are ready when the entry point
    // runs. A library without SWELL_dllMain is simply skipped.
    if (setup.swellGetFunc) {
        using SwellMainFn = int (*)(void* instance, unsigned int reason, void* getFunc);
        const auto swellMain = reinterpret_cast<SwellMainFn>(dlsym(g_library, "SWELL_dllMain"));
        if (swellMain) swellMain(nullptr, 1, reinterpret_cast<void*>(setup.swellGetFunc));
    }
    if (setup.callEntry) Record("entry", std::to_string(host.CallEntry()));
    if (body) body(host);
    // Unloading runs the library's static destructors; they must not crash either.
    dlclose(g_library);
    // Sent after the unloading, so events recorded by the library's static destructors are
    // included. The _exit below keeps the child from running exit handlers inherited from the test
    // program.
    SendEvents(fd);
    close(fd);
    _exit(0);
}

}  // namespace

// ---- Host ---------------------------------------------------------------------------------------

int Host::CallEntry(bool withRecord) {
    const auto entry = reinterpret_cast<EntryFn>(dlsym(g_library, "ReaperPluginEntry"));
    if (!entry) _exit(kExitLoadFailed);
    // Without a record the entry point gets null, which is how REAPER announces the unloading of a
    // plug-in.
    return Guarded(-99, [&] { return entry(nullptr, withRecord ? &g_info : nullptr); });
}

const ImportRecord* Host::Import() const { return g_import; }

int Host::Load(const std::string& path, ContextMode mode) {
    // Gives the same -99 as an exception; a "note" event in place of "escaped" tells the two
    // apart.
    if (!g_import) {
        Note("no import record");
        return -99;
    }
    // Lives on the stack, so the library may use the context only during the call.
    FakeContext context{kContextVtable, mode};
    return Guarded(-99, [&] { return g_import->LoadProject(path.c_str(), &context); });
}

int Host::CallSwellMain(unsigned int reason) {
    using SwellMainFn = int (*)(void* instance, unsigned int reason, void* getFunc);
    const auto swellMain = reinterpret_cast<SwellMainFn>(dlsym(g_library, "SWELL_dllMain"));
    // -1 means the library has no such function and -99 that it threw. The lookup passed on is
    // FakeGetFunc, not the setup's swellGetFunc, so requests appear as "lookup" events.
    if (!swellMain) return -1;
    void* const getFunc = reinterpret_cast<void*>(FakeGetFunc);
    return Guarded(-99, [&] { return swellMain(nullptr, reason, getFunc); });
}

void Host::Note(const std::string& text) { Record("note", text); }

void Host::Guard(const std::function<void()>& call) {
    Guarded(0, [&] {
        call();
        return 0;
    });
}

// Lets other sources append to the same list, so their events keep their place among the ones
// recorded here.
void RecordEvent(const std::string& kind, const std::string& text) {
    g_events.push_back({kind, text});
}

int Host::Tick() {
    // The host runs the timers registered when the pass begins; one that unregisters itself (or
    // registers another) changes the next pass.
    const std::vector<void (*)()> timers = g_timers;
    Record("tick", std::to_string(timers.size()));
    for (const auto timer : timers) {
        // Each timer is guarded separately, so an exception from one does not keep the next from
        // running.
        Guarded(0, [&] {
            timer();
            return 0;
        });
    }
    return static_cast<int>(timers.size());
}

// Handles already given out stay valid even if the vector moves its tracks, because they are
// addresses of slots and not of the tracks.
void Host::AddTrack() { g_setup.project.tracks.emplace_back(); }

int Host::Timers() const { return static_cast<int>(g_timers.size()); }

// Clears what an earlier use left behind, so it goes before each in-process test. It neither loads
// a library nor applies the directory, file size or TMPDIR settings. The returned record is global
// and the next call overwrites it.
PluginInfo* BeginInProcess(const HostSetup& setup) {
    g_setup = setup;
    g_events.clear();
    g_timers.clear();
    g_envelopeNames.clear();
    g_import = nullptr;
    g_info.version = setup.version;
    g_info.mainWindow = nullptr;
    g_info.Register = setup.withRegister ? FakeRegister : nullptr;
    g_info.GetFunc = setup.withGetFunc ? FakeGetFunc : nullptr;
    return &g_info;
}

std::shared_ptr<void> MakeContext(ContextMode mode) {
    // A shared_ptr<void> remembers how to destroy the FakeContext, so callers can own one without
    // seeing its type.
    return std::make_shared<FakeContext>(FakeContext{kContextVtable, mode});
}

// Leaves an empty list behind, so a second call returns only what was recorded since.
std::vector<Event> TakeEvents() { return std::exchange(g_events, {}); }

// ---- Test helpers -----------------------------------------------------------------------------

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vb-host-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // final name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file is thereby told apart from an empty one, which gives an empty string.
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// ---- Parent side --------------------------------------------------------------------------------

std::vector<std::string> Outcome::Texts(const std::string& kind) const {
    std::vector<std::string> out;
    for (const Event& e : events) {
        if (e.kind == kind) out.push_back(e.text);
    }
    return out;
}

std::string Outcome::Console() const {
    std::string out;
    for (const std::string& text : Texts("console")) out += text;
    return out;
}

Outcome RunHost(const HostSetup& setup, const std::function<void(Host&)>& body) {
    Outcome outcome;
    int fds[2];
    // If the pipe or the fork fails, the outcome comes back with its default values and no events.
    if (pipe(fds) != 0) return outcome;
    // Output still buffered would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return outcome;
    }
    if (pid == 0) {
        close(fds[0]);
        RunChild(setup, body, fds[1]);
    }
    // The parent's own copy of the write end must go, or read would never report the end of the
    // data and the loop below would hang.
    close(fds[1]);
    std::string buffer;
    char chunk[65536];
    // Reads to the end before waiting for the child. The other way round, a child with more events
    // than the pipe holds would block in write while the parent waited for its exit.
    for (;;) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    size_t pos = 0;
    Event e;
    // Kind and text are read in pairs; an event cut off in the middle is dropped and ends the
    // list.
    while (ReceiveString(buffer, pos, e.kind) && ReceiveString(buffer, pos, e.text)) {
        outcome.events.push_back(e);
    }
    return outcome;
}

}  // namespace fakehost
