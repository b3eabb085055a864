#pragma once
// Mixer and track numbers read from REAPER project text for the Track and Channel elements.
//
// The text may come from any program (or a damaged file), not only from REAPER. RppNode::Int
// keeps the low 32 bits of whatever strtol read, so "NCHAN 4294967298" would quietly become 2 and
// a saturated 20-digit number would become -1. These readers (on top of point_numbers.h) treat a
// value that does not fit as if the token were missing, so the caller's default applies instead
// of a wrapped value.

#include <cstddef>
#include <string>

#include "core/rpp.h"

namespace dawp {

// Token i as an int, or `def` when it is missing or does not fit in an int.
int IntOr(const RppNode& node, size_t i, int def);

// Token i as a finite double, or `def` when it is missing or is no finite number.
double FiniteOr(const RppNode& node, size_t i, double def);

// The DAWproject colour text of a REAPER colour line (PEAKCOL, MASTERPEAKCOL): token 1 is the
// colour as a 32-bit value, written signed or unsigned; bit 0x1000000 says that a colour is set,
// and the low, middle and high bytes give "#rrggbb". False (no colour) when the line is null,
// the flag bit is clear, or the token is missing or wider than 32 bits.
bool ColourText(const RppNode* line, std::string& text);

}  // namespace dawp
