#pragma once
// The work an import leaves for after the project has loaded, and the one-shot host timer that
// applies it: plug-in parameter envelopes matched by parameter identifier, and VCA groups.

#include <string>
#include <vector>

#include "import/convert.h"

namespace rext {

// Post-load work of the last import, waiting for the project to be loaded.
struct PostLoad {
    std::string projectPath;  // the imported file, as the host named it
    int trackCount = 0;       // tracks the import wrote, master excluded
    std::vector<dawp::PostLoadEnvelope> envelopes;
    std::vector<dawp::PostLoadGroup> groups;
};

// Replaces whatever an earlier import left pending with `work` (both lists, even when one of the
// new ones is empty) and registers the timer that applies it on the host's next tick. Never
// throws; a registration the host refuses leaves the work pending.
void QueuePostLoad(PostLoad&& work) noexcept;

// At unload: withdraws the timer while the host still holds a registration of it.
void WithdrawPostLoadTimer() noexcept;

}  // namespace rext
