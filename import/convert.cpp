#include "import/convert.h"

#include "core/number_text.h"
#include "import/converter.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace dawp {

namespace {

// `bytes` in MiB, to one decimal place ("300 MiB", "17.5 MiB").
std::string Mebibytes(uint64_t bytes) {
    return FormatDouble(std::round(static_cast<double>(bytes) / (1 << 20) * 10) / 10) + " MiB";
}

// Why an XML document of the archive could not be read, for the import's error. A missing
// project.xml may mean that the file is no DAWproject at all.
std::string DocumentError(const char* name, const EntryReadResult& result) {
    switch (result.fault) {
        case EntryFault::kMissing:
            return "The file contains no project.xml - is it a DAWproject file?";
        case EntryFault::kTooLarge:
            return std::string(name) + " is too large to import: " + Mebibytes(result.size) +
                   ", the limit is " + Mebibytes(DawProjectContainer::kMaxReadEntrySize);
        case EntryFault::kCompressionBomb: {
            // Rounded up, so that a refused ratio never reads as the limit itself.
            const double ratio = std::ceil(static_cast<double>(result.size) * 10 /
                                           static_cast<double>(result.compressedSize)) /
                                 10;
            return std::string(name) + " was refused as a compression bomb: it inflates to " +
                   Mebibytes(result.size) + " at " + FormatDouble(ratio) + ":1, and above " +
                   Mebibytes(DawProjectContainer::kBombGraceSize) + " at most " +
                   std::to_string(DawProjectContainer::kMaxDocumentRatio) + ":1 is accepted";
        }
        case EntryFault::kDamaged:
            return std::string(name) +
                   " is damaged in the file and cannot be read: " + result.cause;
        default:
            return std::string(name) + " could not be read: " + result.cause;
    }
}

}  // namespace

bool ConvertDawProject(const std::string& path, RppSink& sink, const ConvertOptions& options,
                       ConvertReport& report, std::string& error) {
    Converter converter(options, report);
    if (!converter.container.Open(path, error)) return false;
    converter.fromContainer = true;
    converter.sourcePath = path;

    EntryBytes projectXml;
    EntryReadResult read;
    if (!converter.container.ReadDocument("project.xml", projectXml, read)) {
        error = DocumentError("project.xml", read);
        return false;
    }
    // Optional: without it the import has no song metadata (or takes the
    // project's embedded copy). Only a compression bomb fails the import.
    std::vector<uint8_t> metadataXml;
    read = EntryReadResult();
    if (!converter.container.ReadDocument("metadata.xml", metadataXml, read) &&
        read.fault == EntryFault::kCompressionBomb) {
        error = DocumentError("metadata.xml", read);
        return false;
    }
    return converter.Convert(std::move(projectXml), metadataXml, sink, error);
}

bool ConvertProjectXml(const std::string& xml, const std::string& path, RppSink& sink,
                       const ConvertOptions& options, ConvertReport& report, std::string& error) {
    Converter converter(options, report);
    converter.sourcePath = path;
    // One bulk copy, parsed in place: resize leaves the bytes unfilled, and
    // memcpy copies them in one block (assign would go byte by byte through the
    // allocator).
    EntryBytes projectXml;
    projectXml.resize(xml.size());
    if (!xml.empty()) std::memcpy(projectXml.data(), xml.data(), xml.size());
    return converter.Convert(std::move(projectXml), std::vector<uint8_t>(), sink, error);
}

}  // namespace dawp
