// The project text: the project block with its header, notes, time base,
// tempo, render metadata, master, tempo envelope and markers. The tracks are
// written by emit_tracks.cpp, the FX chains and envelopes by emit_fx.cpp.
//
// Every line goes to the sink as soon as it is built; only the render tags
// and the tempo points are gathered first, because whether their block is
// written at all depends on every one of them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "import/converter.h"
#include "import/project_line.h"

namespace dawp {

namespace {

// DAWproject metadata elements and the render tags they become.
struct TagRow {
    const char* element;
    const char* tag;
};
const TagRow kTags[] = {
    {"Title", "ID3:TIT2"},     {"Artist", "ID3:TPE1"},  {"Album", "ID3:TALB"},
    {"Composer", "ID3:TCOM"},  {"Genre", "ID3:TCON"},   {"Year", "ID3:TYER"},
    {"Copyright", "ID3:TCOP"}, {"Comment", "ID3:COMM"}, {"OriginalArtist", "ID3:TOPE"},
};

// The text of the first element child named `name`: its first text or CDATA
// child, "" when there is none (also for a null metadata element).
std::string MetadataText(pugi::xml_node metadata, const char* name) {
    for (pugi::xml_node child = metadata.first_child(); child; child = child.next_sibling()) {
        if (IsElementNamed(child, name)) return child.text().get();
    }
    return std::string();
}

// Signature points closer than this (in beats) to a tempo point share it.
const double kSigMerge = 1e-6;

}  // namespace

int Converter::SignatureCode(int numerator, int denominator) {
    // Denominator in the high 16 bits, numerator in the low ones, taken as 32
    // bits: a numerator above 65535 runs into the denominator's bits, and a
    // denominator of 32768 or more makes the code negative.
    const uint32_t code =
        (static_cast<uint32_t>(denominator) << 16) | static_cast<uint32_t>(numerator);
    return static_cast<int32_t>(code);
}

std::vector<Converter::TempoPoint> Converter::TempoEnvelopePoints() const {
    // One point per tempo segment.
    std::vector<TempoPoint> points;
    points.reserve(tempoMap.segments.size() + sigPoints.size());
    for (const TempoMap::Segment& segment : tempoMap.segments) {
        points.push_back(TempoPoint{segment.beat, segment.bpm, segment.linear ? 0 : 1, 0});
    }
    const size_t segmentCount = points.size();

    // Each signature point goes to the first point in the list (segments, then
    // the points appended for earlier signatures, in that order) less than
    // kSigMerge beats away, or is appended as a point of its own.
    //
    // The list is never searched from the start. Segments are ascending by
    // beat (the tempo map keeps them so), and so are their distances d =
    // segment.beat - beat, since rounding a difference preserves the order of
    // the operands: the first close segment is the first with d > -kSigMerge,
    // when its d is also below kSigMerge. Segments come first in the list, so
    // such a segment wins over any appended point. Appended points are kept in
    // a map by beat with their list position; the close ones form one run of
    // that map, of which the earliest appended wins. Appended points lie at
    // least kSigMerge apart (a closer one would have merged), so the run holds
    // at most a few. Non-finite beats never count as close to anything (the
    // difference is infinite or not a number), so they are neither looked up
    // nor entered.
    std::map<double, size_t> appended;
    for (const SigPoint& sig : sigPoints) {
        const int code = SignatureCode(sig.numerator, sig.denominator);
        const double beat = sig.beat;
        size_t found = points.size();
        if (std::isfinite(beat)) {
            auto first = std::partition_point(
                points.begin(), points.begin() + static_cast<std::ptrdiff_t>(segmentCount),
                [beat](const TempoPoint& p) { return !(p.beat - beat > -kSigMerge); });
            if (first != points.begin() + static_cast<std::ptrdiff_t>(segmentCount) &&
                first->beat - beat < kSigMerge) {
                found = static_cast<size_t>(first - points.begin());
            } else if (!appended.empty()) {
                // The close keys are those with beat - kSigMerge < key < beat +
                // kSigMerge, tested as differences exactly as the list search does:
                // step back from the first key not below the beat while the key
                // before is still close, then forward while keys are not too far.
                auto it = appended.lower_bound(beat);
                while (it != appended.begin() && std::prev(it)->first - beat > -kSigMerge) --it;
                for (; it != appended.end() && it->first - beat < kSigMerge; ++it) {
                    if (it->second < found) found = it->second;
                }
            }
        }
        if (found < points.size()) {
            points[found].sig = code;
        } else {
            if (std::isfinite(beat)) appended.emplace(beat, points.size());
            points.push_back(TempoPoint{beat, tempoMap.BpmAtBeat(beat),
                                        tempoMap.IsLinearAtBeat(beat) ? 0 : 1, code});
        }
    }

    std::stable_sort(points.begin(), points.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.beat < b.beat; });
    return points;
}

void Converter::EmitTempo(RppSink& sink) const {
    const std::vector<TempoPoint> points = TempoEnvelopePoints();
    // A single point that sets no signature, or only the one the TEMPO line
    // already gives, says nothing the TEMPO line does not.
    if (points.size() == 1 &&
        (points[0].sig == 0 || points[0].sig == SignatureCode(sigNumerator, sigDenominator))) {
        return;
    }
    sink.Line("<TEMPOENVEX");
    sink.Line("ACT 1 -1");
    sink.Line("VIS 1 0 1");
    sink.Line("LANEHEIGHT 0 0");
    sink.Line("ARM 0");
    sink.Line("DEFSHAPE 1 -1 -1");
    ProjectLine line(sink);
    for (const TempoPoint& point : points) {
        line << "PT " << tempoMap.ToSeconds(point.beat) << " " << point.bpm << " " << point.shape;
        if (point.sig != 0) line << " " << point.sig;
        line.End();
    }
    sink.Line(">");
}

void Converter::Emit(RppSink& sink, pugi::xml_node metadata) {
    // The host reads this header from every project; both builds name the same
    // version and platform so their projects are identical.
    sink.Line("<REAPER_PROJECT 0.1 \"7.0/win64\" 0");

    // Project notes: one "|" line per line of the comment. A CR before the LF
    // belongs to the line break; a text ending in LF ends with an empty line.
    const std::string comment = MetadataText(metadata, "Comment");
    if (!comment.empty()) {
        sink.Line("<NOTES 0 2");
        size_t pos = 0;
        while (pos <= comment.size()) {
            size_t end = comment.find('\n', pos);
            if (end == std::string::npos) end = comment.size();
            size_t pieceEnd = end;
            if (pieceEnd > pos && comment[pieceEnd - 1] == '\r') --pieceEnd;
            sink.Line("|" + comment.substr(pos, pieceEnd - pos));
            pos = end + 1;
        }
        sink.Line(">");
    }

    // A NaN offset compares unequal too (FormatDouble writes it as 0).
    if (timeOffset != 0) {
        sink.Line("PROJOFFS " + FormatDouble(timeOffset) + " 0 0");
    }

    // Items and markers follow the beat grid when tempo changes (1) or stay at
    // their times (0), as the arrangement's time unit says.
    const char* lock = arrangementInBeats ? "1" : "0";
    sink.Line(std::string("TIMELOCKMODE ") + lock);
    sink.Line(std::string("TEMPOENVLOCKMODE ") + lock);
    sink.Line("TEMPO " + FormatDouble(tempoMap.segments.front().bpm) + " " +
              std::to_string(sigNumerator) + " " + std::to_string(sigDenominator));

    const std::string artist = MetadataText(metadata, "Artist");
    if (!artist.empty()) sink.Line("AUTHOR " + RppQuote(artist));

    std::vector<std::string> tagLines;
    for (const TagRow& row : kTags) {
        const std::string text = MetadataText(metadata, row.element);
        if (!text.empty()) tagLines.push_back(std::string("TAG ") + row.tag + " " + RppQuote(text));
    }
    if (!tagLines.empty()) {
        sink.Line("<RENDER_METADATA");
        for (const std::string& line : tagLines) sink.Line(line);
        sink.Line(">");
    }

    // The master is always written, whether or not the file had one.
    if (master.color != 0) sink.Line("MASTERPEAKCOL " + std::to_string(master.color));
    sink.Line("MASTERMUTESOLO " + std::to_string((master.mute ? 1 : 0) + (master.solo ? 2 : 0)));
    sink.Line("MASTER_NCH " + std::to_string(master.channels) + " 2");
    sink.Line("MASTER_VOLUME " + FormatDouble(master.volume) + " " + FormatDouble(master.pan) +
              " -1 -1 1");
    EmitFx(sink, "MASTERFXLIST", master);
    EmitEnvelope(sink, "MASTERVOLENV2", master.volumeEnvelope, 0);
    EmitEnvelope(sink, "MASTERPANENV2", master.panEnvelope, 0);

    EmitTempo(sink);

    // Markers and regions in time order, each numbered in its own sequence. A
    // region (end 0 or more) writes its start and then its end line; a marker
    // whose end is negative or not a number is a plain marker.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.time < b.time; });
    int markerNumber = 1;
    int regionNumber = 1;
    ProjectLine line(sink);
    for (const Marker& marker : markers) {
        const bool region = marker.end >= 0;
        const int number = region ? regionNumber++ : markerNumber++;
        line << "MARKER " << number << " " << marker.time << " " << RppQuote(marker.name) << " "
             << (region ? "1" : "0") << " " << marker.color;
        line.End();
        if (region) {
            line << "MARKER " << number << " " << marker.end << " \"\" 1";
            line.End();
        }
    }

    EmitTracks(sink);
    sink.Line(">");
}

}  // namespace dawp
