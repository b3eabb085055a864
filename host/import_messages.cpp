#include "host/import_messages.h"

#include <cstdio>

#include "core/files.h"

namespace rext {

namespace {

// Built with the string's own members and snprintf rather than the free operator+ and
// std::to_string: their template instances would otherwise be exported from the plug-in.
std::string Decimal(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

}  // namespace

std::string ImportFailureText(const std::string& path, const std::string& error) {
    std::string text = "DAWproject import failed: ";
    text += dawp::FileName(path);
    text += '\n';
    text += error;
    text += '\n';
    return text;
}

std::string ImportSummary(const std::string& path, const dawp::ConvertReport& report) {
    std::string text = "DAWproject import: ";
    text += dawp::FileName(path);
    text += '\n';
    if (!report.application.empty()) {
        text += "Exported by ";
        text += report.application;
        text += ". ";
    }
    text += Decimal(report.tracks);
    text += " tracks, ";
    text += Decimal(report.items);
    text += " items, ";
    text += Decimal(report.plugins);
    text += " plug-ins.\n";
    if (!report.mediaDir.empty()) {
        text += "Embedded media extracted to: ";
        text += report.mediaDir;
        text += '\n';
    }
    text += "Not converted:\n";
    for (const std::string& warning : report.warnings) {
        text += "- ";
        text += warning;
        text += '\n';
    }
    return text;
}

const char kProjectChangedText[] =
    "DAWproject import: the project changed before plug-in automation and VCA groups could be "
    "applied.\n";

const char kPostLoadStopped[] =
    "the remaining plug-in automation and VCA groups were not applied: ";

std::string PostLoadReportText(const std::string& path, int applied,
                               const std::vector<std::string>& problems) {
    std::string text = "DAWproject import: ";
    text += dawp::FileName(path);
    text += '\n';
    text += Decimal(applied);
    text += " plug-in automation envelope(s) applied. Not applied:\n";
    for (const std::string& problem : problems) {
        text += "- ";
        text += problem;
        text += '\n';
    }
    return text;
}

}  // namespace rext
