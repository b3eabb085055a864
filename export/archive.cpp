#include "export/archive.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <zip.h>

#include "core/files.h"

namespace dawp {

namespace {

// What a DAWproject reader gets when it unpacks state files and XML: deflate at level 6, the
// usual default of zlib-based writers. libzip's own default is 9, several times slower for the
// same size within a few percent.
constexpr zip_uint32_t kDeflateLevel = 6;

const char kDiskFull[] = "Writing the DAWproject file failed (disk full?)";

// ---- The partial file as libzip's output --------------------------------------------------------
//
// libzip writes an archive only through a writable source. Its file source would write a temporary
// file of its own and rename that over the path; we already hold the partial file open, so this
// source writes straight into it. The partial file is created empty and truncated by the caller,
// so the source has nothing to read: libzip starts a new archive on it (ZIP_TRUNCATE) and writes,
// seeks back to complete each local header, and writes the central directory. Closing and
// removing the file stay with the caller.

struct PartFile {
    FILE* file = nullptr;
    zip_error_t error;
};

zip_int64_t PartFileCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* part = static_cast<PartFile*>(userdata);
    switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT: {
            // An existing, empty file: opened with ZIP_TRUNCATE, libzip starts a new archive on it.
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &part->error);
            if (st == nullptr) return -1;
            zip_stat_init(st);
            st->size = 0;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ:  // nothing to read: always at the end
        case ZIP_SOURCE_TELL:
            return 0;
        case ZIP_SOURCE_SEEK: {
            // The read side is empty; only position 0 exists.
            zip_int64_t offset = zip_source_seek_compute_offset(0, 0, data, len, &part->error);
            return offset < 0 ? -1 : 0;
        }
        case ZIP_SOURCE_BEGIN_WRITE:
            return 0;  // the file is open, empty and at its start
        case ZIP_SOURCE_WRITE: {
            if (len == 0) return 0;
            if (std::fwrite(data, 1, static_cast<size_t>(len), part->file) != len) {
                zip_error_set(&part->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return static_cast<zip_int64_t>(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &part->error);
            if (args == nullptr) return -1;
            if (fseeko(part->file, static_cast<off_t>(args->offset), args->whence) != 0) {
                zip_error_set(&part->error, ZIP_ER_SEEK, errno);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            off_t position = ftello(part->file);
            if (position < 0) {
                zip_error_set(&part->error, ZIP_ER_TELL, errno);
                return -1;
            }
            return static_cast<zip_int64_t>(position);
        }
        case ZIP_SOURCE_COMMIT_WRITE:
            // Push buffered bytes out now so a full disk fails here; the caller's close still
            // decides whether the file is complete.
            if (std::fflush(part->file) != 0) {
                zip_error_set(&part->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            return 0;  // the caller removes the partial file
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&part->error, data, len);
        case ZIP_SOURCE_FREE:
            return 0;  // the file belongs to the caller
        default:
            zip_error_set(&part->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// ---- A media file as an entry's data ------------------------------------------------------------
//
// The file is opened only when libzip starts copying this entry (ZIP_SOURCE_OPEN) and closed when
// it is done (ZIP_SOURCE_CLOSE), so one media file is open at a time however many the project
// has. Exactly `size` bytes, the size when the entry was added, are copied: libzip itself does not
// check that a source delivers the size it announced, so a file that shrank in the meantime must
// fail here rather than produce an entry that disagrees with its header.

struct MediaFile {
    const std::string* path = nullptr;
    zip_uint64_t size = 0;
    zip_uint64_t done = 0;
    FILE* file = nullptr;
    bool readFailed = false;
    zip_error_t error;
};

zip_int64_t MediaFileCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* media = static_cast<MediaFile*>(userdata);
    switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &media->error);
            if (st == nullptr) return -1;
            zip_stat_init(st);
            st->size = media->size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
            media->file = OpenFile(*media->path, "rb");
            if (media->file == nullptr) {
                media->readFailed = true;
                zip_error_set(&media->error, ZIP_ER_OPEN, errno);
                return -1;
            }
            media->done = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            zip_uint64_t want = media->size - media->done;
            if (want > len) want = len;
            size_t got = 0;
            while (got < want) {
                size_t n = std::fread(static_cast<char*>(data) + got, 1,
                                      static_cast<size_t>(want - got), media->file);
                if (n == 0) break;
                got += n;
            }
            if (got < want) {
                media->readFailed = true;
                zip_error_set(&media->error, ZIP_ER_READ, std::ferror(media->file) ? errno : 0);
                return -1;
            }
            media->done += got;
            return static_cast<zip_int64_t>(got);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            if (media->file != nullptr) {
                std::fclose(media->file);
                media->file = nullptr;
            }
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&media->error, data, len);
        default:
            zip_error_set(&media->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// Appends `size` bytes as one more fragment of an entry; nothing for no bytes (libzip must not be
// given a fragment of length 0).
void AppendFragment(std::vector<zip_buffer_fragment_t>& fragments, const void* bytes, size_t size) {
    if (size == 0) return;
    zip_buffer_fragment_t fragment;
    fragment.data = static_cast<zip_uint8_t*>(const_cast<void*>(bytes));
    fragment.length = size;
    fragments.push_back(fragment);
}

// Adds an entry from fragments of bytes that stay alive until the archive is closed, deflated.
bool AddDeflated(zip_t* archive, const char* name,
                 const std::vector<zip_buffer_fragment_t>& fragments) {
    zip_source_t* source =
        zip_source_buffer_fragment(archive, fragments.data(), fragments.size(), 0);
    if (source == nullptr) return false;
    zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                    kDeflateLevel) == 0;
}

bool AddDeflated(zip_t* archive, const char* name, const void* bytes, size_t size) {
    std::vector<zip_buffer_fragment_t> fragments;
    AppendFragment(fragments, bytes, size);
    return AddDeflated(archive, name, fragments);
}

// WriteDawProjectArchive with project.xml as the bytes of `projectXml`, in order.
bool WriteFromFragments(const std::string& destination,
                        const std::vector<zip_buffer_fragment_t>& projectXml,
                        const std::string& metadataXml, const std::vector<ZipEntry>& entries,
                        std::string& error) {
    const std::string partial = destination + ".part";
    // A ".part" left by an earlier run, or a link someone placed there, is removed (a link itself,
    // not what it points to), and the partial file is created new: "x" never opens an existing
    // file or follows a link, so the archive cannot land anywhere but in this folder.
    RemoveFile(partial);
    FILE* file = OpenFile(partial, "wbx");
    if (file == nullptr) {
        error = "Cannot write " + destination;
        return false;
    }

    PartFile part;
    part.file = file;
    zip_error_init(&part.error);
    // Media sources live here, at stable addresses, until the archive is closed or discarded.
    std::deque<MediaFile> media;

    zip_t* archive = nullptr;
    zip_error_t openError;
    zip_error_init(&openError);
    if (zip_source_t* output = zip_source_function_create(PartFileCallback, &part, &openError)) {
        archive = zip_open_from_source(output, ZIP_TRUNCATE, &openError);
        if (archive == nullptr) zip_source_free(output);
    }
    bool ok = archive != nullptr;

    if (ok) {
        ok = AddDeflated(archive, "project.xml", projectXml) &&
             AddDeflated(archive, "metadata.xml", metadataXml.data(), metadataXml.size());
    }
    for (const ZipEntry& entry : entries) {
        if (!ok) break;
        if (entry.sourcePath.empty()) {
            ok = AddDeflated(archive, entry.name.c_str(), entry.data.data(), entry.data.size());
            continue;
        }
        // Check now that the file can be read, so the failure names it; its bytes are copied
        // only when the archive is written.
        FILE* probe = OpenFile(entry.sourcePath, "rb");
        int64_t size = FileSize(entry.sourcePath);
        if (probe != nullptr) std::fclose(probe);
        if (probe == nullptr || size < 0) {
            error = "Cannot read " + entry.sourcePath;
            ok = false;
            break;
        }
        media.emplace_back();
        MediaFile& source = media.back();
        source.path = &entry.sourcePath;
        source.size = static_cast<zip_uint64_t>(size);
        zip_error_init(&source.error);
        zip_error_t sourceError;
        zip_error_init(&sourceError);
        zip_source_t* data = zip_source_function_create(MediaFileCallback, &source, &sourceError);
        zip_error_fini(&sourceError);
        zip_int64_t index = data == nullptr
                                ? -1
                                : zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            if (data != nullptr) zip_source_free(data);
            ok = false;
            break;
        }
        ok = zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) ==
             0;
    }

    if (archive != nullptr) {
        // zip_close writes every entry and the central directory, and frees the archive only on
        // success; after a failure the archive is discarded without writing anything more.
        if (ok && zip_close(archive) == 0) {
            archive = nullptr;
        } else {
            ok = false;
            zip_discard(archive);
            archive = nullptr;
        }
    }
    if (!ok && error.empty()) {
        for (const MediaFile& source : media) {
            if (source.readFailed) {
                error = "Cannot read " + *source.path;
                break;
            }
        }
    }
    for (MediaFile& source : media) zip_error_fini(&source.error);
    zip_error_fini(&part.error);
    zip_error_fini(&openError);

    const bool closed = std::fclose(file) == 0;
    if (ok && closed) {
        if (RenameFile(partial, destination)) return true;
        error = "Cannot replace " + destination;
        RemoveFile(partial);
        return false;
    }
    if (error.empty()) error = kDiskFull;
    RemoveFile(partial);
    return false;
}

}  // namespace

bool WriteDawProjectArchive(const std::string& destination, const std::string& projectXml,
                            const std::string& metadataXml, const std::vector<ZipEntry>& entries,
                            std::string& error) {
    std::vector<zip_buffer_fragment_t> fragments;
    AppendFragment(fragments, projectXml.data(), projectXml.size());
    return WriteFromFragments(destination, fragments, metadataXml, entries, error);
}

bool WriteDawProjectArchive(const std::string& destination,
                            const std::vector<std::string>& projectXmlPieces,
                            const std::string& metadataXml, const std::vector<ZipEntry>& entries,
                            std::string& error) {
    std::vector<zip_buffer_fragment_t> fragments;
    fragments.reserve(projectXmlPieces.size());
    for (const std::string& piece : projectXmlPieces) {
        AppendFragment(fragments, piece.data(), piece.size());
    }
    return WriteFromFragments(destination, fragments, metadataXml, entries, error);
}

}  // namespace dawp
