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

// Exports `text` with `exportOptions` into an archive in the folder `dir`, imports it back with
// the embedded media extracted into `dir`/media, and returns the project text the import wrote,
// a line feed after each line. Empty when either side failed (the failure is reported). The
// export's warnings go to `exportWarnings` when given.
inline std::string RoundTrip(const std::string& text, const dawp::ExportOptions& exportOptions,
                             const std::string& dir,
                             std::vector<std::string>* exportWarnings = nullptr) {
    const std::string archive = dir + "/roundtrip.dawproject";
    dawp::ExportReport exportReport;
    std::string error;
    if (!dawp::ExportDawProject(text, archive, exportOptions, exportReport, error)) {
        ADD_FAILURE() << "export: " << error;
        return std::string();
    }
    if (exportWarnings != nullptr) *exportWarnings = exportReport.warnings;

    vbtest::VectorSink sink;
    dawp::ConvertOptions importOptions;
    importOptions.mediaDir = dir + "/media";
    dawp::ConvertReport importReport;
    if (!dawp::ConvertDawProject(archive, sink, importOptions, importReport, error)) {
        ADD_FAILURE() << "import: " << error;
        return std::string();
    }
    std::string back;
    for (const std::string& line : sink.lines) back += line + "\n";
    return back;
}

// The same with the media not embedded, in a temporary folder.
inline std::string RoundTrip(const std::string& text,
                             std::vector<std::string>* exportWarnings = nullptr) {
    TempDir dir;
    dawp::ExportOptions exportOptions;
    exportOptions.embedMedia = false;
    return RoundTrip(text, exportOptions, dir.path(), exportWarnings);
}

}  // namespace exporttest
