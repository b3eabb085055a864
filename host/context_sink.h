#pragma once
// The line sink the importer writes through during a project import: every line goes straight
// to the host's project loader.

#include <string>

#include "core/rpp.h"
#include "host/reaper_api.h"

namespace rext {

class ContextSink : public dawp::RppSink {
public:
    explicit ContextSink(ProjectStateContext* c) : context(c) {}
    // Hands the line on unbuffered, as the one argument of a "%s" format.
    void Line(const std::string& line) override;

    ProjectStateContext* context;  // the host's, not owned
};

}  // namespace rext
