// Replays every file below the folders or files named on the command line through
// LLVMFuzzerTestOneInput, so each build checks the seeds and every past crash.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Gives a fuzz target a plain main, so its inputs run without a fuzzing engine. The target stops
// on a failed check by aborting the process, so exit code 0 means that at least one input ran and
// all of them returned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunOne(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Stream buffer iterators copy the bytes raw, whitespace included. For an empty file data()
    // may be null, with size 0.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        if (std::filesystem::is_directory(root)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
                if (e.is_regular_file()) {
                    RunOne(e.path());
                    ++count;
                }
            }
        } else if (std::filesystem::is_regular_file(root)) {
            RunOne(root);
            ++count;
        } else {
            std::fprintf(stderr, "no such seed file or folder: %s\n", argv[i]);
            return 1;
        }
    }
    // No arguments, or only folders without files, end here: a run that tested nothing must not
    // pass.
    if (count == 0) {
        std::fprintf(stderr, "no seeds replayed\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
