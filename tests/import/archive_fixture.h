#pragma once

// Small DAWproject archives and temporary folders for import tests.

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace dawp {
namespace testing {

// A fresh folder under the temporary directory, removed with its contents.
class TempFolder {
public:
    TempFolder() : folder_("vbimport"), path(folder_.Path()) {}
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    vbtest::TempFolder folder_;  // the shared test support's folder, removed with its contents

public:
    std::string path;
};

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a ZIP archive holding `entries` (name, contents) in the given order,
// deflated, or stored when `store` is set (so a test can find an entry's bytes
// in the file and damage them). Returns false (with a test failure) when
// libzip refuses.
inline bool WriteZip(const std::string& path, const ZipEntries& entries, bool store = false) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        ADD_FAILURE() << "zip_open failed for " << path << " (" << code << ")";
        return false;
    }
    for (const auto& entry : entries) {
        // libzip reads the data when the archive is closed; the entries outlive that.
        zip_source_t* source =
            zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
        zip_int64_t index =
            source ? zip_file_add(archive, entry.first.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            ADD_FAILURE() << "zip_file_add failed for " << entry.first;
            if (source) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (store) zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0) {
        ADD_FAILURE() << "zip_close failed for " << path;
        zip_discard(archive);
        return false;
    }
    return true;
}

// Replaces the first occurrence of `from` in the file with `to` (same length),
// e.g. to damage a stored entry so that its CRC-32 no longer matches.
inline bool PatchFile(const std::string& path, const std::string& from, const std::string& to) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    size_t at = bytes.find(from);
    if (at == std::string::npos || from.size() != to.size()) return false;
    bytes.replace(at, from.size(), to);
    f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool WriteTextFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace testing
}  // namespace dawp
