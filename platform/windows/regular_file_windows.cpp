// The Windows body of IsRegularFile (interchange/regular_file_posix.cpp holds the POSIX one).
#include "interchange/audio_probe.h"

#include "platform/windows/wide_text.h"

namespace dawp {

// A file that is neither a directory nor a device.
bool IsRegularFile(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WideText(path).c_str(), GetFileExInfoStandard, &data)) return false;
    return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace dawp
