#pragma once

// Small pieces that tests of every folder share.

// Defined in builds under AddressSanitizer, whose checks of every access to memory change what
// times and process limits measure.
#if defined(__SANITIZE_ADDRESS__)
#define VB_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VB_UNDER_ASAN 1
#endif
#endif

#include <pthread.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/number_text.h"
#include "core/rpp.h"

namespace vbtest {

// Counts the lines and bytes of the project text (each line with its line end) instead of
// keeping them.
class CountingSink : public dawp::RppSink {
public:
    void Line(const std::string& line) override {
        ++lines;
        bytes += static_cast<long long>(line.size()) + 1;
    }
    long long lines = 0;
    long long bytes = 0;
};

// A line sink that keeps every line it is given, in order.
class VectorSink : public dawp::RppSink {
public:
    void Line(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Runs `body` on a thread whose stack is `stackSize` bytes (1 MB by default, the size of a
// Windows main thread), so a walk that recurses once per nesting level overflows it. False when
// the thread could not be started.
inline bool RunOnSmallStack(const std::function<void()>& body, size_t stackSize = 1 << 20) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    auto start = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool started =
        pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&body)) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    return started;
}

// A new, empty folder in the system's temporary folder; removed with everything in it when the
// object goes out of scope.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "vbtest") {
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path p =
                base / (tag + "-" + std::to_string(rd()) + "-" + std::to_string(counter++));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                path_ = p.string();
                return;
            }
        }
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when no folder could be made.
    const std::string& Path() const { return path_; }
    // `relative` (with '/') below the folder.
    std::string File(const std::string& relative) const {
        return (std::filesystem::path(path_) / std::filesystem::path(relative)).string();
    }
    // Every file and folder below the folder, as sorted relative paths with '/'.
    std::vector<std::string> Listing() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            out.push_back(std::filesystem::relative(it->path(), path_).generic_string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

// Sets an environment variable (unsets it for a null value) for the life of the object and puts
// the old state back afterwards. Under Windows the system's own variable is set, which is what
// GetTempPathW reads.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) had_ = true, saved_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(had_ ? saved_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const char* value) {
#if defined(_WIN32)
        const std::u16string name = dawp::Utf8ToUtf16(name_);
        const std::u16string text = dawp::Utf8ToUtf16(value ? value : "");
        _putenv_s(name_.c_str(), value ? value : "");  // the C runtime's copy, read by getenv
        SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(name.c_str()),
                                value ? reinterpret_cast<const wchar_t*>(text.c_str()) : nullptr);
#else
        if (value) {
            setenv(name_.c_str(), value, 1);
        } else {
            unsetenv(name_.c_str());
        }
#endif
    }
    std::string name_;
    std::string saved_;
    bool had_ = false;
};

// The environment variable that names the system's temporary folder.
#if defined(_WIN32)
constexpr const char kTempVariable[] = "TMP";
#else
constexpr const char kTempVariable[] = "TMPDIR";
#endif

#if !defined(_WIN32)  // fork and exec: the tests that need them are POSIX-only
// Runs `body` in a forked child and returns what it wrote to the pipe given to it and its exit
// status (-1 when it did not exit normally). For tests that change process limits (file size,
// open files) for one operation, or that run a program.
inline int RunInChild(const std::function<int(int writeFd)>& body, std::string& message) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        const int code = body(fds[1]);
        close(fds[1]);
        _exit(code);
    }
    close(fds[1]);
    message.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The user that tests of failures from file modes run as when the suite runs as root, whom the
// modes do not stop: `nobody` on Debian (any unused id would do; it needs no passwd entry).
constexpr uid_t kUnprivilegedId = 65534;

// Runs `body` in a forked child as a user whom file modes stop: this user, or kUnprivilegedId when
// this process runs as root. The `owned` paths are first given to that user, so that their modes
// alone stand in its way, and must be within its reach. "" when body returned true, else what
// went wrong.
inline std::string RunWhereModesHold(const std::vector<std::string>& owned,
                                     const std::function<bool()>& body) {
    const bool root = geteuid() == 0;
    for (const std::string& path : owned) {
        if (root && lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
            return "cannot give " + path + " to the unprivileged user";
        }
    }
    std::string message;
    const int code = RunInChild(
        [&](int fd) {
            auto fail = [fd](const std::string& text) {
                const ssize_t written = write(fd, text.data(), text.size());
                return written < 0 ? 2 : 1;
            };
            if (root && (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
                         setuid(kUnprivilegedId) != 0)) {
                return fail("cannot switch to the unprivileged user");
            }
            for (const std::string& path : owned) {
                struct stat st;
                if (stat(path.c_str(), &st) != 0) return fail(path + " is out of the user's reach");
            }
            return body() ? 0 : fail("the checks failed");
        },
        message);
    if (code == 0) return "";
    return message.empty() ? "the child did not finish" : message;
}

// Runs the program args[0] (looked up in PATH) with the arguments args[1..], without a shell, in
// the folder `cwd` (the current one when empty). What it prints on both streams goes to `output`.
// Its exit status; 127 when it could not be started, -1 when it did not exit normally.
inline int RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                      std::string& output) {
    if (args.empty()) return -1;
    return RunInChild(
        [&](int fd) {
            dup2(fd, 1);
            dup2(fd, 2);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) return 126;
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            return 127;
        },
        output);
}
#endif

}  // namespace vbtest
