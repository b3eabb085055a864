// The post-load timer. An import whose report carries plug-in parameter envelopes or VCA groups
// leaves them here and registers ApplyPostLoad as a host timer; the host calls it from its main
// loop once the project text has been loaded, and it applies the work through the host API.
//
// Like every function handed to the host, the timer lets no exception out: what it catches ends
// the remaining work and is reported on the console with whatever was not applied.

#include "host/post_load.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "host/import_messages.h"

namespace rext {

namespace {

PostLoad g_postLoad;

// Room for one parameter identifier from the host.
constexpr int kIdentSize = 256;

// Whether the host's identifier text names `paramId`: equal to it, or, when it holds a ':', the
// text after its last ':' equal to it (hosts prefix the plug-in's own identifier with a number).
bool IdentMatches(const char* ident, const std::string& paramId) {
    if (paramId == ident) return true;
    const char* colon = std::strrchr(ident, ':');
    return colon && paramId == colon + 1;
}

// The index of the first parameter of FX `fx` on `track` whose identifier matches, or -1.
int FindParameter(MediaTrack* track, int fx, const std::string& paramId) {
    const int count = TrackFX_GetNumParams(track, fx);
    char ident[kIdentSize];
    for (int p = 0; p < count; ++p) {
        ident[0] = 0;
        if (!TrackFX_GetParamIdent(track, fx, p, ident, kIdentSize)) continue;
        ident[kIdentSize - 1] = 0;  // a host that fills the whole buffer still ends here
        if (IdentMatches(ident, paramId)) return p;
    }
    return -1;
}

// Applies one envelope; false with `problem` set when it cannot be.
bool ApplyEnvelope(ReaProject* project, const dawp::PostLoadEnvelope& e, std::string& problem) {
    const std::string subject = "automation for '" + e.label + "': ";
    MediaTrack* track = e.track < 0 ? GetMasterTrack(project) : GetTrack(project, e.track);
    if (!track || e.fx < 0 || e.fx >= TrackFX_GetCount(track)) {
        problem = subject + "plug-in not found";
        return false;
    }
    const int param = FindParameter(track, e.fx, e.paramId);
    if (param < 0) {
        problem = subject + "parameter id " + e.paramId +
                  " not found (plug-in not installed or not loaded?)";
        return false;
    }
    TrackEnvelope* envelope = GetFXEnvelope(track, e.fx, param, true);
    if (!envelope) {
        problem = subject + "envelope could not be created";
        return false;
    }
    DeleteEnvelopePointRange(envelope, -1e9, 1e12);
    // The points come sorted; the host sorts once at the end instead of after every point.
    bool noSort = true;
    for (const dawp::PostLoadEnvelope::Point& point : e.points) {
        InsertEnvelopePoint(envelope, point.time, point.value, point.shape, 0, false, &noSort);
    }
    Envelope_SortPoints(envelope);
    return true;
}

void ApplyGroup(ReaProject* project, const dawp::PostLoadGroup& g) {
    // Groups are numbered 1 to 32, one bit each; any other number would shift past the mask.
    if (g.group < 1 || g.group > 32) return;
    MediaTrack* track = GetTrack(project, g.track);
    if (!track) return;
    const unsigned int mask = 1u << (g.group - 1);
    GetSetTrackGroupMembership(track, g.flagName.c_str(), mask, mask);
    char key[32];
    std::snprintf(key, sizeof key, "TRACK_GROUP_NAME:%d", g.group);
    // The host's setter takes a writable buffer; it gets a copy of its own.
    std::vector<char> name(g.groupName.begin(), g.groupName.end());
    name.push_back(0);
    GetSetProjectInfo_String(project, key, name.data(), true);
}

// Hands a message to the console; a console that throws loses it.
void ReportQuietly(const std::string& text) noexcept {
    try {
        Report(text);
    } catch (...) {}
}

// Registrations of the timer the host still holds: the unload withdraws them, so that no timer
// points into a library that is gone.
int g_timersRegistered = 0;

void ApplyPostLoad() {
    // Once per registration: withdrawn before anything else. A host that refuses (or throws) calls
    // again later and that call finds nothing to do.
    if (g_timersRegistered > 0) --g_timersRegistered;
    try {
        if (g_rec) g_rec->Register("-timer", reinterpret_cast<void*>(ApplyPostLoad));
    } catch (...) {}
    // From here on a new import can queue new work without touching this call's.
    PostLoad work = std::move(g_postLoad);
    g_postLoad = PostLoad();
    // A further registration (two imports before the first tick) finds the record empty: the
    // first call applied everything there was.
    if (work.envelopes.empty() && work.groups.empty()) return;

    int applied = 0;
    std::vector<std::string> problems;
    try {
        ReaProject* project = EnumProjects(-1, nullptr, 0);
        if (!project || CountTracks(project) != work.trackCount) {
            ReportQuietly(kProjectChangedText);
            return;
        }
        std::string problem;
        for (const dawp::PostLoadEnvelope& e : work.envelopes) {
            if (ApplyEnvelope(project, e, problem))
                ++applied;
            else
                problems.push_back(std::move(problem));
        }
        for (const dawp::PostLoadGroup& g : work.groups) ApplyGroup(project, g);
        if (UpdateArrange) UpdateArrange();
    } catch (const std::exception& e) {
        problems.push_back(std::string(kPostLoadStopped) + e.what());
    } catch (...) {
        problems.push_back(std::string(kPostLoadStopped) + "unexpected error");
    }
    if (problems.empty()) return;
    try {
        ReportQuietly(PostLoadReportText(work.projectPath, applied, problems));
    } catch (...) {}
}

}  // namespace

void QueuePostLoad(PostLoad&& work) noexcept {
    g_postLoad = std::move(work);
    // The result is the host's business: a second registration while one is pending is allowed.
    std::string error;
    try {
        if (g_rec && g_rec->Register("timer", reinterpret_cast<void*>(ApplyPostLoad)))
            ++g_timersRegistered;
        return;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unexpected error";
    }
    // Without a timer nothing would ever apply the work: it is dropped and said so.
    PostLoad dropped = std::move(g_postLoad);
    g_postLoad = PostLoad();
    try {
        ReportQuietly(
            PostLoadReportText(dropped.projectPath, 0, {std::string(kPostLoadStopped) + error}));
    } catch (...) {}
}

void WithdrawPostLoadTimer() noexcept {
    while (g_timersRegistered > 0) {
        --g_timersRegistered;
        try {
            if (g_rec) g_rec->Register("-timer", reinterpret_cast<void*>(ApplyPostLoad));
        } catch (...) {}
    }
}

}  // namespace rext
