// The export over generated projects of doubling size: tracks in folders (each with a volume and
// a mute envelope), one envelope with many points, many markers and regions, and a tempo
// envelope with many points and signature changes. Each run goes through ExportDawProject to a
// temporary archive, media embedding off. Prints the time per size and the ratio from each size
// to the next: about 2 means linear work; well above 2 means a lookup by scan inside a loop.
#include "export/export.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const char kHeader[] = "<REAPER_PROJECT 0.1 \"7.27/linux64\" 1700000000\n  TEMPO 120 4 4\n";

// Tracks in folders of ten: a folder track, eight children, and a last child that closes it.
// Every track has a short volume envelope and a mute envelope, so the envelope step runs for
// each.
std::string TracksProject(int count) {
    std::string text = kHeader;
    for (int i = 0; i < count; ++i) {
        const int place = i % 10;
        const char* isBus = place == 0 ? "1 1" : (place == 9 ? "2 -1" : "0 0");
        text += "  <TRACK\n    NAME \"Track " + std::to_string(i) + "\"\n";
        text += "    PEAKCOL " + std::to_string(16777216 + i) + "\n";
        text += "    VOLPAN 0.8 0.1 -1 -1 1\n    MUTESOLO 0 0 0\n";
        text += std::string("    ISBUS ") + isBus + "\n";
        text += "    <VOLENV2\n      ACT 1 -1\n      PT 0 1 0\n      PT 4 0.5 0\n"
                "      PT 8 1 2\n    >\n";
        text += "    <MUTEENV\n      ACT 1 -1\n      PT 0 1 1\n      PT 6 0 1\n    >\n";
        text += "  >\n";
    }
    return text + ">\n";
}

// One track whose volume envelope holds `count` points, under a tempo map of 64 changes, so
// every point's time goes through a real search of the map.
std::string EnvelopeProject(int count) {
    std::string text = kHeader;
    text += "  <TEMPOENVEX\n";
    for (int i = 0; i < 64; ++i) {
        text += "    PT " + std::to_string(i * 30) + " " + std::to_string(100 + i) + " " +
                (i % 2 == 0 ? "0" : "1") + "\n";
    }
    text += "  >\n  <TRACK\n    NAME Automated\n    <VOLENV2\n      ACT 1 -1\n";
    for (int i = 0; i < count; ++i) {
        text += "      PT " + std::to_string(i * 0.02) + " " + std::to_string((i % 100) * 0.01) +
                " " + std::to_string(i % 3) + "\n";
    }
    return text + "    >\n  >\n>\n";
}

// `count` marker lines: plain markers and regions (a start and an end line each), with colours.
std::string MarkersProject(int count) {
    std::string text = kHeader;
    for (int i = 0; i < count; ++i) {
        const std::string time = std::to_string(i * 0.5);
        const std::string number = std::to_string(i / 2 + 1);
        if (i % 4 < 2) {
            text += "  MARKER " + number + " " + time + " \"Marker " + std::to_string(i) +
                    "\" 0 " + std::to_string(16777216 + i) + " 1 R\n";
        } else if (i % 4 == 2) {
            text += "  MARKER " + number + " " + time + " \"Region " + std::to_string(i) +
                    "\" 1 0 1 R\n";
        } else {
            text += "  MARKER " + number + " " + time + " \"\" 1\n";
        }
    }
    return text + ">\n";
}

// A tempo envelope of `count` points, ramps and steps, with a signature change every 16th.
std::string TempoProject(int count) {
    std::string text = kHeader;
    text += "  <TEMPOENVEX\n    ACT 1 -1\n";
    for (int i = 0; i < count; ++i) {
        text += "    PT " + std::to_string(i * 2) + " " + std::to_string(90 + (i % 60)) + " " +
                (i % 2 == 0 ? "0" : "1");
        if (i % 16 == 0) text += " " + std::to_string((4 << 16) + 3 + (i / 16) % 5);
        text += "\n";
    }
    return text + "  >\n>\n";
}

struct TempFolder {
    TempFolder() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/vb-export-bench-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) path = buffer.data();
    }
    ~TempFolder() {
        if (path.empty()) return;
        std::remove((path + "/out.dawproject").c_str());
        rmdir(path.c_str());
    }
    std::string path;
};

void RunExport(benchmark::State& state, const std::string& text) {
    static TempFolder folder;
    const std::string destination = folder.path + "/out.dawproject";
    dawp::ExportOptions options;
    options.embedMedia = false;
    for (auto _ : state) {
        dawp::ExportReport report;
        std::string error;
        if (!dawp::ExportDawProject(text, destination, options, report, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(report.tracks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// Four sizes, each twice the one before, around the sizes that matter (1,000 tracks, 100,000
// points, 10,000 markers or tempo points); the fastest of five repetitions counts, since other
// work on the machine only ever adds time.
template <int kFirst>
void Doubling(benchmark::internal::Benchmark* bench) {
    for (int size = kFirst; size <= 8 * kFirst; size *= 2) bench->Arg(size);
    bench->Unit(benchmark::kMillisecond)->Repetitions(5);
}

void BM_Tracks(benchmark::State& state) {
    RunExport(state, TracksProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Tracks)->Apply(Doubling<250>);

void BM_EnvelopePoints(benchmark::State& state) {
    RunExport(state, EnvelopeProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EnvelopePoints)->Apply(Doubling<25000>);

void BM_Markers(benchmark::State& state) {
    RunExport(state, MarkersProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Markers)->Apply(Doubling<2500>);

void BM_TempoPoints(benchmark::State& state) {
    RunExport(state, TempoProject(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_TempoPoints)->Apply(Doubling<2500>);

// Shows the usual table, then per family the fastest time of each size and its ratio to the size
// before.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            // GetAdjustedRealTime is in the run's unit: milliseconds here.
            double& best = times_[name.substr(0, slash)][std::stol(name.substr(slash + 1))];
            const double time = run.GetAdjustedRealTime();
            if (best <= 0 || time < best) best = time;
        }
    }
    void PrintRatios() const {
        for (const auto& family : times_) {
            std::printf("%s:\n", family.first.c_str());
            double previous = 0;
            for (const auto& size : family.second) {
                if (previous > 0) {
                    std::printf("  %8ld: %9.2f ms  x%.2f\n", size.first, size.second,
                                size.second / previous);
                } else {
                    std::printf("  %8ld: %9.2f ms\n", size.first, size.second);
                }
                previous = size.second;
            }
        }
    }

private:
    std::map<std::string, std::map<long, double>> times_;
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
