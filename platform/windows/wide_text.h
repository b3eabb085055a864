#pragma once
// UTF-16 text for the wide-character system calls of the Windows bodies.

#include <windows.h>

#include <string>

#include "core/number_text.h"

namespace dawp {

// A text the system refuses to convert comes back empty, so the call that follows fails and its
// caller reports false.
inline std::wstring WideText(const std::string& text) {
    const std::u16string units = Utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

}  // namespace dawp
