// Reading several attributes or children of one element in a single pass
// must find exactly what pugixml's own lookups by name find: the first of
// each name, nothing for an absent one, and names compared in full.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "import/xml_read.h"

namespace dawp {
namespace {

// Every pair of names of odd and even lengths, prefixes of each other and
// differing at each position, each in an allocation of its exact size (so
// the sanitizer build catches a read past a terminator): equal exactly when
// strcmp says so.
TEST(XmlRead, SameNameIsStrcmpEquality) {
    const char* const kTexts[] = {"",     "a",    "b",    "ab",    "ba",   "abc", "abd",
                                  "abcd", "abce", "xbcd", "abcde", "time", "tim", "times"};
    std::vector<std::unique_ptr<char[]>> copies;
    for (const char* text : kTexts) {
        const size_t size = std::strlen(text) + 1;
        copies.emplace_back(new char[size]);
        std::memcpy(copies.back().get(), text, size);
    }
    for (const auto& a : copies) {
        for (const auto& b : copies) {
            SCOPED_TRACE(std::string("\"") + a.get() + "\" vs \"" + b.get() + "\"");
            EXPECT_EQ(SameName(a.get(), b.get()), std::strcmp(a.get(), b.get()) == 0);
        }
    }
}

TEST(XmlRead, OnePassFindsWhatLookupsByNameFind) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        "<E id='1' idx='2' i='3' value='' name='a' name='b'>"
        "<Pan/><Volume n='1'/>text<Volumes/><Volume n='2'/><Mute/><!--Sends--></E>"));
    const pugi::xml_node element = doc.first_child();

    static const char* const kNames[] = {"name", "id", "value", "i", "missing", "idx"};
    const char* values[6] = {};
    AttributeValues(element, kNames, values);
    pugi::xml_attribute attributes[6];
    FindAttributes(element, kNames, attributes);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(kNames[i]);
        const pugi::xml_attribute attribute = element.attribute(kNames[i]);
        EXPECT_EQ(attributes[i], attribute);
        if (attribute)
            EXPECT_EQ(values[i], attribute.value());  // the same text, not a copy
        else
            EXPECT_EQ(values[i], nullptr);
    }

    static const char* const kChildren[] = {"Volume", "Sends", "Mute", "Volume", "Pan"};
    pugi::xml_node found[5];
    FirstChildren(element, kChildren, found);
    EXPECT_EQ(found[0], element.child("Volume"));
    EXPECT_STREQ(found[0].attribute("n").value(), "1");
    EXPECT_FALSE(found[1]);  // a comment is no element
    EXPECT_EQ(found[2], element.child("Mute"));
    EXPECT_EQ(found[3], element.child("Volume").next_sibling(
                            "Volume"));  // a repeated name takes the next one
    EXPECT_EQ(found[4], element.child("Pan"));

    // A null node has nothing to find.
    const char* none[1] = {};
    static const char* const kId[] = {"id"};
    AttributeValues(pugi::xml_node(), kId, none);
    EXPECT_EQ(none[0], nullptr);
}

}  // namespace
}  // namespace dawp
