// The track blocks of the project text: each track's settings, its folder
// state, its receives, its envelopes, its FX chain and its items.

#include <string>

#include "core/number_text.h"
#include "import/converter.h"
#include "import/project_line.h"

namespace dawp {

namespace {

const char* Flag(bool value) { return value ? "1" : "0"; }

// The folder marker of a track whose next track is `step` levels deeper
// (negative: shallower). The host keeps no depth per track: a folder is
// opened by its parent ("1 1") and closed by its last child, which names how
// many levels end with it ("2 -N"). Opening more than one level at once
// cannot be said, so any deeper step opens one.
std::string FolderLine(long long step) {
    if (step > 0) return "ISBUS 1 1";
    if (step == 0) return "ISBUS 0 0";
    return "ISBUS 2 " + std::to_string(step);
}

}  // namespace

void Converter::EmitTracks(RppSink& sink) const {
    for (size_t i = 0; i < tracks.size(); ++i) {
        // After the last track the depth counts as 0, so it closes every folder
        // still open. Depths are widened so no difference can overflow.
        const long long next = i + 1 < tracks.size() ? tracks[i + 1].depth : 0;
        EmitTrack(sink, tracks[i], next - tracks[i].depth);
    }
}

void Converter::EmitTrack(RppSink& sink, const Track& track, long long depthStep) const {
    ProjectLine line(sink);
    line.Put("<TRACK");
    line << "NAME " << RppQuote(track.name);
    line.End();
    if (track.color != 0) {
        line << "PEAKCOL " << track.color;
        line.End();
    }
    line << "VOLPAN " << track.volume << " " << track.pan << " -1 -1 1";
    line.End();
    line << "MUTESOLO " << (track.mute ? "1" : "0") << " " << (track.solo ? "2" : "0") << " 0";
    line.End();
    line.Put(FolderLine(depthStep));
    line << "NCHAN " << track.channels;
    line.End();
    line << "MAINSEND " << Flag(track.mainSend) << " 0";
    line.End();

    for (const Receive& receive : track.receives) {
        // Source, mode, volume, pan and mute; the rest is constant: mono sum and
        // phase off, first channel pair to first channel pair, the default pan
        // law, the track's automation mode and no name.
        line << "AUXRECV " << receive.source << " " << receive.mode << " " << receive.volume << " "
             << receive.pan << " " << Flag(receive.mute) << " 0 0 0 0 -1:U 0 -1 ''";
        line.End();
        EmitEnvelope(sink, "AUXVOLENV", receive.volumeEnvelope, 0);
        EmitEnvelope(sink, "AUXPANENV", receive.panEnvelope, 0);
    }

    EmitEnvelope(sink, "VOLENV2", track.volumeEnvelope, 0);
    EmitEnvelope(sink, "PANENV2", track.panEnvelope, 0);
    // Mute is on or off: its points hold their value until the next one.
    EmitEnvelope(sink, "MUTEENV", track.muteEnvelope, 1);
    EmitFx(sink, "FXCHAIN", track);

    for (const Item& item : track.items) EmitItem(sink, item);
    line.Put(">");
}

void Converter::EmitItem(RppSink& sink, const Item& item) const {
    ProjectLine line(sink);
    line.Put("<ITEM");
    line << "POSITION " << item.position;
    line.End();
    line << "LENGTH " << item.length;
    line.End();
    line.Put("LOOP 0");
    line << "MUTE " << Flag(item.muted) << " 0";
    line.End();
    // Shape and length; the other fields keep the host's defaults, with the
    // shape repeated in the fourth.
    line << "FADEIN " << item.fadeInShape << " " << item.fadeIn << " 0 " << item.fadeInShape
         << " 0 0 0";
    line.End();
    line << "FADEOUT " << item.fadeOutShape << " " << item.fadeOut << " 0 " << item.fadeOutShape
         << " 0 0 0";
    line.End();
    // A gain that is not a number compares unequal to 1 as well and is written
    // (as 0, the only number FormatDouble gives it).
    if (!(item.gain == 1)) {
        line << "VOLPAN " << item.gain << " 0 1 -1";
        line.End();
    }
    if (!item.name.empty()) {
        line << "NAME " << RppQuote(item.name);
        line.End();
    }

    if (item.sourceType == "MIDI") {
        // The MIDI source carries its own events; offset, rate, channel mode and
        // take envelope belong to media sources only.
        line.Put("<SOURCE MIDI");
        char text[MidiLines::kLineMax];
        for (size_t i = 0; i < item.midiLines.size(); ++i)
            line.Put(std::string_view(text, item.midiLines.LineTo(i, text)));
        line.Put(">");
    } else {
        line << "SOFFS " << item.sourceOffset;
        line.End();
        // Rate and preserve pitch; the rest is the host's default (no pitch
        // shift, the project's pitch mode).
        line << "PLAYRATE " << item.playRate << " " << Flag(item.preservePitch) << " 0 -1 0 0.0025";
        line.End();
        if (item.channelMode != 0) {
            line << "CHANMODE " << item.channelMode;
            line.End();
        }
        line << "<SOURCE " << item.sourceType;
        line.End();
        line << "FILE " << RppQuote(item.file);
        line.End();
        line.Put(">");
        // The take volume envelope, times from the item start.
        EmitEnvelopePoints(sink, "VOLENV", item.gainEnvelope, 0);
    }
    line.Put(">");
}

}  // namespace dawp
