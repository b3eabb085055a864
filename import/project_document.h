#pragma once

// project.xml as one import holds and reads it. Internal to import/.
//
// The document owns the bytes of project.xml, parsed in place (the parsed
// document points into them), the note lists read straight from those bytes
// before the parse (see LiftedNotes), and the index of the elements' ids. The
// steps of a conversion read the document through it: an element by its id,
// the notes of a Notes element in one form whichever way they were read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <pugixml.hpp>

#include "import/id_map.h"
#include "import/lifted_notes.h"
#include "import/limits.h"
#include "interchange/container.h"

namespace dawp {

// What pugixml's document of the XML text `text` would take in memory at
// most (see kMaxParsedBytes): kParsedTagBytes for each '<' and
// kParsedAttributeBytes for each '='.
uint64_t ParsedBytes(const char* text, size_t size);

// The notes of one Notes element, in document order, as NoteNumbers: from the
// list lifted out of the text, or else from the element's children named
// "Note" (as child("Note") and next_sibling("Note") find them).
class NoteCursor {
public:
    // Moves to the next note; false after the last.
    bool Next() {
        if (!fromElements_) {
            if (at_ == end_) return false;
            note_ = at_++;
            return true;
        }
        return NextElement();
    }

    // The note moved to.
    const NoteNumbers& Numbers() const { return *note_; }
    // Its element, whose children may hold its expressions; a null node for a
    // lifted note, which has none.
    pugi::xml_node Element() const { return element_; }
    // The children that are no Note, passed over since the last call; none
    // in a lifted list.
    long long TakePassed() {
        const long long passed = passed_;
        passed_ = 0;
        return passed;
    }

private:
    friend class ProjectDocument;
    bool NextElement();

    bool fromElements_ = false;
    const NoteNumbers* at_ = nullptr;  // the lifted notes not moved to yet
    const NoteNumbers* end_ = nullptr;
    const NoteNumbers* note_ = nullptr;
    pugi::xml_node next_;     // the child to look at next
    pugi::xml_node element_;  // the element moved to
    NoteNumbers read_{};      // the numbers read from element_
    long long passed_ = 0;    // see TakePassed
};

class ProjectDocument {
public:
    ProjectDocument() = default;
    ProjectDocument(const ProjectDocument&) = delete;
    ProjectDocument& operator=(const ProjectDocument&) = delete;

    // Takes `bytes` and parses them in place, the encoding detected from a
    // byte order mark or the declaration. With `liftNotes` the plain note lists
    // are read out of the text first, so that the parse passes over far less
    // of it; tests and the fuzzer turn that off to compare. Text whose document
    // would take more than maxParsedBytes is not parsed (Oversized).
    pugi::xml_parse_result Load(EntryBytes&& bytes, bool liftNotes);
    // Whether Load refused the text as too large to parse.
    bool Oversized() const { return oversized_; }
    // What is left of maxParsedBytes once the document is parsed.
    uint64_t ParsedRoom() const { return maxParsedBytes - parsedBytes_; }

    // The most the parsed document may take (tests lower it).
    uint64_t maxParsedBytes = kMaxParsedBytes;

    // The Project element; a null node when there is none.
    pugi::xml_node Project() const { return document_.child("Project"); }

    // The element below Project registered under `id`: the last in document
    // order that has it. A null node when there is none or the id is empty.
    // The first lookup indexes the ids: only clips that reference their
    // content need them, and a walk over every element of a large project is
    // a large part of its import.
    pugi::xml_node ElementById(std::string_view id);

    // The notes of the Notes element `notes`, of this document or any other.
    NoteCursor Notes(pugi::xml_node notes) const;

    // For tests: whether any note list was lifted, and the id index (empty
    // until the first lookup).
    bool HasLiftedNotes() const { return !lifted_.empty(); }
    const IdMap<pugi::xml_node>& IdIndex() const { return ids_; }

private:
    // Declared before the document, which points into them, so they outlive it.
    EntryBytes bytes_;
    LiftedNotes lifted_;
    pugi::xml_document document_;
    IdMap<pugi::xml_node> ids_;
    bool indexed_ = false;
    bool oversized_ = false;
    uint64_t parsedBytes_ = 0;  // ParsedBytes of the text parsed
};

}  // namespace dawp
