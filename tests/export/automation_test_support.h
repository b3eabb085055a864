#pragma once
// Helpers for the automation, marker and tempo tests: an exporter run through the steps that
// write tempo, structure, envelopes, markers and tempo automation, in the export's order, and a
// full export that hands back project.xml and the report.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/rpp.h"
#include "core/warnings.h"
#include "export/export.h"
#include "export/export_test_support.h"
#include "export/exporter.h"
#include "export/structure_test_support.h"

namespace automationtest {

using structuretest::Built;

inline std::string Project(const std::string& body) {
    return "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n" + body + ">\n";
}

// Parsed, with the tempo read and the skeleton and structure written; nothing else yet.
inline std::unique_ptr<Built> BuildUpToStructure(const std::string& body) {
    auto built = std::make_unique<Built>(Project(body));
    dawp::Exporter& e = built->exporter;
    e.ReadTempo();
    e.ScanTracks();
    e.BuildSkeleton();
    e.WriteStructure();
    return built;
}

// The steps of the export from the tempo to the tempo automation (no routing, no items).
inline std::unique_ptr<Built> RunAutomation(const std::string& body) {
    auto built = BuildUpToStructure(body);
    dawp::Exporter& e = built->exporter;
    e.ExportTrackEnvelopes(e.master);
    for (dawp::TrackOut& track : e.tracks) e.ExportTrackEnvelopes(track);
    e.ExportMarkers(e.arrangementLanes.parent());
    e.ExportTempoAutomation();
    return built;
}

// The tally flattened as the report lists it.
inline std::vector<std::string> Warnings(const Built& built) {
    std::vector<std::string> out;
    dawp::AppendWarnings(built.output.warnings, out);
    return out;
}

inline pugi::xml_node Arrangement(const Built& built) {
    return built.output.project.child("Project").child("Arrangement");
}

// An envelope block with the given name and lines.
inline std::string Envelope(const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "<" + name + "\n";
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text + ">\n";
}

// The whole export to a temporary archive; project.xml's text, empty when it failed.
inline std::string ExportProjectXml(const std::string& text, dawp::ExportReport& report) {
    exporttest::TempDir dir;
    const std::string dest = dir / "out.dawproject";
    dawp::ExportOptions options;
    options.embedMedia = false;
    std::string error;
    if (!dawp::ExportDawProject(text, dest, options, report, error)) {
        ADD_FAILURE() << error;
        return std::string();
    }
    std::vector<exporttest::ZipItem> items;
    EXPECT_TRUE(exporttest::ReadZip(dest, items));
    return items.empty() ? std::string() : items[0].data;
}

}  // namespace automationtest
