#include "export/export.h"

#include <utility>

#include "core/rpp.h"
#include "export/exporter.h"

namespace dawp {

bool ExportDawProject(const std::string& projectText, const std::string& destination,
                      const ExportOptions& options, ExportReport& report, std::string& error) {
    RppTree project;
    if (!ParseRpp(projectText, project, error)) return false;
    if (project.Root().Token(0) != "REAPER_PROJECT") {
        error = "Not a REAPER project";
        return false;
    }

    ExportOutput output;
    {
        // The exporter takes the parsed project, and its records point into it: all of them go
        // when the exporter does, here, before the text of project.xml is made, so that the tree,
        // the document and its text never take memory all at once.
        Exporter exporter(options, report, std::move(project), output);
        exporter.Run();
    }
    return WriteExport(output, destination, report, error);
}

}  // namespace dawp
