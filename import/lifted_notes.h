#pragma once

// Note lists read straight from a project's text, before the text is parsed.
//
// A project with MIDI is mostly notes: a plain <Note .../> each, thousands of
// them per clip. Parsing them into elements and then reading each element's
// attributes costs more than reading the numbers from the text at once. So
// before project.xml is parsed in place, each Notes element whose content is
// nothing but such notes has its numbers read into a table, and that content
// is taken out of the text: the parsed Notes element is left empty, and the
// notes are found in the table by the element's name, which lies in the text.
//
// Only content that parses to exactly the same notes is taken: blanks and
// empty Note elements of at most kLiftedNoteTagBytes whose attributes are
// among those the import reads, each at most once, with values made of
// letters, digits, '.', '+' and '-' (no entity, no blank: the value is the
// text as it stands). Anything else leaves the list in the text, for the
// parsed elements to give; so does any text that the parser would convert
// from another encoding.

#include <cstddef>
#include <vector>

#include "import/xml_read.h"

namespace dawp {

// The attributes of a Note that the import reads, in the order writers give
// them.
enum NoteAttribute {
    kNoteTime,
    kNoteDuration,
    kNoteChannel,
    kNoteKey,
    kNoteVelocity,
    kNoteRelease,
    kNoteAttributes
};
// The longest Note tag a lifted list holds, from its '<' to its "/>": six
// attributes with values of full precision fit. A list with a longer one is
// left in the text, for the parsed elements to give.
constexpr size_t kLiftedNoteTagBytes = 256;
constexpr const char* kNoteAttributeNames[kNoteAttributes] = {"time", "duration", "channel",
                                                              "key",  "vel",      "rel"};

// One Note as the import uses it, made by NoteFrom from the numbers of its
// attributes.
struct NoteNumbers {
    double time;                // as read: NaN where absent or not a number
    double duration;            // the same
    int key;                    // 0..127, truncated; -1 where absent, not a number or beyond
    unsigned char channel;      // 0..15
    unsigned char onVelocity;   // 1..127
    unsigned char offVelocity;  // 0..127
};

// Makes `note` the note whose attributes give `value`, by NoteAttribute: NaN
// where the attribute is absent or does not read as a number (a number read
// is always finite). Defined with the rest of the notes' rules, in midi.cpp.
void NoteFrom(const double (&value)[kNoteAttributes], NoteNumbers& note);

class LiftedNotes {
public:
    // The notes of one lifted list.
    struct List {
        const NoteNumbers* begin;
        const NoteNumbers* end;
    };

    // Lifts the plain note lists out of the `size` bytes of XML at `text`, and
    // gives the size of what is left there (moved together toward `text`).
    // The bytes must be the caller's to change; none beyond them is read.
    // Text that pugixml would not read as UTF-8 is left as it is. Forgets what
    // an earlier call lifted.
    size_t Lift(char* text, size_t size);

    // The notes lifted from the Notes element whose name, as parsed in place
    // from the text Lift left, starts at `name`; false when none were.
    bool Find(const char* name, List& list) const;

    bool empty() const { return lists_.empty(); }

private:
    struct Entry {
        const char* name;  // in the text as Lift left it
        size_t first;      // the list's notes in notes_
        size_t count;
    };

    // Reads the notes from `from`, just past a Notes start tag, up to the
    // list's end tag, into notes_; gives where that tag starts, or null (with
    // nothing added) where the content is not plain or the text ends first.
    // `valueStop` is the last byte before `end` that no value may hold.
    char* ReadList(char* from, const char* end, const char* valueStop);

    std::vector<NoteNumbers> notes_;
    std::vector<Entry> lists_;  // in text order
};

}  // namespace dawp
