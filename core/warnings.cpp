#include "core/warnings.h"

namespace dawp {

void CountWarning(WarningTally& tally, const std::string& text) { ++tally[text]; }

void AppendWarnings(const WarningTally& tally, std::vector<std::string>& out) {
    out.reserve(out.size() + tally.size());
    for (const auto& entry : tally) {
        if (entry.second < 2) {
            out.push_back(entry.first);
        } else {
            out.push_back(entry.first + " (" + std::to_string(entry.second) + "x)");
        }
    }
}

}  // namespace dawp
