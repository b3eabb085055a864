#include "export/export.h"

#include "export/exporter.h"

namespace dawp {

bool ExportDawProject(const std::string& projectText, const std::string& destination,
                      const ExportOptions& options, ExportReport& report, std::string& error) {
    // The exporter holds a parsed project and two documents: on the stack for this call only.
    Exporter exporter(options, report);
    return exporter.Run(projectText, destination, error);
}

}  // namespace dawp
