#pragma once
// Outputs pinned by digest: a test computes the digest of each input's output now and compares
// it with a checked-in table. With VB_PRINT_DIGESTS=1 in the environment the table as it is now
// is printed first, ready to paste over the old one when an output changes on purpose.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace vbtest {

using DigestTable = std::map<std::string, std::string>;  // input name -> digest

// With VB_DIGEST_TEXT_DIR=<folder> in the environment, the text behind each digest is written
// there as well, one file per input (its name with every '/' as '_'), so that the outputs of two
// builds whose digests differ can be compared line by line. Null when it is not set.
inline const char* DigestTextFolder() {
    const char* folder = std::getenv("VB_DIGEST_TEXT_DIR");
    return folder && *folder ? folder : nullptr;
}

inline void SaveDigestText(const std::string& name, const std::string& text) {
    const char* folder = DigestTextFolder();
    if (!folder) return;
    std::string file = name;
    for (char& c : file) {
        if (c == '/') c = '_';
    }
    if (FILE* f = std::fopen((std::string(folder) + "/" + file).c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

inline void ExpectDigests(const DigestTable& current, const DigestTable& expected) {
    const char* print = std::getenv("VB_PRINT_DIGESTS");
    if (print && *print) {
        std::printf("const std::map<std::string, std::string> kExpected = {\n");
        for (const auto& [name, digest] : current)
            std::printf("    {\"%s\", \"%s\"},\n", name.c_str(), digest.c_str());
        std::printf("};\n");
    }
    for (const auto& [name, digest] : current) {
        SCOPED_TRACE(name);
        auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "not in the table; regenerate it with VB_PRINT_DIGESTS=1";
        EXPECT_EQ(digest, it->second);
    }
    EXPECT_EQ(current.size(), expected.size()) << "a table row has no file any more";
}

}  // namespace vbtest
