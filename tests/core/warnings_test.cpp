#include "core/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"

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

// ---- Text for the console ----------------------------------------------------------------------

// What a console or terminal would take as a line break, a command, a change of direction or
// layout is shown escaped; every other text, UTF-8 of any script included, comes back unchanged.
TEST(PrintableName, EscapesWhatAConsoleReadsAsCommandsOrLayout) {
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } rows[] = {
        {"line feed forging a line", "Fake DAW\n- Not converted:", "Fake DAW\\x0a- Not converted:"},
        {"carriage return", "a\rb", "a\\x0db"},
        {"terminal command", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"delete", "a\x7f", "a\\x7f"},
        {"nul", std::string("a\0b", 3), "a\\x00b"},
        {"bytes FF FE", "\xff\xfeName", "\\xff\\xfeName"},
        {"lone continuation byte",
         "a\x80"
         "b",
         "a\\x80b"},
        {"sequence cut short", "a\xe2\x80", "a\\xe2\\x80"},
        {"sequence cut by an ASCII byte", "\xe2\x80z", "\\xe2\\x80z"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"byte F5", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
        {"C1 next line",
         "a\xc2\x85"
         "b",
         "a\\u0085b"},
        {"C1 command introducer",
         "\xc2\x9b"
         "2J",
         "\\u009B2J"},
        {"right-to-left override", "evil\xe2\x80\xaetxt.exe", "evil\\u202Etxt.exe"},
        {"left-to-right embedding to pop", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
         "\\u202A\\u202B\\u202C\\u202D"},
        {"isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
         "\\u2066\\u2067\\u2068\\u2069"},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         "a\\u2028b\\u2029c"},
        // Unchanged: their neighbours and ordinary text.
        {"plain", "Bass 100% \"A\" C:\\x0a", "Bass 100% \"A\" C:\\x0a"},
        {"accents, CJK, emoji", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xb9",
         "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xb9"},
        {"U+00A0, U+2029's neighbours", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PrintableName(row.text), row.shown);
        // Escaped text is shown as it is.
        EXPECT_EQ(PrintableName(row.shown), row.shown);
    }
}

// A warning text is counted as it is shown; a long one is shown cut at a character boundary.
TEST(WarningTally, CountsTextsEscapedAndShowsLongOnesCut) {
    WarningTally tally;
    CountWarning(tally, "Plug-in 'a\nb' skipped: x");
    CountWarning(tally, "Plug-in 'a\\x0ab' skipped: x");  // shown the same: counted together
    const std::string longName = std::string(kMaxWarningBytes - 14, 'n') + "\xc3\xa9\xc3\xa9";
    CountWarning(tally, "Plug-in '" + longName + "' skipped: x");
    std::vector<std::string> out;
    AppendWarnings(tally, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "Plug-in 'a\\x0ab' skipped: x (2x)");
    // 509 bytes would end inside the second "é": the cut backs off to its start.
    EXPECT_EQ(out[1], "Plug-in '" + std::string(kMaxWarningBytes - 14, 'n') + "\xc3\xa9...");
    EXPECT_EQ(ShownText(std::string(100000, 'x')), std::string(kMaxWarningBytes - 3, 'x') + "...");
    EXPECT_EQ(ShownText("short"), "short");
}

TEST(WarningTally, KindEndsWhereANameIsFilledIn) {
    EXPECT_EQ(WarningKind("Plug-in 'Synth' skipped: x"), "Plug-in '");
    EXPECT_EQ(WarningKind("Media file missing from the DAWproject: a.wav"),
              "Media file missing from the DAWproject: ");
    EXPECT_EQ(WarningKind("Note expression automation (timbre) is not converted"),
              "Note expression automation (");
    EXPECT_EQ(WarningKind("At 12:30 in C:\\x (y)"), "At 12:30 in C:\\x (");
    EXPECT_EQ(WarningKind("A fixed sentence"), "A fixed sentence");
    EXPECT_EQ(WarningKind("'Lead' sends to itself"), "'");
}

// Each kind shows its first texts and counts the rest exactly; other kinds and fixed texts are
// not pushed out; the order stays byte order with each count after its kind.
TEST(WarningTally, EachKindShowsAFewNamesAndCountsTheRest) {
    WarningTally tally;
    constexpr int kNames = 250000;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = std::to_string(1000000 + i);
        CountWarning(tally, "Devices specific to the exporting DAW are not converted (e.g. '" +
                                name + "' / X)");
        if (i % 1000 == 0) CountWarning(tally, "Plug-in '" + name + "' skipped: no state");
        if (i % 5000 == 0) CountWarning(tally, "Plug-in '" + name + "' skipped: no state");
    }
    for (int i = 0; i < 3; ++i) CountWarning(tally, "A send to a VCA channel was skipped");
    // The first names of a kind repeat: they keep their own counts.
    CountWarning(tally,
                 "Devices specific to the exporting DAW are not converted (e.g. '1000000' / X)");

    std::vector<std::string> out;
    AppendWarnings(tally, out);
    // Held: what is shown, and one hash per text that is not.
    EXPECT_EQ(tally.size(), 2u * kMaxTextsPerKind + 1);
    ASSERT_EQ(out.size(), 2u * kMaxTextsPerKind + 3);
    EXPECT_EQ(out[0], "A send to a VCA channel was skipped (3x)");
    EXPECT_EQ(out[1],
              "Devices specific to the exporting DAW are not converted (e.g. '1000000' / X) (2x)");
    EXPECT_EQ(out[kMaxTextsPerKind],
              "Devices specific to the exporting DAW are not converted (e.g. '1000049' / X)");
    EXPECT_EQ(out[kMaxTextsPerKind + 1],
              "Devices specific to the exporting DAW are not converted: ... and 249,950 more");
    EXPECT_EQ(out[kMaxTextsPerKind + 2], "Plug-in '1000000' skipped: no state (2x)");
    // 250 plug-in texts, 50 of them counted twice; 200 not shown, of which 40 twice.
    EXPECT_EQ(out.back(), "Plug-in: ... and 200 more (240x)");
}

// However many kinds there are (texts that begin with a name make a kind each), the report shows
// at most kMaxWarningTexts texts and counts the rest; with long names it stays below about 1 MB.
TEST(WarningTally, TheWholeReportIsBounded) {
    WarningTally tally;
    constexpr int kTexts = 20000;
    for (int i = 0; i < kTexts; ++i) {
        CountWarning(tally, std::to_string(i) + std::string(5000, 'x') + " plug-ins are unknown");
    }
    std::vector<std::string> out;
    AppendWarnings(tally, out);
    ASSERT_EQ(out.size(), kMaxWarningTexts + 1);
    EXPECT_EQ(out.back(),
              "... and " + GroupedDecimal(kTexts - kMaxWarningTexts) + " more warnings");
    size_t bytes = 0;
    for (const std::string& line : out) bytes += line.size() + 3;  // "- " and the line feed
    EXPECT_LT(bytes, size_t(1) << 20);
}

TEST(WarningTally, GroupedDecimal) {
    EXPECT_EQ(GroupedDecimal(0), "0");
    EXPECT_EQ(GroupedDecimal(999), "999");
    EXPECT_EQ(GroupedDecimal(1000), "1,000");
    EXPECT_EQ(GroupedDecimal(249980), "249,980");
    EXPECT_EQ(GroupedDecimal(1234567890123LL), "1,234,567,890,123");
    EXPECT_EQ(GroupedDecimal(-1234), "-1,234");
}

}  // namespace
}  // namespace dawp
