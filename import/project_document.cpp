#include "import/project_document.h"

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

uint64_t ParsedBytes(const char* text, size_t size) {
    // Counted in blocks small enough for byte-wide sums, which the compiler
    // turns into vector instructions.
    uint64_t tags = 0;
    uint64_t attributes = 0;
    for (size_t at = 0; at < size;) {
        const size_t end = size - at > 255 ? at + 255 : size;
        unsigned char lt = 0;
        unsigned char eq = 0;
        for (; at < end; ++at) {
            lt = static_cast<unsigned char>(lt + (text[at] == '<'));
            eq = static_cast<unsigned char>(eq + (text[at] == '='));
        }
        tags += lt;
        attributes += eq;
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
