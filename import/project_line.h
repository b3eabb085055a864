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
    text_.append(text);
    return *this;
  }
  // FormatDouble's text.
  ProjectLine& operator<<(double value) {
    char buffer[kFormatDoubleMax];
    text_.append(buffer, FormatDoubleTo(value, buffer));
    return *this;
  }
  // std::to_string's text. Flags and characters are written as text, never
  // through here.
  template <class Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool> &&
                                            !std::is_same_v<Int, char>,
                                        int> = 0>
  ProjectLine& operator<<(Int value) {
    char buffer[24];
    text_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    return *this;
  }

  // Sends the line built so far to the sink and starts the next one.
  void End() {
    sink_.Line(text_);
    text_.clear();
  }
  // Sends `text` as a line of its own.
  void Put(std::string_view text) {
    text_.assign(text);
    End();
  }

 private:
  RppSink& sink_;
  std::string text_;
};

}  // namespace dawp
