#include "import/convert.h"

#include "import/converter.h"

#include <cstring>
#include <utility>

namespace dawp {

bool ConvertDawProject(const std::string& path, RppSink& sink, const ConvertOptions& options,
                       ConvertReport& report, std::string& error) {
    Converter converter(options, report);
    if (!converter.container.Open(path, error)) return false;
    converter.fromContainer = true;
    converter.sourcePath = path;

    EntryBytes projectXml;
    if (!converter.container.ReadEntry("project.xml", projectXml)) {
        error = "The file contains no project.xml - is it a DAWproject file?";
        return false;
    }
    // Optional: without it the import has no song metadata (or takes the
    // project's embedded copy).
    std::vector<uint8_t> metadataXml;
    converter.container.ReadEntry("metadata.xml", metadataXml);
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
