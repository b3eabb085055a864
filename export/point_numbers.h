#pragma once
// Numbers of envelope points, tempo points and markers, read from REAPER project text.
//
// The text may come from any program or from a damaged file. RppNode::Num quietly gives its
// default for "inf", "nan" or "1e999", which would move such a point to time 0; RppNode::Int keeps
// the low 32 bits of whatever strtol read, so a shape of 4294967297 would read as 1. The readers
// here tell those cases apart from a token that is simply missing, so that the caller can skip
// the point and say so instead of writing a point that the file never held.

#include <cstddef>

#include "core/rpp.h"

namespace dawp {

// How a token read as a number.
enum class NumberRead {
    kMissing,     // no such token, or text that is no number at all: the caller's default applies
    kOutOfRange,  // a number that is not finite or does not fit the type read
    kOk,
};

// Token i as a finite double (ParseDouble), into `out`, which is written only for kOk. A token
// that spells a number ParseDouble refuses (infinities, NaNs, "1e999", "1e-999") is kOutOfRange.
NumberRead ReadNumber(const RppNode& node, size_t i, double& out);

// Token i as a 32-bit bit field (a REAPER colour or flag word), read like RppNode::Int: the range
// is -2^31 to 2^32-1, since writers print these words signed or unsigned, and `out` gets the same
// 32 bits. Anything wider is kOutOfRange. `out` is written only for kOk.
NumberRead ReadBits(const RppNode& node, size_t i, int& out);

// Token i as an int, -2^31 to 2^31-1; anything wider is kOutOfRange. `out` is written only for
// kOk.
NumberRead ReadInteger(const RppNode& node, size_t i, int& out);

}  // namespace dawp
