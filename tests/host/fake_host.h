#pragma once
// A stand-in for REAPER that loads the built extension library and plays the host's part.
//
// The library keeps process-wide state (bound functions, registrations, pending work), so every
// scenario runs in a child process of its own: RunHost forks, the child loads the library with
// dlopen, calls the entry point with a plug-in information record made from the HostSetup, runs
// the scenario's body, and sends back everything it saw as a list of events. The parent asserts on
// those; a crash or a trap in the child shows in the exit status.
//
// The host side of the binary interface is declared here independently of the library's own
// declarations, so a mistake in either shows as a failure instead of cancelling out.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fakehost {

// The host's view of its plug-in information record.
struct PluginInfo {
    int version;
    void* mainWindow;
    int (*Register)(const char* name, void* info);
    void* (*GetFunc)(const char* name);
};

// The host's view of the "projectimport" registration: the host declares a bool result.
struct ImportRecord {
    bool (*WantProjectFile)(const char* fileName);
    const char* (*EnumFileExtensions)(int index, char** description);
    int (*LoadProject)(const char* fileName, void* context);
};

// The 23 functions a current host offers, in the order the library looks them up.
extern const std::vector<std::string> kHostFunctionNames;

// How the project-state context handed to LoadProject behaves.
enum class ContextMode {
    Normal,      // records every line
    ThrowStd,    // its add-line throws std::runtime_error("host refused the line")
    ThrowOther,  // its add-line throws an int
};

// A parameter whose identifier the fake host's TrackFX_GetParamIdent fails to give.
extern const char kNoIdent[];

// One track of the project the fake host has open: per FX, the identifiers of its parameters.
struct FakeTrack {
    std::vector<std::vector<std::string>> fx;
};

// The project the fake host has open, as the post-load timer sees it. Tracks are named "T<index>"
// and "master" in the events, an FX parameter envelope "<track>/<fx>/<param>".
struct FakeProject {
    bool open = true;  // EnumProjects answers a project; false: no project at all
    std::vector<FakeTrack> tracks;
    FakeTrack master;
    // Parameter identifiers whose envelope GetFXEnvelope cannot create.
    std::set<std::string> noEnvelope;
};

struct HostSetup {
    int version = 0x20E;
    bool withGetFunc = true;
    bool withRegister = true;
    std::set<std::string> missing;  // functions this host lacks
    // What GetResourcePath answers; nullResourcePath makes it answer null.
    std::string resourcePath;
    bool nullResourcePath = false;
    // Registrations the host refuses (answers 0); every other one gets 1.
    std::set<std::string> refuse;
    // Host functions that throw std::runtime_error("host failure") when called: "GetFunc",
    // "Register", "ShowConsoleMsg", "GetResourcePath", or any host function of the post-load
    // work; "RegisterTimer" and "UnregisterTimer" make only the "timer" or the "-timer"
    // registration throw.
    std::set<std::string> throwing;
    // The child changes into this folder before loading (for relative-path checks).
    std::string workingDirectory;
    // When >= 0, the child's files may not grow beyond this many bytes (RLIMIT_FSIZE), with
    // SIGXFSZ ignored so a write just fails, as on a full disk.
    long fileSizeLimit = -1;
    // When false, the entry point is not called before the body runs.
    bool callEntry = true;
    // Host functions offered in place of the default fakes, by name (see export_host.h).
    std::map<std::string, void*> offered;
    // Answers the registrations that are not refused, in place of 1.
    std::function<int(const std::string& name, void* info)> onRegister;
    // When set, SWELL_dllMain is called with this window-system lookup before the entry point,
    // as REAPER on Linux does.
    void* (*swellGetFunc)(const char* name) = nullptr;
    // The child's TMPDIR, when not empty.
    std::string tempDirectory;
    // The library the child loads: PluginPath() when empty.
    std::string library;
    // The open project.
    FakeProject project;
};

struct Event {
    // "lookup", "register", "call", "console", "line", "entry", "note", "format", "escaped",
    // "tick" (how many timers one tick ran), "fault" (the library misused the host)
    std::string kind;
    std::string text;
};

// The child's side, handed to a scenario body. Every call into the library catches what escapes
// from it and records it as an "escaped" event: the library must never let that happen.
class Host {
public:
    // The entry point called with the host's record (or with null, the unload call).
    int CallEntry(bool withRecord = true);
    // The import record the library registered, or null.
    const ImportRecord* Import() const;
    // LoadProject through the registered record, with a context that behaves as `mode` says.
    int Load(const std::string& path, ContextMode mode = ContextMode::Normal);
    // SWELL_dllMain, when the library has one; -1 when it does not.
    int CallSwellMain(unsigned int reason);
    // Calls `call` as the host calls into the library: an exception that escapes is recorded.
    void Guard(const std::function<void()>& call);
    void Note(const std::string& text);
    // One pass of the host's main loop: every registered timer is called once, in registration
    // order (a timer registered twice twice). Returns how many were called.
    int Tick();
    // The user adds a track to the open project.
    void AddTrack();
    // How many timers are registered.
    int Timers() const;
};

struct Outcome {
    int exitCode = -1;  // the child's exit code, or -1 when it died of a signal
    int signal = 0;
    std::vector<Event> events;

    std::vector<std::string> Texts(const std::string& kind) const;
    // Every console text joined.
    std::string Console() const;
};

// Runs one scenario in a child process. The entry point is called first (unless setup says
// otherwise, with its result recorded as an "entry" event), then `body`.
Outcome RunHost(const HostSetup& setup, const std::function<void(Host&)>& body = {});

// In-process use, for host code compiled into the test program itself: resets the fake host's
// state to `setup` and returns its plug-in information record (to hand to rext::Init). The
// events are collected as in a child; TakeEvents hands them over. Host works the same way.
PluginInfo* BeginInProcess(const HostSetup& setup);

// A project-state context built as the host builds it, for testing the line sink on its own in
// this process. What its add-line receives is recorded; TakeEvents hands it over.
std::shared_ptr<void> MakeContext(ContextMode mode);
std::vector<Event> TakeEvents();

// Records an event of the child, for the host functions of other files.
void RecordEvent(const std::string& kind, const std::string& text);

// The library under test.
const char* PluginPath();
// The same glue built to look up the File menu's functions through the host's function lookup
// (GetFunc), the way the macOS build does, instead of through SWELL_dllMain.
const char* MenuLookupPluginPath();

// A fresh folder under the temporary folder, removed with everything in it when destroyed.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers for assertions; ReadText gives "<missing>" for a file that cannot be read.
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

}  // namespace fakehost
