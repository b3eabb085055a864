#include "host/context_sink.h"

#include <cstring>

namespace rext {

void ContextAddLine(ProjectStateContext* context, const char* line) {
    // A vtable is an array of code pointers; any function pointer type can carry one, and
    // converting between function pointer types is well defined.
    using Slot = void (*)();
    using AddLine = void (*)(ProjectStateContext * self, const char* format, ...);
    const Slot* vtable = nullptr;
    std::memcpy(&vtable, static_cast<const void*>(context), sizeof vtable);
    const AddLine addLine = reinterpret_cast<AddLine>(vtable[kContextAddLineSlot]);
    addLine(context, "%s", line);
}

void ContextSink::Line(const std::string& line) { ContextAddLine(context, line.c_str()); }

}  // namespace rext
