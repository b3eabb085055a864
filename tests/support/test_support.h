#pragma once
// Small pieces that tests of every folder share.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/rpp.h"

namespace vbtest {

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

}  // namespace vbtest
