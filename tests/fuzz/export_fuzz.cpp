// Exports arbitrary bytes as REAPER project text into a temporary folder. Besides crashes and
// sanitizer reports it stops on broken promises of the export: a failure leaves no archive and no
// partial file, and a success leaves exactly the archive.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/files.h"
#include "fuzz_scratch.h"
#include "export/export.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    const std::filesystem::path folder = vbfuzz::NextScratchFolder("export");
    if (folder.empty()) return 0;
    const std::string destination = (folder / "out.dawproject").string();

    const std::string text(reinterpret_cast<const char*>(data), size);
    dawp::ExportOptions options;
    options.embedMedia = false;
    dawp::ExportReport report;
    std::string error;
    const bool ok = dawp::ExportDawProject(text, destination, options, report, error);

    size_t files = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++files;
    }
    if (ok != (files == 1) || (ok && !dawp::FileExists(destination))) std::abort();
    std::filesystem::remove_all(folder, ec);
    return 0;
}
