#pragma once
// Helpers for the structure and channel tests: an exporter run up to and including the
// Structure step on a small project text, and short views of the elements it wrote.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/rpp.h"
#include "export/export.h"
#include "export/exporter.h"

namespace structuretest {

// An exporter with its own options and report, which it points at.
struct Built {
    dawp::ExportOptions options;
    dawp::ExportReport report;
    dawp::Exporter exporter{options, report};

    pugi::xml_node Structure() const {
        return exporter.project.child("Project").child("Structure");
    }
    const dawp::TrackOut& Track(size_t i) const { return exporter.tracks.at(i); }
};

// The project text of `body` (lines inside REAPER_PROJECT), parsed, scanned and written up to
// and including the Structure, as the export runs those steps.
inline std::unique_ptr<Built> BuildStructure(const std::string& body) {
    auto built = std::make_unique<Built>();
    std::string error;
    const std::string text =
        "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n" + body + ">\n";
    EXPECT_TRUE(dawp::ParseRpp(text, built->exporter.root, error)) << error;
    built->exporter.ScanTracks();
    built->exporter.BuildSkeleton();
    built->exporter.WriteStructure();
    return built;
}

// One TRACK block with the given lines (each indented and ended here).
inline std::string TrackBlock(const std::vector<std::string>& lines) {
    std::string text = "<TRACK\n";
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text + ">\n";
}

// The element with all its content, on one line.
inline std::string ElementText(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// The element's attributes as name="value" pairs separated by one blank, in document order.
inline std::string Attributes(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_attribute a : node.attributes()) {
        if (!text.empty()) text += ' ';
        text += std::string(a.name()) + "=\"" + a.value() + "\"";
    }
    return text;
}

// The names of the element's children, in order.
inline std::vector<std::string> ChildNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (pugi::xml_node child : node.children()) names.push_back(child.name());
    return names;
}

}  // namespace structuretest
