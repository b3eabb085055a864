#pragma once
// Projects that ask for work by repeating their content, and large ones that state all of theirs
// once. Shared by the tests of the bound on repetition and the import benchmark.
//
// Each project has a master ("m") and `tracks` note tracks "t0", "t1", ... whose channels "c<i>"
// hold a Volume "v<i>"; the arrangement's lanes are in beats at 120 BPM.

#include <cstdio>
#include <string>

namespace vbtest {

inline std::string RepetitionProject(int tracks, const std::string& lanes,
                                     const std::string& hidden = "") {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">"
        "<Application name=\"Generator\" version=\"1.0\"/>"
        "<Transport><Tempo unit=\"bpm\" value=\"120\"/></Transport><Structure>"
        "<Track id=\"tm\" name=\"Master\"><Channel id=\"m\" role=\"master\"/></Track>\n";
    for (int t = 0; t < tracks; ++t) {
        const std::string n = std::to_string(t);
        xml += "<Track contentType=\"notes\" id=\"t" + n + "\" name=\"T" + n +
               "\"><Channel id=\"c" + n + "\"><Volume id=\"v" + n +
               "\" value=\"1\" unit=\"linear\"/></Channel></Track>\n";
    }
    xml +=
        "</Structure><Arrangement><Lanes timeUnit=\"beats\">\n" + lanes + "</Lanes></Arrangement>";
    // Content outside the arrangement, reached only by reference.
    if (!hidden.empty()) xml += "<xHidden>" + hidden + "</xHidden>";
    return xml + "</Project>\n";
}

// One clip looping a beat `passes` times whose lanes hold `content`.
inline std::string LoopedLanesProject(const std::string& content, int passes) {
    return RepetitionProject(1, "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"" +
                                    std::to_string(passes) +
                                    "\" loopStart=\"0\" loopEnd=\"1\"><Lanes>" + content +
                                    "</Lanes></Clip></Clips></Lanes>\n");
}

// The loop over a volume lane of `points` points at half a beat. At 1,000 points and 100,000
// passes the file is 35 KB and asked for 10^8 points.
inline std::string LoopedPointsProject(int points, int passes) {
    std::string lane = "<Points><Target parameter=\"v0\"/>";
    for (int i = 0; i < points; ++i) lane += "<RealPoint time=\"0.5\" value=\"0.5\"/>";
    return LoopedLanesProject(lane + "</Points>", passes);
}

// The loop over `notes` notes a sixteenth apart: one clip, so one list of events and one item
// for every pass.
inline std::string LoopedNotesProject(int notes, int passes) {
    std::string list = "<Notes>";
    char note[96];
    for (int i = 0; i < notes; ++i) {
        std::snprintf(note, sizeof note, "<Note time=\"%g\" duration=\"0.05\" key=\"%d\"/>",
                      i * 1.0 / notes, 36 + i % 48);
        list += note;
    }
    return LoopedLanesProject(list + "</Notes>", passes);
}

// The loop over `markers` markers at half a beat (3.3 KB at 100 markers and 100,000 passes,
// which asked for 10^7 markers).
inline std::string LoopedMarkersProject(int markers, int passes) {
    std::string list = "<Markers>";
    for (int i = 0; i < markers; ++i) list += "<Marker time=\"0.5\" name=\"m\"/>";
    return LoopedLanesProject(list + "</Markers>", passes);
}

// `levels` lanes L1.. outside the arrangement, each of `fanout` clips referring to the next
// lanes, and after them a lanes with a volume lane of `points` points; the arrangement refers to
// L1 once. No loop: 12 levels of 3 clips and 10 points (2.9 KB) asked for 5.3 million points.
inline std::string ReferenceChainProject(int levels, int fanout, int points) {
    std::string hidden;
    for (int level = 1; level <= levels + 1; ++level) {
        hidden += "<Lanes id=\"L" + std::to_string(level) + "\">";
        if (level <= levels) {
            hidden += "<Clips>";
            for (int k = 0; k < fanout; ++k)
                hidden += "<Clip time=\"0\" duration=\"1\" reference=\"L" +
                          std::to_string(level + 1) + "\"/>";
            hidden += "</Clips>";
        } else {
            hidden += "<Points><Target parameter=\"v0\"/>";
            for (int i = 0; i < points; ++i) hidden += "<RealPoint time=\"0.5\" value=\"0.5\"/>";
            hidden += "</Points>";
        }
        hidden += "</Lanes>\n";
    }
    return RepetitionProject(
        1,
        "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"1\" reference=\"L1\"/></Clips>"
        "</Lanes>\n",
        hidden);
}

// Three loops inside each other around one clip of an external audio file: the outer loop plays
// `outer` passes of the middle one, which plays 100 passes of the inner one, which plays 160
// passes of the audio. At 100 outer passes (about 500 bytes) it asked for 1.6 million items.
inline std::string NestedLoopsAudioProject(int outer) {
    const std::string middle = std::to_string(100 * 160);
    return RepetitionProject(
        1,
        "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"" +
            std::to_string(static_cast<long long>(outer) * 100 * 160) +
            "\" loopStart=\"0\" loopEnd=\"" + middle + "\"><Clips><Clip time=\"0\" duration=\"" +
            middle +
            "\" loopStart=\"0\" loopEnd=\"160\"><Clips><Clip time=\"0\" duration=\"160\" "
            "loopStart=\"0\" loopEnd=\"1\"><Audio duration=\"1\"><File path=\"take.wav\" "
            "external=\"true\"/></Audio></Clip></Clips></Clip></Clips></Clip></Clips></Lanes>\n");
}

// A controller lane of two linear points `span` beats apart, in a clip as long.
inline std::string LoneRampProject(double span) {
    char lanes[512];
    std::snprintf(lanes, sizeof lanes,
                  "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"%.17g\"><Points>"
                  "<Target expression=\"channelController\" channel=\"0\" controller=\"1\"/>"
                  "<RealPoint time=\"0\" value=\"0\" interpolation=\"linear\"/>"
                  "<RealPoint time=\"%.17g\" value=\"1\" interpolation=\"linear\"/></Points>"
                  "</Clip></Clips></Lanes>\n",
                  span, span);
    return RepetitionProject(1, lanes);
}

// `xml` with a comment of `blanks` blanks after its declaration: bytes that produce nothing, which
// deflate packs about 1,000 to 1 (2 MiB of them fit in 2 KB of archive).
inline std::string WithBlankComment(const std::string& xml, size_t blanks) {
    const size_t at = xml.find("?>") + 2;
    return xml.substr(0, at) + "<!--" + std::string(blanks, ' ') + "-->" + xml.substr(at);
}

// `clips` clips on one track, each holding one note and looping a beat `passes` times. 20,000
// clips of 100,000 passes (an 8.7 KB archive) asked for 4 * 10^9 lines.
inline std::string OneNoteClipsProject(int clips, int passes) {
    std::string lanes = "<Lanes track=\"t0\"><Clips>\n";
    for (int k = 0; k < clips; ++k) {
        lanes += "<Clip time=\"" + std::to_string(static_cast<long long>(k) * passes) +
                 "\" duration=\"" + std::to_string(passes) +
                 "\" loopStart=\"0\" loopEnd=\"1\"><Notes><Note time=\"0\" duration=\"0.5\" "
                 "key=\"60\"/></Notes></Clip>\n";
    }
    return RepetitionProject(1, lanes + "</Clips></Lanes>\n");
}

// The loop of `passes` passes over one marker whose name is `nameBytes` bytes long. At 64 KiB
// and 16,000 passes (a 567-byte archive) it asked for a gigabyte of marker lines.
inline std::string LongMarkerNameProject(size_t nameBytes, int passes) {
    return LoopedLanesProject(
        "<Markers><Marker time=\"0.5\" name=\"" + std::string(nameBytes, 'm') + "\"/></Markers>",
        passes);
}

// A clip named with `nameBytes` bytes looping a beat `passes` times over a clip of one note: one
// item per pass, each carrying the name.
inline std::string LongClipNameProject(size_t nameBytes, int passes) {
    return RepetitionProject(
        1, "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"" + std::to_string(passes) +
               "\" loopStart=\"0\" loopEnd=\"1\" name=\"" + std::string(nameBytes, 'c') +
               "\"><Clips><Clip time=\"0\" duration=\"1\"><Notes><Note time=\"0\" "
               "duration=\"0.5\" key=\"60\"/></Notes></Clip></Clips></Clip></Clips></Lanes>\n");
}

// Two loops of 100,000 passes inside each other around a Lanes that holds `junk` empty <x/>
// children and nothing else, with a `track` id of `idBytes` bytes when that is not 0 (an id no
// track has). Each pass writes nothing and reads every child: at 100,000 children a 431-byte
// archive took 10.9 s, and a 128 KB id on the Lanes made 583 bytes take 62 s.
inline std::string JunkInNestedLoopsProject(int junk, size_t idBytes) {
    std::string inner = "<Lanes";
    if (idBytes) inner += " track=\"" + std::string(idBytes, 'i') + "\"";
    inner += ">";
    for (int i = 0; i < junk; ++i) inner += "<x/>";
    inner += "</Lanes>";
    return RepetitionProject(
        1,
        "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"1e10\" loopStart=\"0\" "
        "loopEnd=\"100000\"><Clips><Clip time=\"0\" duration=\"100000\" loopStart=\"0\" "
        "loopEnd=\"1\">" +
            inner + "</Clip></Clips></Clip></Clips></Lanes>\n");
}

// A clip looping a beat `passes` times over a clip whose gain envelope has `points` points and
// whose content is one external audio file: an item with the envelope per pass.
inline std::string GainEnvelopeLoopProject(int points, int passes) {
    std::string envelope = "<xGainEnvelope>";
    char point[96];
    for (int i = 0; i < points; ++i) {
        std::snprintf(point, sizeof point, "<Point time=\"%g\" value=\"%d\"/>", i * 1e-4, i % 2);
        envelope += point;
    }
    envelope += "</xGainEnvelope>";
    return RepetitionProject(
        1, "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"" + std::to_string(passes) +
               "\" loopStart=\"0\" loopEnd=\"1\"><Clips><Clip time=\"0\" duration=\"1\">" +
               envelope +
               "<Audio duration=\"1\"><File path=\"take.wav\" external=\"true\"/></Audio>"
               "</Clip></Clips></Clip></Clips></Lanes>\n");
}

// A live set: `tracks` MIDI tracks, each one clip looping a bar (4 beats) for `bars` bars; the
// bar holds 16 notes, a sixteenth apart, and 64 controller points that hold their values, all
// different from their neighbours. At 64 tracks and 1,800 bars (an hour at 120 BPM) it is a
// 7.5 KB archive that rightly writes some 11 million lines.
inline std::string LiveSetProject(int tracks, int bars) {
    std::string lanes;
    char text[128];
    for (int t = 0; t < tracks; ++t) {
        lanes += "<Lanes track=\"t" + std::to_string(t) + "\"><Clips><Clip time=\"0\" duration=\"" +
                 std::to_string(4 * bars) + "\" loopStart=\"0\" loopEnd=\"4\"><Lanes><Notes>\n";
        for (int i = 0; i < 16; ++i) {
            std::snprintf(text, sizeof text,
                          "<Note time=\"%g\" duration=\"0.2\" channel=\"0\" key=\"%d\" "
                          "vel=\"0.8\" rel=\"0.5\"/>\n",
                          i * 0.25, 36 + (i * 5 + t) % 48);
            lanes += text;
        }
        lanes +=
            "</Notes><Points><Target expression=\"channelController\" channel=\"0\" "
            "controller=\"1\"/>\n";
        for (int i = 0; i < 64; ++i) {
            std::snprintf(text, sizeof text,
                          "<RealPoint time=\"%g\" value=\"%d\" interpolation=\"hold\"/>\n",
                          i * 0.0625, (i * 37 + t) % 128);
            lanes += text;
        }
        lanes += "</Points></Lanes></Clip></Clips></Lanes>\n";
    }
    return RepetitionProject(tracks, lanes);
}

// A pitch-bend lane of `points` points 16 beats apart, stated once, each ramping to the next
// between 0 and 1: 511 steps a ramp, each a value of its own, all of them written.
inline std::string SpacedRampsProject(int points) {
    std::string lane =
        "<Lanes track=\"t0\"><Points><Target expression=\"pitchBend\" channel=\"0\"/>\n";
    char point[96];
    for (int i = 0; i < points; ++i) {
        std::snprintf(point, sizeof point,
                      "<RealPoint time=\"%d\" value=\"%d\" interpolation=\"linear\"/>\n", 16 * i,
                      i % 2);
        lane += point;
    }
    return RepetitionProject(1, lane + "</Points></Lanes>\n");
}

// `content` inside two nested loops of 100,000 passes each (10^10 passes in all), on a track.
inline std::string NestedLoopsProject(const std::string& content) {
    return RepetitionProject(
        1,
        "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"1e10\" loopStart=\"0\" "
        "loopEnd=\"100000\"><Clips><Clip time=\"0\" duration=\"100000\" loopStart=\"0\" "
        "loopEnd=\"1\"><Lanes>" +
            content + "</Lanes></Clip></Clips></Clip></Clips></Lanes>\n");
}

// `count` empty attributes of one name, as junk on an element.
inline std::string JunkAttributes(int count) {
    std::string junk;
    for (int i = 0; i < count; ++i) junk += " a=\"\"";
    return junk;
}

// Two nested loops around a marker with `junk` empty junk attributes before its own (10,000 made
// a 1 KB archive take 8.3 s: a pass looked its attributes up by name six times).
inline std::string JunkMarkerProject(int junk) {
    return NestedLoopsProject("<Markers><Marker" + JunkAttributes(junk) +
                              " time=\"0.5\" name=\"m\"/></Markers>");
}

// Two nested loops around a Points lane whose Target's expression is `bytes` long (1 MB made a
// 1.3 KB archive take 20 s: every pass built a warning from it).
inline std::string LongExpressionProject(size_t bytes) {
    return NestedLoopsProject("<Points><Target expression=\"" + std::string(bytes, 'e') +
                              "\"/><RealPoint time=\"0\" value=\"0.5\"/></Points>");
}

// Two nested loops around an empty Lanes with `junk` junk attributes (100,000 took 6.9 s).
inline std::string JunkLanesProject(int junk) {
    return NestedLoopsProject("<Lanes" + JunkAttributes(junk) + "/>");
}

// Two nested loops around a marker whose time is a subnormal number of `digits` digits
// (1,000,000 took 5.9 s: every pass scanned and converted it).
inline std::string LongTimeMarkerProject(size_t digits) {
    std::string time = "0." + std::string(323, '0') + "4940656458412465441765687928682213723651";
    if (time.size() < digits) time += std::string(digits - time.size(), '0');
    return NestedLoopsProject("<Markers><Marker time=\"" + time + "\" name=\"m\"/></Markers>");
}

// `tracks` tracks, each one clip of `bars` bars (and one more) holding four controller lanes
// (1, 7, 10, 11) of linear points a bar apart, swelling from 0 to 1 and back: each ramp writes the
// 126 values between its ends, and every point its own, so that a lane writes 1 + 127 * bars
// events. At 64 tracks of 1,800 bars (an hour at 120 BPM) some 58.5 million.
inline std::string SwellTracksProject(int tracks, int bars) {
    std::string lanes;
    char point[96];
    for (int t = 0; t < tracks; ++t) {
        lanes += "<Lanes track=\"t" + std::to_string(t) + "\"><Clips><Clip time=\"0\" duration=\"" +
                 std::to_string(4 * bars + 4) + "\"><Lanes>\n";
        for (const int controller : {1, 7, 10, 11}) {
            lanes +=
                "<Points><Target expression=\"channelController\" channel=\"0\" controller=\"" +
                std::to_string(controller) + "\"/>\n";
            for (int bar = 0; bar <= bars; ++bar) {
                std::snprintf(point, sizeof point,
                              "<RealPoint time=\"%d\" value=\"%d\" interpolation=\"linear\"/>\n",
                              4 * bar, bar % 2);
                lanes += point;
            }
            lanes += "</Points>\n";
        }
        lanes += "</Lanes></Clip></Clips></Lanes>\n";
    }
    return RepetitionProject(tracks, lanes);
}

// `tracks` tracks, each with one clip of `beats` beats holding one note and three linear
// controller lanes with a point every beat, nothing looped or referenced. At 50 tracks of 2,000
// beats (17 MB) every point ramps 31 steps to the next.
inline std::string ControllerTracksProject(int tracks, int beats) {
    std::string lanes;
    char point[96];
    for (int t = 0; t < tracks; ++t) {
        lanes +=
            "<Lanes track=\"t" + std::to_string(t) + "\"><Clips><Clip time=\"0\" duration=\"" +
            std::to_string(beats) +
            "\"><Lanes><Notes><Note time=\"0\" duration=\"1\" key=\"60\" vel=\"0.8\"/></Notes>\n";
        for (int controller = 1; controller <= 3; ++controller) {
            lanes +=
                "<Points><Target expression=\"channelController\" channel=\"0\" controller=\"" +
                std::to_string(controller) + "\"/>\n";
            for (int beat = 0; beat < beats; ++beat) {
                std::snprintf(point, sizeof point,
                              "<RealPoint time=\"%d\" value=\"%d\" interpolation=\"linear\"/>\n",
                              beat, beat % 2);
                lanes += point;
            }
            lanes += "</Points>\n";
        }
        lanes += "</Lanes></Clip></Clips></Lanes>\n";
    }
    return RepetitionProject(tracks, lanes);
}

// `tracks` tracks of `clips` clips, each of `notes` notes a sixteenth apart; nothing looped or
// referenced. 10 tracks of 300 clips of 1,000 notes make 3,000 items.
inline std::string ManyNotesProject(int tracks, int clips, int notes) {
    const int beats = notes / 4 + 1;
    std::string lanes;
    char note[96];
    for (int t = 0; t < tracks; ++t) {
        lanes += "<Lanes track=\"t" + std::to_string(t) + "\"><Clips>\n";
        for (int k = 0; k < clips; ++k) {
            lanes += "<Clip time=\"" + std::to_string(k * beats) + "\" duration=\"" +
                     std::to_string(beats) + "\"><Notes>";
            for (int i = 0; i < notes; ++i) {
                std::snprintf(note, sizeof note, "<Note time=\"%g\" duration=\"0.2\" key=\"%d\"/>",
                              i * 0.25, 36 + i % 48);
                lanes += note;
            }
            lanes += "</Notes></Clip>\n";
        }
        lanes += "</Clips></Lanes>\n";
    }
    return RepetitionProject(tracks, lanes);
}

}  // namespace vbtest
