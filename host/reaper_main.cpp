// The library's entry point and its glue to REAPER: binding, effect installation, the
// project-import hook (which queues post-load work for the timer in post_load.cpp) and the export
// command (host/export_action.cpp).
//
// Nothing the host calls may let an exception escape: the host is not compiled with our
// compiler's unwinder in mind (an MSVC host cannot even catch what a MinGW library throws), so
// every function handed to the host ends in a catch-all and turns what it caught into the
// failure it would report anyway.

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "host/context_sink.h"
#include "host/export_action.h"
#include "host/host_api.h"
#include "host/import_messages.h"
#include "host/menu_platform.h"
#include "host/post_load.h"
#include "host/reaper_api.h"
#include "import/convert.h"
#include "interchange/builtin_devices.h"

#if defined(_WIN32)
#define VB_EXPORT extern "C" __declspec(dllexport)
#else
#define VB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Writes any bundled effect that is missing or differs into <resource>/Effects/DAWproject.
// Silent whatever happens: a folder that cannot be made or a file that cannot be written is
// skipped, and the library works without them. An unchanged file is not rewritten, so its time
// stamp stays; a user's edit to an effect is overwritten.
void InstallEffects(const std::string& resourcePath) {
    const std::string folder =
        dawp::JoinPath(dawp::JoinPath(resourcePath, "Effects"), "DAWproject");
    if (!dawp::CreateDirectories(folder)) return;
    std::vector<uint8_t> existing;
    for (const dawp::JsfxFile& effect : dawp::BundledJsfx()) {
        const std::string path = dawp::JoinPath(folder, effect.name);
        const size_t size = std::strlen(effect.text);
        existing.clear();
        if (dawp::ReadFileBytes(path, existing) && existing.size() == size &&
            std::memcmp(existing.data(), effect.text, size) == 0) {
            continue;
        }
        // Written to a temporary beside the target and renamed over it, so a failed write
        // leaves the installed effect as it was rather than a truncated one.
        dawp::WriteFileBytes(path, effect.text, size);
    }
}

// ---- Project import hook -----------------------------------------------------------------------

int WantProjectFile(const char* fileName) {
    try {
        return fileName && dawp::LowerExtension(fileName) == "dawproject" ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The host may hand the description on to a dialog; it gets writable storage of its own.
char g_fileTypeDescription[] = "DAWproject files";
char g_fileTypeExtension[] = "DAWPROJECT";

const char* EnumFileExtensions(int index, char** description) {
    if (index == 0) {
        if (description) *description = g_fileTypeDescription;
        return g_fileTypeExtension;
    }
    if (description) *description = nullptr;
    return nullptr;
}

// Reports a failed import. Called from catch handlers too, so it must not throw itself: a
// message that cannot even be built is dropped.
void ReportImportFailure(const char* fileName, const char* error) noexcept {
    try {
        rext::Report(rext::ImportFailureText(fileName ? fileName : "", error));
    } catch (...) {}
}

int LoadProject(const char* fileName, rext::ProjectStateContext* context) {
    try {
        const std::string path = fileName ? fileName : "";
        dawp::ConvertOptions options;
        options.postLoad = rext::CanApplyPostLoad();
        rext::ContextSink sink(context);
        dawp::ConvertReport report;
        std::string error;
        bool ok = false;
        // The sink calls the host, so an exception may come from there as well as from us.
        try {
            ok = dawp::ConvertDawProject(path, sink, options, report, error);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unexpected error";
        }
        if (!ok) {
            ReportImportFailure(fileName, error.c_str());
            return -1;
        }

        // Everything that can fail to allocate is done before the pending work is replaced, so
        // a failure below never leaves work queued for an import reported as failed.
        const bool queue = !report.postLoadEnvelopes.empty() || !report.postLoadGroups.empty();
        rext::PostLoad pending;
        if (queue) {
            pending.projectPath = path;
            pending.trackCount = report.tracks;
            pending.envelopes = std::move(report.postLoadEnvelopes);
            pending.groups = std::move(report.postLoadGroups);
        }
        const std::string summary =
            report.warnings.empty() ? std::string() : rext::ImportSummary(path, report);
        // Replaces whatever an earlier import left, both lists included, and registers the
        // timer that applies it. An import without such work leaves earlier work pending.
        if (queue) rext::QueuePostLoad(std::move(pending));
        if (!summary.empty()) {
            // The project is loaded whatever the console does with the summary.
            try {
                rext::Report(summary);
            } catch (...) {}
        }
        return 0;
    } catch (const std::exception& e) {
        ReportImportFailure(fileName, e.what());
    } catch (...) {
        ReportImportFailure(fileName, "unexpected error");
    }
    return -1;
}

rext::ProjectImportRecord g_import = {WantProjectFile, EnumFileExtensions, LoadProject};
bool g_importRegistered = false;

// ---- Export command ----------------------------------------------------------------------------

std::vector<rext::ExportCommand> g_commands = {
    {"DAWPROJECT_EXPORT", "DAWproject: Export project to DAWproject...",
     "Export project to DAWproject...", rext::ExportProject, 0},
};

// At unload every hook the host holds goes, so nothing it calls later points into the unmapped
// library. The action record stays: the host keeps it for the life of the process.
void WithdrawRegistrations() noexcept {
    rext::WithdrawPostLoadTimer();
    try {
        rext::WithdrawExportCommands();
    } catch (...) {}
    try {
        if (g_importRegistered && rext::g_rec) {
            g_importRegistered = false;
            rext::g_rec->Register("-projectimport", &g_import);
        }
    } catch (...) {}
}

}  // namespace

// The host calls this at load with its record, and at unload with a null record.
VB_EXPORT int ReaperPluginEntry(void* instance, rext::reaper_plugin_info_t* rec) {
    (void)instance;
    // Unloading: the host's hooks into us are withdrawn; our globals are released by their
    // destructors when the library itself goes.
    if (!rec) {
        WithdrawRegistrations();
        return 0;
    }
    try {
        if (!rext::Init(rec)) return 0;
        if (!rec->Register("projectimport", &g_import)) return 0;
        g_importRegistered = true;
    } catch (...) {
        return 0;
    }
    try {
        // A host without a resource path (or one that answers with nothing) gets no effects.
        const char* resourcePath = rext::GetResourcePath ? rext::GetResourcePath() : nullptr;
        if (resourcePath && *resourcePath) InstallEffects(resourcePath);
    } catch (...) {
        // The installation is silent about its failures; this one included.
    }
    try {
        rext::RegisterExportCommands(g_commands);
    } catch (...) {
        // Without its registrations the export does not appear; the import still works.
    }
    return 1;
}

#if !defined(_WIN32) && !VB_MENUS_THROUGH_HOST_LOOKUP
// REAPER on Linux calls this before the entry point to hand over the function lookup of its
// window system (used for the File menu). Any other call is accepted and ignored. A build that
// looks the menu functions up through the host's function lookup (macOS) has no use for it.
VB_EXPORT int SWELL_dllMain(void* instance, unsigned int reason, void* getFunc) {
    (void)instance;
    constexpr unsigned int kProcessAttach = 1;
    if (reason == kProcessAttach && getFunc) {
        rext::g_swellGetFunc = reinterpret_cast<void* (*)(const char*)>(getFunc);
    }
    return 1;
}
#endif
