// The track blocks of the project text: each track's settings, its folder
// state, its receives, its envelopes, its FX chain and its items.

#include <string>

#include "core/number_text.h"
#include "import/converter.h"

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
  sink.Line("<TRACK");
  sink.Line("NAME " + RppQuote(track.name));
  if (track.color != 0) sink.Line("PEAKCOL " + std::to_string(track.color));
  sink.Line("VOLPAN " + FormatDouble(track.volume) + " " + FormatDouble(track.pan) +
            " -1 -1 1");
  sink.Line(std::string("MUTESOLO ") + (track.mute ? "1" : "0") + " " +
            (track.solo ? "2" : "0") + " 0");
  sink.Line(FolderLine(depthStep));
  sink.Line("NCHAN " + std::to_string(track.channels));
  sink.Line(std::string("MAINSEND ") + Flag(track.mainSend) + " 0");

  for (const Receive& receive : track.receives) {
    // Source, mode, volume, pan and mute; the rest is constant: mono sum and
    // phase off, first channel pair to first channel pair, the default pan
    // law, the track's automation mode and no name.
    sink.Line("AUXRECV " + std::to_string(receive.source) + " " +
              std::to_string(receive.mode) + " " + FormatDouble(receive.volume) + " " +
              FormatDouble(receive.pan) + " " + Flag(receive.mute) +
              " 0 0 0 0 -1:U 0 -1 ''");
    EmitEnvelope(sink, "AUXVOLENV", receive.volumeEnvelope, 0);
    EmitEnvelope(sink, "AUXPANENV", receive.panEnvelope, 0);
  }

  EmitEnvelope(sink, "VOLENV2", track.volumeEnvelope, 0);
  EmitEnvelope(sink, "PANENV2", track.panEnvelope, 0);
  // Mute is on or off: its points hold their value until the next one.
  EmitEnvelope(sink, "MUTEENV", track.muteEnvelope, 1);
  EmitFx(sink, "FXCHAIN", track);

  for (const Item& item : track.items) EmitItem(sink, item);
  sink.Line(">");
}

void Converter::EmitItem(RppSink& sink, const Item& item) const {
  sink.Line("<ITEM");
  sink.Line("POSITION " + FormatDouble(item.position));
  sink.Line("LENGTH " + FormatDouble(item.length));
  sink.Line("LOOP 0");
  sink.Line(std::string("MUTE ") + Flag(item.muted) + " 0");
  // Shape and length; the other fields keep the host's defaults, with the
  // shape repeated in the fourth.
  sink.Line("FADEIN " + std::to_string(item.fadeInShape) + " " + FormatDouble(item.fadeIn) +
            " 0 " + std::to_string(item.fadeInShape) + " 0 0 0");
  sink.Line("FADEOUT " + std::to_string(item.fadeOutShape) + " " +
            FormatDouble(item.fadeOut) + " 0 " + std::to_string(item.fadeOutShape) +
            " 0 0 0");
  // A gain that is not a number compares unequal to 1 as well and is written
  // (as 0, the only number FormatDouble gives it).
  if (!(item.gain == 1)) sink.Line("VOLPAN " + FormatDouble(item.gain) + " 0 1 -1");
  if (!item.name.empty()) sink.Line("NAME " + RppQuote(item.name));

  if (item.sourceType == "MIDI") {
    // The MIDI source carries its own events; offset, rate, channel mode and
    // take envelope belong to media sources only.
    sink.Line("<SOURCE MIDI");
    for (const std::string& line : item.midiLines) sink.Line(line);
    sink.Line(">");
  } else {
    sink.Line("SOFFS " + FormatDouble(item.sourceOffset));
    // Rate and preserve pitch; the rest is the host's default (no pitch
    // shift, the project's pitch mode).
    sink.Line("PLAYRATE " + FormatDouble(item.playRate) + " " + Flag(item.preservePitch) +
              " 0 -1 0 0.0025");
    if (item.channelMode != 0) sink.Line("CHANMODE " + std::to_string(item.channelMode));
    sink.Line("<SOURCE " + item.sourceType);
    sink.Line("FILE " + RppQuote(item.file));
    sink.Line(">");
    // The take volume envelope, times from the item start.
    EmitEnvelopePoints(sink, "VOLENV", item.gainEnvelope, 0);
  }
  sink.Line(">");
}

}  // namespace dawp
