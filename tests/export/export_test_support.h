#pragma once
// Helpers for the export tests: temporary folders, reading archives back (with libzip and by
// walking the raw ZIP headers), running xmllint and unzip (POSIX only), and running code on a
// small stack.

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <zip.h>

#include "core/files.h"
#include "support/test_support.h"

namespace exporttest {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() : folder_("vb-export") {}
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return folder_.Path(); }
    // `name` (with '/') below the folder, with the build's separators: what the export writes for
    // a path it resolved.
    std::string operator/(const std::string& name) const {
#if defined(_WIN32)
        return dawp::NativeSeparators(path() + "\\" + name);
#else
        return path() + "/" + name;
#endif
    }

private:
    vbtest::TempFolder folder_;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// A 16-bit PCM WAVE file: RIFF header, "fmt " and "data" chunks, `frames` frames of a ramp.
inline std::string MakeWav(int sampleRate, int channels, int frames) {
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [](std::string& s, uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    const uint32_t dataSize = static_cast<uint32_t>(frames) * channels * 2;
    std::string w = "RIFF";
    u32(w, 36 + dataSize);
    w += "WAVEfmt ";
    u32(w, 16);
    u16(w, 1);
    u16(w, static_cast<uint32_t>(channels));
    u32(w, static_cast<uint32_t>(sampleRate));
    u32(w, static_cast<uint32_t>(sampleRate) * channels * 2);
    u16(w, static_cast<uint32_t>(channels) * 2);
    u16(w, 16);
    w += "data";
    u32(w, dataSize);
    for (uint32_t i = 0; i < dataSize / 2; ++i) u16(w, (i * 37u) & 0xFFFF);
    return w;
}

// One entry as libzip reads it back.
struct ZipItem {
    std::string name;
    uint16_t method = 0;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    std::string data;
};

// Reads every entry in archive order, with the consistency checks on (overlapping or duplicate
// entries are rejected). False when libzip cannot open or read the archive.
inline bool ReadZip(const std::string& path, std::vector<ZipItem>& items) {
    int errorCode = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode);
    if (archive == nullptr) return false;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            ok = false;
            break;
        }
        ZipItem item;
        item.name = st.name;
        item.method = st.comp_method;
        item.size = st.size;
        item.compressedSize = st.comp_size;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file == nullptr) {
            ok = false;
            break;
        }
        char buffer[65536];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
            item.data.append(buffer, static_cast<size_t>(n));
        }
        if (n < 0) ok = false;
        zip_fclose(file);
        items.push_back(std::move(item));
    }
    zip_close(archive);
    return ok;
}

// One central directory record, read straight from the bytes of the file: this checks what a
// strict reader sees without trusting libzip to read back what it wrote.
struct CentralRecord {
    std::string name;
    uint16_t flags = 0;   // general purpose bits; for deflate, bits 1-2 say the level class
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint32_t compressedSize = 0;
    uint32_t size = 0;
};

inline bool ReadCentralDirectory(const std::string& path, std::vector<CentralRecord>& records) {
    const std::string b = ReadText(path);
    auto u16 = [&b](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                     (static_cast<uint8_t>(b[at + 1]) << 8));
    };
    auto u32 = [&u16](size_t at) {
        return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16);
    };
    if (b.size() < 22) return false;
    size_t eocd = std::string::npos;
    for (size_t at = b.size() - 22 + 1; at-- > 0;) {
        if (b.compare(at, 4, "PK\x05\x06") == 0) {
            eocd = at;
            break;
        }
    }
    if (eocd == std::string::npos) return false;
    const uint16_t count = u16(eocd + 10);
    size_t at = u32(eocd + 16);
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > b.size() || b.compare(at, 4, "PK\x01\x02") != 0) return false;
        CentralRecord r;
        r.flags = u16(at + 8);
        r.method = u16(at + 10);
        r.compressedSize = u32(at + 20);
        r.size = u32(at + 24);
        const uint16_t nameLength = u16(at + 28);
        const uint16_t extraLength = u16(at + 30);
        const uint16_t commentLength = u16(at + 32);
        if (at + 46 + nameLength > b.size()) return false;
        r.name = b.substr(at + 46, nameLength);
        records.push_back(r);
        at += 46u + nameLength + extraLength + commentLength;
    }
    return true;
}

#if !defined(_WIN32)  // a shell and the programs it runs
// A path as one single-quoted shell word, whatever it holds.
inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a shell command; returns its exit status (-1 when it did not exit normally) and collects
// what it printed on both streams.
inline int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    return (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}
#endif

inline std::string CorpusPath(const std::string& relative) {
    return std::string(VB_CORPUS_DIR) + "/" + relative;
}

// A corpus file's name as a test's name: every character but letters and digits becomes '_'.
inline std::string TestName(std::string file) {
    for (char& c : file) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return file;
}

// Independent readers: Info-ZIP's `unzip -t` on an archive, and xmllint on a document, against
// one of the format's schemas ("Project.xsd" or "MetaData.xsd") or, when `schema` is empty, for
// well-formedness alone. True when the program accepts the file; `output` holds what it said. The
// Windows build, run under wine, has neither program: there they accept everything, and the
// Linux build's run of the same tests makes the check.
inline bool UnzipAccepts(const std::string& archive, std::string& output) {
#if defined(_WIN32)
    (void)archive;
    output.clear();
    return true;
#else
    return RunCommand("unzip -tq " + ShellQuote(archive), output) == 0;
#endif
}

inline bool XmllintAccepts(const std::string& xmlPath, const std::string& schema,
                           std::string& output) {
#if defined(_WIN32)
    (void)xmlPath;
    (void)schema;
    output.clear();
    return true;
#else
    const std::string schemaOption =
        schema.empty() ? "" : "--schema " + ShellQuote(CorpusPath("format/" + schema)) + " ";
    return RunCommand("xmllint --noout " + schemaOption + ShellQuote(xmlPath), output) == 0;
#endif
}

using vbtest::RunOnSmallStack;

#if !defined(_WIN32)  // fork and the process's limits
using vbtest::RunInChild;

inline void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}
#endif

}  // namespace exporttest
