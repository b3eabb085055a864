// The one reader of number attributes: what counts as no number (absent,
// empty, not finite, out of range), that a caller's default survives it, and
// that the inline reading of short decimals gives ParseDouble's result.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "core/number_text.h"
#include "import/project_document.h"
#include "import/xml_read.h"

namespace dawp {
namespace {

constexpr double kUntouched = -12345.5;

// Every form of the reader (value text, attribute, element and name, with a
// default) agrees on each value, and with ParseDouble on the text.
TEST(XmlReadNumber, EveryFormReadsAsParseDouble) {
    struct Case {
        const char* value;  // null: the attribute is absent
        bool found;
        double number;
    };
    const Case kCases[] = {
        {nullptr, false, 0},
        {"", false, 0},
        {"36", true, 36},
        {"-1.5", true, -1.5},
        {"0.1", true, 0.1},
        {"-0", true, -0.0},
        {"123456789012345", true, 123456789012345.0},  // the longest short decimal
        {"1234567890123456", true, 1234567890123456.0},
        {"0.30000000000000004", true, 0.30000000000000004},
        {" +2.5", true, 2.5},   // blanks and a plus sign skipped
        {"1.5abc", true, 1.5},  // what follows the number ignored
        {"1e3", true, 1000},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"abc", false, 0},
        {"-", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1e999", false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value ? std::string("'") + c.value + "'" : std::string("absent"));
        pugi::xml_document doc;
        pugi::xml_node element = doc.append_child("E");
        element.append_attribute("other") = "7";
        if (c.value) element.append_attribute("v") = c.value;

        double fromText = kUntouched;
        double fromAttribute = kUntouched;
        double fromElement = kUntouched;
        EXPECT_EQ(AttrNumber(c.value, fromText), c.found);
        EXPECT_EQ(AttrNumber(element.attribute("v"), fromAttribute), c.found);
        EXPECT_EQ(AttrNumber(element, "v", fromElement), c.found);
        const double expected = c.found ? c.number : kUntouched;
        for (const double read : {fromText, fromAttribute, fromElement}) {
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << read;  // -0 stays -0
        }
        EXPECT_EQ(AttrNumberOr(element, "v", kUntouched), expected);
        EXPECT_EQ(AttrNumberOr(c.value, kUntouched), expected);

        double parsed = kUntouched;
        EXPECT_EQ(ParseDouble(c.value, parsed), c.found);
        EXPECT_EQ(std::memcmp(&parsed, &expected, sizeof parsed), 0);
    }

    // A null element has no attributes.
    double none = kUntouched;
    EXPECT_FALSE(AttrNumber(pugi::xml_node(), "v", none));
    EXPECT_EQ(none, kUntouched);
    EXPECT_EQ(AttrNumberOr(pugi::xml_node(), "v", 3), 3);
}

// A text longer than kMaxNumberText is no number, however it would parse, and is not read past
// the bound; one of that length reads. A note list lifted from the text reads such a value the
// same way as the note's element does.
TEST(XmlReadNumber, TextLongerThanTheBoundIsNoNumber) {
    const std::string longest = "0." + std::string(kMaxNumberText - 3, '0') + "5";
    const std::string longer = "0." + std::string(kMaxNumberText - 2, '0') + "5";
    ASSERT_EQ(longest.size(), kMaxNumberText);
    double number = kUntouched;
    EXPECT_TRUE(AttrNumber(longest.c_str(), number));
    EXPECT_GT(number, 0);
    number = kUntouched;
    EXPECT_FALSE(AttrNumber(longer.c_str(), number));
    EXPECT_EQ(number, kUntouched);
    // A million digits of a subnormal number, unterminated past the bound's reach.
    std::vector<char> digits(1000000, '0');
    digits[1] = '.';
    digits[400] = '5';
    EXPECT_FALSE(AttrNumber(digits.data(), number));

    for (const bool lift : {true, false}) {
        SCOPED_TRACE(lift);
        std::string notes;
        for (const std::string& time : {longest, longer})
            notes += "<Note time='" + time + "' duration='0.25' key='60'/>";
        const std::string xml = "<Project><Notes>" + notes + "</Notes></Project>";
        ProjectDocument document;
        ASSERT_TRUE(document.Load(EntryBytes(xml.begin(), xml.end()), lift));
        EXPECT_EQ(document.HasLiftedNotes(), lift);
        NoteCursor cursor = document.Notes(document.Project().child("Notes"));
        ASSERT_TRUE(cursor.Next());
        EXPECT_GT(cursor.Numbers().time, 0);
        ASSERT_TRUE(cursor.Next());
        EXPECT_TRUE(std::isnan(cursor.Numbers().time));
    }
}

// A bound on the magnitude refuses larger numbers as it refuses a missing one,
// `out` untouched, and takes those at the bound.
TEST(XmlReadNumber, MagnitudeBoundRefusesLargerNumbers) {
    struct Case {
        const char* value;
        bool found;
    };
    const Case kCases[] = {{"1e12", true},    {"-1e12", true},  {"0", true},
                           {"1.5e12", false}, {"-2e12", false}, {"x", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        pugi::xml_document doc;
        pugi::xml_node element = doc.append_child("E");
        element.append_attribute("v") = c.value;
        double read = kUntouched;
        EXPECT_EQ(AttrNumber(element, "v", read, MagnitudeAtMost{1e12}), c.found);
        double unbounded = kUntouched;
        AttrNumber(element, "v", unbounded);
        EXPECT_EQ(read, c.found ? unbounded : kUntouched);
    }
}

}  // namespace
}  // namespace dawp
