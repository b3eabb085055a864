#pragma once
// Fixtures for tests of the converter: records filled by hand, and one conversion of a
// project.xml held in a string with the converter's records kept for the test to inspect.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "import/convert.h"
#include "import/converter.h"
#include "support/test_support.h"

namespace dawp {

// An envelope point for records filled by hand.
inline EnvPoint Pt(double time, double value, int shape = 0) {
    EnvPoint p;
    p.time = time;
    p.value = value;
    p.shape = shape;
    return p;
}

// The lines of one FX as written (a built-in device's JSFX block is made then).
inline std::vector<std::string> FxLines(const Fx& fx) {
    vbtest::VectorSink sink;
    WriteFxLines(sink, fx);
    return sink.lines;
}

// One conversion of `xml` whose lines are counted, not kept, with the converter kept; `setUp`
// changes the converter first (lowers a limit). External media are looked for in a folder that
// does not exist.
struct CountedImport {
    template <class SetUp>
    CountedImport(const std::string& xml, SetUp setUp) {
        c.sourcePath = "/nonexistent-vellumbridge-test/project.dawproject";
        setUp(c);
        ok = c.Convert(EntryBytes(xml.begin(), xml.end()), {}, sink, error);
    }
    ConvertOptions options;
    ConvertReport report;
    Converter c{options, report};
    vbtest::CountingSink sink;
    std::string error;
    bool ok = false;
};

struct Imported {
    // `postLoad`: whether the caller can apply post-load work (plug-in envelopes by id, VCA
    // groups).
    explicit Imported(const std::string& xml, bool postLoad = false) {
        options.postLoad = postLoad;
        ok = converter.Convert(EntryBytes(xml.begin(), xml.end()), {}, sink, error);
    }
    // The bare project.xml `xml` standing at `sourcePath`, or with `archive`
    // set the project.xml of that archive (`xml` unused), its embedded media
    // extracted into a folder of the fixture's own (never beside the archive,
    // which may be a shared corpus file); plug-in state files are read up to
    // `stateCap` bytes.
    Imported(const std::string& xml, const std::string& sourcePath, const std::string& archive,
             uint64_t stateCap) {
        converter.maxStateFileSize = stateCap;
        converter.sourcePath = archive.empty() ? sourcePath : archive;
        EntryBytes bytes(xml.begin(), xml.end());
        if (!archive.empty()) {
            media = std::make_unique<vbtest::TempFolder>("vb_import_media");
            if (media->Path().empty()) {
                error = "no temporary folder for the media";
                return;
            }
            options.mediaDir = media->Path();
            if (!converter.container.Open(archive, error)) return;
            converter.fromContainer = true;
            bytes.clear();
            if (!converter.container.ReadEntry("project.xml", bytes)) return;
        }
        ok = converter.Convert(std::move(bytes), {}, sink, error);
    }
    std::unique_ptr<vbtest::TempFolder> media;  // for an archive only
    ConvertOptions options;
    ConvertReport report;
    Converter converter{options, report};
    vbtest::VectorSink sink;
    std::string error;
    bool ok = false;
};

}  // namespace dawp
