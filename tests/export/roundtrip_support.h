#pragma once
// Export then import: the project text that comes back from a DAWproject archive written from
// `text`.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/export.h"
#include "export/export_test_support.h"
#include "import/convert.h"
#include "support/test_support.h"

namespace exporttest {

// Exports `text` (media not embedded), imports the archive back and returns the project text the
// import wrote, a line feed after each line. Empty when either side failed (the failure is
// reported). The export's warnings go to `exportWarnings` when given.
inline std::string RoundTrip(const std::string& text,
                             std::vector<std::string>* exportWarnings = nullptr) {
    TempDir dir;
    const std::string archive = dir / "roundtrip.dawproject";
    dawp::ExportOptions exportOptions;
    exportOptions.embedMedia = false;
    dawp::ExportReport exportReport;
    std::string error;
    if (!dawp::ExportDawProject(text, archive, exportOptions, exportReport, error)) {
        ADD_FAILURE() << "export: " << error;
        return std::string();
    }
    if (exportWarnings != nullptr) *exportWarnings = exportReport.warnings;

    vbtest::VectorSink sink;
    dawp::ConvertOptions importOptions;
    importOptions.mediaDir = dir / "media";
    dawp::ConvertReport importReport;
    if (!dawp::ConvertDawProject(archive, sink, importOptions, importReport, error)) {
        ADD_FAILURE() << "import: " << error;
        return std::string();
    }
    std::string back;
    for (const std::string& line : sink.lines) back += line + "\n";
    return back;
}

}  // namespace exporttest
