#include "import/lifted_notes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "core/number_text.h"

namespace dawp {

namespace {

constexpr double kNotRead = std::numeric_limits<double>::quiet_NaN();

bool StartsWith(const char* p, const char* end, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

// `n` bytes after `p`, or `end` where fewer are left. A pointer is never made
// beyond the text, not even to be compared: that is undefined, and on the
// null pointer of an empty text the sanitizers report it.
inline const char* Ahead(const char* p, const char* end, size_t n) {
    return end - p > static_cast<std::ptrdiff_t>(n) ? p + n : end;
}

// The first `c` at or after `from` and before `end`, or null. The next one
// mostly lies close: it is looked for byte by byte a little way, and beyond
// that by the library, whose call costs more than a short run of bytes (and
// would be made for every byte of a run of them).
const char* FindByte(const char* from, const char* end, char c) {
    for (const char* const near = Ahead(from, end, 32); from < near; ++from)
        if (*from == c) return from;
    return from < end ? static_cast<const char*>(std::memchr(from, c, end - from)) : nullptr;
}

// The first `pattern` at or after `from`, or null.
const char* Search(const char* from, const char* end, const char* pattern) {
    const size_t n = std::strlen(pattern);
    for (const char* p = from; static_cast<size_t>(end - p) >= n; ++p) {
        p = FindByte(p, end, pattern[0]);
        if (!p || static_cast<size_t>(end - p) < n) return nullptr;
        if (std::memcmp(p, pattern, n) == 0) return p;
    }
    return nullptr;
}

// The names compared in place: ToLower's string, and its unwinding, would
// come into the search of the text, where this is inlined.
bool EqualNoCase(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// XML's blanks: ' ', '\t', '\n' and '\r'.
inline bool IsBlank(char c) {
    constexpr uint64_t kBlanks = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\r';
    const unsigned byte = static_cast<unsigned char>(c);
    return byte <= ' ' && (kBlanks >> byte & 1);
}

// True when "<Notes" stands anywhere in the text. The capital is rare outside
// the names of elements, so each one is looked at in turn.
bool HasNotesTag(const char* text, const char* end) {
    for (const char* at = text; (at = FindByte(at, end, 'N')); ++at)
        if (at > text && at[-1] == '<' && StartsWith(at, end, "Notes")) return true;
    return false;
}

// True when pugixml reads the text as UTF-8 and parses it where it lies: a
// UTF-8 byte order mark, or no sign of UTF-16 or UTF-32 and a declaration (if
// the text starts with one) that names UTF-8 or no encoding at all. Texts in
// any other encoding are converted to a copy, whose names the lifted lists
// could not be found by.
bool ReadAsUtf8InPlace(const char* text, size_t size) {
    const auto byte = [&](size_t i) { return i < size ? static_cast<unsigned char>(text[i]) : 1u; };
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return true;
    if (byte(0) == 0 || byte(1) == 0 || byte(2) == 0 || byte(3) == 0) return false;
    if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE)) return false;
    const char* end = text + size;
    if (!StartsWith(text, end, "<?xm")) return true;
    const char* close = Search(text, Ahead(text, end, 1024), "?>");
    if (!close) return false;
    const char* encoding = Search(text, close, "encoding");
    if (!encoding) return true;
    const char* p = encoding + 8;
    while (p < close && IsBlank(*p)) ++p;
    if (p >= close || *p++ != '=') return false;
    while (p < close && IsBlank(*p)) ++p;
    if (p >= close || (*p != '"' && *p != '\'')) return false;
    const char quote = *p++;
    const char* valueEnd = static_cast<const char*>(std::memchr(p, quote, close - p));
    if (!valueEnd) return false;
    const size_t length = static_cast<size_t>(valueEnd - p);
    return EqualNoCase(p, length, "utf-8") || EqualNoCase(p, length, "utf8");
}

// The bytes a lifted value may hold: those of numbers, and the letters of
// the words a number reader might take ("inf", "nan").
struct ValueBytes {
    bool allowed[256] = {};
    constexpr ValueBytes() {
        for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
        for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
        allowed[int('.')] = allowed[int('+')] = allowed[int('-')] = true;
    }
};
constexpr ValueBytes kValueBytes;

// The Note attribute whose name starts at `p` and is followed by '=';
// kNoteAttributes for any other text, and where fewer than ten bytes are left
// before `end` (no plain note ends that close to the end of the text: its
// value, "/>" and the list's end tag still follow).
inline int AttributeAt(const char* p, const char* end) {
    if (end - p < 10) return kNoteAttributes;
    switch (*p) {
        case 't':
            return std::memcmp(p, "time=", 5) == 0 ? kNoteTime : kNoteAttributes;
        case 'd':
            return std::memcmp(p, "duration=", 9) == 0 ? kNoteDuration : kNoteAttributes;
        case 'c':
            return std::memcmp(p, "channel=", 8) == 0 ? kNoteChannel : kNoteAttributes;
        case 'k':
            return std::memcmp(p, "key=", 4) == 0 ? kNoteKey : kNoteAttributes;
        case 'v':
            return std::memcmp(p, "vel=", 4) == 0 ? kNoteVelocity : kNoteAttributes;
        case 'r':
            return std::memcmp(p, "rel=", 4) == 0 ? kNoteRelease : kNoteAttributes;
        default:
            return kNoteAttributes;
    }
}

constexpr size_t kAttributeLength[kNoteAttributes] = {4, 8, 7, 3, 3, 3};

// The names above are those of kNoteAttributeNames, written out as text
// with their '=' so that each compare is one constant of known length.
constexpr bool SameAsTheNames() {
    const char* const written[] = {"time=", "duration=", "channel=", "key=", "vel=", "rel="};
    for (int i = 0; i < kNoteAttributes; ++i) {
        const char* name = kNoteAttributeNames[i];
        size_t k = 0;
        for (; name[k]; ++k)
            if (written[i][k] != name[k]) return false;
        if (kAttributeLength[i] != k || written[i][k] != '=') return false;
    }
    return true;
}
static_assert(SameAsTheNames(), "the attributes are read by their names in kNoteAttributeNames");

// The bytes that end a stretch of a tag: its end and the quotes.
struct TagStops {
    bool stop[256] = {};
    constexpr TagStops() { stop[int('>')] = stop[int('"')] = stop[int('\'')] = true; }
};
constexpr TagStops kTagStops;

// The '>' that ends the tag whose name starts at `q`: the first outside the
// quoted values. Null when the text ends first.
const char* TagEnd(const char* q, const char* end) {
    for (;;) {
        while (q < end && !kTagStops.stop[static_cast<unsigned char>(*q)]) ++q;
        if (q >= end) return nullptr;
        if (*q == '>') return q;
        const char* close = FindByte(q + 1, end, *q);
        if (!close) return nullptr;
        q = close + 1;
    }
}

// The last byte of the text that no value may hold, or `text` when there is
// none: a value read from before it (a short decimal, or a run of ValueBytes)
// stops at that byte at the latest, however far the value's own quote lies.
const char* LastValueStop(const char* text, const char* end) {
    const char* p = end;
    while (p > text && kValueBytes.allowed[static_cast<unsigned char>(p[-1])]) --p;
    return p > text ? p - 1 : text;
}

}  // namespace

char* LiftedNotes::ReadList(char* from, const char* end, const char* valueStop) {
    const size_t first = notes_.size();
    const auto refuse = [&]() -> char* {
        notes_.resize(first);
        return nullptr;
    };
    char* p = from;
    for (;;) {
        while (p < end && IsBlank(*p)) ++p;
        if (end - p < 5 || p[0] != '<') return refuse();
        if (p[1] == '/') {
            // The list's end tag, as pugixml reads one: the name, blanks, '>'.
            if (!StartsWith(p + 2, end, "Notes")) return refuse();
            const char* q = p + 7;
            while (q < end && IsBlank(*q)) ++q;
            if (q == end || *q != '>' || notes_.size() == first) return refuse();
            return p;
        }
        if (std::memcmp(p + 1, "Note", 4) != 0) return refuse();
        const char* const tag = p;
        p += 5;
        double values[kNoteAttributes];
        for (double& value : values) value = kNotRead;
        unsigned seen = 0;
        for (;;) {
            const char* const before = p;
            while (p < end && IsBlank(*p)) ++p;
            if (end - p < 2) return refuse();
            if (p[0] == '/' && p[1] == '>') {
                p += 2;
                if (static_cast<size_t>(p - tag) > kLiftedNoteTagBytes) return refuse();
                break;
            }
            // An attribute: after a blank, once each, then '=' and a quoted value.
            if (p == before) return refuse();
            const int attribute = AttributeAt(p, end);
            if (attribute == kNoteAttributes || (seen >> attribute & 1)) return refuse();
            seen |= 1u << attribute;
            p += kAttributeLength[attribute] + 1;
            const char quote = *p;
            if (quote != '"' && quote != '\'') return refuse();
            const char* const value = ++p;
            // What follows reads the value up to the first byte that cannot be in
            // it, which lies no further than valueStop.
            if (value >= valueStop) return refuse();
            double number = 0;
            if (const char* close = ReadShortDecimal(value, quote, number)) {
                values[attribute] = number;
                p += close - value + 1;
                continue;
            }
            // Any other value is read as the attribute's value would be: ended by
            // a zero in place of the quote, put back once it is read.
            while (kValueBytes.allowed[static_cast<unsigned char>(*p)]) ++p;
            if (*p != quote) return refuse();
            *p = '\0';
            // A value too long for a number is none, as AttrNumber reads it.
            if (static_cast<size_t>(p - value) <= kMaxNumberText && ParseDouble(value, number))
                values[attribute] = number;
            *p++ = quote;
        }
        // Made in place, not put together elsewhere and copied whole.
        NoteFrom(values, notes_.emplace_back());
    }
}

size_t LiftedNotes::Lift(char* text, size_t size) {
    notes_.clear();
    lists_.clear();
    if (!ReadAsUtf8InPlace(text, size)) return size;
    const char* const end = text + size;
    // The search below reads every tag of the text: not worth it where no list
    // can be.
    if (!HasNotesTag(text, end)) return size;
    const char* const valueStop = LastValueStop(text, end);
    // The text kept so far ends at `kept`; what lies from `pending` up to the
    // next lifted list is moved there once that list is found.
    char* kept = text;
    const char* pending = text;
    const char* p = text;
    // Markup is followed as pugixml reads it: comments, CDATA sections and
    // processing instructions up to their end marks, tags up to the '>' outside
    // their quoted values. A document type declaration, which can nest markup,
    // ends the search.
    for (;;) {
        // The next tag mostly follows after a line break and some indent: looked
        // for byte by byte a little way, beyond that by the library.
        for (const char* const near = Ahead(p, end, 32); p < near && *p != '<';) ++p;
        if (p >= end ||
            (*p != '<' && !(p = static_cast<const char*>(std::memchr(p, '<', end - p)))))
            break;
        if (end - p < 2) break;
        if (p[1] == '!') {
            const char* close = nullptr;
            if (StartsWith(p, end, "<!--")) {
                close = Search(p + 4, end, "-->");
            } else if (StartsWith(p, end, "<![CDATA[")) {
                close = Search(p + 9, end, "]]>");
            }
            if (!close) break;
            p = close + 3;
            continue;
        }
        if (p[1] == '?') {
            const char* close = Search(p + 2, end, "?>");
            if (!close) break;
            p = close + 2;
            continue;
        }
        const char* const name = p + 1;
        const char* const close = TagEnd(name, end);
        if (!close) break;
        char* const content = text + (close + 1 - text);
        p = content;
        // A Notes start tag that is not empty: "Notes", then a blank or '>'.
        if (p[-2] == '/' || name[0] != 'N' || !StartsWith(name, close, "Notes") ||
            !(IsBlank(name[5]) || name[5] == '>'))
            continue;
        const size_t first = notes_.size();
        char* const listEnd = ReadList(content, end, valueStop);
        if (!listEnd) continue;
        if (lists_.empty()) {
            // The room for the notes of the lists to come, taken once: as many as
            // the rest of the text holds at the first list's density, at most one
            // per 64 bytes (no note is that short).
            const size_t perNote =
                std::max<size_t>(64, (listEnd - content) / (notes_.size() - first));
            notes_.reserve(notes_.size() + (end - listEnd) / perNote);
        }
        // Keep the text up to the list's content, then go on after it.
        const size_t keep = static_cast<size_t>(content - pending);
        lists_.push_back({kept + (name - pending), first, notes_.size() - first});
        if (kept != pending) std::memmove(kept, pending, keep);
        kept += keep;
        pending = listEnd;
        p = listEnd;
    }
    if (lists_.empty()) return size;
    const size_t rest = static_cast<size_t>(end - pending);
    std::memmove(kept, pending, rest);
    kept += rest;
    return static_cast<size_t>(kept - text);
}

bool LiftedNotes::Find(const char* name, List& list) const {
    // std::less orders any two pointers, also a name from another document.
    const auto at = std::lower_bound(
        lists_.begin(), lists_.end(), name,
        [](const Entry& e, const char* n) { return std::less<const char*>()(e.name, n); });
    if (at == lists_.end() || at->name != name) return false;
    list.begin = notes_.data() + at->first;
    list.end = list.begin + at->count;
    return true;
}

}  // namespace dawp
