// File and path functions that are the same in every build. The platform bodies live in
// files_posix.cpp (platform/windows/ on Windows).
#include "core/files.h"

#include <atomic>
#include <chrono>

namespace dawp {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// 16 hex digits that differ between calls and between processes, for temporary file names. The
// file is created exclusively anyway; this only makes a clash (and a retry) unlikely.
std::string UniqueHex() {
  static std::atomic<uint64_t> counter{0};
  uint64_t x = counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
  x ^= static_cast<uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  x ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&counter)) << 7;
  // splitmix64 finaliser
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char kHex[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, x >>= 4) s[static_cast<size_t>(i)] = kHex[x & 15];
  return s;
}

}  // namespace

// ---- File access -------------------------------------------------------------------------------

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = OpenFile(path, "rb");
  if (f == nullptr) return false;
  // Read into a vector of our own so that a failed read leaves the caller's bytes alone. No size
  // query beforehand: the blocks are appended until a read returns nothing.
  std::vector<uint8_t> data;
  unsigned char block[65536];
  for (;;) {
    const size_t got = fread(block, 1, sizeof(block), f);
    if (got == 0) break;
    data.insert(data.end(), block, block + got);
  }
  // A read error (a directory, an I/O error, a file truncated under us on some systems) ends the
  // loop just like the end of the file; only the error flag tells them apart. Truncated bytes
  // handed on as the whole file would be written back as if complete.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return false;
  out.swap(data);
  return true;
}

FILE* OpenTempFileBeside(const std::string& target, std::string& tempPath) {
  // The temporary file must be in the target's folder: a rename is only atomic (and only
  // possible without copying) within one file system. Its name is the target's with a unique
  // suffix, so a file left behind by a crash says what it was; a name too long for that takes a
  // short one in the same folder.
  const std::string name = FileName(target);
  const std::string folderPart = target.substr(0, target.size() - name.size());
  const std::string base = folderPart + (name.size() <= 200 ? name : std::string());
  for (int attempt = 0; attempt < 8; ++attempt) {
    tempPath = base + "." + UniqueHex() + ".tmp";
    // "x": create a new file or fail; never write through an existing file or link.
    FILE* f = OpenFile(tempPath, "wbx");
    if (f != nullptr) return f;
  }
  tempPath.clear();
  return nullptr;
}

bool CommitTempFile(FILE* f, const std::string& tempPath, const std::string& target) {
  bool ok = fflush(f) == 0;
  ok = fclose(f) == 0 && ok;  // a delayed write error shows up only at the close
  ok = ok && RenameFile(tempPath, target);
  if (!ok) RemoveFile(tempPath);
  return ok;
}

void DiscardTempFile(FILE* f, const std::string& tempPath) {
  fclose(f);
  RemoveFile(tempPath);
}

bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
  // Writing in place would leave a partial file after a failed write (a full disk) and would
  // already have destroyed the previous contents when opening with truncation.
  std::string tempPath;
  FILE* f = OpenTempFileBeside(path, tempPath);
  if (f == nullptr) return false;
  if (size > 0 && fwrite(data, 1, size, f) != size) {
    DiscardTempFile(f, tempPath);
    return false;
  }
  return CommitTempFile(f, tempPath, path);
}

// ---- Path text ---------------------------------------------------------------------------------

std::string DirName(const std::string& path) {
  const size_t pos = LastSeparator(path);
  if (pos == std::string::npos) return std::string();
  if (pos == 0) return path.substr(0, 1);                   // "/a" -> "/"
  if (pos == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\x" -> "C:\"
  return path.substr(0, pos);
}

std::string FileName(const std::string& path) {
  const size_t pos = LastSeparator(path);
  if (pos == std::string::npos) return path;
  return path.substr(pos + 1);
}

std::string FileStem(const std::string& path) {
  std::string name = FileName(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;  // ".bashrc" stays whole
  name.resize(dot);
  return name;
}

std::string LowerExtension(const std::string& path) {
  const std::string name = FileName(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
  return ToLower(name.substr(dot + 1));
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (IsSeparator(a.back())) return a + b;
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out += a;
  out += kNativeSeparator;
  out += b;
  return out;
}

bool IsAbsolutePath(const std::string& path) {
  if (path.empty()) return false;
  if (IsSeparator(path[0])) return true;
  const char c = path[0];
  return path.size() >= 2 && path[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

std::string ToLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string NativeSeparators(std::string path) {
  for (char& c : path) {
    if (IsSeparator(c)) c = kNativeSeparator;
  }
  return path;
}

}  // namespace dawp
