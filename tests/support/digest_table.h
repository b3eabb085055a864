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
