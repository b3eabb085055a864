// The import of generated projects of growing size through ConvertProjectXml, into a sink that
// discards the lines, against pugixml parsing the same project.xml alone:
//  - tracks: 1,000 to 20,000 tracks in folders nested ten deep, each with a Bitwig-like Channel
//    (Volume, Pan, Mute, all with ids);
//  - tempo: 10,000 and 20,000 tempo points and as many time-signature points;
//  - automation: 100 lanes of 5,000 and 10,000 points each, on the volume (linear), pan
//    (normalized) and mute (BoolPoint) of 100 tracks.
// Prints, for each size, the import's time relative to the parse alone, and the growth of the
// time when the input doubles (about 2 means linear).
#include "import/convert.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class NullSink : public dawp::RppSink {
 public:
  void Line(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
};

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Project version=\"1.0\">\n"
    "  <Application name=\"Bench\" version=\"1.0\"/>\n";

// A constant 120 bpm in 4/4, and the opening of the Structure.
const char kTransportAndStructure[] =
    "  <Transport><Tempo unit=\"bpm\" value=\"120\" id=\"tempo\"/>"
    "<TimeSignature numerator=\"4\" denominator=\"4\" id=\"sig\"/></Transport>\n"
    "  <Structure>\n";

void AppendTrack(std::string& xml, int& id, const char* contentType, const char* role,
                 bool close) {
  const std::string n = std::to_string(id);
  xml += "<Track contentType=\"" + std::string(contentType) + "\" loaded=\"true\" id=\"id" + n +
         "\" name=\"Track " + n + "\" color=\"#a0b0c0\">\n";
  xml += "  <Channel audioChannels=\"2\" role=\"" + std::string(role) +
         "\" solo=\"false\" id=\"id" + std::to_string(id + 1) + "\">\n";
  xml += "    <Mute value=\"false\" id=\"id" + std::to_string(id + 2) + "\" name=\"Mute\"/>\n";
  xml += "    <Pan max=\"1.000000\" min=\"0.000000\" unit=\"normalized\" value=\"0.500000\" id=\"id" +
         std::to_string(id + 3) + "\" name=\"Pan\"/>\n";
  xml += "    <Volume max=\"2.000000\" min=\"0.000000\" unit=\"linear\" value=\"0.800000\" id=\"id" +
         std::to_string(id + 4) + "\" name=\"Volume\"/>\n";
  xml += "  </Channel>\n";
  if (close) xml += "</Track>\n";
  id += 5;
}

// `count` tracks (a multiple of 100): chains of ten folders, each inside the one before and
// holding nine tracks besides the next folder.
std::string TracksProject(int count) {
  std::string xml = kHeader;
  xml += kTransportAndStructure;
  int id = 0;
  AppendTrack(xml, id, "audio notes", "master", true);
  for (int chain = 0; chain < count / 100; ++chain) {
    for (int level = 0; level < 10; ++level) {
      AppendTrack(xml, id, "tracks", "regular", false);
      for (int leaf = 0; leaf < 9; ++leaf) AppendTrack(xml, id, "audio", "regular", true);
    }
    for (int level = 0; level < 10; ++level) xml += "</Track>\n";
  }
  xml += "  </Structure>\n  <Arrangement><Lanes timeUnit=\"beats\"/></Arrangement>\n</Project>\n";
  return xml;
}

// `count` tempo points (ramps and holds) and `count` time-signature points, in beats.
std::string TempoProject(int count) {
  std::string xml = kHeader;
  xml +=
      "  <Transport><Tempo unit=\"bpm\" value=\"120\" min=\"20\" max=\"666\" id=\"tempo\"/>"
      "<TimeSignature numerator=\"4\" denominator=\"4\" id=\"sig\"/></Transport>\n"
      "  <Structure><Track name=\"Master\"><Channel role=\"master\"/></Track></Structure>\n"
      "  <Arrangement>\n    <TempoAutomation unit=\"bpm\">\n";
  for (int i = 0; i < count; ++i) {
    xml += "      <RealPoint time=\"" + std::to_string(i * 2) + "\" value=\"" +
           std::to_string(90 + i % 60) + "\" interpolation=\"" + (i % 3 ? "linear" : "hold") +
           "\"/>\n";
  }
  xml += "    </TempoAutomation>\n    <TimeSignatureAutomation>\n";
  for (int i = 0; i < count; ++i) {
    xml += "      <TimeSignaturePoint time=\"" + std::to_string(i * 3 + 1) + "\" numerator=\"" +
           std::to_string(2 + i % 6) + "\" denominator=\"" + (i % 2 ? "8" : "4") + "\"/>\n";
  }
  xml += "    </TimeSignatureAutomation>\n    <Lanes timeUnit=\"beats\"/>\n  </Arrangement>\n"
         "</Project>\n";
  return xml;
}

constexpr int kAutomationLanes = 100;

// kAutomationLanes tracks, each with one lane of `count` points in the arrangement: volume lanes
// in "linear", pan lanes in "normalized" and mute lanes of BoolPoints, in turn.
std::string AutomationProject(int count) {
  std::string xml = kHeader;
  xml += kTransportAndStructure;
  int id = 0;
  for (int track = 0; track < kAutomationLanes; ++track)
    AppendTrack(xml, id, "audio", "regular", true);
  xml += "  </Structure>\n  <Arrangement><Lanes timeUnit=\"beats\">\n";
  for (int lane = 0; lane < kAutomationLanes; ++lane) {
    const int first = lane * 5;  // ids of the track's Channel, Mute, Pan and Volume follow
    const int kind = lane % 3;
    const char* unit = kind == 0 ? "linear" : kind == 1 ? "normalized" : "";
    const int target = first + (kind == 0 ? 4 : kind == 1 ? 3 : 2);
    xml += "    <Lanes track=\"id" + std::to_string(first) + "\"><Points unit=\"" + unit +
           "\"><Target parameter=\"id" + std::to_string(target) + "\"/>\n";
    for (int i = 0; i < count; ++i) {
      // Written out of order in pairs, so the writer's sort has work to do.
      const int time = i % 2 ? i - 1 : i + 1;
      if (kind == 2) {
        xml += "      <BoolPoint time=\"" + std::to_string(time) + "\" value=\"" +
               (i % 4 < 2 ? "true" : "false") + "\"/>\n";
      } else {
        xml += "      <RealPoint time=\"" + std::to_string(time) + "\" value=\"0." +
               std::to_string(i % 10) + "\" interpolation=\"" + (i % 5 ? "linear" : "hold") +
               "\"/>\n";
      }
    }
    xml += "    </Points></Lanes>\n";
  }
  xml += "  </Lanes></Arrangement>\n</Project>\n";
  return xml;
}

enum class Kind { Tracks, Tempo, Automation };

const std::string& Cached(Kind kind, int count) {
  static std::map<std::pair<Kind, int>, std::string> cache;
  auto it = cache.find({kind, count});
  if (it == cache.end()) {
    std::string xml = kind == Kind::Tempo        ? TempoProject(count)
                      : kind == Kind::Automation ? AutomationProject(count)
                                                 : TracksProject(count);
    it = cache.emplace(std::make_pair(kind, count), std::move(xml)).first;
  }
  return it->second;
}

void Import(benchmark::State& state, Kind kind) {
  const std::string& xml = Cached(kind, static_cast<int>(state.range(0)));
  NullSink sink;
  for (auto _ : state) {
    dawp::ConvertOptions options;
    dawp::ConvertReport report;
    std::string error;
    if (!dawp::ConvertProjectXml(xml, "/tmp/bench.dawproject", sink, options, report, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(report.tracks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void Parse(benchmark::State& state, Kind kind) {
  const std::string& xml = Cached(kind, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The import parses a copy of the text too (ConvertProjectXml takes it into a byte vector).
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void BM_ImportTracks(benchmark::State& state) { Import(state, Kind::Tracks); }
void BM_ParseTracks(benchmark::State& state) { Parse(state, Kind::Tracks); }
void BM_ImportTempo(benchmark::State& state) { Import(state, Kind::Tempo); }
void BM_ParseTempo(benchmark::State& state) { Parse(state, Kind::Tempo); }
void BM_ImportAutomation(benchmark::State& state) { Import(state, Kind::Automation); }
void BM_ParseAutomation(benchmark::State& state) { Parse(state, Kind::Automation); }

BENCHMARK(BM_ImportTracks)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTracks)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTempo)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTempo)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
// Points per lane, 100 lanes.
BENCHMARK(BM_ImportAutomation)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAutomation)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Shows the usual table and remembers each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      milliseconds_[run.benchmark_name()] =
          run.GetAdjustedRealTime();  // in the run's unit: milliseconds
    }
  }
  void PrintRatios() const {
    std::printf("\n%-8s %8s %12s %12s %14s %16s\n", "what", "size", "import ms", "parse ms",
                "import/parse", "x2 size: time x");
    Print("tracks", "Tracks", {1000, 2000, 10000, 20000});
    Print("tempo", "Tempo", {10000, 20000});
    Print("points", "Automation", {5000, 10000});
  }

 private:
  double Find(const std::string& name) const {
    auto it = milliseconds_.find(name);
    return it == milliseconds_.end() ? 0 : it->second;
  }
  void Print(const char* what, const char* suffix, const std::vector<int>& sizes) const {
    for (int size : sizes) {
      const std::string arg = "/" + std::to_string(size);
      const double import = Find("BM_Import" + std::string(suffix) + arg);
      const double parse = Find("BM_Parse" + std::string(suffix) + arg);
      const double half = Find("BM_Import" + std::string(suffix) + "/" + std::to_string(size / 2));
      if (import <= 0) continue;
      std::printf("%-8s %8d %12.3f %12.3f %14.2f", what, size, import, parse,
                  parse > 0 ? import / parse : 0.0);
      if (half > 0) std::printf(" %16.2f", import / half);
      std::printf("\n");
    }
  }
  std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
