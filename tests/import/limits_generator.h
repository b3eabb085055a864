#pragma once
// Projects that state one cheap element many times, each once: what the limit on what one import
// makes (kMaxProjectBytes) and the bound on the parsed document (kMaxParsedBytes) are for.
// Shared by the tests of the limits and the import benchmark.

#include <string>

namespace vbtest {

inline std::string StatedOnceProject(const std::string& structure, const std::string& arrangement,
                                     const std::string& rest = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">"
           "<Application name=\"Generator\" version=\"1.0\"/>"
           "<Transport><Tempo unit=\"bpm\" value=\"120\"/></Transport><Structure>" +
           structure + "</Structure><Arrangement><Lanes timeUnit=\"beats\">" + arrangement +
           "</Lanes>" + rest + "</Arrangement></Project>\n";
}

// `text` `count` times.
inline std::string Times(const std::string& text, size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

// The track "t" (channel "c", volume "v") and its lanes holding `lanes`.
inline std::string OneTrackProject(const std::string& devices, const std::string& lanes,
                                   const std::string& rest = "") {
    return StatedOnceProject(
        "<Track id=\"t\" contentType=\"notes\"><Channel id=\"c\">"
        "<Volume id=\"v\" value=\"1\" unit=\"linear\"/><Devices>" +
            devices + "</Devices></Channel></Track>",
        "<Lanes track=\"t\">" + lanes + "</Lanes>", rest);
}

// `count` empty tracks.
inline std::string EmptyTracksProject(size_t count) {
    return StatedOnceProject(Times("<Track/>", count), "");
}

// One track whose channel holds `count` devices `device` (such as "<Limiter/>").
inline std::string DevicesProject(const std::string& device, size_t count) {
    return OneTrackProject(Times(device, count), "");
}

// `count` markers at the start.
inline std::string MarkersProject(size_t count) {
    return StatedOnceProject("", "",
                             "<Markers>" + Times("<Marker time=\"0\"/>", count) + "</Markers>");
}

// One clip of `count` notes, all at the start.
inline std::string NotesProject(size_t count) {
    return OneTrackProject("", "<Clips><Clip time=\"0\" duration=\"1\"><Notes>" +
                                   Times("<Note time=\"0\" duration=\"1\" key=\"60\"/>", count) +
                                   "</Notes></Clip></Clips>");
}

// A volume lane of `count` points, all at the start.
inline std::string PointsProject(size_t count) {
    return OneTrackProject("", "<Points><Target parameter=\"v\"/>" +
                                   Times("<RealPoint time=\"0\" value=\"0.5\"/>", count) +
                                   "</Points>");
}

// `count` clips of one note each.
inline std::string ClipsProject(size_t count) {
    return OneTrackProject(
        "", "<Clips>" +
                Times("<Clip time=\"0\" duration=\"1\"><Notes><Note time=\"0\" duration=\"1\" "
                      "key=\"60\"/></Notes></Clip>",
                      count) +
                "</Clips>");
}

// `count` times "x<a/>" outside the arrangement: the most parsed document per byte of text.
inline std::string JunkProject(size_t count) {
    return StatedOnceProject("", "", "<xJunk>" + Times("x<a/>", count) + "</xJunk>");
}

}  // namespace vbtest
