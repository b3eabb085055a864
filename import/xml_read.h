#pragma once

// Reading several things of one element in a single pass. A large project's
// elements and their names lie far beyond the caches once parsed; looking
// each attribute or child up by name on its own compares every name before
// it again, one library call each.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <pugixml.hpp>

#include "core/number_text.h"

namespace dawp {

// True when the names are equal, compared in place (most names differ in
// their first character).
inline bool SameName(const char* a, const char* b) {
  // Two characters a step: a[1] is read only after a[0] was found to be no
  // terminator.
  for (;; a += 2, b += 2) {
    if (a[0] != b[0]) return false;
    if (!a[0]) return true;
    if (a[1] != b[1]) return false;
    if (!a[1]) return true;
  }
}

// ---- Names compared a word at a time ----
//
// A project parsed in place keeps its names and values in its own text, and
// keeps kTextPadding bytes after that text. A name that lies in the text can
// therefore be read in words of eight bytes, terminator and all, however
// short it is: one load and one comparison per word instead of a step per
// character. Names anywhere else (a document parsed from a copy) are compared
// byte by byte.

// The bytes kept after the text of a document parsed in place.
constexpr size_t kTextPadding = 16;

// Where a document's own text lies. A null span holds nothing.
class TextSpan {
 public:
  TextSpan() = default;
  // `size` bytes of text at `begin`, followed by at least kTextPadding more
  // that may be read.
  TextSpan(const void* begin, size_t size)
      : begin_(reinterpret_cast<uintptr_t>(begin)), size_(size) {}

  // True when `text` starts inside the span, so that the kTextPadding bytes
  // from it may be read.
  bool Holds(const char* text) const {
    return reinterpret_cast<uintptr_t>(text) - begin_ < size_;
  }

 private:
  uintptr_t begin_ = 0;
  size_t size_ = 0;
};

// A name of at most 15 characters as the two words of its bytes, the
// terminator and zeros after it, and the masks that keep the bytes up to the
// terminator.
struct WordName {
  const char* text;
  size_t length;
  unsigned char bytes[16];
  unsigned char mask[16];
};

constexpr WordName Words(const char* text) {
  WordName name{text, 0, {}, {}};
  while (text[name.length]) ++name.length;
  // Longer names do not fit the words (a constant expression fails here).
  if (name.length >= 16) throw "a word name has at most 15 characters";
  for (size_t i = 0; i <= name.length; ++i) {
    name.bytes[i] = static_cast<unsigned char>(text[i]);
    name.mask[i] = 0xFF;
  }
  return name;
}

// True when the text at `text` is `name`: the same as SameName(text,
// name.text), for text that the padding lets be read 16 bytes from its start.
inline bool SameWords(const char* text, const WordName& name) {
  uint64_t t = 0, n = 0, m = 0;
  std::memcpy(&t, text, 8);
  std::memcpy(&n, name.bytes, 8);
  std::memcpy(&m, name.mask, 8);
  if ((t ^ n) & m) return false;
  if (name.length < 8) return true;
  std::memcpy(&t, text + 8, 8);
  std::memcpy(&n, name.bytes + 8, 8);
  std::memcpy(&m, name.mask + 8, 8);
  return ((t ^ n) & m) == 0;
}

// SameName for a name given as words: a word at a time where `span` holds
// the text.
inline bool SameName(const TextSpan& span, const char* text, const WordName& name) {
  return span.Holds(text) ? SameWords(text, name) : SameName(text, name.text);
}

// The text of a name given as text or as words.
inline const char* NameText(const char* name) { return name; }
inline const char* NameText(const WordName& name) { return name.text; }

// Matches the names of one element's attributes or children against
// `names`, each of them once: a name is tried only against those not matched
// yet, the first of them first (in the usual order of a file's attributes
// that one matches at once).
template <size_t N, class Name = const char*>
class NameMatch {
  static_assert(N > 0 && N < 32, "one bit per name");

 public:
  explicit NameMatch(const Name (&names)[N]) : names_(names) {}

  // Every name is matched.
  bool Done() const { return missing_ == 0; }

  // The position in `names` of the first name equal to `name` that is not
  // matched yet, which it now is; N when there is none.
  size_t Take(const char* name) {
    for (uint32_t left = missing_; left; left &= left - 1) {
      const int i = __builtin_ctz(left);
      if (SameName(name, NameText(names_[i]))) {
        missing_ &= ~(uint32_t(1) << i);
        return size_t(i);
      }
    }
    return N;
  }

 private:
  const Name (&names_)[N];
  uint32_t missing_ = (uint32_t(1) << N) - 1;
};

// The attributes of `node` named in `names`, found in one pass over its
// attributes: found[i] is the first attribute named names[i], as
// node.attribute(names[i]) gives it, or stays a null attribute.
template <size_t N, class Name>
void FindAttributesBy(pugi::xml_node node, NameMatch<N, Name> match,
                      pugi::xml_attribute (&found)[N]) {
  for (pugi::xml_attribute a = node.first_attribute(); a && !match.Done();
       a = a.next_attribute()) {
    const size_t i = match.Take(a.name());
    if (i < N) found[i] = a;
  }
}

template <size_t N>
void FindAttributes(pugi::xml_node node, const char* const (&names)[N],
                    pugi::xml_attribute (&found)[N]) {
  FindAttributesBy(node, NameMatch<N>(names), found);
}

// FindAttributes for names given as words. Attributes in the order of
// `names` (as a writer puts them), whose names `span` holds, are taken one
// word compare each; anything else is matched anew, byte by byte.
template <size_t N>
void FindAttributes(pugi::xml_node node, const WordName (&names)[N], const TextSpan& span,
                    pugi::xml_attribute (&found)[N]) {
  size_t k = 0;
  for (pugi::xml_attribute a = node.first_attribute(); k < N; ++k, a = a.next_attribute()) {
    if (!a) return;  // the rest is absent
    const char* name = a.name();
    if (!span.Holds(name) || !SameWords(name, names[k])) break;
    found[k] = a;
  }
  if (k == N) return;
  for (size_t i = 0; i < k; ++i) found[i] = pugi::xml_attribute();
  FindAttributesBy(node, NameMatch<N, WordName>(names), found);
}

// FindAttributes giving the values: values[i] is the value of the first
// attribute named names[i], or stays null where there is none.
template <size_t N>
void AttributeValues(pugi::xml_node node, const char* const (&names)[N],
                     const char* (&values)[N]) {
  pugi::xml_attribute found[N];
  FindAttributes(node, names, found);
  for (size_t i = 0; i < N; ++i)
    if (found[i]) values[i] = found[i].value();
}

// The first child of `node` named `names[i]` (exactly, as child() finds it)
// into `found[i]`, for every name in one pass over the children; null where
// there is none. A name given twice takes the first and the second child of
// that name.
template <size_t N>
void FirstChildren(pugi::xml_node node, const char* const (&names)[N],
                   pugi::xml_node (&found)[N]) {
  NameMatch<N> match(names);
  for (pugi::xml_node child = node.first_child(); child && !match.Done();
       child = child.next_sibling()) {
    const size_t i = match.Take(child.name());
    if (i < N) found[i] = child;
  }
}

// Starts fetching the parsed element `node` and what follows it in memory,
// where pugixml places its attributes and children as it parses them: in a
// large project the elements a step reads have long left the caches, and a
// step that reads one element after the other waits for each in turn.
// `bytes` says how far: a walk that jumps to a long run of siblings from far
// away (past the notes of a clip, say) fetches 4 KB, where PrefetchAhead does
// not reach yet, so as not to wait on the first few dozen of them in turn.
inline void PrefetchElement(pugi::xml_node node, int bytes = 1024) {
  const char* start = reinterpret_cast<const char*>(node.internal_object());
  if (!start) return;
  for (int at = 0; at < bytes; at += 64) __builtin_prefetch(start + at);
}

// Starts fetching the memory a few dozen elements after `node`. pugixml
// places the elements it parses one after the other, so a walk along a long
// run of siblings (the points of a lane, the notes of a clip) reaches that
// memory soon; the processor does not fetch ahead along the sibling links by
// itself, and in a large project each element is a wait on memory otherwise.
inline void PrefetchAhead(pugi::xml_node node) {
  __builtin_prefetch(reinterpret_cast<const char*>(node.internal_object()) + 4096);
}

// Fetches the memory that a walk over the parsed project reads next. pugixml
// lays out the elements and attributes in document order, and their names
// stay in the document's text: a walk that reads a few elements of each track
// in turn reads both regions in ascending order, and would wait for memory at
// each of them. Given the place read now, Fetch starts fetching the lines from
// kDistance bytes past it, each line once.
class FetchAhead {
 public:
  void Fetch(const void* at) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(at) + kDistance;
    // A walk that jumps back, or far ahead, starts again from there.
    if (from < next_ || from > next_ + kDistance) next_ = from;
    for (const uintptr_t end = from + kWindow; next_ < end; next_ += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(next_));
  }

 private:
  static constexpr uintptr_t kDistance = 4096;
  static constexpr uintptr_t kWindow = 2048;
  uintptr_t next_ = 0;
};

// ---- Numbers in attributes ----
//
// Every number the import reads from an attribute is read here, as
// ParseDouble reads it: the C locale, leading blanks skipped, whatever
// follows the number ignored. An attribute that is absent, or whose value is
// no finite number, gives none: the reader returns false and leaves `out`
// untouched, so that a caller's default survives. The short decimals that
// most numbers of a file are (see ParseShortDecimal) are read inline: the
// notes and points of a project pass here several times each.

// An attribute's value as text; null where the attribute is absent.
inline bool AttrNumber(const char* value, double& out) {
  return value && (ParseShortDecimal(value, out) || ParseDouble(value, out));
}

inline bool AttrNumber(pugi::xml_attribute attr, double& out) {
  return attr && AttrNumber(attr.value(), out);
}

// The first attribute of `node` named `name`, as node.attribute(name) finds
// it.
inline bool AttrNumber(pugi::xml_node node, const char* name, double& out) {
  return AttrNumber(node.attribute(name), out);
}

// The largest magnitude a reader accepts: a number beyond it counts as none
// (and `out` stays untouched), for values that later arithmetic could not
// carry.
struct MagnitudeAtMost {
  double limit;
};

inline bool AttrNumber(pugi::xml_node node, const char* name, double& out,
                       MagnitudeAtMost bound) {
  double value = 0;
  if (!AttrNumber(node, name, value) || !(std::fabs(value) <= bound.limit)) return false;
  out = value;
  return true;
}

// The number, or `def` where there is none.
inline double AttrNumberOr(pugi::xml_node node, const char* name, double def) {
  AttrNumber(node, name, def);
  return def;
}

inline double AttrNumberOr(const char* value, double def) {
  AttrNumber(value, def);
  return def;
}

}  // namespace dawp
