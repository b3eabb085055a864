#pragma once
// One conversion of a project.xml held in a string, with the converter's records kept for the
// test to inspect.

#include <cstdint>
#include <string>
#include <vector>

#include "import/convert.h"
#include "import/converter.h"
#include "support/test_support.h"

namespace dawp {

struct Imported {
  explicit Imported(const std::string& xml) {
    ok = converter.Convert(std::vector<uint8_t>(xml.begin(), xml.end()), {}, sink, error);
  }
  ConvertOptions options;
  ConvertReport report;
  Converter converter{options, report};
  vbtest::VectorSink sink;
  std::string error;
  bool ok = false;
};

}  // namespace dawp
