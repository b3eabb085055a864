#pragma once
// Scratch folders for fuzz targets that need files. Their names come from a counter below one
// folder made once per process, so the same inputs take the same paths in every run (random
// names would make runs with the same seed explore different inputs). The per-process folder is
// removed at exit.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/files.h"

namespace vbfuzz {

inline const std::string& ProcessFolder() {
    // Never freed: the exit handler still needs it after static objects are gone.
    static const std::string* folder = [] {
        std::string pattern = dawp::JoinPath(dawp::TempDirectory(), "vb-fuzz-XXXXXX");
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) return new std::string();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ProcessFolder(), ignored);
        });
        return new std::string(buffer.data());
    }();
    return *folder;
}

// A new, empty folder for one input: <process folder>/<tag>-<n>, n counting from 0. Empty when
// it cannot be made. The caller removes it.
inline std::filesystem::path NextScratchFolder(const char* tag) {
    static unsigned long long counter = 0;
    const std::string& base = ProcessFolder();
    if (base.empty()) return {};
    const std::filesystem::path folder =
        std::filesystem::path(base) / (std::string(tag) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (!std::filesystem::create_directories(folder, ec)) return {};
    return folder;
}

}  // namespace vbfuzz
