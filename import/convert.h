#pragma once

// Import of DAWproject files into REAPER project text.
//
// The import reads project.xml (and the optional metadata.xml), builds the
// whole project in memory and only then writes it, line by line, through an
// RppSink. It never stops at a feature it cannot convert: such features are
// counted as warnings in the report. Only an unreadable archive, a missing or
// unparsable project.xml, or one without a <Project> element fail the import.

#include <string>
#include <vector>

#include "core/rpp.h"

namespace dawp {

// Automation of one VST3 or CLAP plug-in parameter. Project text addresses
// plug-in parameters by index, but DAWproject names them by identifier, and
// only the loaded plug-in can map one to the other; the host glue therefore
// applies these after the project is loaded.
struct PostLoadEnvelope {
    struct Point {
        double time = 0;   // seconds on the timeline
        double value = 0;  // normalized parameter value
        int shape = 0;     // host envelope point shape
    };

    int track = -1;             // track index in written order; -1 = master
    int fx = 0;                 // 0-based position in that track's FX chain
    std::string paramId;        // DAWproject parameter identifier
    std::string label;          // the device's display name, for messages
    std::vector<Point> points;  // ascending by time
};

// One track's membership in one VCA group, applied through the host API after
// loading.
struct PostLoadGroup {
    int track = 0;          // track index in written order (never the master)
    std::string flagName;   // "VOLUME_VCA_LEAD" or "VOLUME_VCA_FOLLOW"
    int group = 0;          // group number, 1 to 32
    std::string groupName;  // the VCA track's name
};

struct ConvertOptions {
    // Preferred folder for extracted embedded media; empty = no preference.
    std::string mediaDir;
    // The caller can apply post-load work (plug-in parameter envelopes by id,
    // VCA groups). When false the import counts warnings instead.
    bool postLoad = false;
};

// Filled by the import. Pass a fresh one: on failure it stays as it was.
struct ConvertReport {
    // Distinct warnings in ascending byte order; a repeated one ends in " (Nx)".
    std::vector<std::string> warnings;
    // Folder that embedded media were extracted to; empty when none was needed.
    std::string mediaDir;
    // Source application's name, plus " " and its version when the file has one.
    std::string application;
    int tracks = 0;                // tracks written, master excluded
    int items = 0;                 // items written
    int plugins = 0;               // FX written for devices
    bool usedBuiltinJsfx = false;  // a built-in device became a bundled JSFX
    std::vector<PostLoadEnvelope> postLoadEnvelopes;
    std::vector<PostLoadGroup> postLoadGroups;
};

// Converts the .dawproject archive at `path`. On failure returns false with
// `error` set; no line has then been written to `sink`. On success `error` is
// left as it was.
bool ConvertDawProject(const std::string& path, RppSink& sink, const ConvertOptions& options,
                       ConvertReport& report, std::string& error);

// The same import from a project.xml held in memory. `path` stands for the
// imported file: relative references to external files are resolved against
// its folder.
bool ConvertProjectXml(const std::string& xml, const std::string& path, RppSink& sink,
                       const ConvertOptions& options, ConvertReport& report, std::string& error);

}  // namespace dawp
