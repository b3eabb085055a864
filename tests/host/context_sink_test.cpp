// The line sink on a project-state context built the way the host's compiler lays it out.

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_host.h"
#include "host/context_sink.h"

namespace {

using fakehost::ContextMode;

// Exits 0 when every line reached the context's add-line unchanged, as the argument of "%s".
[[noreturn]] void WriteTrickyLines() {
    const auto context = fakehost::MakeContext(ContextMode::Normal);
    rext::ContextSink sink(static_cast<rext::ProjectStateContext*>(context.get()));
    const std::vector<std::string> written = {"<TRACK", "NAME \"100%s %n%d %%\"", "%n%n%n%s%s", "",
                                              ">"};
    for (const std::string& line : written) sink.Line(line);
    std::vector<std::string> received;
    for (const fakehost::Event& e : fakehost::TakeEvents()) {
        received.push_back(e.kind + ": " + e.text);
    }
    std::vector<std::string> expected;
    for (const std::string& line : written) expected.push_back("line: " + line);
    std::exit(received == expected ? 0 : 1);
}

// Exits 0 when the host's exception came out of Line unchanged.
[[noreturn]] void WriteToThrowingContext() {
    const auto context = fakehost::MakeContext(ContextMode::ThrowStd);
    rext::ContextSink sink(static_cast<rext::ProjectStateContext*>(context.get()));
    try {
        sink.Line("NAME x");
    } catch (const std::runtime_error& e) {
        std::exit(std::string(e.what()) == "host refused the line" ? 0 : 1);
    }
    std::exit(2);
}

// The add-line sits in one vtable slot; every other slot of the fake context ends the process
// with a message, so these run in a child.
TEST(ContextSinkDeathTest, HandsEachLineOverAsTheArgumentOfPercentS) {
    EXPECT_EXIT(WriteTrickyLines(), testing::ExitedWithCode(0), "");
}

TEST(ContextSinkDeathTest, ExceptionFromTheHostPassesThrough) {
    EXPECT_EXIT(WriteToThrowingContext(), testing::ExitedWithCode(0), "");
}

}  // namespace
