#pragma once
// The console texts of a project import.

#include <string>

#include "import/convert.h"

namespace rext {

// "DAWproject import failed: <file name>\n<error>\n".
std::string ImportFailureText(const std::string& path, const std::string& error);

// The summary of an import that did not convert everything: the file name, the source
// application when known, the counts, the media folder when media were extracted, and one
// "- " line per warning under "Not converted:".
std::string ImportSummary(const std::string& path, const dawp::ConvertReport& report);

}  // namespace rext
