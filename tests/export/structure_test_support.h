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

// `text` parsed; a text that does not parse fails the test.
inline dawp::RppTree ParsedProject(const std::string& text) {
    dawp::RppTree tree;
    std::string error;
    EXPECT_TRUE(dawp::ParseRpp(text, tree, error)) << error;
    return tree;
}

// An exporter of the project `text` with its own options, report and output, which it points at.
struct Built {
    explicit Built(const std::string& text)
        : exporter(options, report, ParsedProject(text), output) {}

    dawp::ExportOptions options;
    dawp::ExportReport report;
    dawp::ExportOutput output;
    dawp::Exporter exporter;

    pugi::xml_node Structure() const { return output.project.child("Project").child("Structure"); }
    const dawp::TrackOut& Track(size_t i) const { return exporter.tracks.at(i); }
};

// The project text of `body` (lines inside REAPER_PROJECT), parsed, scanned and written up to
// and including the Structure, as the export runs those steps.
inline std::unique_ptr<Built> BuildStructure(const std::string& body) {
    auto built =
        std::make_unique<Built>("<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n" + body + ">\n");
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
