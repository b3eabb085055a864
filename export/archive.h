#pragma once
// Writing the DAWproject archive (a ZIP file) with libzip.
//
// Entries, in this order: "project.xml", "metadata.xml", then the further entries in list order.
// The XML texts and the entries held in memory (plug-in state files) are deflated at level 6;
// entries backed by a file on disk (media) are stored as they are and streamed from the file, one
// file open at a time, never loaded into memory.
//
// The archive is written to `destination` + ".part" and renamed over the destination only once it
// is complete. A file or link already standing at that name is removed first (a link is removed,
// never followed) and the partial file is created new. On any failure the partial file is removed
// and the destination is left untouched.

#include <cstdint>
#include <string>
#include <vector>

namespace dawp {

// One archive entry besides the two XML files.
struct ZipEntry {
    // The entry's name inside the archive, used unchanged ("plugins/..." for a state file,
    // "audio/..." for a media file). Names are unique by construction; they are not checked here.
    std::string name;
    // A file whose bytes become the entry, stored without compression. Empty when the bytes are
    // held in `data`.
    std::string sourcePath;
    // The entry's bytes, deflated; used only when `sourcePath` is empty.
    std::vector<uint8_t> data;
};

// Writes the archive. On failure `error` is one of:
//  - "Cannot write " + destination: the partial file cannot be created (missing folder, no
//    permission); nothing was created;
//  - "Cannot read " + path: a media file cannot be opened or read to its end;
//  - "Writing the DAWproject file failed (disk full?)": the ZIP could not be written or the
//    partial file did not close cleanly;
//  - "Cannot replace " + destination: the finished partial file cannot be renamed over it.
// `error` must be empty on entry.
bool WriteDawProjectArchive(const std::string& destination, const std::string& projectXml,
                            const std::string& metadataXml, const std::vector<ZipEntry>& entries,
                            std::string& error);

// The same, with project.xml given as pieces of text in order (as DocumentPieces makes them),
// which are deflated as they are, never joined into one buffer.
bool WriteDawProjectArchive(const std::string& destination,
                            const std::vector<std::string>& projectXmlPieces,
                            const std::string& metadataXml, const std::vector<ZipEntry>& entries,
                            std::string& error);

}  // namespace dawp
