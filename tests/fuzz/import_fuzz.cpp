// Converts arbitrary bytes as a project.xml. Besides crashes and sanitizer reports it stops on
// broken promises of the import: a failed conversion writes no line, a successful one writes
// balanced blocks inside one project block, and reading the plain note lists before the parse
// changes nothing of what it writes or says.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "checking_sink.h"
#include "import/converter.h"

namespace {

// The bounds on repetition are a hundredth of the import's: a looping seed spends the whole budget
// on every input the fuzzer derives from it, and at the import's own budget each such input takes
// seconds. Every path the bounds guard (a pass paid for, a pass refused, the warning that says so)
// is reached the same way at the smaller budget.
constexpr long long kFuzzBudgetDivisor = 100;

// Converts the input as a project.xml; `liftNotes` as Converter::liftNotes.
bool Convert(const uint8_t* data, size_t size, bool liftNotes, vbfuzz::CheckingSink& sink,
             dawp::ConvertReport& report, std::string& error) {
    const dawp::ConvertOptions options;
    dawp::Converter converter(options, report);
    converter.sourcePath = "fuzz.dawproject";
    converter.liftNotes = liftNotes;
    converter.repeatBudget = dawp::kRepeatBudgetBytes / kFuzzBudgetDivisor;
    converter.sharedStateBudget = dawp::kSharedStateBudgetBytes / kFuzzBudgetDivisor;
    return converter.Convert(dawp::EntryBytes(data, data + size), {}, sink, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vbfuzz::CheckingSink sink;
    dawp::ConvertReport report;
    std::string error;
    const bool ok = Convert(data, size, true, sink, report, error);
    if (!ok && sink.lines != 0) std::abort();
    if (ok && (sink.lines == 0 || sink.depth != 0)) std::abort();

    // Again with every note read from its parsed element.
    vbfuzz::CheckingSink parsedSink;
    dawp::ConvertReport parsedReport;
    std::string parsedError;
    const bool parsedOk = Convert(data, size, false, parsedSink, parsedReport, parsedError);
    if (parsedOk != ok || parsedError != error || parsedSink.written != sink.written ||
        parsedReport.warnings != report.warnings)
        std::abort();
    return 0;
}
