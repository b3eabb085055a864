#pragma once
// Comparing a conversion with its floor: the work any converter of the same files must do
// (inflate and parse for the import, deflate and CRC for the export), built from the same
// libraries. The two run in turn, so a burst of other work on the machine hits both alike, and
// the median of each counts. Peak memory is measured in a child process that runs the conversion
// once: its highest resident size above what it started with.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vbbench {

struct FloorRow {
    double convertMs = 0;
    double floorMs = 0;
    double peakMB = 0;
    double inputMB = 0;  // the size the memory is compared with
};

// family -> size -> row, filled by MeasureAgainstFloor, printed by PrintFloorTable.
inline std::map<std::string, std::map<long, FloorRow>>& FloorRows() {
    static std::map<std::string, std::map<long, FloorRow>> rows;
    return rows;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double MillisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Resident size of this process now, in bytes.
inline long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// The highest resident size `work` reaches above the process's size before it, in MB; run in a
// child so that nothing of an earlier run is counted. 0 when the child could not run.
inline double PeakMegabytes(const std::function<void()>& work) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 0;
    const pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        close(pipeFds[0]);
#if defined(__GLIBC__)
        // Hand memory freed by earlier runs back first, or the work reuses it unseen.
        malloc_trim(0);
#endif
        // The child's highest resident size starts at the parent's size when it forked, which
        // outgrows a small conversion's whole peak: start it again from the size now.
        if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);
            std::fclose(refs);
        }
        const long before = ResidentBytes();
        work();
        if (write(pipeFds[1], &before, sizeof before) != sizeof before) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    long before = 0;
    const bool got = read(pipeFds[0], &before, sizeof before) == sizeof before;
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !got) return 0;
    return (usage.ru_maxrss * 1024.0 - before) / 1e6;  // ru_maxrss is in kilobytes on Linux
}

// Runs `convert` and `floor` in turn once per benchmark iteration and records the medians of
// both, and the peak memory of `convert`, under `family` and the benchmark's size.
inline void MeasureAgainstFloor(benchmark::State& state, const std::string& family, double inputMB,
                                const std::function<void()>& convert,
                                const std::function<void()>& floor) {
    std::vector<double> converts, floors;
    for (auto _ : state) {
        converts.push_back(MillisecondsOf(convert));
        floors.push_back(MillisecondsOf(floor));
    }
    FloorRow& row = FloorRows()[family][static_cast<long>(state.range(0))];
    row.convertMs = Median(converts);
    row.floorMs = Median(floors);
    row.inputMB = inputMB;
    row.peakMB = PeakMegabytes(convert);
    state.counters["floor_ratio"] = row.floorMs > 0 ? row.convertMs / row.floorMs : 0;
    state.counters["input_MB"] = inputMB;
    state.counters["peak_MB"] = row.peakMB;
}

// Per family and size: the medians, their ratio, the time per doubling of the size (the ratio to
// the size before, when that is half of this one) and the peak memory relative to the input.
inline void PrintFloorTable(const char* inputName) {
    if (FloorRows().empty()) return;
    std::printf("\n%-14s %8s %9s %11s %10s %8s %10s %9s %12s\n", "vs. floor", "size", inputName,
                "convert ms", "floor ms", "ratio", "x2: time x", "peak MB", "peak/input");
    for (const auto& [family, sizes] : FloorRows()) {
        for (const auto& [size, row] : sizes) {
            std::printf("%-14s %8ld %9.2f %11.2f %10.2f %8.2f", family.c_str(), size, row.inputMB,
                        row.convertMs, row.floorMs,
                        row.floorMs > 0 ? row.convertMs / row.floorMs : 0.0);
            auto half = sizes.find(size / 2);
            if (size % 2 == 0 && half != sizes.end() && half->second.convertMs > 0) {
                std::printf(" %10.2f", row.convertMs / half->second.convertMs);
            } else {
                std::printf(" %10s", "");
            }
            std::printf(" %9.1f %12.2f\n", row.peakMB,
                        row.inputMB > 0 ? row.peakMB / row.inputMB : 0.0);
        }
    }
}

}  // namespace vbbench
