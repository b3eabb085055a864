// MIDI items as clips: the source's event lines (its own or its pool's) read into timed events,
// the clip's timing in beats, and the events as Note elements and Points lanes.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/number_text.h"
#include "core/rpp.h"
#include "export/exporter.h"

namespace dawp {

namespace {

const char kNoData[] = "A MIDI item without readable data was skipped";
const char kOutOfRange[] = "A MIDI item with event positions out of range was skipped";
const char kIgnoresTempo[] = "MIDI items that ignore the project tempo were exported following it";
const char kSysex[] = "MIDI SysEx and text events were not exported";
const char kMuted[] = "Muted MIDI events were not exported";
const char kPlayRate[] = "Playback rate of MIDI items was not exported";
const char kFades[] = "Fades on MIDI items were not exported";

// An event line or block: "E", "e", "X", "x", optionally with "m" for muted ("Em", "em", ...).
bool IsEventKey(std::string_view key) {
    if (key.empty()) return false;
    const char first = key[0];
    if (first != 'E' && first != 'e' && first != 'X' && first != 'x') return false;
    for (char c : key) {
        if (c != 'E' && c != 'e' && c != 'X' && c != 'x' && c != 'm') return false;
    }
    return true;
}

uint8_t HexByte(std::string_view token) {
    return static_cast<uint8_t>(std::strtoul(TokenCString(token).c_str(), nullptr, 16) & 0xFF);
}

// Reads the event lines of a source block. Each line's tick is a delta from the one before, so
// the running tick is a sum over the whole source: a delta that does not fit in 64 bits, or a sum
// that would leave that range, makes the whole source unusable (inRange false).
MidiData ReadMidiData(const RppNode& block) {
    MidiData data;
    int64_t tick = 0;
    for (const RppNode& child : block.children) {
        const std::string_view key = child.Token(0);
        if (!IsEventKey(key)) continue;
        errno = 0;
        const long long delta = std::strtoll(TokenCString(child.Token(1)).c_str(), nullptr, 10);
        if (errno == ERANGE || (delta > 0 && tick > INT64_MAX - delta) ||
            (delta < 0 && tick < INT64_MIN - delta)) {
            data.inRange = false;
            return data;
        }
        tick += delta;
        if (key[0] == 'X' || key[0] == 'x') {
            ++data.sysexEvents;
        } else if (key.find('m') != std::string::npos) {
            ++data.mutedEvents;
        } else {
            MidiEvent event;
            event.tick = tick;
            event.status = HexByte(child.Token(2));
            event.data1 = HexByte(child.Token(3));
            event.data2 = HexByte(child.Token(4));
            data.events.push_back(event);
        }
    }
    data.length = tick;
    // REAPER ends a source with "all notes off" on channel 1 at its very end; that is no content.
    if (!data.events.empty()) {
        const MidiEvent& last = data.events.back();
        if (last.status == 0xB0 && last.data1 == 0x7B && last.tick == tick) data.events.pop_back();
    }
    return data;
}

// The MIDI settings and events of a source block that holds data (a HASDATA line).
void ReadMidiSource(const RppNode& block, PooledMidi& source) {
    source.ppq = block.Child("HASDATA")->Int(2, 960);
    if (source.ppq <= 0) source.ppq = 960;
    const RppNode* ignoreTempo = block.Child("IGNTEMPO");
    source.ignoresTempo = ignoreTempo != nullptr && ignoreTempo->Int(1, 0) != 0;
    source.data = ReadMidiData(block);
}

bool IsLanes(pugi::xml_node node) { return std::strcmp(node.name(), "Lanes") == 0; }

size_t CountChildren(pugi::xml_node node) {
    size_t count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) ++count;
    return count;
}

// The level of `node` in its document, the top element being 0.
size_t DepthOf(pugi::xml_node node) {
    size_t depth = 0;
    for (pugi::xml_node up = node.parent(); up && up.type() != pugi::node_document;
         up = up.parent()) {
        ++depth;
    }
    return depth;
}

class ByteCounter : public pugi::xml_writer {
public:
    void write(const void*, size_t size) override { bytes += size; }
    uint64_t bytes = 0;
};

// The bytes of the text of the children of `holder` when they stand at `depth` in project.xml:
// pugixml's lines for them, as the document's text holds them (clips stay far within the depth
// up to which the text keeps two blanks per level).
uint64_t TextBytes(pugi::xml_node holder, size_t depth) {
    ByteCounter counter;
    for (pugi::xml_node part : holder.children()) {
        part.print(counter, "  ", pugi::format_indent, pugi::encoding_utf8,
                   static_cast<unsigned int>(depth));
    }
    return counter.bytes;
}

// The length of the id text "id" + n.
uint64_t IdLength(uint64_t n) {
    uint64_t length = 3;
    while (n >= 10) {
        n /= 10;
        ++length;
    }
    return length;
}

// Sets the node's (empty) "id" attribute to "id" + n.
void SetId(pugi::xml_node node, int n) {
    char text[2 + std::numeric_limits<int>::digits10 + 2] = {'i', 'd'};
    const std::to_chars_result end = std::to_chars(text + 2, text + sizeof text, n);
    node.attribute("id").set_value(text, static_cast<size_t>(end.ptr - text));
}

struct CcKey {
    int kind;     // 0xA0 poly pressure, 0xB0 controller, 0xC0 program, 0xD0 channel pressure, 0xE0
                  // bend
    int channel;  // 0..15
    int number;   // key for 0xA0, controller for 0xB0, else 0
    bool operator<(const CcKey& o) const {
        if (kind != o.kind) return kind < o.kind;
        if (channel != o.channel) return channel < o.channel;
        return number < o.number;
    }
};

const char* ExpressionName(int kind) {
    switch (kind) {
        case 0xA0:
            return "polyPressure";
        case 0xB0:
            return "channelController";
        case 0xC0:
            return "programChange";
        case 0xD0:
            return "channelPressure";
        default:
            return "pitchBend";
    }
}

}  // namespace

void Exporter::ExportMidiClip(pugi::xml_node clip, const RppNode& source, const ItemSettings& item,
                              const Take& take) {
    // The data: the source's own, or its pool's. A source holding both data and a pool
    // identifier is a pool's data block, which the pool's other items may play as well.
    const RppNode* block = &source;
    bool pooled = false;
    if (source.Child("HASDATA") == nullptr) {
        if (const RppNode* pooledLine = source.Child("POOLEDEVTS")) {
            const auto found = pools.find(pooledLine->Token(1));
            if (found != pools.end()) {
                block = found->second;  // holds HASDATA, as every block in `pools` does
                pooled = true;
            }
        }
        if (!pooled) {
            Warn(kNoData);
            clip.parent().remove_child(clip);
            return;
        }
    } else {
        pooled = source.Child("POOLEDEVTS") != nullptr;
    }

    // A pool's block is read once, however many items play it: its lines are looked at only
    // then, so that a pool of many lines costs its items nothing per line.
    PooledMidi own;
    PooledMidi* midi = &own;
    if (pooled) {
        midi = &PooledSource(*block);
    } else {
        ReadMidiSource(*block, own);
    }
    if (midi->ignoresTempo) Warn(kIgnoresTempo);
    const MidiData& data = midi->data;
    if (!data.inRange) {
        Warn(kOutOfRange);
        clip.parent().remove_child(clip);
        return;
    }
    Warn(kSysex, data.sysexEvents);
    Warn(kMuted, data.mutedEvents);

    const int ppq = midi->ppq;
    if (std::fabs(take.playRate - 1) > 1e-6) Warn(kPlayRate);
    double playStart =
        take.startOffset != 0
            ? tempoMap.ToBeats(item.position) - tempoMap.ToBeats(item.position - take.startOffset)
            : 0;
    const double sourceBeats = static_cast<double>(data.length) / ppq;
    // A looping item repeats its source, so an offset by whole source lengths (which REAPER keeps
    // after a split or a glue) or before the source's start plays the same as one within the
    // source. A play start at or past the loop's end would not loop at all in the clip.
    if (item.loop && sourceBeats > 1e-9) {
        playStart -= std::floor(playStart / sourceBeats) * sourceBeats;
        if (playStart > sourceBeats - 1e-9) playStart = 0;
    }
    clip.append_attribute("contentTimeUnit") = "beats";
    if (std::fabs(playStart) > 1e-9) {
        AppendNumberAttribute(clip, "playStart", playStart);
    }
    const double clipBeats =
        tempoMap.ToBeats(item.position + item.length) - tempoMap.ToBeats(item.position);
    if (item.loop && sourceBeats > 1e-9 && clipBeats + playStart > 1.0 / ppq + sourceBeats) {
        clip.append_attribute("loopStart") = "0";
        AppendNumberAttribute(clip, "loopEnd", sourceBeats);
    }
    if (item.muted) clip.append_attribute("enable") = "false";
    if (item.fadeIn > 1e-9 || item.fadeOut > 1e-9) Warn(kFades);

    if (pooled) {
        // Every item of a pool carries the pool's notes in full, as readers expect; the copies
        // are what can take project.xml past its limit, so they are counted as they are made.
        if (!AppendPooledContent(clip, *midi)) {
            clip.parent().remove_child(clip);
            return;
        }
    } else {
        ExportMidi(clip, data.events, ppq);
    }
    ++report->clips;
}

PooledMidi& Exporter::PooledSource(const RppNode& block) {
    auto slot = pooledMidi.try_emplace(&block);
    if (slot.second) ReadMidiSource(block, slot.first->second);
    return slot.first->second;
}

bool Exporter::AppendPooledContent(pugi::xml_node clip, PooledMidi& pool) {
    if (!pool.content) {
        // Converted once, into a Clip of its own outside the project document, its elements
        // without id numbers; the events are not needed after that.
        pool.content = pooledContent.append_child("Clip");
        convertingPool = true;
        ExportMidi(pool.content, pool.data.events, pool.ppq);
        convertingPool = false;
        std::vector<MidiEvent>().swap(pool.data.events);
        for (pugi::xml_node part : pool.content.children()) {
            ++pool.ids;
            if (IsLanes(part)) pool.ids += CountChildren(part);
        }
    }

    // What the copy adds to the text: its lines at the clip's depth, with their ids. Every clip
    // sits at the same depth, so this is measured once per pool.
    const size_t depth = DepthOf(clip) + 1;
    if (!pool.measured || pool.depth != depth) {
        pool.textBytes = TextBytes(pool.content, depth);
        pool.depth = depth;
        pool.measured = true;
    }
    uint64_t bytes = pool.textBytes;
    for (size_t i = 1; i <= pool.ids; ++i) bytes += IdLength(static_cast<uint64_t>(lastId) + i);
    if (bytes > output.projectXmlLimit - std::min(countedBytes, output.projectXmlLimit)) {
        output.error = ProjectTooLargeError(output.projectXmlLimit, true);
        return false;
    }
    countedBytes += bytes;

    // The ids in the order ExportMidi draws them: the Lanes container, then its Notes and Points
    // in order; or the one Notes or Points element that stands for itself.
    for (pugi::xml_node part : pool.content.children()) {
        pugi::xml_node copy = clip.append_copy(part);
        SetId(copy, ++lastId);
        if (IsLanes(copy)) {
            for (pugi::xml_node child : copy.children()) SetId(child, ++lastId);
        }
    }
    return true;
}

void Exporter::ExportMidi(pugi::xml_node clip, const std::vector<MidiEvent>& events, int ppq) {
    struct Note {
        int64_t start;
        int64_t end;  // -1 while open
        int channel;
        int key;
        int velocity;
        int releaseVelocity;
    };
    std::vector<Note> notes;
    // channel * 128 + key -> indices of that key's open notes, oldest first.
    std::map<int, std::deque<size_t>> open;
    std::map<CcKey, std::vector<std::pair<long long, double>>> lanes;
    int64_t lastTick = 0;

    for (const MidiEvent& e : events) {
        if (e.tick > lastTick) lastTick = e.tick;
        const int kind = e.status & 0xF0;
        const int channel = e.status & 0x0F;
        const int d1 = e.data1 & 0x7F;
        const int d2 = e.data2 & 0x7F;
        if (kind == 0x90 && e.data2 != 0) {
            open[channel * 128 + d1].push_back(notes.size());
            notes.push_back(Note{e.tick, -1, channel, d1, d2, 64});
        } else if (kind == 0x80 || kind == 0x90) {
            const auto found = open.find(channel * 128 + d1);
            if (found == open.end() || found->second.empty()) continue;
            Note& note = notes[found->second.front()];
            found->second.pop_front();
            note.end = e.tick;
            if (kind == 0x80) note.releaseVelocity = d2;
        } else if (kind == 0xA0 || kind == 0xB0) {
            lanes[CcKey{kind, channel, d1}].emplace_back(e.tick, d2 / 127.0);
        } else if (kind == 0xC0 || kind == 0xD0) {
            lanes[CcKey{kind, channel, 0}].emplace_back(e.tick, d1 / 127.0);
        } else if (kind == 0xE0) {
            lanes[CcKey{kind, channel, 0}].emplace_back(e.tick, (d2 * 128 + d1) / 16383.0);
        }
    }

    // A pool's content is converted once with empty ids; each copy of it gets its own.
    const auto appendId = [this](pugi::xml_node node) {
        if (convertingPool) {
            node.append_attribute("id");
        } else {
            AppendId(node);
        }
    };
    pugi::xml_node container = clip;
    if ((notes.empty() ? 0 : 1) + lanes.size() >= 2) {
        container = clip.append_child("Lanes");
        appendId(container);
    }
    if (!notes.empty() || lanes.empty()) {
        pugi::xml_node notesElement = container.append_child("Notes");
        appendId(notesElement);
        for (const Note& note : notes) {
            const int64_t end = note.end < 0 ? lastTick : note.end;
            // In doubles: the ticks of a hostile file can lie further apart than an int64 holds.
            const double length =
                end > note.start ? static_cast<double>(end) - static_cast<double>(note.start) : 0.0;
            pugi::xml_node n = notesElement.append_child("Note");
            AppendNumberAttribute(n, "time", static_cast<double>(note.start) / ppq);
            AppendNumberAttribute(n, "duration", length / ppq);
            n.append_attribute("channel") = note.channel;
            n.append_attribute("key") = note.key;
            AppendNumberAttribute(n, "vel", note.velocity / 127.0);
            AppendNumberAttribute(n, "rel", note.releaseVelocity / 127.0);
        }
    }
    for (const auto& lane : lanes) {
        const CcKey& key = lane.first;
        pugi::xml_node points = container.append_child("Points");
        appendId(points);
        points.append_attribute("unit") = "normalized";
        pugi::xml_node target = points.append_child("Target");
        target.append_attribute("expression") = ExpressionName(key.kind);
        target.append_attribute("channel") = key.channel;
        if (key.kind == 0xB0) target.append_attribute("controller") = key.number;
        if (key.kind == 0xA0) target.append_attribute("key") = key.number;
        for (const auto& point : lane.second) {
            pugi::xml_node p = points.append_child("RealPoint");
            AppendNumberAttribute(p, "time", static_cast<double>(point.first) / ppq);
            AppendNumberAttribute(p, "value", point.second);
            p.append_attribute("interpolation") = "hold";
        }
    }
}

}  // namespace dawp
