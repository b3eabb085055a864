#pragma once
// Symbolic links made by tests, on both systems. Under wine they are Unix links made by /bin/ln
// (wine runs Unix programs, and its own CreateSymbolicLinkW makes nothing); wine shows a Unix link
// to a folder as a reparse point by its name's attributes, a link to a file as that file, and a
// dangling link as a missing name. On Windows they need the right to make links (developer mode
// or an elevated user).

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include "platform/windows/wide_text.h"
#else
#include <unistd.h>
#endif

namespace vbtest {

#if defined(_WIN32)
using dawp::WideText;

// True when the program runs under wine.
inline bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The Unix path wine gives a Windows path (whose last piece need not exist); "" when it gives none.
inline std::string WineUnixPath(const std::string& path) {
    using Function = char*(CDECL*)(LPCWSTR);
    const auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (function == nullptr) return std::string();
    char* name = function(WideText(path).c_str());
    if (name == nullptr) return std::string();
    std::string unixPath(name);
    HeapFree(GetProcessHeap(), 0, name);
    return unixPath;
}

// Runs a shell command on the Unix side of wine and waits until it has run: wine gives a Unix
// program's process no exit code to wait for, so the command ends by making the file `done`,
// which is then waited for (up to 30 s) and removed. True when it appeared.
inline bool RunUnixCommand(const std::string& command, const std::string& done) {
    const std::string unixDone = WineUnixPath(done);
    if (unixDone.empty()) return false;
    std::wstring line = WideText("/bin/sh -c \"" + command + " && touch '" + unixDone + "'\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    const std::wstring wideDone = WideText(done);
    for (int i = 0; i < 3000; ++i) {
        if (GetFileAttributesW(wideDone.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(wideDone.c_str());
            return true;
        }
        Sleep(10);
    }
    return false;
}
#endif

// Makes a symbolic link at `link` that leads to `target` (which need not exist; `folder` says
// whether it is meant as one). False when this system makes no link here.
inline bool MakeLink(const std::string& target, const std::string& link, bool folder = true) {
#if defined(_WIN32)
    if (UnderWine()) {
        const std::string from = WineUnixPath(target);
        const std::string at = WineUnixPath(link);
        return !from.empty() && !at.empty() &&
               RunUnixCommand("ln -s '" + from + "' '" + at + "'", link + ".made");
    }
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    return CreateSymbolicLinkW(WideText(link).c_str(), WideText(target).c_str(), flags) != 0;
#else
    (void)folder;
    return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

// The links a test made, removed again when it ends (before its folder is removed: under wine the
// C++ library's remove_all does not come back from a Unix link).
class Links {
public:
    Links() = default;
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;
    ~Links() {
#if defined(_WIN32)
        if (UnderWine()) {
            std::string names;
            for (const std::string& link : made_) names += " '" + WineUnixPath(link) + "'";
            if (!names.empty() && !made_.empty())
                RunUnixCommand("rm -f" + names, made_.front() + ".removed");
            return;
        }
        for (const std::string& link : made_) {
            if (!RemoveDirectoryW(WideText(link).c_str())) DeleteFileW(WideText(link).c_str());
        }
#else
        for (const std::string& link : made_) unlink(link.c_str());
#endif
    }
    // MakeLink, and the link is removed at the end.
    bool Make(const std::string& target, const std::string& link, bool folder = true) {
        if (!MakeLink(target, link, folder)) return false;
        made_.push_back(link);
        return true;
    }

private:
    std::vector<std::string> made_;
};

}  // namespace vbtest
