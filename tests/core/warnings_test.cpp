#include "core/warnings.h"

#include <gtest/gtest.h>

namespace dawp {
namespace {

TEST(WarningTally, DistinctTextsInByteOrderWithRepeatCounts) {
    WarningTally tally;
    for (int i = 0; i < 3; ++i) CountWarning(tally, "b repeated");
    CountWarning(tally, "a once");
    CountWarning(tally, "Zebra");  // capitals sort before lower case
    for (int i = 0; i < 12; ++i) CountWarning(tally, "c twelve");
    CountWarning(tally, "d twice");
    CountWarning(tally, "d twice");

    std::vector<std::string> out;
    AppendWarnings(tally, out);
    const std::vector<std::string> expected = {"Zebra", "a once", "b repeated (3x)",
                                               "c twelve (12x)", "d twice (2x)"};
    EXPECT_EQ(out, expected);
}

TEST(WarningTally, ComparesBytesNotLocale) {
    // UTF-8 lead bytes are above every ASCII byte; a prefix sorts first.
    WarningTally tally;
    CountWarning(tally, "\xC3\xA9t\xC3\xA9");
    CountWarning(tally, "zoo");
    CountWarning(tally, "zo");
    CountWarning(tally, "");
    std::vector<std::string> out;
    AppendWarnings(tally, out);
    const std::vector<std::string> expected = {"", "zo", "zoo", "\xC3\xA9t\xC3\xA9"};
    EXPECT_EQ(out, expected);
}

TEST(WarningTally, AppendsWithoutClearing) {
    WarningTally tally;
    CountWarning(tally, "new");
    std::vector<std::string> out = {"earlier"};
    AppendWarnings(tally, out);
    EXPECT_EQ(out, (std::vector<std::string>{"earlier", "new"}));

    WarningTally empty;
    AppendWarnings(empty, out);
    EXPECT_EQ(out.size(), 2u);
}

}  // namespace
}  // namespace dawp
