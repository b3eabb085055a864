// Imports arbitrary bytes as a whole .dawproject archive, as REAPER opens one: the bytes become a
// file in a fresh folder, imported with a fresh folder for its media, so embedded media are
// extracted and plug-in state files read. Besides crashes, leaks and sanitizer reports it stops on
// broken promises of the import: a failed import writes no line, a successful one writes balanced
// blocks inside one project block, and nothing is written anywhere but into the media folder
// (nothing beside the archive, nothing in the temporary folder, which this process points at a
// folder of its own, and nothing in the media folder that is not a plain file or folder).
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "checking_sink.h"
#include "core/files.h"
#include "fuzz_scratch.h"
#include "import/convert.h"

namespace {

namespace fs = std::filesystem;

// Every path below `root` with its kind (links not followed), leaving out what is below `skip`.
std::map<std::string, fs::file_type> Listing(const fs::path& root, const fs::path& skip) {
    std::map<std::string, fs::file_type> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        out[it->path().string()] = it->symlink_status(ec).type();
        if (it->path() == skip) it.disable_recursion_pending();
    }
    if (ec) std::abort();
    return out;
}

// The folder the import may fall back to for its media ($TMPDIR/dawproject-import/...): one of
// this process, so that anything written there is seen and no other process's files are.
const fs::path& TempFolder() {
    static const fs::path folder = [] {
        fs::path made = vbfuzz::NextScratchFolder("tmp");
        if (made.empty() || setenv("TMPDIR", made.c_str(), 1) != 0) std::abort();
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& temp = TempFolder();
    const fs::path root = temp.parent_path();
    const fs::path folder = vbfuzz::NextScratchFolder("archive");
    const fs::path media = vbfuzz::NextScratchFolder("media");
    std::error_code ec;
    if (!folder.empty() && !media.empty()) {
        const std::string archive = (folder / "input.dawproject").string();
        if (dawp::WriteFileBytes(archive, data, size)) {
            const auto before = Listing(root, media);

            vbfuzz::CheckingSink sink;
            sink.keepLines = false;
            dawp::ConvertOptions options;
            options.mediaDir = media.string();
            options.postLoad = true;
            dawp::ConvertReport report;
            std::string error;
            const bool ok = dawp::ConvertDawProject(archive, sink, options, report, error);
            if (!ok && sink.lines != 0) std::abort();
            if (ok && (sink.lines == 0 || sink.depth != 0)) std::abort();

            if (!report.mediaDir.empty() && report.mediaDir != options.mediaDir) std::abort();
            if (Listing(root, media) != before) std::abort();
            for (const auto& entry : Listing(media, fs::path())) {
                if (entry.second != fs::file_type::regular &&
                    entry.second != fs::file_type::directory)
                    std::abort();
            }
        }
    }
    fs::remove_all(folder, ec);
    fs::remove_all(media, ec);
    return 0;
}
