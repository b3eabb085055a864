#pragma once

// Lines of project text built one at a time in a buffer that keeps its
// capacity from line to line. Numbers are written straight into it, with the
// same text as FormatDouble and std::to_string, instead of through temporary
// strings: a large import writes millions of lines. Internal to import/.

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/number_text.h"
#include "core/rpp.h"

namespace dawp {

class ProjectLine {
public:
    explicit ProjectLine(RppSink& sink) : sink_(sink) {}
    ProjectLine(const ProjectLine&) = delete;
    ProjectLine& operator=(const ProjectLine&) = delete;

    ProjectLine& operator<<(std::string_view text) {
        if (text.size() > sizeof stage_ - staged_) {
            Unstage();
            if (text.size() > sizeof stage_) {
                text_.append(text);
                return *this;
            }
        }
        std::char_traits<char>::copy(stage_ + staged_, text.data(), text.size());
        staged_ += text.size();
        return *this;
    }
    // FormatDouble's text.
    ProjectLine& operator<<(double value) {
        if (kFormatDoubleMax > sizeof stage_ - staged_) Unstage();
        staged_ += FormatDoubleTo(value, stage_ + staged_);
        return *this;
    }
    // std::to_string's text. Flags and characters are written as text, never
    // through here.
    template <class Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool> &&
                                              !std::is_same_v<Int, char>,
                                          int> = 0>
    ProjectLine& operator<<(Int value) {
        constexpr size_t kMax = 24;
        if (kMax > sizeof stage_ - staged_) Unstage();
        staged_ = static_cast<size_t>(
            std::to_chars(stage_ + staged_, stage_ + staged_ + kMax, value).ptr - stage_);
        return *this;
    }

    // Sends the line built so far to the sink and starts the next one.
    void End() {
        if (staged_) Unstage();
        sink_.Line(text_);
        text_.clear();
    }
    // Sends `text` as a line of its own.
    void Put(std::string_view text) {
        staged_ = 0;
        text_.assign(text);
        End();
    }

private:
    // Moves the staged text to the end of the line.
    void Unstage() {
        text_.append(stage_, staged_);
        staged_ = 0;
    }

    RppSink& sink_;
    // The line is gathered in `stage_`, and copied into `text_` (which the sink
    // takes) in one piece: most lines fit.
    char stage_[256];
    size_t staged_ = 0;
    std::string text_;
};

}  // namespace dawp
