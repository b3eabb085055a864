#include "host/import_messages.h"

#include <algorithm>
#include <cstdio>

#include "core/files.h"
#include "core/warnings.h"

namespace rext {

namespace {

// Built with the string's own members and snprintf rather than the free operator+ and
// std::to_string: their template instances would otherwise be exported from the plug-in.
std::string Decimal(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// Appends "- " and each of the first `limit` of `lines` as `show` shows it, one per line, then
// "- ... and N more" for the rest.
void AppendListed(std::string& text, const std::vector<std::string>& lines, size_t limit,
                  std::string (*show)(const std::string&)) {
    const size_t listed = std::min(lines.size(), limit);
    for (size_t i = 0; i < listed; ++i) {
        text += "- ";
        text += show(lines[i]);
        text += '\n';
    }
    if (listed < lines.size()) {
        text += "- ... and ";
        text += dawp::GroupedDecimal(static_cast<long long>(lines.size() - listed));
        text += " more\n";
    }
}

}  // namespace

// Text from the file or the file system (the file's name, the application, the media folder,
// errors, warnings) is shown escaped (PrintableName), so that it cannot forge or reorder lines.

std::string ImportFailureText(const std::string& path, const std::string& error) {
    std::string text = "DAWproject import failed: ";
    text += dawp::PrintableName(dawp::FileName(path));
    text += '\n';
    text += dawp::PrintableName(error);
    text += '\n';
    return text;
}

std::string ImportSummary(const std::string& path, const dawp::ConvertReport& report) {
    std::string text = "DAWproject import: ";
    text += dawp::PrintableName(dawp::FileName(path));
    text += '\n';
    if (!report.application.empty()) {
        text += "Exported by ";
        text += dawp::ShownText(report.application);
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
        text += dawp::PrintableName(report.mediaDir);
        text += '\n';
    }
    text += "Not converted:\n";
    // The importer's tally has already limited how many there are and how long each is.
    AppendListed(text, report.warnings, report.warnings.size(), dawp::PrintableName);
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
    text += dawp::PrintableName(dawp::FileName(path));
    text += '\n';
    text += Decimal(applied);
    text += " plug-in automation envelope(s) applied. Not applied:\n";
    // One problem per envelope, each naming a device: as many and as long as a report's warnings.
    AppendListed(text, problems, dawp::kMaxWarningTexts, dawp::ShownText);
    return text;
}

}  // namespace rext
