// The blocks that the master, the tracks, their receives and their items
// share: an FX chain with its parameter envelopes, and one automation
// envelope with its points.

#include <algorithm>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "import/converter.h"
#include "import/project_line.h"
#include "interchange/builtin_read.h"

namespace dawp {

namespace {

// Fields of the JSFX slider line: one per slider, "-" for the rest.
constexpr int kSliderFields = 64;

}  // namespace

void WriteFxLines(RppSink& sink, const Fx& fx) {
    for (const std::string& line : fx.lines) sink.Line(line);
    if (fx.builtin == BuiltinKind::None) return;
    ProjectLine line(sink);
    line << "<JS " << RppQuote(JsfxPath(fx.builtin)) << " \"\"";
    line.End();
    // Every slider value, then "-" up to 64 fields.
    const std::vector<double>& defaults = BuiltinDefaultSliders(fx.builtin);
    auto differing = fx.sliders.begin();
    for (int i = 0; i < kSliderFields; ++i) {
        if (i) line << " ";
        if (static_cast<size_t>(i) >= defaults.size()) {
            line << "-";
            continue;
        }
        double value = defaults[size_t(i)];
        if (differing != fx.sliders.end() && differing->slider == i) value = (differing++)->value;
        line << value;
    }
    line.End();
    line.Put(">");
}

void EmitEnvelopePoints(RppSink& sink, const std::string& name, const std::vector<EnvPoint>& points,
                        int defaultShape) {
    // An envelope without points would only add an empty lane to the track.
    if (points.empty()) return;

    // Points are kept in the order the automation was read (lanes, clips and
    // loops add them out of order). The host wants them by time; a stable sort
    // keeps a jump (two points at one time) in the order it was written. Most
    // lanes are read in order already, and need no sorted copy.
    const auto byTime = [](const EnvPoint& a, const EnvPoint& b) { return a.time < b.time; };
    std::vector<EnvPoint> copy;
    const std::vector<EnvPoint>* sorted = &points;
    if (!std::is_sorted(points.begin(), points.end(), byTime)) {
        copy = points;
        std::stable_sort(copy.begin(), copy.end(), byTime);
        sorted = &copy;
    }

    ProjectLine line(sink);
    line << "<" << name;
    line.End();
    line.Put("ACT 1 -1");
    line.Put("VIS 1 1 1");
    line.Put("LANEHEIGHT 0 0");
    line.Put("ARM 0");
    line << "DEFSHAPE " << defaultShape << " -1 -1";
    line.End();
    for (const EnvPoint& point : *sorted) {
        line << "PT " << point.time << " " << point.value << " " << point.shape;
        line.End();
    }
    line.Put(">");
}

void Converter::EmitEnvelope(RppSink& sink, const std::string& name, const Envelope& envelope,
                             int defaultShape) const {
    EmitEnvelopePoints(sink, name, envelope.points, defaultShape);
}

void Converter::EmitFx(RppSink& sink, const char* blockName, const Track& track) const {
    if (track.fx.empty()) return;

    sink.Line(std::string("<") + blockName);
    sink.Line("SHOW 0");
    sink.Line("LASTSEL 0");
    sink.Line("DOCKED 0");
    for (const Fx& fx : track.fx) {
        WriteFxLines(sink, fx);
        // Parameters known only by identifier (index -1) are matched after the
        // project has loaded; their points travel in the post-load work instead.
        for (const FxParamEnv& param : fx.params) {
            if (param.index < 0 || param.points.empty()) continue;
            // The last field is the value the parameter starts from: the first
            // point as it was stored, before the writer sorts them.
            const std::string name = "PARMENV " + std::to_string(param.index) + " " +
                                     FormatDouble(param.min) + " " + FormatDouble(param.max) + " " +
                                     FormatDouble(param.points.front().value);
            EmitEnvelopePoints(sink, name, param.points, 0);
        }
        sink.Line("WAK 0 0");
    }
    sink.Line(">");
}

}  // namespace dawp
