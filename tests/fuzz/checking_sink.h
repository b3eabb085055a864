#pragma once
// A line sink for the import targets that stops on project text that is not well formed: a close
// without an open block, or a second top-level block. It keeps the lines for comparisons unless
// told not to.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/rpp.h"

namespace vbfuzz {

class CheckingSink : public dawp::RppSink {
public:
    void Line(const std::string& line) override {
        if (keepLines) written.push_back(line);
        ++lines;
        if (line == ">") {
            if (depth == 0) std::abort();  // a close without an open block
            --depth;
        } else if (!line.empty() && line[0] == '<') {
            if (lines > 1 && depth == 0) std::abort();  // a second top-level block
            ++depth;
        }
    }
    bool keepLines = true;
    std::vector<std::string> written;
    size_t lines = 0;
    int depth = 0;
};

}  // namespace vbfuzz
