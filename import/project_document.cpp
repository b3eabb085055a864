#include "import/project_document.h"

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "import/timeline.h"
#include "import/xml_read.h"

namespace dawp {

bool NoteCursor::NextElement() {
    for (pugi::xml_node child = next_; child; child = child.next_sibling()) {
        if (!SameName(child.name(), "Note")) {
            ++passed_;
            continue;
        }
        next_ = child.next_sibling();
        element_ = child;
        pugi::xml_attribute attrs[kNoteAttributes];
        FindAttributes(child, kNoteAttributeNames, attrs);
        double values[kNoteAttributes];
        for (int i = 0; i < kNoteAttributes; ++i) {
            double value = 0;
            values[i] =
                AttrNumber(attrs[i], value) ? value : std::numeric_limits<double>::quiet_NaN();
        }
        NoteFrom(values, read_);
        note_ = &read_;
        return true;
    }
    next_ = element_ = pugi::xml_node();
    return false;
}

namespace {

// One bit (the top bit of its byte) for each byte of `word` equal to the
// byte that `pattern` repeats: exact, with no carry between bytes.
inline uint64_t EqualBytes(uint64_t word, uint64_t pattern) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    const uint64_t x = word ^ pattern;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

inline int BitCount(uint64_t bits) {
    int n = 0;
    for (; bits; bits &= bits - 1) ++n;
    return n;
}

}  // namespace

uint64_t ParsedBytes(const char* text, size_t size) {
    // Eight bytes at a time: the parse itself reads some 700 MB/s, so a count
    // a byte at a time would add half of it.
    constexpr uint64_t kTags = 0x3c3c3c3c3c3c3c3cull;        // '<'
    constexpr uint64_t kAttributes = 0x3d3d3d3d3d3d3d3dull;  // '='
    uint64_t tags = 0;
    uint64_t attributes = 0;
    size_t at = 0;
    for (; size - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, text + at, 8);
        const uint64_t lt = EqualBytes(word, kTags);
        const uint64_t eq = EqualBytes(word, kAttributes);
        if (lt) tags += static_cast<uint64_t>(BitCount(lt));
        if (eq) attributes += static_cast<uint64_t>(BitCount(eq));
    }
    for (; at < size; ++at) {
        tags += text[at] == '<';
        attributes += text[at] == '=';
    }
    return tags * kParsedTagBytes + attributes * kParsedAttributeBytes;
}

pugi::xml_parse_result ProjectDocument::Load(EntryBytes&& bytes, bool liftNotes) {
    bytes_ = std::move(bytes);
    const size_t size = liftNotes
                            ? lifted_.Lift(reinterpret_cast<char*>(bytes_.data()), bytes_.size())
                            : bytes_.size();
    // The parse builds its whole document before it can fail, so the text is
    // measured first.
    parsedBytes_ = ParsedBytes(reinterpret_cast<const char*>(bytes_.data()), size);
    if (parsedBytes_ > maxParsedBytes) {
        oversized_ = true;
        parsedBytes_ = maxParsedBytes;
        return pugi::xml_parse_result();
    }
    return document_.load_buffer_inplace(bytes_.data(), size, pugi::parse_default,
                                         pugi::encoding_auto);
}

pugi::xml_node ProjectDocument::ElementById(std::string_view id) {
    if (!indexed_) {
        indexed_ = true;
        // The pairs are gathered in the form the map keeps them and handed over
        // as its entries: the map is sized once, and no pair is copied again.
        std::vector<std::pair<std::string_view, pugi::xml_node>> found;
        ForEachElementBelow(Project(), [&found](pugi::xml_node element) {
            const char* elementId = element.attribute("id").value();
            if (*elementId) found.emplace_back(elementId, element);
            return true;
        });
        ids_.Assign(std::move(found));
        ids_.Seal();
    }
    if (id.empty()) return pugi::xml_node();
    const auto it = ids_.find(id);
    return it == ids_.end() ? pugi::xml_node() : it->second;
}

NoteCursor ProjectDocument::Notes(pugi::xml_node notes) const {
    NoteCursor cursor;
    // A list read before the parse left its element without children.
    LiftedNotes::List list;
    if (lifted_.Find(notes.name(), list)) {
        cursor.at_ = list.begin;
        cursor.end_ = list.end;
    } else {
        cursor.fromElements_ = true;
        cursor.next_ = notes.first_child();
    }
    return cursor;
}

}  // namespace dawp
