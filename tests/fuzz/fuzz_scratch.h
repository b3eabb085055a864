#pragma once
// Scratch folders for fuzz targets that need files. Every name here comes from a counter, never
// from the clock or a random source: with the same temporary folder (tools/fuzz.sh gives each
// target a fresh one of a fixed name), the same inputs take the same paths in every run, so runs
// with the same seed explore the same inputs. Folders are made exclusively (mkdir fails on
// anything that stands there, a link included) and a taken name is skipped, so predictable names
// cannot be used to redirect the files. The per-process folder is removed at exit.
#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/files.h"

namespace vbfuzz {

inline const std::string& ProcessFolder() {
    // Never freed: the exit handler still needs it after static objects are gone.
    static const std::string* folder = [] {
        const std::string temp = dawp::TempDirectory();
        for (int n = 0; n < 10000; ++n) {
            const std::string candidate = dawp::JoinPath(temp, "vb-fuzz-" + std::to_string(n));
            if (mkdir(candidate.c_str(), 0700) == 0) {
                std::atexit([] {
                    std::error_code ignored;
                    std::filesystem::remove_all(ProcessFolder(), ignored);
                });
                return new std::string(candidate);
            }
            if (errno != EEXIST) break;
        }
        return new std::string();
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
    if (!std::filesystem::create_directory(folder, ec)) return {};
    return folder;
}

}  // namespace vbfuzz
