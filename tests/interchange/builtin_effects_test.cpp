/*
 * Checks the embedded effect texts against a hand-written table of what their headers must
 * contain. Effects() supplies, for the four effects, the expected header strings and slider rows,
 * and the tests walk the real text line by line beside it. A slider line is tested twice:
 * ParseSlider turns it into a SliderRow for field-by-field comparison, and SliderLineText turns
 * the expected row back into text for an exact match. The slider numbers and ranges here are a
 * contract, so a change to an effect's sliders needs the same change in the table.
 */
#include "interchange/builtin_effects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One slider line as the host reads it:
//   slider<n>:<default><<min>,<max>,<step>[:log | {name,name,...}]><label>
struct SliderRow {
    // This must equal the row's position in its list plus one, because the header test walks rows
    // and lines in step and expects numbering without gaps.
    int number;
    double def, min, max, step;
    std::string shape;  // "", "log" or the value names joined by ','
    std::string label;
};

// One expected effect. The pointers refer to string literals and to the embedded texts, so nothing
// here is owned except the slider rows.
struct EffectFile {
    const char* file;
    const char* text;
    const char* desc;
    const char* tags;
    const char* device;  // the DAWproject element its comment names
    std::vector<SliderRow> sliders;
};

// Builds the 50 equalizer rows: two gains, then eight bands of six sliders. Generating the bands
// keeps their layout identical, so bands differ just in number, label prefix and default
// frequency.
std::vector<SliderRow> EqualizerSliders() {
    std::vector<SliderRow> rows = {
        {1, 0, -24, 24, 0.1, "", "Input Gain (dB)"},
        {2, 0, -24, 24, 0.1, "", "Output Gain (dB)"},
    };
    const double freq[8] = {60, 150, 400, 1000, 2500, 6000, 12000, 16000};
    for (int n = 1; n <= 8; ++n) {
        // Sliders 1 and 2 are taken by the gains, so band 1 starts at 3, band 2 at 9 and band 8 at
        // 45, whose last slider is 45 + 5 = 50.
        const int s = 6 * n - 3;
        const std::string p = "Band " + std::to_string(n) + " ";
        rows.push_back({s, 0, 0, 1, 1, "Off,On", p + "Enabled"});
        rows.push_back({s + 1, 0, 0, 6, 1,
                        "Bell,Low Shelf,High Shelf,Low Pass,High Pass,Band Pass,Notch",
                        p + "Type"});
        rows.push_back({s + 2, freq[n - 1], 20, 20000, 1, "log", p + "Frequency (Hz)"});
        rows.push_back({s + 3, 0, -24, 24, 0.1, "", p + "Gain (dB)"});
        rows.push_back({s + 4, 0.707, 0.1, 18, 0.001, "log", p + "Q"});
        rows.push_back({s + 5, 2, 1, 8, 1, "", p + "Order"});
    }
    return rows;
}

const std::vector<EffectFile>& Effects() {
    // Built once on first use and then shared by the tests, which is why callers get a const
    // reference.
    static const std::vector<EffectFile> effects = {
        {"dawproject_eq.jsfx", dawp::kJsfxEqText, "desc:DAWproject Equalizer (8 bands)",
         "//tags: equalizer filter", "Equalizer", EqualizerSliders()},
        {"dawproject_compressor.jsfx",
         dawp::kJsfxCompressorText,
         "desc:DAWproject Compressor",
         "//tags: dynamics compressor",
         "Compressor",
         {{1, -20, -60, 0, 0.1, "", "Threshold (dB)"},
          {2, 4, 1, 100, 0.01, "log", "Ratio"},
          {3, 10, 0.01, 500, 0.01, "log", "Attack (ms)"},
          {4, 100, 1, 5000, 1, "log", "Release (ms)"},
          {5, 0, -24, 24, 0.1, "", "Input Gain (dB)"},
          {6, 0, -24, 24, 0.1, "", "Output Gain (dB)"},
          {7, 0, 0, 1, 1, "Off,On", "Auto Makeup"}}},
        {"dawproject_gate.jsfx",
         dawp::kJsfxGateText,
         "desc:DAWproject Noise Gate",
         "//tags: dynamics gate expander",
         "NoiseGate",
         {{1, -40, -80, 0, 0.1, "", "Threshold (dB)"},
          {2, -80, -100, 0, 0.1, "", "Range (dB)"},
          {3, 10, 1, 100, 0.01, "log", "Ratio"},
          {4, 1, 0.01, 500, 0.01, "log", "Attack (ms)"},
          {5, 100, 1, 5000, 1, "log", "Release (ms)"}}},
        {"dawproject_limiter.jsfx",
         dawp::kJsfxLimiterText,
         "desc:DAWproject Limiter",
         "//tags: dynamics limiter",
         "Limiter",
         {{1, -1, -30, 0, 0.1, "", "Threshold (dB)"},
          {2, 0, -24, 24, 0.1, "", "Input Gain (dB)"},
          {3, 0, -24, 24, 0.1, "", "Output Gain (dB)"},
          {4, 1, 0.01, 100, 0.01, "log", "Attack (ms)"},
          {5, 50, 1, 2000, 1, "log", "Release (ms)"}}},
    };
    return effects;
}

// Splits on '\n' and drops it. A final newline adds no empty last line, while a blank line in the
// middle is kept as "": "a\n\nb\n" gives "a", "", "b". The header test relies on those empty
// strings to find the blank separator.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Reads a number that must fill [begin, end) exactly.
bool Number(const std::string& s, size_t begin, size_t end, double& out) {
    // Without this check an empty field would pass as 0, since strtod consumes nothing and the
    // stop pointer already equals the end.
    if (begin >= end) return false;
    const std::string part = s.substr(begin, end - begin);
    char* stop = nullptr;
    // strtod skips leading blanks and accepts other spellings such as "1e1", so a field that
    // passes here need not be in its canonical form. The byte comparison with SliderLineText
    // catches those.
    out = std::strtod(part.c_str(), &stop);
    return stop == part.c_str() + part.size();
}

// Returns false with a short reason in error, using the comma operator to set it and return in one
// statement. After a failure row may be partly overwritten, so its fields count just when the
// result is true. For "slider2:4<1,100,0.01:log>Ratio" it yields number 2, default 4, range 1 to
// 100, step 0.01, shape "log" and label "Ratio".
bool ParseSlider(const std::string& line, SliderRow& row, std::string& error) {
    if (line.compare(0, 6, "slider") != 0) return error = "not a slider line", false;
    const size_t colon = line.find(':');
    // The first ':' is the one after the number, even when the range ends in ":log"; the order
    // check below depends on that.
    const size_t lt = line.find('<');
    const size_t gt = line.find('>');
    if (colon == std::string::npos || lt == std::string::npos || gt == std::string::npos ||
        !(colon < lt && lt < gt))
        return error = "malformed", false;
    double number = 0;
    if (!Number(line, 6, colon, number)) return error = "slider number", false;
    row.number = static_cast<int>(number);
    // A fractional number such as 2.5 truncates to 2, no longer equals the parsed value and is
    // rejected.
    if (row.number != number) return error = "slider number", false;
    if (!Number(line, colon + 1, lt, row.def)) return error = "default", false;
    const std::string range = line.substr(lt + 1, gt - lt - 1);
    const size_t c1 = range.find(',');
    const size_t c2 = c1 == std::string::npos ? c1 : range.find(',', c1 + 1);
    if (c2 == std::string::npos) return error = "range", false;
    // The step runs to the end of the range unless a ":log" or "{...}" suffix follows; the
    // branches below move this end back to where the suffix starts.
    size_t stepEnd = range.size();
    row.shape.clear();
    if (range.size() >= 4 && range.compare(range.size() - 4, 4, ":log") == 0) {
        stepEnd = range.size() - 4;
        row.shape = "log";
    } else if (range.back() == '}') {
        const size_t brace = range.find('{');
        // The second comma has to come before the brace. In "0,1{Off,On}" the step is missing and
        // the second comma found is the one between the names, so the line is refused.
        if (brace == std::string::npos || brace < c2) return error = "names", false;
        stepEnd = brace;
        // Drops both braces: for "0,1,1{Off,On}" the brace is at 5 and the size 13, so six
        // characters from 6 give "Off,On".
        row.shape = range.substr(brace + 1, range.size() - brace - 2);
    }
    if (!Number(range, 0, c1, row.min) || !Number(range, c1 + 1, c2, row.max) ||
        !Number(range, c2 + 1, stepEnd, row.step))
        return error = "range numbers", false;
    row.label = line.substr(gt + 1);
    return true;
}

// The line as it must stand in the file, byte for byte: numbers in their
// shortest form, no blanks around the separators.
std::string SliderLineText(const SliderRow& row) {
    auto num = [](double v) {
        char text[32];
        // %g drops trailing zeros, so 0.1 prints as "0.1" and 20000 as "20000". Ten digits are
        // enough for the table's values and hide binary rounding noise.
        std::snprintf(text, sizeof text, "%.10g", v);
        return std::string(text);
    };
    std::string shape;
    if (row.shape == "log") {
        shape = ":log";
    } else if (!row.shape.empty()) {
        shape = "{" + row.shape + "}";
    }
    return "slider" + std::to_string(row.number) + ":" + num(row.def) + "<" + num(row.min) + "," +
           num(row.max) + "," + num(row.step) + shape + ">" + row.label;
}

TEST(BuiltinEffects, TextsArePlainAsciiWithNewlineEnds) {
    for (const EffectFile& e : Effects()) {
        SCOPED_TRACE(e.file);
        const std::string text = e.text;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ('\n', text.back());
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // No CR, no tab, no other control byte: a plain '\n' text.
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << int(c) << " at " << i;
        }
    }
}

TEST(BuiltinEffects, HeaderSlidersAndSectionsAreInPlace) {
    for (const EffectFile& e : Effects()) {
        SCOPED_TRACE(e.file);
        const std::vector<std::string> lines = Lines(e.text);
        // Guards the fixed indexes 0 to 2 below.
        ASSERT_GT(lines.size(), 6u);
        EXPECT_EQ(e.desc, lines[0]);
        EXPECT_EQ(e.tags, lines[1]);
        EXPECT_EQ("//author: vellumbridge", lines[2]);

        // One or two comment lines on the device it stands in for, then a blank.
        size_t i = 3;
        std::string comment;
        while (i < lines.size() && lines[i].compare(0, 2, "//") == 0) comment += lines[i++] + "\n";
        EXPECT_GE(i, 4u);
        EXPECT_LE(i, 5u);
        EXPECT_NE(std::string::npos, comment.find(e.device)) << comment;
        ASSERT_LT(i, lines.size());
        EXPECT_EQ("", lines[i]);
        ++i;

        // The slider lines, numbered from 1 without gaps.
        size_t row = 0;
        // i and row advance together, and the loop stops at the first line that is not a slider; i
        // then carries on into the check of the remaining header.
        for (; i < lines.size() && lines[i].compare(0, 6, "slider") == 0; ++i, ++row) {
            SCOPED_TRACE(lines[i]);
            ASSERT_LT(row, e.sliders.size()) << "more slider lines than expected";
            SliderRow got;
            std::string error;
            ASSERT_TRUE(ParseSlider(lines[i], got, error)) << error;
            const SliderRow& want = e.sliders[row];
            // Exact comparison of doubles works because both sides come from the same decimal
            // text, rounded to the nearest double.
            EXPECT_EQ(want.number, got.number);
            EXPECT_EQ(want.def, got.def);
            EXPECT_EQ(want.min, got.min);
            EXPECT_EQ(want.max, got.max);
            EXPECT_EQ(want.step, got.step);
            EXPECT_EQ(want.shape, got.shape);
            EXPECT_EQ(want.label, got.label);
            // Catches what parsing forgives, such as "0.10" for 0.1 or a blank before a number.
            EXPECT_EQ(SliderLineText(want), lines[i]);
            EXPECT_GE(got.def, got.min);
            EXPECT_LE(got.def, got.max);
        }
        EXPECT_EQ(e.sliders.size(), row);

        // The three sections, in this order, and no other.
        std::vector<std::string> sections;
        for (const std::string& line : lines)
            if (!line.empty() && line[0] == '@') sections.push_back(line);
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((std::vector<std::string>{"@init", "@slider", "@sample"}), sections);

        // Nothing else in the header: every line before @init is one of the above or blank.
        for (; i < lines.size() && lines[i] != "@init"; ++i) EXPECT_EQ("", lines[i]);
    }
}

TEST(BuiltinEffects, EqualizerBandsStartAtTheirSlider) {
    // Band n starts at slider 6n - 3; its labels carry the prefix "Band n ".
    const std::vector<std::string> lines = Lines(dawp::kJsfxEqText);
    for (int n = 1; n <= 8; ++n) {
        // The colon is part of the prefix so that "slider3:" does not also match slider33 or
        // slider39.
        const std::string start = "slider" + std::to_string(6 * n - 3) + ":";
        bool found = false;
        for (const std::string& line : lines) {
            if (line.compare(0, start.size(), start) != 0) continue;
            found = true;
            EXPECT_NE(std::string::npos, line.find(">Band " + std::to_string(n) + " Enabled"))
                << line;
        }
        EXPECT_TRUE(found) << start;
    }
}

}  // namespace
