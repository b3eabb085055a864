// Converts arbitrary bytes as a project.xml. Besides crashes and sanitizer reports it stops on
// broken promises of the import: a failed conversion writes no line, a successful one writes
// balanced blocks inside one project block, and reading the plain note lists before the parse
// changes nothing of what it writes or says.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/rpp.h"
#include "import/convert.h"
#include "import/converter.h"

namespace {

class CheckingSink : public dawp::RppSink {
public:
    void Line(const std::string& line) override {
        written.push_back(line);
        ++lines;
        if (line == ">") {
            if (depth == 0) std::abort();  // a close without an open block
            --depth;
        } else if (!line.empty() && line[0] == '<') {
            if (lines > 1 && depth == 0) std::abort();  // a second top-level block
            ++depth;
        }
    }
    std::vector<std::string> written;
    size_t lines = 0;
    int depth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    CheckingSink sink;
    dawp::ConvertOptions options;
    dawp::ConvertReport report;
    std::string error;
    const bool ok = dawp::ConvertProjectXml(xml, "fuzz.dawproject", sink, options, report, error);
    if (!ok && sink.lines != 0) std::abort();
    if (ok && (sink.lines == 0 || sink.depth != 0)) std::abort();

    // Again with every note read from its parsed element.
    CheckingSink parsedSink;
    dawp::ConvertReport parsedReport;
    std::string parsedError;
    dawp::Converter converter(options, parsedReport);
    converter.sourcePath = "fuzz.dawproject";
    converter.liftNotes = false;
    const bool parsedOk =
        converter.Convert(dawp::EntryBytes(data, data + size), {}, parsedSink, parsedError);
    if (parsedOk != ok || parsedError != error || parsedSink.written != sink.written ||
        parsedReport.warnings != report.warnings)
        std::abort();
    return 0;
}
