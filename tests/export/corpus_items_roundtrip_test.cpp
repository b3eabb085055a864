// Items of real REAPER projects exported to DAWproject and imported back. Every MIDI item comes
// back on its track at the same position and with the same length, holding the same notes
// (channel, key, velocity, release velocity, position and length); the notes are compared on
// the project's timeline in beats, where the format's loops and start offsets have been played
// out the way the import plays them. Every audio item comes back at the same position, with the
// same length, source offset and play rate, on the same file: embedded in the archive and
// extracted again byte for byte when it was found, referenced by its path otherwise. The reason
// for each rule stands beside it.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/rpp.h"
#include "export/export_test_support.h"
#include "export/roundtrip_support.h"

namespace {

struct Note {
    double beat = 0;    // on the project's timeline
    double length = 0;  // beats
    int channel = 0;
    int key = 0;
    int velocity = 0;
    int release = 0;
};

struct Item {
    double position = 0;  // seconds
    double length = 0;    // seconds
    std::vector<Note> notes;
};

// A MIDI source's notes as the export pairs them: a note-on (9n with a velocity) is closed by the
// oldest open note-on of its channel and key, with the release velocity of an 8n event or 64 for
// a 9n event of velocity 0; a note never closed ends at the last event. Times are in ticks from
// the source start. Muted events (Em lines) and SysEx (X) advance the tick but are not kept; the
// controller-123 event that ends REAPER's sources is dropped at the source's last tick.
struct SourceNotes {
    int ppq = 960;
    long long lengthTicks = 0;
    std::vector<std::tuple<long long, long long, Note>> notes;  // start tick, end tick, note
    int otherEvents = 0;  // kept events that are neither note-ons nor note-offs
};

SourceNotes ReadSource(const dawp::RppNode& source) {
    SourceNotes s;
    if (const dawp::RppNode* data = source.Child("HASDATA")) {
        s.ppq = data->Int(2, 960);
        if (s.ppq <= 0) s.ppq = 960;
    }
    struct Event {
        long long tick;
        unsigned status, d1, d2;
    };
    std::vector<Event> events;
    long long tick = 0;
    for (const dawp::RppNode& line : source.children) {
        const std::string key(line.Token(0));
        if (key.empty() || key.find_first_not_of("EeXxm") != std::string::npos ||
            std::string("EeXx").find(key[0]) == std::string::npos) {
            continue;
        }
        tick += std::strtoll(dawp::TokenCString(line.Token(1)).c_str(), nullptr, 10);
        if (key[0] == 'X' || key[0] == 'x' || key.find('m') != std::string::npos) continue;
        events.push_back({tick,
                          static_cast<unsigned>(std::strtoul(
                              dawp::TokenCString(line.Token(2)).c_str(), nullptr, 16)) &
                              0xFF,
                          static_cast<unsigned>(std::strtoul(
                              dawp::TokenCString(line.Token(3)).c_str(), nullptr, 16)) &
                              0xFF,
                          static_cast<unsigned>(std::strtoul(
                              dawp::TokenCString(line.Token(4)).c_str(), nullptr, 16)) &
                              0xFF});
    }
    s.lengthTicks = tick;
    if (!events.empty() && events.back().status == 0xB0 && events.back().d1 == 0x7B &&
        events.back().tick == tick) {
        events.pop_back();
    }
    std::map<int, std::vector<size_t>> open;
    std::vector<long long> ends;
    long long last = 0;
    for (const Event& e : events) {
        last = std::max(last, e.tick);
        const unsigned kind = e.status & 0xF0;
        const int channel = static_cast<int>(e.status & 0x0F);
        const int slot = channel * 128 + static_cast<int>(e.d1 & 0x7F);
        if (kind == 0x90 && e.d2 != 0) {
            Note n;
            n.channel = channel;
            n.key = static_cast<int>(e.d1 & 0x7F);
            n.velocity = static_cast<int>(e.d2 & 0x7F);
            n.release = 64;
            open[slot].push_back(s.notes.size());
            s.notes.emplace_back(e.tick, -1, n);
        } else if (kind == 0x80 || kind == 0x90) {
            std::vector<size_t>& list = open[slot];
            if (list.empty()) continue;
            std::get<1>(s.notes[list.front()]) = e.tick;
            if (kind == 0x80)
                std::get<2>(s.notes[list.front()]).release = static_cast<int>(e.d2 & 0x7F);
            list.erase(list.begin());
        } else {
            ++s.otherEvents;
        }
    }
    for (auto& n : s.notes) {
        if (std::get<1>(n) < 0) std::get<1>(n) = last;
    }
    return s;
}

struct Project {
    double bpm = 120;
    std::vector<std::vector<Item>> midiItems;  // by track
};

// The MIDI items of a project text, each with its notes on the timeline. `played` plays the
// item the way the archive carries it and the import plays it back (the rules are below); without
// it the notes are read as the item's source holds them, which is how the import writes them:
// one pass from the item's start, 960 ticks to the beat.
Project ReadMidiItems(const std::string& text, bool played) {
    Project p;
    dawp::RppTree tree;
    std::string error;
    EXPECT_TRUE(dawp::ParseRpp(text, tree, error)) << error;
    const dawp::RppNode& root = tree.Root();
    if (const dawp::RppNode* tempo = root.Child("TEMPO")) p.bpm = tempo->Num(1, 120);
    // These files hold one tempo: seconds and beats differ by a factor.
    if (const dawp::RppNode* env = root.Child("TEMPOENVEX")) {
        EXPECT_EQ(env->Child("PT"), nullptr) << "this test expects a constant tempo";
    }
    const double beatsPerSecond = p.bpm / 60;

    // The pool: the source that holds the data of each POOLEDEVTS identifier.
    std::map<std::string, const dawp::RppNode*> pool;
    const std::vector<const dawp::RppNode*> tracks = root.Children("TRACK");
    for (const dawp::RppNode* track : tracks) {
        for (const dawp::RppNode* item : track->Children("ITEM")) {
            const dawp::RppNode* source = item->Child("SOURCE");
            if (source == nullptr || source->Token(1) != "MIDI") continue;
            const dawp::RppNode* id = source->Child("POOLEDEVTS");
            if (id != nullptr && source->Child("HASDATA") != nullptr)
                pool[std::string(id->Token(1))] = source;
        }
    }

    for (const dawp::RppNode* track : tracks) {
        std::vector<Item> items;
        for (const dawp::RppNode* item : track->Children("ITEM")) {
            EXPECT_EQ(item->Child("TAKE"), nullptr) << "this test reads items of one take";
            const dawp::RppNode* source = item->Child("SOURCE");
            if (source == nullptr || source->Token(1) != "MIDI") continue;
            if (source->Child("HASDATA") == nullptr) {
                const dawp::RppNode* id = source->Child("POOLEDEVTS");
                const auto hit = id != nullptr ? pool.find(std::string(id->Token(1))) : pool.end();
                if (hit == pool.end()) continue;  // the export skips it with a warning
                source = hit->second;
            }
            Item it;
            const dawp::RppNode* pos = item->Child("POSITION");
            const dawp::RppNode* len = item->Child("LENGTH");
            it.position = pos != nullptr ? pos->Num(1, 0) : 0;
            it.length = len != nullptr ? len->Num(1, 0) : 0;
            const SourceNotes s = ReadSource(*source);
            EXPECT_EQ(s.otherEvents, 0) << "this test does not model controller events";
            const double start = it.position * beatsPerSecond;
            if (!played) {
                for (const auto& n : s.notes) {
                    Note note = std::get<2>(n);
                    note.beat = start + static_cast<double>(std::get<0>(n)) / s.ppq;
                    note.length = static_cast<double>(std::get<1>(n) - std::get<0>(n)) / s.ppq;
                    it.notes.push_back(note);
                }
                items.push_back(it);
                continue;
            }

            // A looping item repeats its source, so its start offset counts within the source.
            // The archive places the source so that the start offset is the clip's play start
            // and, when the item plays past the end of its source (by more than a tick), loops
            // the whole source. The import plays the clip pass by pass: the first pass from the
            // play start to the source's end, every further one over the whole source, each pass
            // cutting the notes it holds at its own end, and the last one cut at the item's end.
            // A note starting before a pass's start (the start offset) or at its end is not
            // played in that pass.
            const dawp::RppNode* soffs = item->Child("SOFFS");
            const dawp::RppNode* loop = item->Child("LOOP");
            const bool looping = loop != nullptr && loop->Int(1, 0) != 0;
            double playStart = (soffs != nullptr ? soffs->Num(1, 0) : 0) * beatsPerSecond;
            const double sourceBeats = static_cast<double>(s.lengthTicks) / s.ppq;
            if (looping && sourceBeats > 1e-9) {
                playStart = std::fmod(playStart, sourceBeats);
                if (playStart < 0) playStart += sourceBeats;
            }
            const double end = start + it.length * beatsPerSecond;
            const bool loops = looping && sourceBeats > 1e-9 &&
                               end - start + playStart > 1.0 / s.ppq + sourceBeats;
            const double eps = 1e-9 * beatsPerSecond;
            for (int pass = 0;; ++pass) {
                const double zero = start - playStart + pass * sourceBeats;  // source beat 0
                const double passStart = pass == 0 ? start : zero;
                const double passEnd = loops ? std::min(end, zero + sourceBeats) : end;
                if (passEnd - passStart > eps) {
                    for (const auto& n : s.notes) {
                        Note note = std::get<2>(n);
                        note.beat = zero + static_cast<double>(std::get<0>(n)) / s.ppq;
                        if (note.beat < passStart - eps || note.beat >= passEnd - eps) continue;
                        const double off =
                            std::min(zero + static_cast<double>(std::get<1>(n)) / s.ppq, passEnd);
                        note.length = std::max(0.0, off - note.beat);
                        it.notes.push_back(note);
                    }
                }
                if (!loops || passEnd >= end - eps) break;
            }
            // A clip that plays no event at all comes back as no item: the import makes a MIDI
            // item of the events it collected and has nothing to make it of.
            if (!it.notes.empty()) items.push_back(it);
        }
        p.midiItems.push_back(items);
    }
    return p;
}

struct AudioItem {
    double position = 0;  // seconds
    double length = 0;
    double offset = 0;  // source seconds
    double rate = 1;
    std::string file;  // the FILE line's path
};

// The audio and video items of a project text by track: every item whose source names a file.
std::vector<std::vector<AudioItem>> ReadAudioItems(const std::string& text) {
    dawp::RppTree tree;
    std::string error;
    EXPECT_TRUE(dawp::ParseRpp(text, tree, error)) << error;
    const dawp::RppNode& root = tree.Root();
    std::vector<std::vector<AudioItem>> tracks;
    for (const dawp::RppNode* track : root.Children("TRACK")) {
        std::vector<AudioItem> items;
        for (const dawp::RppNode* item : track->Children("ITEM")) {
            const dawp::RppNode* source = item->Child("SOURCE");
            if (source == nullptr || source->Token(1) == "MIDI") continue;
            EXPECT_EQ(source->Child("SOURCE"), nullptr) << "this test reads sources of one file";
            AudioItem it;
            const auto num = [item](const char* key, double def) {
                const dawp::RppNode* line = item->Child(key);
                return line != nullptr ? line->Num(1, def) : def;
            };
            it.position = num("POSITION", 0);
            it.length = num("LENGTH", 0);
            it.offset = num("SOFFS", 0);
            it.rate = num("PLAYRATE", 1);
            if (const dawp::RppNode* file = source->Child("FILE")) it.file = file->Token(1);
            items.push_back(it);
        }
        tracks.push_back(items);
    }
    return tracks;
}

// The last part of a path.

// A track's items in the order of their positions: the import writes them in the order of the
// clips, which need not be the project's.
template <typename T>
std::vector<T> ByPosition(std::vector<T> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const T& a, const T& b) { return a.position < b.position; });
    return items;
}

struct RoundTripRow {
    const char* file;  // in the corpus's rpp folder
    int midiItems;     // MIDI items of the project
    int played;        // of them, those that play at least one note
    int notes;         // notes played over all those items
    int audioItems;    // audio items of the project
    int embedded;      // of them, those whose media is found and embedded
};

void PrintTo(const RoundTripRow& row, std::ostream* out) { *out << row.file; }

class CorpusItemsRoundTrip : public testing::TestWithParam<RoundTripRow> {
protected:
    // Exports the row's project with its media embedded, from a project folder as REAPER would
    // have it (the kick in the media folder beside the project; the other files' media are not
    // in the corpus and are referenced by path), and imports it back.
    void SetUp() override {
        text = exporttest::ReadText(exporttest::CorpusPath(std::string("rpp/") + GetParam().file));
        ASSERT_FALSE(text.empty());
        kick = exporttest::ReadText(exporttest::CorpusPath("rpp/rppp_909-kick.wav"));
        const std::string project = dir / "project";
        ASSERT_TRUE(dawp::CreateDirectories(project + "/media"));
        ASSERT_TRUE(exporttest::WriteText(project + "/media/909-kick.wav", kick));
        dawp::ExportOptions options;
        options.embedMedia = true;
        options.mediaDirs = {project};
        back = exporttest::RoundTrip(text, options, dir.path());
        ASSERT_FALSE(back.empty());
    }

    exporttest::TempDir dir;
    std::string text;
    std::string kick;
    std::string back;
};

TEST_P(CorpusItemsRoundTrip, MidiItemsComeBackWithTheirNotes) {
    const RoundTripRow& row = GetParam();

    const Project source = ReadMidiItems(text, false);
    const Project want = ReadMidiItems(text, true);
    const Project got = ReadMidiItems(back, false);
    int sourceItems = 0;
    int wantItems = 0;
    int wantNotes = 0;
    for (size_t t = 0; t < want.midiItems.size(); ++t) {
        sourceItems += static_cast<int>(source.midiItems[t].size());
        wantItems += static_cast<int>(want.midiItems[t].size());
        for (const Item& item : want.midiItems[t]) wantNotes += static_cast<int>(item.notes.size());
    }
    EXPECT_EQ(sourceItems, row.midiItems);
    EXPECT_EQ(wantItems, row.played);
    EXPECT_EQ(wantNotes, row.notes);

    ASSERT_EQ(got.midiItems.size(), want.midiItems.size()) << "track count";
    // Times come back through ticks of 960 to the beat: a note's start is rounded to the nearest
    // tick from the item's start, and its length to the difference of two rounded ticks.
    const double tick = 1.0 / 960;
    const double beatsPerSecond = want.bpm / 60;
    for (size_t t = 0; t < want.midiItems.size(); ++t) {
        const std::vector<Item> w = ByPosition(want.midiItems[t]);
        const std::vector<Item> g = ByPosition(got.midiItems[t]);
        ASSERT_EQ(g.size(), w.size()) << "track " << t << ": MIDI items";
        for (size_t i = 0; i < w.size(); ++i) {
            const std::string who =
                "track " + std::to_string(t) + ", item at " + std::to_string(w[i].position) + " s";
            EXPECT_NEAR(g[i].position, w[i].position, 1e-6) << who << ": position";
            EXPECT_NEAR(g[i].length, w[i].length, 1e-6) << who << ": length";
            std::vector<Note> wn = w[i].notes;
            std::vector<Note> gn = g[i].notes;
            // The item's notes in time order; notes at one tick (chords) by channel and key.
            const auto order = [tick](const Note& a, const Note& b) {
                const long long ta = std::llround(a.beat / tick);
                const long long tb = std::llround(b.beat / tick);
                return std::tie(ta, a.channel, a.key) < std::tie(tb, b.channel, b.key);
            };
            std::stable_sort(wn.begin(), wn.end(), order);
            std::stable_sort(gn.begin(), gn.end(), order);
            ASSERT_EQ(gn.size(), wn.size()) << who << ": notes";
            for (size_t n = 0; n < wn.size(); ++n) {
                const std::string note =
                    who + ", note " + std::to_string(n) + " at beat " + std::to_string(wn[n].beat);
                EXPECT_NEAR(gn[n].beat, wn[n].beat, tick / 2 + 1e-6 * beatsPerSecond) << note;
                EXPECT_NEAR(gn[n].length, wn[n].length, tick + 1e-6 * beatsPerSecond) << note;
                EXPECT_EQ(gn[n].channel, wn[n].channel) << note;
                EXPECT_EQ(gn[n].key, wn[n].key) << note;
                EXPECT_EQ(gn[n].velocity, wn[n].velocity) << note;
                EXPECT_EQ(gn[n].release, wn[n].release) << note;
            }
        }
    }
}

TEST_P(CorpusItemsRoundTrip, AudioItemsComeBackWithTheirMedia) {
    const RoundTripRow& row = GetParam();
    const std::vector<std::vector<AudioItem>> want = ReadAudioItems(text);
    const std::vector<std::vector<AudioItem>> got = ReadAudioItems(back);
    ASSERT_EQ(got.size(), want.size()) << "track count";
    int audioItems = 0;
    int embedded = 0;
    for (size_t t = 0; t < want.size(); ++t) {
        // None of these items plays past the end of its media, so none is written as a loop,
        // which the import would play back as one item per pass.
        const std::vector<AudioItem> w = ByPosition(want[t]);
        const std::vector<AudioItem> g = ByPosition(got[t]);
        audioItems += static_cast<int>(w.size());
        ASSERT_EQ(g.size(), w.size()) << "track " << t << ": audio items";
        for (size_t i = 0; i < w.size(); ++i) {
            const std::string who =
                "track " + std::to_string(t) + ", item at " + std::to_string(w[i].position) + " s";
            EXPECT_NEAR(g[i].position, w[i].position, 1e-6) << who << ": position";
            EXPECT_NEAR(g[i].length, w[i].length, 1e-6) << who << ": length";
            EXPECT_NEAR(g[i].offset, w[i].offset, 1e-6) << who << ": source offset";
            EXPECT_NEAR(g[i].rate, w[i].rate, 1e-9 * w[i].rate) << who << ": play rate";
            // The file keeps its name. A found file comes back from the archive into the import's
            // media folder with the bytes it had; one not found keeps its path, resolved against
            // the project's folder when it was relative.
            std::string path = w[i].file;
            std::replace(path.begin(), path.end(), '\\', '/');
            if (!dawp::IsAbsolutePath(path)) path = dir / ("project/" + path);
            if (exporttest::Exists(path)) {
                ++embedded;
                EXPECT_EQ(g[i].file, dir / ("media/audio/" + dawp::FileName(path))) << who;
                EXPECT_TRUE(exporttest::ReadText(g[i].file) == kick) << who << ": " << g[i].file;
            } else {
                EXPECT_EQ(g[i].file, dawp::NativeSeparators(path)) << who;
            }
        }
    }
    EXPECT_EQ(audioItems, row.audioItems);
    EXPECT_EQ(embedded, row.embedded);
}

// A looping audio item whose start offset lies past the end of its media (REAPER repeats the
// source, so the offset counts within it) comes back. The import plays a looped clip pass by
// pass and makes an item of each: together they cover the item's span, the first from the
// offset within the source, every further one from the source's start.
TEST(CorpusItemsRoundTrip, LoopedAudioWithAnOffsetPastItsMedia) {
    exporttest::TempDir dir;
    const std::string kick = exporttest::ReadText(exporttest::CorpusPath("rpp/rppp_909-kick.wav"));
    const double source = 4489.0 / 44100;  // the kick's frames at its rate
    ASSERT_TRUE(dawp::CreateDirectories(dir / "project/media"));
    ASSERT_TRUE(exporttest::WriteText(dir / "project/media/909-kick.wav", kick));
    const std::string text =
        "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n  TEMPO 120 4 4\n  <TRACK\n    <ITEM\n"
        "      POSITION 1\n      LENGTH 0.25\n      LOOP 1\n      SOFFS 0.15\n"
        "      <SOURCE WAVE\n        FILE \"media/909-kick.wav\"\n      >\n    >\n  >\n>\n";
    dawp::ExportOptions options;
    options.mediaDirs = {dir / "project"};
    const std::string back = exporttest::RoundTrip(text, options, dir.path());
    const std::vector<std::vector<AudioItem>> got = ReadAudioItems(back);
    ASSERT_EQ(got.size(), 1u);
    const double first = source - (0.15 - source);
    const std::vector<AudioItem> want = {
        {1, first, 0.15 - source, 1, ""},
        {1 + first, source, 0, 1, ""},
        {1 + first + source, 0.25 - first - source, 0, 1, ""},
    };
    ASSERT_EQ(got[0].size(), want.size()) << back;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[0][i].position, want[i].position, 1e-9);
        EXPECT_NEAR(got[0][i].length, want[i].length, 1e-9);
        EXPECT_NEAR(got[0][i].offset, want[i].offset, 1e-9);
        EXPECT_EQ(got[0][i].file, dir / "media/audio/909-kick.wav");
    }
}

const RoundTripRow kRows[] = {
    // Four notes, one of them selected (an e line).
    {"rppp_midi-item.RPP", 1, 1, 4, 0, 0},
    // Looped items, items with start offsets, and items whose start offset is a whole loop of
    // their source (4 beats into a looping 4-beat pattern, left so by REAPER's glue).
    {"griffin_with-external-files.rpp", 40, 40, 1281, 48, 0},
    // Two items play no note: one has an empty source, the other plays the last half beat of a
    // source whose only note starts at its beginning.
    {"exvertus_test_track.rpp", 44, 42, 114, 57, 0},
    // Two items whose data sit in the MIDI pool.
    {"kubawolanin_test-file.rpp", 2, 2, 10, 0, 0},
    {"rppp_audio-file-x4.RPP", 0, 0, 0, 4, 4},
    {"rppp_audio-file-with-take-fx.RPP", 0, 0, 0, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusItemsRoundTrip, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<RoundTripRow>& param) {
                             return exporttest::TestName(param.param.file);
                         });

}  // namespace
