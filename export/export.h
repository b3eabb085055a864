#pragma once
// The export: REAPER project text in, a DAWproject archive out.
//
// The export never talks to the host. What only the host can do (probe a media file through its
// own decoders, name a plug-in parameter) reaches it through the two callbacks of the options.

#include <functional>
#include <string>
#include <vector>

namespace dawp {

struct MediaInfo;  // the audio probe's record: duration, sample rate, channels

struct ExportOptions {
    // Copy the media files that can be found into the archive under "audio/", when a probe
    // recognises them as media (the built-in one, `probe`, or a video file's signature); every
    // other file a project names, found or not, is referenced by path.
    bool embedMedia = true;
    // Folders in which a relative media path is looked up, in this order; a path found in none
    // of them is taken as relative to the first. The project's own folder comes first.
    std::vector<std::string> mediaDirs;
    // Tried when the built-in audio probe cannot read a media file. Returns true when it filled
    // the record. May be empty.
    std::function<bool(const std::string& path, MediaInfo& info)> probe;
    // The host's identifier of a plug-in parameter: track (-1 = master), 0-based FX index,
    // parameter index. May be empty.
    std::function<std::string(int track, int fx, int param)> paramIdent;
};

// Built zeroed and empty by the caller; the export only adds to it.
struct ExportReport {
    // The distinct warnings in ascending byte order, a repeated one followed by " (Nx)". Filled
    // only when the archive was written.
    std::vector<std::string> warnings;
    int tracks = 0;      // TRACK blocks exported (the master is not counted); set on success only
    int clips = 0;       // Clip elements kept, audio and MIDI
    int plugins = 0;     // device elements written, plug-in or built-in
    int mediaFiles = 0;  // media files added to the archive
};

// Turns the project text (the text itself, not a path) into a DAWproject archive at
// `destination`. The archive is written beside it as `destination` + ".part" and renamed over it
// only when complete, so an existing file there is replaced by a whole archive or not at all.
// Returns false with the reason in `error` when the text is no REAPER project or the archive
// cannot be written; what could not be converted becomes a warning in the report instead.
// Exceptions of the standard library (allocation failure) pass to the caller.
bool ExportDawProject(const std::string& projectText, const std::string& destination,
                      const ExportOptions& options, ExportReport& report, std::string& error);

}  // namespace dawp
