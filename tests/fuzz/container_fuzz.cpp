// Opens arbitrary bytes as a DAWproject archive and puts every entry through the container:
// lookup, size, read into memory, extraction to a file and the CRC-32 match of that file. Besides
// crashes and sanitizer reports it stops on broken promises: data that does not have the
// recorded size, an extracted file that does not match its entry, or a file left behind by a
// failed extraction.
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "fuzz_scratch.h"
#include "interchange/container.h"

namespace {

// Entries looked at per input, so one input with a huge directory stays quick.
constexpr zip_int64_t kMaxEntries = 2000;

std::vector<std::string> EntryNames(const std::string& archive) {
    std::vector<std::string> names;
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!za) return names;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count && i < kMaxEntries; ++i) {
        if (const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) {
            names.push_back(name);
        }
    }
    zip_discard(za);
    return names;
}

size_t FilesIn(const std::filesystem::path& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

void Exercise(const std::filesystem::path& folder, const std::string& archive) {
    dawp::DawProjectContainer container;
    std::string error;
    if (!container.Open(archive, error)) return;

    std::vector<std::string> names = EntryNames(archive);
    names.push_back("project.xml");
    names.push_back("./PROJECT.XML");
    names.push_back("/./audio\\missing.wav");
    const std::string out = (folder / "entry.bin").string();
    for (const std::string& name : names) {
        container.Locate(name);
        container.HasEntry(name);
        const int64_t size = container.EntrySize(name);
        std::vector<uint8_t> bytes;
        if (container.ReadEntry(name, bytes, error)) {
            if (static_cast<int64_t>(bytes.size()) != size) std::abort();
        }
        if (container.ExtractEntry(name, out, error)) {
            if (dawp::FileSize(out) != size) std::abort();
            if (!container.FileMatchesEntry(name, out)) std::abort();
            dawp::RemoveFile(out);
        }
        // Only the archive itself may be left: no partial file, no temporary.
        if (FilesIn(folder) != 1) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    const std::filesystem::path folder = vbfuzz::NextScratchFolder("container");
    if (folder.empty()) return 0;
    const std::string archive = (folder / "input.dawproject").string();
    if (dawp::WriteFileBytes(archive, data, size)) Exercise(folder, archive);
    std::filesystem::remove_all(folder, ec);
    return 0;
}
