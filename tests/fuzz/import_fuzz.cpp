// Converts arbitrary bytes as a project.xml. Besides crashes and sanitizer reports it stops on
// broken promises of the import: a failed conversion writes no line, a successful one writes
// balanced blocks inside one project block, and reading the plain note lists before the parse
// changes nothing of what it writes or says.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "checking_sink.h"
#include "import/convert.h"
#include "import/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    vbfuzz::CheckingSink sink;
    dawp::ConvertOptions options;
    dawp::ConvertReport report;
    std::string error;
    const bool ok = dawp::ConvertProjectXml(xml, "fuzz.dawproject", sink, options, report, error);
    if (!ok && sink.lines != 0) std::abort();
    if (ok && (sink.lines == 0 || sink.depth != 0)) std::abort();

    // Again with every note read from its parsed element.
    vbfuzz::CheckingSink parsedSink;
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
