#pragma once
// The host functions this library calls, bound by name once at start-up, and the console.
//
// Every host function is optional: one the host lacks stays null, and only the features that
// need it are switched off. Which feature needs which is data (the lists in host_api.cpp), so a
// single table-driven test covers it.

#include <cstddef>
#include <string>

#include "host/reaper_api.h"

namespace rext {

// The host's record, kept for later registrations. Null until Init accepts a record.
extern reaper_plugin_info_t* g_rec;

// REAPER on Linux hands its window-system function lookup to SWELL_dllMain before the entry point
// runs. Kept for the File menu; null when the library was not loaded that way (and always in a
// build that looks the menu functions up through the host's function lookup).
extern void* (*g_swellGetFunc)(const char* name);

// The bound host functions, named after them. Null until Init binds them, and null for any
// function the host lacks.
extern fn::ShowConsoleMsg ShowConsoleMsg;
extern fn::GetResourcePath GetResourcePath;
extern fn::EnumProjects EnumProjects;
extern fn::GetTrack GetTrack;
extern fn::GetMasterTrack GetMasterTrack;
extern fn::CountTracks CountTracks;
extern fn::TrackFX_GetCount TrackFX_GetCount;
extern fn::TrackFX_GetNumParams TrackFX_GetNumParams;
extern fn::TrackFX_GetParamIdent TrackFX_GetParamIdent;
extern fn::GetFXEnvelope GetFXEnvelope;
extern fn::InsertEnvelopePoint InsertEnvelopePoint;
extern fn::DeleteEnvelopePointRange DeleteEnvelopePointRange;
extern fn::Envelope_SortPoints Envelope_SortPoints;
extern fn::GetSetTrackGroupMembership GetSetTrackGroupMembership;
extern fn::GetSetProjectInfo_String GetSetProjectInfo_String;
extern fn::UpdateArrange UpdateArrange;
extern fn::GetUserFileName GetUserFileName;
extern fn::Main_SaveProjectEx Main_SaveProjectEx;
extern fn::PCM_Source_CreateFromFile PCM_Source_CreateFromFile;
extern fn::PCM_Source_Destroy PCM_Source_Destroy;
extern fn::GetMediaSourceLength GetMediaSourceLength;
extern fn::GetMediaSourceSampleRate GetMediaSourceSampleRate;
extern fn::GetMediaSourceNumChannels GetMediaSourceNumChannels;

// The rows of the binding table, in the order the functions are looked up.
enum class HostFn : int {
    ShowConsoleMsg,
    GetResourcePath,
    EnumProjects,
    GetTrack,
    GetMasterTrack,
    CountTracks,
    TrackFX_GetCount,
    TrackFX_GetNumParams,
    TrackFX_GetParamIdent,
    GetFXEnvelope,
    InsertEnvelopePoint,
    DeleteEnvelopePointRange,
    Envelope_SortPoints,
    GetSetTrackGroupMembership,
    GetSetProjectInfo_String,
    UpdateArrange,
    GetUserFileName,
    Main_SaveProjectEx,
    PCM_Source_CreateFromFile,
    PCM_Source_Destroy,
    GetMediaSourceLength,
    GetMediaSourceSampleRate,
    GetMediaSourceNumChannels,
};
constexpr std::size_t kHostFnCount = 23;

// The name the host knows function f by.
const char* HostFnName(HostFn f);
// Whether the host gave us function f.
bool IsBound(HostFn f);

// Checks the record (version 0x20E, a function lookup and a registration function), keeps it in
// g_rec and binds every host function in table order. False, binding nothing, when the record
// is refused. A function the host lacks is not a failure.
bool Init(reaper_plugin_info_t* rec);

// Feature switches over the binding table.
// The post-load work (plug-in parameter envelopes and VCA groups after loading) needs 13.
bool CanApplyPostLoad();
// The export action needs 6; without them it is not registered at all.
bool CanExport();
// The host-based media prober needs 3 (sample rate and channel count read as 0 when missing).
bool CanProbeMedia();

// Hands text to the host console; dropped when the host has no console. Callers end it with a
// line feed.
void Report(const std::string& text);

}  // namespace rext
