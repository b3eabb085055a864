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
