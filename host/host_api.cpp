#include "host/host_api.h"

#include <iterator>

namespace rext {

reaper_plugin_info_t* g_rec = nullptr;
void* (*g_swellGetFunc)(const char* name) = nullptr;

fn::ShowConsoleMsg ShowConsoleMsg = nullptr;
fn::GetResourcePath GetResourcePath = nullptr;
fn::EnumProjects EnumProjects = nullptr;
fn::GetTrack GetTrack = nullptr;
fn::GetMasterTrack GetMasterTrack = nullptr;
fn::CountTracks CountTracks = nullptr;
fn::TrackFX_GetCount TrackFX_GetCount = nullptr;
fn::TrackFX_GetNumParams TrackFX_GetNumParams = nullptr;
fn::TrackFX_GetParamIdent TrackFX_GetParamIdent = nullptr;
fn::GetFXEnvelope GetFXEnvelope = nullptr;
fn::InsertEnvelopePoint InsertEnvelopePoint = nullptr;
fn::DeleteEnvelopePointRange DeleteEnvelopePointRange = nullptr;
fn::Envelope_SortPoints Envelope_SortPoints = nullptr;
fn::GetSetTrackGroupMembership GetSetTrackGroupMembership = nullptr;
fn::GetSetProjectInfo_String GetSetProjectInfo_String = nullptr;
fn::UpdateArrange UpdateArrange = nullptr;
fn::GetUserFileName GetUserFileName = nullptr;
fn::Main_SaveProjectEx Main_SaveProjectEx = nullptr;
fn::PCM_Source_CreateFromFile PCM_Source_CreateFromFile = nullptr;
fn::PCM_Source_Destroy PCM_Source_Destroy = nullptr;
fn::GetMediaSourceLength GetMediaSourceLength = nullptr;
fn::GetMediaSourceSampleRate GetMediaSourceSampleRate = nullptr;
fn::GetMediaSourceNumChannels GetMediaSourceNumChannels = nullptr;

namespace {

// One row of the binding table: the host's name for a function and the variable that holds it.
// The variables have different pointer types, so each row carries two small functions made for
// its type that store a lookup result into the variable and test it for null.
struct Binding {
    const char* name;
    void* slot;
    void (*store)(void* slot, void* found);
    bool (*bound)(const void* slot);
};

template <class F>
void StoreFunction(void* slot, void* found) {
    *static_cast<F*>(slot) = reinterpret_cast<F>(found);
}

template <class F>
bool FunctionBound(const void* slot) {
    return *static_cast<const F*>(slot) != nullptr;
}

// The row for the variable `slot`, named `name`: its two functions made for the variable's type.
template <class F>
constexpr Binding Row(const char* name, F* slot) {
    return {name, slot, StoreFunction<F>, FunctionBound<F>};
}

#define VB_BINDING(name) Row(#name, &name)
// In HostFn order, which is the order of the lookups.
const Binding kBindings[] = {
    VB_BINDING(ShowConsoleMsg),
    VB_BINDING(GetResourcePath),
    VB_BINDING(EnumProjects),
    VB_BINDING(GetTrack),
    VB_BINDING(GetMasterTrack),
    VB_BINDING(CountTracks),
    VB_BINDING(TrackFX_GetCount),
    VB_BINDING(TrackFX_GetNumParams),
    VB_BINDING(TrackFX_GetParamIdent),
    VB_BINDING(GetFXEnvelope),
    VB_BINDING(InsertEnvelopePoint),
    VB_BINDING(DeleteEnvelopePointRange),
    VB_BINDING(Envelope_SortPoints),
    VB_BINDING(GetSetTrackGroupMembership),
    VB_BINDING(GetSetProjectInfo_String),
    VB_BINDING(UpdateArrange),
    VB_BINDING(GetUserFileName),
    VB_BINDING(Main_SaveProjectEx),
    VB_BINDING(PCM_Source_CreateFromFile),
    VB_BINDING(PCM_Source_Destroy),
    VB_BINDING(GetMediaSourceLength),
    VB_BINDING(GetMediaSourceSampleRate),
    VB_BINDING(GetMediaSourceNumChannels),
};
#undef VB_BINDING
static_assert(std::size(kBindings) == kHostFnCount, "one binding per host function");

// What each feature needs. UpdateArrange, the two optional media functions and the console are
// in no list: each caller tests them where it uses them.
const HostFn kPostLoadFunctions[] = {
    HostFn::EnumProjects,
    HostFn::GetTrack,
    HostFn::GetMasterTrack,
    HostFn::CountTracks,
    HostFn::TrackFX_GetCount,
    HostFn::TrackFX_GetNumParams,
    HostFn::TrackFX_GetParamIdent,
    HostFn::GetFXEnvelope,
    HostFn::InsertEnvelopePoint,
    HostFn::DeleteEnvelopePointRange,
    HostFn::Envelope_SortPoints,
    HostFn::GetSetTrackGroupMembership,
    HostFn::GetSetProjectInfo_String,
};
const HostFn kExportFunctions[] = {
    HostFn::EnumProjects, HostFn::GetUserFileName, HostFn::Main_SaveProjectEx,
    HostFn::GetTrack,     HostFn::GetMasterTrack,  HostFn::TrackFX_GetParamIdent,
};
const HostFn kMediaProbeFunctions[] = {
    HostFn::PCM_Source_CreateFromFile,
    HostFn::PCM_Source_Destroy,
    HostFn::GetMediaSourceLength,
};

template <std::size_t N>
bool AllBound(const HostFn (&list)[N]) {
    for (HostFn f : list) {
        if (!IsBound(f)) return false;
    }
    return true;
}

}  // namespace

const char* HostFnName(HostFn f) { return kBindings[static_cast<std::size_t>(f)].name; }

bool IsBound(HostFn f) {
    const Binding& row = kBindings[static_cast<std::size_t>(f)];
    return row.bound(row.slot);
}

bool Init(reaper_plugin_info_t* rec) {
    if (!rec || rec->callerVersion != kPluginInfoVersion || !rec->GetFunc || !rec->Register) {
        return false;
    }
    g_rec = rec;
    for (const Binding& row : kBindings) row.store(row.slot, rec->GetFunc(row.name));
    return true;
}

bool CanApplyPostLoad() { return AllBound(kPostLoadFunctions); }
bool CanExport() { return AllBound(kExportFunctions); }
bool CanProbeMedia() { return AllBound(kMediaProbeFunctions); }

void Report(const std::string& text) {
    if (ShowConsoleMsg) ShowConsoleMsg(text.c_str());
}

}  // namespace rext
