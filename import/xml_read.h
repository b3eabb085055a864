#pragma once

// The import's helpers for reading the parsed project: comparing names,
// reading several things of one element in a single pass, reading a lane's
// points, walking a subtree without recursion, and fetching ahead. A large
// project's elements and their names lie far beyond the caches once parsed;
// looking each attribute or child up by name on its own compares every name
// before it again, one library call each.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <pugixml.hpp>

#include "core/number_text.h"

namespace dawp {

// True when the names are equal (case-sensitive), compared in place: most
// names differ in their first character. The one way the import compares a
// name, of an element or an attribute, with another.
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

// True when `node` is an element named `name` (false for a null node).
inline bool IsElementNamed(pugi::xml_node node, const char* name) {
    return node.type() == pugi::node_element && SameName(node.name(), name);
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
void AttributeValues(pugi::xml_node node, const char* const (&names)[N], const char* (&values)[N]) {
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
void FirstChildren(pugi::xml_node node, const char* const (&names)[N], pugi::xml_node (&found)[N]) {
    NameMatch<N> match(names);
    for (pugi::xml_node child = node.first_child(); child && !match.Done();
         child = child.next_sibling()) {
        const size_t i = match.Take(child.name());
        if (i < N) found[i] = child;
    }
}

// One point of a Points lane (a RealPoint, BoolPoint, IntegerPoint and so
// on), as the automation and expression leaves read it.
struct LanePoint {
    double time;   // as read, in the lane's unit
    double value;  // a BoolPoint's as 0 or 1
    bool isBool;   // the element is a BoolPoint
    bool linear;   // a RealPoint that ramps to the next: its interpolation is not "hold"
};

// Reads the point element `point` into `out`; false, with `out` partly
// written, when its time, or the value of a point other than a BoolPoint, is
// absent or no finite number.
bool ReadLanePoint(pugi::xml_node point, LanePoint& out);

// Calls `visit` for every element below `node`, in document pre-order, and
// goes into the children of those for which it returns true. pugixml nodes
// know their parent, so the walk climbs back up instead of keeping a stack: a
// hostile file can nest elements far deeper than any thread's stack would
// allow a recursive walk to go (100,000 levels fit in a few kilobytes of
// deflated XML).
template <class Visit>
void ForEachElementBelow(pugi::xml_node node, Visit visit) {
    pugi::xml_node current = node.first_child();
    while (current) {
        if (current.type() == pugi::node_element && visit(current)) {
            if (pugi::xml_node child = current.first_child()) {
                current = child;
                continue;
            }
        }
        // Next in pre-order: the next sibling of this node or of the nearest
        // ancestor that has one, never leaving the subtree of `node`.
        while (current != node && !current.next_sibling()) current = current.parent();
        if (current == node) break;
        current = current.next_sibling();
    }
}

// Starts fetching the `bytes` bytes of memory that begin `offset` bytes past
// `at` (nothing for a null `at`). A walk over a large parsed project waits
// for memory at each element it reads: pugixml lays out the elements and
// attributes in document order, and their names stay in the document's text,
// so what a walk reads next mostly lies a little further on in the same
// region, and the processor does not fetch ahead along the node links by
// itself. The addresses are integers: what is fetched may lie past the object
// at `at`, which a pointer may not reach, and a fetch never faults.
inline void Prefetch(const void* at, uintptr_t offset, uintptr_t bytes) {
    if (!at) return;
    const uintptr_t from = reinterpret_cast<uintptr_t>(at) + offset;
    for (uintptr_t line = 0; line < bytes; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(from + line));
}

// Prefetch for a walk that reads a few things at each of many places in
// ascending order: given the place read now, Fetch fetches the lines from
// kDistance bytes past it, each line once.
class FetchAhead {
public:
    void Fetch(const void* at) {
        const uintptr_t from = reinterpret_cast<uintptr_t>(at) + kDistance;
        // A walk that jumps back, or far ahead, starts again from there.
        if (from < next_ || from > next_ + kDistance) next_ = from;
        const uintptr_t end = from + kWindow;
        if (next_ >= end) return;
        const uintptr_t bytes = (end - next_ + 63) / 64 * 64;
        Prefetch(at, next_ - reinterpret_cast<uintptr_t>(at), bytes);
        next_ += bytes;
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

// The longest text read as a number: a longer one is none, before any of it
// is parsed. The longest number a writer gives (17 significant digits, a sign,
// a point and an exponent) has some 25 characters; a number of a million
// digits would be scanned and converted twice wherever it is read.
constexpr size_t kMaxNumberText = 100;

// True when `value` is at most kMaxNumberText long (reads no further).
inline bool FitsNumberText(const char* value) {
    for (size_t i = 0; i <= kMaxNumberText; ++i)
        if (!value[i]) return true;
    return false;
}

// An attribute's value as text; null where the attribute is absent.
inline bool AttrNumber(const char* value, double& out) {
    return value && FitsNumberText(value) &&
           (ParseShortDecimal(value, out) || ParseDouble(value, out));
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

inline bool AttrNumber(pugi::xml_node node, const char* name, double& out, MagnitudeAtMost bound) {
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
