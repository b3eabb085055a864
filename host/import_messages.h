#pragma once
// The console texts of a project import. Every piece that comes from the file or the file system
// (the file's name, the application, the media folder, errors, warnings, post-load problems) is
// shown as PrintableName shows it, so that it cannot forge, break or reorder a console line.

#include <string>
#include <vector>

#include "import/convert.h"

namespace rext {

// "DAWproject import failed: <file name>\n<error>\n".
std::string ImportFailureText(const std::string& path, const std::string& error);

// The summary of an import that did not convert everything: the file name, the source
// application when known, the counts, the media folder when media were extracted, and one
// "- " line per warning under "Not converted:".
std::string ImportSummary(const std::string& path, const dawp::ConvertReport& report);

// What the post-load timer prints when the current project is not the one the import wrote (98
// characters with the line feed).
extern const char kProjectChangedText[];

// The start of the problem the post-load timer notes when an error stops its remaining work; the
// error text follows.
extern const char kPostLoadStopped[];

// What the post-load timer prints when something was not applied: the file name, how many plug-in
// automation envelopes were applied, and one "- " line per problem, each cut as a warning is
// (ShownText), the first kMaxWarningTexts of them and then "- ... and N more".
std::string PostLoadReportText(const std::string& path, int applied,
                               const std::vector<std::string>& problems);

}  // namespace rext
