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
  const char* const kTexts[] = {"",     "a",   "b",    "ab",    "ba",   "abc",  "abd",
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
  EXPECT_EQ(found[3], element.child("Volume").next_sibling("Volume"));  // a repeated name takes the next one
  EXPECT_EQ(found[4], element.child("Pan"));

  // A null node has nothing to find.
  const char* none[1] = {};
  static const char* const kId[] = {"id"};
  AttributeValues(pugi::xml_node(), kId, none);
  EXPECT_EQ(none[0], nullptr);
}

// A name given as words compares as strcmp does, read a word at a time from
// a text with the padding after it, at every length around the word bounds:
// prefixes, extensions and a difference at each position.
TEST(XmlRead, SameWordsIsStrcmpEquality) {
  static constexpr WordName kWords[] = {
      Words(""),        Words("a"),        Words("key"),       Words("time"),
      Words("channel"), Words("duration"), Words("durations"), Words("interpolation"),
      Words("abcdefghijklmno")};
  const char* const kTexts[] = {"",         "a",          "b",         "key",
                                "keys",     "ke",         "time",      "timf",
                                "channel",  "channe",     "channels",  "duration",
                                "duratioN", "durations",  "duration5", "interpolation",
                                "interpolatioN", "interpolations", "abcdefghijklmno",
                                "abcdefghijklmnop"};
  for (const char* text : kTexts) {
    // The text at the end of a span, its padding after it (of other bytes
    // than zeros, which must not count).
    std::string buffer = "<<";
    const size_t at = buffer.size();
    buffer += text;
    buffer += '\0';
    const size_t size = buffer.size();
    buffer.append(kTextPadding, 'x');
    const TextSpan span(buffer.data(), size);
    const char* const placed = buffer.data() + at;
    ASSERT_TRUE(span.Holds(placed));
    for (const WordName& word : kWords) {
      SCOPED_TRACE(std::string("\"") + text + "\" vs \"" + word.text + "\"");
      const bool equal = std::strcmp(text, word.text) == 0;
      EXPECT_EQ(SameWords(placed, word), equal);
      EXPECT_EQ(SameName(span, placed, word), equal);
      // Outside the span the bytes are compared one by one.
      EXPECT_EQ(SameName(TextSpan(), placed, word), equal);
    }
  }
  // A span holds its text and nothing before or after it.
  const char block[12] = "<<abc";
  const char* const text = block + 2;
  const TextSpan span(text, 4);
  EXPECT_TRUE(span.Holds(text));
  EXPECT_TRUE(span.Holds(text + 3));
  EXPECT_FALSE(span.Holds(text + 4));
  EXPECT_FALSE(span.Holds(block + 1));
  EXPECT_FALSE(TextSpan().Holds(text));
}

// Names as words find what the lookups by name find, whether the document
// was parsed in place (its names in the span) or from a copy, and whether the
// attributes come in the order of the names, in part or not at all.
TEST(XmlRead, WordsFindWhatLookupsByNameFind) {
  static constexpr WordName kNames[] = {Words("time"), Words("duration"), Words("key"),
                                        Words("interpolation")};
  const char* const kElements[] = {
      "<E time='1' duration='2' key='3' interpolation='4'/>",            // in order
      "<E time='1' duration='2' key='3' interpolation='4' time='5'/>",   // and more
      "<E time='1' duration='2'/>",                                      // in order, cut short
      "<E/>",
      "<E time='1' key='3' duration='2' interpolation='4'/>",            // out of order
      "<E time='1' timer='2' duration='3' interpolation='4' time='5' durationx='6' key=''/>",
      "<E durations='0' time='1' duration='2' key='3' interpolation='4'/>",
      "<E time='1' time='2' duration='3' key='4' interpolation='5'/>",   // a repeat
  };
  for (const char* xml : kElements) {
    const size_t size = std::strlen(xml);
    std::vector<char> bytes(xml, xml + size);
    bytes.resize(size + kTextPadding);
    for (const bool inPlace : {true, false}) {
      SCOPED_TRACE(std::string(xml) + (inPlace ? " in place" : " from a copy"));
      pugi::xml_document doc;
      ASSERT_TRUE(inPlace ? doc.load_buffer_inplace(bytes.data(), size)
                          : doc.load_buffer(xml, size));
      const TextSpan span(bytes.data(), size);
      const pugi::xml_node element = doc.first_child();
      if (element.first_attribute()) {
        EXPECT_EQ(span.Holds(element.first_attribute().name()), inPlace);
      }
      pugi::xml_attribute found[4];
      FindAttributes(element, kNames, span, found);
      for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(kNames[i].text);
        EXPECT_EQ(found[i], element.attribute(kNames[i].text));
      }
    }
  }
}

}  // namespace
}  // namespace dawp
