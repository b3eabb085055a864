// The POSIX body of IsRegularFile; the Windows build needs a body of its own (wide-character
// path, GetFileAttributesExW) beside the other file functions it replaces.
#include <sys/stat.h>

#include "interchange/audio_probe.h"

namespace dawp {

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace dawp
