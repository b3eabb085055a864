// FormatDouble against the precision loop it replaces (printf "%.*g" at precisions 1 to 17, each
// read back with strtod), over numbers shaped like a project's: positions and lengths in seconds
// and beats, gains, pans, rates, integers, plus long random doubles. Prints the speed ratio.
#include "core/number_text.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <map>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

// Raises the precision until the text reads back as exactly v, so the result has the fewest digits
// that "%.*g" needs: 0.1 stops at p = 1, while 1.0 / 3 runs on to p = 16.
std::string PrecisionLoop(double v) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // NaN, the infinities and both zeros give "0"; -0.0 == 0 holds, so no "-0" comes out.
    if (!std::isfinite(v) || v == 0) return "0";
    // snprintf takes no locale argument, so the thread's locale is switched to keep '.' as the
    // decimal point, then put back before returning. strtod_l is handed the locale directly.
    const locale_t previous = uselocale(cLocale);
    char buf[64];
    // Whole numbers below 1e15 are written out in full. The loop below would turn 100000 into
    // "1e+05" at p = 1, which already reads back equal.
    if (std::fabs(v) < 1e15 && v == std::floor(v)) {
        snprintf(buf, sizeof(buf), "%.0f", v);
    } else {
        for (int p = 1; p <= 17; ++p) {
            snprintf(buf, sizeof(buf), "%.*g", p, v);
            // 17 significant digits identify any finite double, so the last pass needs no
            // read-back.
            if (p == 17 || strtod_l(buf, nullptr, cLocale) == v) break;
        }
    }
    uselocale(previous);
    return buf;
}

// Built once from a fixed seed, so every benchmark and the check in main see the same numbers. The
// size, 4096, must stay a power of two that matches the & 4095 masks below.
const std::vector<double>& Values() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int i = 0; i < 4096; ++i) {
            switch (i % 6) {
                case 0:
                    v.push_back(unit(rng) * 600.0);
                    break;  // seconds
                case 1:
                    // Quarter steps from 0 to 1000, which have short exact texts.
                    v.push_back(std::round(unit(rng) * 4000.0) / 4.0);
                    break;  // beats
                case 2:
                    // The exponent runs from -2.4 to 0.6, giving about 0.004 to 3.98.
                    v.push_back(std::pow(10.0, (unit(rng) - 0.8) * 3));
                    break;  // gains
                case 3:
                    v.push_back(unit(rng) * 2.0 - 1.0);
                    break;  // pans
                case 4:
                    v.push_back(static_cast<double>(rng() % 100000));
                    break;  // integers
                default: {
                    const uint64_t bits = rng();
                    double d;
                    std::memcpy(&d, &bits, sizeof(d));
                    // Random bits can form an infinity or a NaN, which PrecisionLoop answers with
                    // "0" at once; 1.0 / 3 keeps such slots costly.
                    v.push_back(std::isfinite(d) ? d : 1.0 / 3);
                }
            }
        }
        return v;
    }();
    return values;
}

void BM_PrecisionLoop(benchmark::State& state) {
    // Fetched before the timed loop, so building the table is not measured.
    const auto& values = Values();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PrecisionLoop(values[i++ & 4095]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PrecisionLoop);

void BM_FormatDouble(benchmark::State& state) {
    const auto& values = Values();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dawp::FormatDouble(values[i++ & 4095]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatDouble);

// The floor: std::to_chars's shortest text alone, into a string like FormatDouble's result.
void BM_ToCharsShortest(benchmark::State& state) {
    const auto& values = Values();
    size_t i = 0;
    char buf[64];
    for (auto _ : state) {
        // to_chars writes no terminating null, so the returned end pointer sets the string's
        // length.
        char* end = std::to_chars(buf, buf + sizeof(buf), values[i++ & 4095]).ptr;
        benchmark::DoNotOptimize(std::string(buf, end));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ToCharsShortest);

void BM_ParseDouble(benchmark::State& state) {
    std::vector<std::string> texts;
    // The texts are made ahead of the timed loop, leaving only the parsing to be measured.
    for (double v : Values()) texts.push_back(dawp::FormatDouble(v));
    size_t i = 0;
    double out = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dawp::ParseDouble(texts[i++ & 4095].c_str(), out));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseDouble);

// Shows the usual table and remembers the time per number of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Keyed by name, so a later run with the same name replaces the earlier time. Times come
        // in each run's own unit, nanoseconds unless changed.
        for (const Run& run : runs) nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void PrintRatio() const {
        const auto loop = nanoseconds_.find("BM_PrecisionLoop");
        const auto fast = nanoseconds_.find("BM_FormatDouble");
        const auto floor = nanoseconds_.find("BM_ToCharsShortest");
        // A benchmark filter can leave either entry out; then no ratio is printed. The last test
        // also prevents a division by zero.
        if (loop == nanoseconds_.end() || fast == nanoseconds_.end() || fast->second <= 0) return;
        std::printf("FormatDouble: %.1f ns a number, precision loop: %.1f ns; %.1fx faster\n",
                    fast->second, loop->second, loop->second / fast->second);
        if (floor != nanoseconds_.end() && floor->second > 0) {
            std::printf("FormatDouble takes %.2fx the time of bare std::to_chars (%.1f ns)\n",
                        fast->second / floor->second, floor->second);
        }
    }

private:
    std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is an
    // error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Both methods must agree before their speeds mean anything.
    for (double v : Values()) {
        if (dawp::FormatDouble(v) != PrecisionLoop(v)) {
            // %a prints the value exactly in hexadecimal, so the failing double can be reproduced.
            std::fprintf(stderr, "texts differ for %a\n", v);
            return 1;
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since ReportRuns fills the times it reads.
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
