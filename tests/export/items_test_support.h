#pragma once
// Helpers for the clip tests: an exporter run through the steps before the items and then the
// items of every track, with options the test chooses, and short views of what it wrote.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/files.h"
#include "core/rpp.h"
#include "core/warnings.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace itemstest {

using structuretest::Built;
using structuretest::ElementText;

// `body` (the lines inside REAPER_PROJECT) parsed and exported up to and including the items.
// `configure` may set the options first.
inline std::unique_ptr<Built> RunItems(
    const std::string& body, const std::function<void(dawp::ExportOptions&)>& configure = nullptr) {
    auto built =
        std::make_unique<Built>("<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n" + body + ">\n");
    built->options.embedMedia = false;
    if (configure) configure(built->options);
    dawp::Exporter& e = built->exporter;
    e.CollectPools();
    e.ReadTempo();
    e.ScanTracks();
    e.BuildSkeleton();
    e.WriteStructure();
    for (dawp::TrackOut& track : e.tracks) {
        for (const dawp::RppNode* item : track.trackNode->Children("ITEM")) {
            e.ExportItem(track, *item);
        }
    }
    return built;
}

// One track holding one item with the given lines (a SOURCE block included as its lines).
inline std::string OneItem(const std::string& itemLines) {
    return "<TRACK\n<ITEM\n" + itemLines + ">\n>\n";
}

inline std::vector<std::string> Warnings(const Built& built) {
    std::vector<std::string> out;
    dawp::AppendWarnings(built.output.warnings, out);
    return out;
}

// The track's Clips element on one line; empty when the track has none.
inline std::string ClipsText(const Built& built, size_t track = 0) {
    const pugi::xml_node clips = built.Track(track).clipsElement;
    return clips ? ElementText(clips) : std::string();
}

// `text` with every "DIR" replaced by `dir`, and the path it begins (up to a quote or the end)
// written with the build's separators, as the export writes the paths it resolved.
inline std::string WithDir(std::string text, const std::string& dir) {
    for (size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at)) {
        const size_t end = std::min(text.find('"', at), text.size());
        const std::string path = dawp::NativeSeparators(dir + text.substr(at + 3, end - at - 3));
        text.replace(at, end - at, path);
        at += path.size();
    }
    return text;
}

}  // namespace itemstest
