#pragma once

// Reading several things of one element in a single pass. A large project's
// elements and their names lie far beyond the caches once parsed; looking
// each attribute or child up by name on its own compares every name before
// it again, one library call each.

#include <cstddef>
#include <cstdint>

#include <pugixml.hpp>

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

// Matches the names of one element's attributes or children against
// `names`, each of them once: a name is tried only against those not matched
// yet, the first of them first (in the usual order of a file's attributes
// that one matches at once).
template <size_t N>
class NameMatch {
  static_assert(N > 0 && N < 32, "one bit per name");

 public:
  explicit NameMatch(const char* const (&names)[N]) : names_(names) {}

  // Every name is matched.
  bool Done() const { return missing_ == 0; }

  // The position in `names` of the first name equal to `name` that is not
  // matched yet, which it now is; N when there is none.
  size_t Take(const char* name) {
    for (uint32_t left = missing_; left; left &= left - 1) {
      const int i = __builtin_ctz(left);
      if (SameName(name, names_[i])) {
        missing_ &= ~(uint32_t(1) << i);
        return size_t(i);
      }
    }
    return N;
  }

 private:
  const char* const (&names_)[N];
  uint32_t missing_ = (uint32_t(1) << N) - 1;
};

// The attributes of `node` named in `names`, found in one pass over its
// attributes: found[i] is the first attribute named names[i], as
// node.attribute(names[i]) gives it, or stays a null attribute.
template <size_t N>
void FindAttributes(pugi::xml_node node, const char* const (&names)[N],
                    pugi::xml_attribute (&found)[N]) {
  NameMatch<N> match(names);
  for (pugi::xml_attribute a = node.first_attribute(); a && !match.Done();
       a = a.next_attribute()) {
    const size_t i = match.Take(a.name());
    if (i < N) found[i] = a;
  }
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

}  // namespace dawp
