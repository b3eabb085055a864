/*
 * Reads tokens through the range-checked readers and turns any failed read into the caller's
 * default or, for a colour, into false with `text` left untouched.
 */
#include "export/project_numbers.h"

#include <cstdint>
#include <cstdio>

#include "export/point_numbers.h"

namespace dawp {

int IntOr(const RppNode& node, size_t i, int def) {
    int value = def;
    return ReadInteger(node, i, value) == NumberRead::kOk ? value : def;
}

double FiniteOr(const RppNode& node, size_t i, double def) {
    double value = def;
    return ReadNumber(node, i, value) == NumberRead::kOk ? value : def;
}

bool ColourText(const RppNode* line, std::string& text) {
    int value = 0;
    if (line == nullptr || ReadBits(*line, 1, value) != NumberRead::kOk) return false;
    const uint32_t colour = static_cast<uint32_t>(value);
    if ((colour & 0x1000000u) == 0) return false;
    char buffer[8];
    // Low byte first: 0x1FF8000 gives "#0080ff". The masks keep each part at two digits, so seven
    // characters and the terminating null exactly fill the buffer.
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", static_cast<unsigned>(colour & 0xFF),
                  static_cast<unsigned>((colour >> 8) & 0xFF),
                  static_cast<unsigned>((colour >> 16) & 0xFF));
    text = buffer;
    return true;
}

}  // namespace dawp
