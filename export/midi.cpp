// MIDI items as clips: the source's event lines (its own or its pool's) read into timed events,
// the clip's timing in beats, and the events as Note elements and Points lanes.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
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
    // The data: the source's own, or its pool's.
    const RppNode* block = &source;
    if (block->Child("HASDATA") == nullptr) {
        if (const RppNode* pooled = block->Child("POOLEDEVTS")) {
            const auto found = pools.find(pooled->Token(1));
            if (found != pools.end()) block = found->second;
        }
    }
    const RppNode* hasData = block->Child("HASDATA");
    if (hasData == nullptr) {
        Warn(kNoData);
        clip.parent().remove_child(clip);
        return;
    }
    int ppq = hasData->Int(2, 960);
    if (ppq <= 0) ppq = 960;
    if (const RppNode* ignoreTempo = block->Child("IGNTEMPO")) {
        if (ignoreTempo->Int(1, 0) != 0) Warn(kIgnoresTempo);
    }

    // A pool's events are read once, however many items play them.
    MidiData own;
    const MidiData* data = &own;
    if (block->Child("POOLEDEVTS") != nullptr) {
        auto slot = pooledMidi.try_emplace(block);
        if (slot.second) slot.first->second = ReadMidiData(*block);
        data = &slot.first->second;
    } else {
        own = ReadMidiData(*block);
    }
    if (!data->inRange) {
        Warn(kOutOfRange);
        clip.parent().remove_child(clip);
        return;
    }
    Warn(kSysex, data->sysexEvents);
    Warn(kMuted, data->mutedEvents);

    if (std::fabs(take.playRate - 1) > 1e-6) Warn(kPlayRate);
    double playStart =
        take.startOffset != 0
            ? tempoMap.ToBeats(item.position) - tempoMap.ToBeats(item.position - take.startOffset)
            : 0;
    const double sourceBeats = static_cast<double>(data->length) / ppq;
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

    ExportMidi(clip, data->events, ppq);
    ++report->clips;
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

    pugi::xml_node container = clip;
    if ((notes.empty() ? 0 : 1) + lanes.size() >= 2) {
        container = clip.append_child("Lanes");
        AppendId(container);
    }
    if (!notes.empty() || lanes.empty()) {
        pugi::xml_node notesElement = container.append_child("Notes");
        AppendId(notesElement);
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
        AppendId(points);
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
