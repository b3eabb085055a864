#pragma once

// Reading several things of one element in a single pass. A large project's
// elements and their names lie far beyond the caches once parsed; looking
// each attribute or child up by name on its own compares every name before
// it again, one library call each.

#include <cstddef>

#include <pugixml.hpp>

namespace dawp {

// True when the names are equal, compared in place (most names differ in
// their first character).
inline bool SameName(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The position in `names` of the name that equals `name` and whose place in
// `found` is still empty (null), or N when there is none.
template <size_t N, class Found>
size_t OpenNameIndex(const char* name, const char* const (&names)[N], const Found (&found)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (!found[i] && SameName(name, names[i])) return i;
  return N;
}

// The value of the first attribute of `node` named `names[i]` (exactly, as
// attribute() finds it) into `values[i]`, for every name in one pass over the
// attributes; `values[i]` stays null where there is none.
template <size_t N>
void AttributeValues(pugi::xml_node node, const char* const (&names)[N],
                     const char* (&values)[N]) {
  size_t missing = N;
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute && missing;
       attribute = attribute.next_attribute()) {
    const size_t i = OpenNameIndex(attribute.name(), names, values);
    if (i < N) {
      values[i] = attribute.value();
      --missing;
    }
  }
}

// The first child of `node` named `names[i]` (exactly, as child() finds it)
// into `found[i]`, for every name in one pass over the children; null where
// there is none.
template <size_t N>
void FirstChildren(pugi::xml_node node, const char* const (&names)[N],
                   pugi::xml_node (&found)[N]) {
  size_t missing = N;
  for (pugi::xml_node child = node.first_child(); child && missing;
       child = child.next_sibling()) {
    const size_t i = OpenNameIndex(child.name(), names, found);
    if (i < N) {
      found[i] = child;
      --missing;
    }
  }
}

// Starts fetching the parsed element `node` and what follows it in memory,
// where pugixml places its attributes and children as it parses them: in a
// large project the elements a step reads have long left the caches, and a
// step that reads one element after the other waits for each in turn.
inline void PrefetchElement(pugi::xml_node node) {
  const char* start = reinterpret_cast<const char*>(node.internal_object());
  if (!start) return;
  for (int line = 0; line < 16; ++line) __builtin_prefetch(start + 64 * line);
}

}  // namespace dawp
